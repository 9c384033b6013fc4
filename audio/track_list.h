// The list's bookkeeping as rows come, go and move: where each row key sits,
// the unsorted order, the filter's matching rows, and the sort and drag
// intents' rules. Every change here costs in proportion to what changed
// (or, for a sort, a move and a new filter, one pass over the list); nothing
// runs per loop iteration. Private to audio/; program thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/player_view.h"

struct PlayerController;

// The index of the row with `key`, or -1 when it has been removed.
int32_t rowIndexOfKey(PlayerController& c, uint64_t key);
// The row with `key`, or null when it has been removed.
TrackRecord* findRow(PlayerController& c, uint64_t key);

// Rows [firstNew, end) were appended: they get their unsorted ranks, search
// text, a place in the key index and, when they match, in the filtered rows.
void noteRowsAppended(PlayerController& c, size_t firstNew);
// The row at `row` was erased from the list.
void noteRowRemoved(PlayerController& c, int32_t row);
// Erases the rows with these keys (keys no longer listed are passed over) in
// one pass over the list. A chosen row among them is stopped and unchosen,
// as a removal by hand does; otherwise the chosen row stays chosen.
void removeRowsWithKeys(PlayerController& c, const std::vector<uint64_t>& keys);
// Whether an added row lists `path` that did not come with the add `addId`:
// such a path is not listed again.
bool pathListedBefore(const PlayerController& c, const std::string& path, uint64_t addId);
// The first row listing `path` (not a built-in one), or -1. One pass over
// the list: for once an add, not once a row.
int32_t firstRowOfPath(const PlayerController& c, const std::string& path);
// `row` is about to be erased: its path counts one row fewer.
void forgetListedRow(PlayerController& c, const TrackRecord& row);
// The row's title, tag title, artist or album changed: its search text is
// made anew and whether the filter shows it decided again. Whoever fills a
// row's text in calls it.
void rowTextChanged(PlayerController& c, int32_t row);

void setListFilter(PlayerController& c, const std::string& text);
// Reorders the rows by `sort` (see track_sort.h).
void sortList(PlayerController& c, TrackSort sort);
// Puts the rows in `order` (for each new place, the old index), keeping the
// chosen row chosen.
void applyListOrder(PlayerController& c, const std::vector<int32_t>& order);
// The drag rule (player_intents.h playerMoveRow).
bool moveListRow(PlayerController& c, int32_t from, int32_t to);
