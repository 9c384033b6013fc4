#include "audio/shuffle.h"

#include <algorithm>
#include <random>

#include "audio/player_context.h"
#include "audio/track_list.h"

namespace {

uint64_t chosenKey(const PlayerController& c) {
    const PlayerState& p = c.state;
    if (p.currentIndex < 0 || p.currentIndex >= static_cast<int32_t>(p.tracks.size())) return 0;
    return p.tracks[static_cast<size_t>(p.currentIndex)].key;
}

size_t randomBelow(PlayerController& c, size_t n) {
    return static_cast<size_t>(std::uniform_int_distribution<uint64_t>(0, n - 1)(c.random));
}

// A fresh random order of every row. `avoidFirst` (a key, or 0) does not
// come first when another row can.
std::vector<uint64_t> drawPass(PlayerController& c, uint64_t avoidFirst) {
    std::vector<uint64_t> order;
    order.reserve(c.state.tracks.size());
    for (const TrackRecord& row : c.state.tracks) order.push_back(row.key);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[randomBelow(c, i)]);
    if (order.size() > 1 && order[0] == avoidFirst) std::swap(order[0], order[1 + randomBelow(c, order.size() - 1)]);
    return order;
}

// Starts the next pass: the one drawn ahead for a look at what comes after
// this pass, if any, else a fresh one.
void newPass(PlayerController& c, uint64_t avoidFirst) {
    ShufflePass& pass = c.shuffle;
    if (!pass.upcoming.empty()) pass.order = std::move(pass.upcoming);
    else pass.order = drawPass(c, avoidFirst);
    pass.upcoming.clear();
    pass.played = 0;
}

// The first row of `order` from `from` on that is still listed, or -1.
int32_t firstListed(PlayerController& c, const std::vector<uint64_t>& order, size_t from) {
    for (size_t i = from; i < order.size(); ++i) {
        const int32_t row = rowIndexOfKey(c, order[i]);
        if (row >= 0) return row;
    }
    return -1;
}

// Makes `key` the pass's current row, counted as played.
void markPlayed(PlayerController& c, uint64_t key) {
    ShufflePass& pass = c.shuffle;
    if (pass.order.empty()) newPass(c, 0);
    if (pass.played > 0 && pass.order[pass.played - 1] == key) return;
    const auto found = std::find(pass.order.begin(), pass.order.end(), key);
    if (found == pass.order.end()) return;
    const auto at = static_cast<size_t>(found - pass.order.begin());
    if (at >= pass.played) {
        std::swap(pass.order[at], pass.order[pass.played]);
        ++pass.played;
    } else {
        // Played before in this pass: it becomes the latest played.
        std::rotate(found, found + 1, pass.order.begin() + static_cast<std::ptrdiff_t>(pass.played));
    }
}

}  // namespace

void forgetShufflePass(PlayerController& c) {
    c.shuffle.order.clear();
    c.shuffle.upcoming.clear();
    c.shuffle.played = 0;
}

void shuffleRowAdded(PlayerController& c, uint64_t key) {
    ShufflePass& pass = c.shuffle;
    pass.upcoming.clear();  // drawn again, with the new row, when it is needed
    if (pass.order.empty()) return;
    pass.order.push_back(key);
    const size_t unplayed = pass.order.size() - pass.played;
    std::swap(pass.order.back(), pass.order[pass.played + randomBelow(c, unplayed)]);
}

void shuffleNoteStarted(PlayerController& c) {
    if (!c.state.shuffle) return;
    const uint64_t key = chosenKey(c);
    if (key != 0) markPlayed(c, key);
}

bool chooseShuffleNext(PlayerController& c, bool endOfTrack) {
    ShufflePass& pass = c.shuffle;
    const uint64_t current = chosenKey(c);
    if (pass.order.empty()) {
        newPass(c, 0);
        if (current != 0) markPlayed(c, current);
    }
    for (;;) {
        while (pass.played < pass.order.size()) {
            const int32_t row = rowIndexOfKey(c, pass.order[pass.played++]);
            if (row >= 0) {
                c.state.currentIndex = row;
                return true;
            }
        }
        if (endOfTrack && !c.state.repeatAll) return false;
        if (c.state.tracks.empty()) return false;
        newPass(c, current);
    }
}

int32_t shuffleRowAfterEnd(PlayerController& c) {
    ShufflePass& pass = c.shuffle;
    const uint64_t current = chosenKey(c);
    if (pass.order.empty()) {
        // No pass yet (Shuffle came on during the track): the choice will
        // start the one drawn here, with the playing row counted as played.
        if (pass.upcoming.empty()) pass.upcoming = drawPass(c, 0);
        std::vector<uint64_t> order = pass.upcoming;
        const auto found = std::find(order.begin(), order.end(), current);
        if (found == order.end()) return firstListed(c, order, 0);
        std::swap(*found, order.front());
        const int32_t row = firstListed(c, order, 1);
        return row >= 0 || !c.state.repeatAll ? row : firstListed(c, order, 0);
    }
    const int32_t inThisPass = firstListed(c, pass.order, pass.played);
    if (inThisPass >= 0 || !c.state.repeatAll || c.state.tracks.empty()) return inThisPass;
    if (pass.upcoming.empty()) pass.upcoming = drawPass(c, current);
    return firstListed(c, pass.upcoming, 0);
}

void chooseShufflePrevious(PlayerController& c) {
    ShufflePass& pass = c.shuffle;
    const uint64_t current = chosenKey(c);
    if (pass.order.empty() || current == 0) {
        // Nothing played yet: start where Next would.
        chooseShuffleNext(c, false);
        return;
    }
    markPlayed(c, current);
    while (pass.played > 1) {
        --pass.played;
        const int32_t row = rowIndexOfKey(c, pass.order[pass.played - 1]);
        if (row >= 0) {
            c.state.currentIndex = row;
            return;
        }
    }
    // The first row of the pass: it plays again.
}
