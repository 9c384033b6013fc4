// Shuffle: one pass over the rows in a random order, by row key, so a sort,
// a drag or a filter leaves the pass alone. Private to audio/; program
// thread only.
//
//   event                         | pass
//   ------------------------------+-----------------------------------------------
//   shuffle switched on or off    | forgotten; the next play starts a new one
//   a row starts playing          | joins the pass as played (chosen by hand, or
//                                 | the first play of a new pass)
//   Next                          | the next unplayed row; after the last, a new pass
//   end of a track                | as Next, but after the last row a new pass only
//                                 | with Repeat All; without it playback stops
//   Previous                      | back to the row played before; at the first
//                                 | row of the pass, that row again
//   a row added                   | a random place among the rows still to play
//   a row removed                 | skipped when its turn comes
// A new pass never starts with the row that ended the last one (with more
// than one row), so no row plays twice in a row across passes.
#pragma once

#include <cstdint>

struct PlayerController;

void forgetShufflePass(PlayerController& c);
void shuffleRowAdded(PlayerController& c, uint64_t key);
// The chosen row is starting to play: it takes its place in the pass.
void shuffleNoteStarted(PlayerController& c);
// Chooses the row Next (or the end of a track) goes to and returns true;
// false when the pass is over and, at the end of a track without Repeat All,
// playback should stop.
bool chooseShuffleNext(PlayerController& c, bool endOfTrack);
// The row the end of the playing track goes to, without choosing it; -1
// when playback would stop there. When that row is the first of the next
// pass, the pass is drawn now and kept, so the choice at the end makes the
// same one.
int32_t shuffleRowAfterEnd(PlayerController& c);
// Chooses the row Previous goes to.
void chooseShufflePrevious(PlayerController& c);
