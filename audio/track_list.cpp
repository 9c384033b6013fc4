/*
 * Keeps the data derived from the track list in step with it: the key-to-index table, the
 * ascending list of rows the filter shows, and the rank that remembers the unsorted order. Indices
 * shift while keys stay with their rows, so reordering and bulk removal save the chosen row's key
 * first and look its index up again afterwards. A removal only marks the table stale, and
 * rowIndexOfKey rebuilds it on the next lookup. Appends and single removals patch the filtered
 * rows, whereas sorts, moves, bulk removals and a new filter recompute them through refilter.
 */
#include "audio/track_list.h"

#include <algorithm>
#include <unordered_set>

#include "audio/playback.h"
#include "audio/player_context.h"
#include "audio/track_filter.h"
#include "audio/track_sort.h"

namespace {

bool filtering(const PlayerController& c) { return !c.state.filterText.empty(); }

// Keys index the table directly, so a key past its end grows it, and the keys skipped over read as
// -1, not listed.
void setRowIndex(PlayerController& c, uint64_t key, int32_t row) {
    if (key >= c.rowIndexByKey.size()) c.rowIndexByKey.resize(key + 1, -1);
    c.rowIndexByKey[key] = row;
}

void rebuildRowIndex(PlayerController& c) {
    c.rowIndexByKey.assign(c.nextRowKey, -1);
    for (size_t i = 0; i < c.state.tracks.size(); ++i) setRowIndex(c, c.state.tracks[i].key, static_cast<int32_t>(i));
    c.rowIndexStale = false;
}

void refilter(PlayerController& c) {
    std::vector<int32_t>& shown = c.state.filteredRows;
    shown.clear();
    // With no filter the list stays empty, so an empty filteredRows means no match only while
    // filterText is set. A filter of spaces alone has no words, and then each row is listed.
    if (!filtering(c)) return;
    const std::vector<TrackRecord>& rows = c.state.tracks;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rowMatchesWords(rows[i], c.filterWords)) shown.push_back(static_cast<int32_t>(i));
}

}  // namespace

int32_t rowIndexOfKey(PlayerController& c, uint64_t key) {
    if (c.rowIndexStale) rebuildRowIndex(c);
    return key < c.rowIndexByKey.size() ? c.rowIndexByKey[key] : -1;
}

// The pointer is into the tracks vector, so it must not be kept across rows being added, erased or
// reordered.
TrackRecord* findRow(PlayerController& c, uint64_t key) {
    const int32_t row = rowIndexOfKey(c, key);
    return row < 0 ? nullptr : &c.state.tracks[static_cast<size_t>(row)];
}

void noteRowsAppended(PlayerController& c, size_t firstNew) {
    std::vector<TrackRecord>& rows = c.state.tracks;
    for (size_t i = firstNew; i < rows.size(); ++i) {
        TrackRecord& row = rows[i];
        row.unsortedRank = c.nextUnsortedRank++;
        row.searchText = searchTextOf(row);
        if (!c.rowIndexStale) setRowIndex(c, row.key, static_cast<int32_t>(i));
        // New rows have the highest indices, so appending keeps filteredRows ascending, which the
        // binary searches below rely on.
        if (filtering(c) && rowMatchesWords(row, c.filterWords))
            c.state.filteredRows.push_back(static_cast<int32_t>(i));
    }
    ++c.state.listRevision;
}

void noteRowRemoved(PlayerController& c, int32_t row) {
    c.rowIndexStale = true;
    std::vector<int32_t>& shown = c.state.filteredRows;
    const auto at = std::lower_bound(shown.begin(), shown.end(), row);
    if (at != shown.end() && *at == row) shown.erase(at);
    // Rows behind the erased one move up a place: with 1, 4 and 6 shown, erasing row 4 leaves 1
    // and 5.
    for (auto it = std::lower_bound(shown.begin(), shown.end(), row); it != shown.end(); ++it) --*it;
    ++c.state.listRevision;
}

bool pathListedBefore(const PlayerController& c, const std::string& path, uint64_t addId) {
    const auto listed = c.listedPaths.find(path);
    return listed != c.listedPaths.end() && listed->second.rows > 0 && listed->second.addId != addId;
}

int32_t firstRowOfPath(const PlayerController& c, const std::string& path) {
    const std::vector<TrackRecord>& rows = c.state.tracks;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].builtIn && rows[i].id == path) return static_cast<int32_t>(i);
    return -1;
}

void forgetListedRow(PlayerController& c, const TrackRecord& row) {
    if (row.builtIn) return;
    const auto listed = c.listedPaths.find(row.id);
    if (listed == c.listedPaths.end()) return;
    if (--listed->second.rows == 0) c.listedPaths.erase(listed);
}

void removeRowsWithKeys(PlayerController& c, const std::vector<uint64_t>& keys) {
    if (keys.empty()) return;
    const std::unordered_set<uint64_t> gone(keys.begin(), keys.end());
    PlayerState& player = c.state;
    uint64_t chosenKey = player.currentIndex >= 0 ? player.tracks[static_cast<size_t>(player.currentIndex)].key : 0;
    // Key 0 stands for no chosen row here. Playback stops while the chosen row is still in the
    // list.
    if (chosenKey != 0 && gone.count(chosenKey) != 0) {
        stopPlayback(c);
        player.isPlaying = false;
        player.currentIndex = -1;
        chosenKey = 0;
    }
    const size_t before = player.tracks.size();
    // remove_if tests each row exactly once, so a path's count drops once per erased row, and
    // forgetListedRow reads the row before a later one can be moved over it.
    player.tracks.erase(std::remove_if(player.tracks.begin(), player.tracks.end(),
                                       [&c, &gone](const TrackRecord& row) {
                                           if (gone.count(row.key) == 0) return false;
                                           forgetListedRow(c, row);
                                           return true;
                                       }),
                        player.tracks.end());
    if (player.tracks.size() == before) return;
    c.rowIndexStale = true;
    if (chosenKey != 0) player.currentIndex = rowIndexOfKey(c, chosenKey);
    refilter(c);
    ++player.listRevision;
}

void rowTextChanged(PlayerController& c, int32_t row) {
    if (row < 0 || row >= static_cast<int32_t>(c.state.tracks.size())) return;
    TrackRecord& record = c.state.tracks[static_cast<size_t>(row)];
    record.searchText = searchTextOf(record);
    if (!filtering(c)) return;
    std::vector<int32_t>& shown = c.state.filteredRows;
    const auto at = std::lower_bound(shown.begin(), shown.end(), row);
    const bool listed = at != shown.end() && *at == row;
    const bool matches = rowMatchesWords(record, c.filterWords);
    // The lower bound is also the place where inserting the row keeps the list ascending.
    if (matches && !listed) shown.insert(at, row);
    if (!matches && listed) shown.erase(at);
}

void setListFilter(PlayerController& c, const std::string& text) {
    if (text == c.state.filterText) return;
    c.state.filterText = text;
    c.filterWords = filterWords(text);
    refilter(c);
}

// The order must name each old index exactly once: rows are moved out of the old vector, so an
// index left out loses its row and one given twice yields a moved-from record.
void applyListOrder(PlayerController& c, const std::vector<int32_t>& order) {
    PlayerState& player = c.state;
    const uint64_t chosenKey =
        player.currentIndex >= 0 ? player.tracks[static_cast<size_t>(player.currentIndex)].key : 0;
    std::vector<TrackRecord> reordered;
    reordered.reserve(order.size());
    for (const int32_t from : order) reordered.push_back(std::move(player.tracks[static_cast<size_t>(from)]));
    player.tracks = std::move(reordered);
    rebuildRowIndex(c);
    if (chosenKey != 0) player.currentIndex = rowIndexOfKey(c, chosenKey);
    refilter(c);
    ++player.listRevision;
}

void sortList(PlayerController& c, TrackSort sort) {
    // The added order has no reverse: sortedRowOrder ignores the direction for it, and the stored
    // sort is made to agree.
    if (sort.field == TrackSortField::AsAdded) sort.descending = false;
    c.state.sort = sort;
    applyListOrder(c, sortedRowOrder(c.state.tracks, sort));
}

bool moveListRow(PlayerController& c, int32_t from, int32_t to) {
    std::vector<TrackRecord>& rows = c.state.tracks;
    const auto count = static_cast<int32_t>(rows.size());
    if (c.state.sort.field != TrackSortField::AsAdded || from < 0 || from >= count || rows[static_cast<size_t>(from)].builtIn)
        return false;
    // The built-in rows head the unsorted list: nothing goes above them.
    int32_t firstAdded = 0;
    while (firstAdded < count && rows[static_cast<size_t>(firstAdded)].builtIn) ++firstAdded;
    // The row being moved is an added one, so firstAdded is at most count - 1 and the clamp's
    // bounds are in order.
    to = std::clamp(to, firstAdded, count - 1);
    if (to == from) return false;
    // Only the rows between the two places move. The unsorted list is in
    // rank order, so the ranks of that stretch, handed out again in order,
    // make the new order the unsorted one.
    const auto first = static_cast<size_t>(std::min(from, to));
    const auto last = static_cast<size_t>(std::max(from, to));
    std::vector<uint64_t> ranks;
    ranks.reserve(last - first + 1);
    for (size_t i = first; i <= last; ++i) ranks.push_back(rows[i].unsortedRank);
    const uint64_t chosenKey =
        c.state.currentIndex >= 0 ? rows[static_cast<size_t>(c.state.currentIndex)].key : 0;
    const auto at = [&rows](size_t i) { return rows.begin() + static_cast<std::ptrdiff_t>(i); };
    // Moving 2 to 5 rotates that stretch left by one, so rows 3, 4 and 5 each go up a place;
    // moving 5 to 2 rotates it right by one.
    if (from < to) std::rotate(at(first), at(first + 1), at(last + 1));
    else std::rotate(at(first), at(last), at(last + 1));
    for (size_t i = first; i <= last; ++i) {
        // Ranks stay with the places, not the rows: a stretch ranked 10, 11, 14 reads 10, 11, 14
        // again after the move, so a later AsAdded sort gives this order back.
        rows[i].unsortedRank = ranks[i - first];
        if (!c.rowIndexStale) setRowIndex(c, rows[i].key, static_cast<int32_t>(i));
    }
    if (chosenKey != 0) c.state.currentIndex = rowIndexOfKey(c, chosenKey);
    refilter(c);
    ++c.state.listRevision;
    return true;
}
