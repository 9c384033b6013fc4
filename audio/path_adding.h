// Adding paths of any kind (files, folders, playlists) and saving the list
// as a playlist: the worker's jobs and how their results become rows. One add
// runs at a time, so the rows of two adds never interleave and every add's
// rows come in the order its paths were given. Private to audio/; program
// thread only (the jobs it submits run on the worker and only post messages).
#pragma once

#include <cstddef>
#include <string>

struct PlayerController;
struct RowsFound;
struct PlaylistSaved;

// Hands the oldest waiting add to the worker when none runs. When the worker
// is full it stays waiting, for the next update to try again.
void startWaitingAdd(PlayerController& c);
// True when an add waits for startWaitingAdd to hand it over.
bool addIsWaitingToStart(const PlayerController& c);
// Appends the rows the running add found; ends it on its last message.
void applyRowsFound(PlayerController& c, RowsFound& found);
// Stops the running add (rows already added stay) and starts the next one
// waiting; with dropWaiting, the waiting adds are dropped too (the way out).
void cancelAdding(PlayerController& c, bool dropWaiting = false);

// Writes the added rows as a playlist named `chosen` (see playlistSaveTarget)
// on the worker.
void savePlaylistOnWorker(PlayerController& c, const std::string& chosen);
void applyPlaylistSaved(PlayerController& c, const PlaylistSaved& saved);

// "Added 12 files; 3,400 were in the list already.": the line an add that
// left out paths listed before it ends with.
std::string addedWithListedText(size_t added, size_t listed);
// Plays `row`, found by an add asked to play what it finds first, unless it
// is the row playing already.
void playFoundRow(PlayerController& c, int32_t row);

// "3,412": a count with its thousands separated by commas.
std::string countWithCommasText(size_t count);
