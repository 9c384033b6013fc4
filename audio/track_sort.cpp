/*
 * Works out the order a sort gives the list as a vector of row indices, leaving the rows where
 * they are for the caller to move. sortedRowOrder builds one SortKey per row up front, so text is
 * folded once per row and not at each comparison, then sorts the indices by those keys. Text goes
 * through compareNatural, lengths come from rowLengthMs, and unsortedRank settles ties.
 */
#include "audio/track_sort.h"

#include <algorithm>
#include <string>

#include "audio/playback.h"
#include "audio/track_filter.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One row's key for the chosen field; `empty` when the row has no value.
struct SortKey {
    std::string text;
    uint64_t number = 0;  // length, or the track number after an album
    bool empty = false;
};

SortKey keyOf(const TrackRecord& row, TrackSortField field) {
    SortKey key;
    switch (field) {
    // The tag title is preferred because a tagged row's title can read "Artist – Title", which
    // would sort by artist.
    case TrackSortField::Title: key.text = foldForSearch(row.tagTitle.empty() ? row.title : row.tagTitle); break;
    case TrackSortField::Artist: key.text = foldForSearch(row.artist); break;
    case TrackSortField::Album:
        key.text = foldForSearch(row.album);
        key.number = row.trackNumber > 0 ? static_cast<uint64_t>(row.trackNumber) : 0;
        break;
    case TrackSortField::FileName: key.text = foldForSearch(row.builtIn ? row.title : pathFileName(row.id)); break;
    case TrackSortField::Length: key.number = rowLengthMs(row); break;
    case TrackSortField::AsAdded: break;
    }
    // A track number alone does not fill an album key, and a length of 0 counts as unknown.
    key.empty = field == TrackSortField::Length ? key.number == 0 : key.text.empty();
    return key;
}

}  // namespace

int compareNatural(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros do not count; then the longer run is the larger
            // number, and runs of one length compare digit by digit.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // "007" and "7" both leave a run of one digit and compare equal, while "2" comes
            // before "10" by run length. No number is built, so a long run cannot overflow.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (digits != 0) return digits;
            i = endA;
            j = endB;
            continue;
        }
        // Compared as unsigned bytes, so non-ASCII UTF-8 sorts after ASCII even where char is
        // signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

uint32_t rowLengthMs(const TrackRecord& row) {
    if (row.lengthMs > 0) return row.lengthMs;
    // "m:ss" (minutes may have more digits); "--:--" and "" are unknown.
    const std::string& text = row.durationText;
    const size_t colon = text.find(':');
    // "3:07" passes with its colon at 1 and size 4, and gives 3 * 60 + 7 = 187 seconds, or 187000
    // ms.
    if (colon == std::string::npos || colon == 0 || text.size() - colon != 3) return 0;
    uint64_t minutes = 0;
    for (size_t i = 0; i < colon; ++i) {
        // The limit is tested before another digit goes in, so minutes stays near ten million at
        // most and the 64-bit arithmetic below cannot overflow before the clamp to 32 bits.
        if (!isDigit(text[i]) || minutes > 1000000) return 0;
        minutes = minutes * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (!isDigit(text[colon + 1]) || !isDigit(text[colon + 2])) return 0;
    const uint64_t seconds = minutes * 60 + static_cast<uint64_t>((text[colon + 1] - '0') * 10 + (text[colon + 2] - '0'));
    return static_cast<uint32_t>(std::min<uint64_t>(seconds * 1000, UINT32_MAX));
}

std::vector<int32_t> sortedRowOrder(const std::vector<TrackRecord>& rows, TrackSort sort) {
    std::vector<int32_t> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) order[i] = static_cast<int32_t>(i);
    const auto byRank = [&rows](int32_t a, int32_t b) {
        return rows[static_cast<size_t>(a)].unsortedRank < rows[static_cast<size_t>(b)].unsortedRank;
    };
    if (sort.field == TrackSortField::AsAdded) {
        std::stable_sort(order.begin(), order.end(), byRank);
        return order;
    }
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const TrackRecord& row : rows) keys.push_back(keyOf(row, sort.field));
    const bool textual = sort.field != TrackSortField::Length;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const SortKey& ka = keys[static_cast<size_t>(a)];
        const SortKey& kb = keys[static_cast<size_t>(b)];
        // Decided before the direction is applied, so rows without a value stay last in a
        // descending sort too.
        if (ka.empty != kb.empty) return kb.empty;
        int c = textual ? compareNatural(ka.text, kb.text) : 0;
        if (c == 0 && ka.number != kb.number) c = ka.number < kb.number ? -1 : 1;
        if (c != 0) return sort.descending ? c > 0 : c < 0;
        // Ties go by ascending rank in both directions.
        return byRank(a, b);
    });
    return order;
}
