// What ties one run of the player to the next and to other copies: the
// settings a previous run left, the files of the command line, the files a
// second copy hands over, and writing the settings back as they change.
// Program thread only.
#pragma once

#include <string>
#include <vector>

#include "app/player_settings.h"

struct InstanceLock;

// Starts listening for copies started later (they hand their files over
// instead of opening a window). Call right after the lock is taken, before
// anything slow, so that no copy started meanwhile finds nobody; what they
// send waits for the first pollPlayerSession. `lockDirectory` is the folder
// that holds the lock. False when the socket cannot be made.
bool listenForOtherCopies(const InstanceLock& lock, const std::string& lockDirectory);

// Stops listening; what other copies sent and was not taken yet is refused,
// so they report it. For a start that fails before the session runs;
// stopPlayerSession does it otherwise. Before the lock is released.
void stopListeningForOtherCopies();

// Loads the settings, puts them back, lets copies handing over files wake
// the loop, then opens the command line's files. Call once the player and
// the window are up.
void startPlayerSession(const std::vector<std::string>& commandLineFiles);

// Once per loop iteration: opens what other copies handed over (raising the
// window), and writes the settings once they changed and settled.
void pollPlayerSession(double nowSeconds);

// Stops listening (refusing what was not taken) and writes any unsaved
// change. Before glfwTerminate.
void stopPlayerSession();

// Puts back the tracks, volume, mute, repeat flags and track-list panel of
// the settings, without logging anything but what loading them logged.
void restorePlayerSession(const PlayerSettings& settings);

// The settings as the player and the panels stand now; without the list's
// paths and order when withTheList is false (see CurrentSettingsFunction).
PlayerSettings currentPlayerSettings(bool withTheList = true);

// Whether the player and the panels stand as `settings` (taken by
// currentPlayerSettings) say. Runs in every loop iteration: the rows are
// compared by the list's revision, which grows with every added, removed or
// moved row, never one by one.
bool playerMatchesSettings(const PlayerSettings& settings);

// Hands the settings to the settings writer (its own thread) when they
// changed and have stayed unchanged for a moment (so a volume drag is written
// once, not at every step); `force` hands any change over at once. A state
// whose write failed is not tried again until it changes, or at shutdown; the
// failure is logged once. Never writes over a settings file the start could
// not read. True when it handed a state over; never waits for the disk.
bool savePlayerSessionIfChanged(double nowSeconds, bool force);

// Brings the window to the front: restores it when iconified, shows and
// focuses it.
void raiseMainWindow();
