// The next track, opened ahead so that it takes over from the playing one
// without a gap. Private to audio/; program thread only.
//
// Near the end of a track (kNextTrackLeadSeconds), the row the rules will
// play next is opened on the worker and started on a channel that waits for
// the playing one to end (sndSystemPlaySoundAfter): the mixer moves from the
// last sample of one to the first of the other within one period. Every
// update looks again at what the rules say: if the next row changes (Next,
// a seek, a sort, Shuffle or Repeat switched, a row added or removed), the
// one opened ahead is dropped and the new one opened.
//
//   event                          | what happens
//   -------------------------------+---------------------------------------------
//   a track nears its end          | the rules' next row is opened ahead
//   the rules' next row changes    | dropped, and the new one opened
//   Repeat, or the rules stop      | dropped; nothing opened
//   the open fails                 | the end takes the usual way (log, move on or stop)
//   the waiting channel takes over | the end of the track is logged as always, and
//                                  | the new row plays on the channel that took over
//   stop, or another row plays     | dropped
#pragma once

#include <cstdint>

struct PlayerController;
struct NextOpened;

// How long before the end of a track the next one is opened.
inline constexpr double kNextTrackLeadSeconds = 15.0;

// Opens, keeps or drops the next track by what the rules now say.
void refreshNextTrack(PlayerController& c);
// Forgets the next track: stops its channel, releases its sound, and makes
// an open in flight stale.
void dropNextTrack(PlayerController& c);
// The worker's answer to an open of the next track.
void finishNextOpening(PlayerController& c, NextOpened& opened);
// When the next track's channel has taken over, follows the end-of-track
// rule as at any end (its log lines in the same order) with the new row
// playing on that channel, and returns true.
bool takeOverIfJoined(PlayerController& c);
// Seconds until refreshNextTrack has work: the track reaches the lead time.
double secondsUntilNextTrackDue(const PlayerController& c);
