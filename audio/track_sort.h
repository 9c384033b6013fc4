// The order a sort gives the list, free of the player. Pure; any thread.
//
// Text fields (title, artist, album, file name) compare folded as the filter
// folds them (track_filter.h), with runs of digits compared as numbers
// ("Track 2" before "Track 10"); an album's rows go by track number next.
// Length compares the measured length. Rows without the value (no artist
// tag, a length not known) go last whichever the direction, and rows that
// compare equal keep their unsorted order, so a sort is stable and does not
// depend on the order the list had before it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/player_view.h"

// For each place in the sorted list, the index in `rows` of the row that goes
// there. For None: the unsorted order (by unsortedRank).
std::vector<int32_t> sortedRowOrder(const std::vector<TrackRecord>& rows, TrackSort sort);

// Negative, zero or positive as `a` sorts before, with or after `b`, digit
// runs compared by value.
int compareNatural(std::string_view a, std::string_view b);

// The row's length in milliseconds: the measured one, else read back from its
// "m:ss" text; 0 when unknown.
uint32_t rowLengthMs(const TrackRecord& row);
