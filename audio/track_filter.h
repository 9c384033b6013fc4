// The list filter's matching rule, free of the player: text is folded so that
// case and accents do not count, on any script, and a row matches when every
// word of the filter appears somewhere in its folded text. Pure functions;
// any thread.
//
// Folding: invalid UTF-8 made valid (bad bytes become U+FFFD), then case
// folded (g_utf8_casefold: "ß" to "ss", final sigma to sigma), decomposed to
// NFKD (compatibility forms too: full-width letters, ligatures, half-width
// kana) and every non-spacing mark dropped (accents, Greek tonos, the kana
// voicing marks). Pure ASCII skips GLib: it only needs lower case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/player_view.h"

std::string foldForSearch(std::string_view text);

// What the filter searches in a row: its title (unless its tag title and
// artist make it up), tag title, artist, album and file name (a built-in
// track's title), folded, one per line. Empty when all of that is ASCII: the
// matcher then reads the fields themselves, so most rows keep no copy.
std::string searchTextOf(const TrackRecord& row);

// The filter's words, folded; none for a filter of only spaces.
std::vector<std::string> filterWords(std::string_view filter);

// Every word appears in the row's text: in row.searchText (searchTextOf, kept
// by the controller) or, when that is empty, in its fields ignoring ASCII
// case. True for no words.
bool rowMatchesWords(const TrackRecord& row, const std::vector<std::string>& words);

// The whole rule for one row and a typed filter.
bool trackMatchesFilter(const TrackRecord& row, std::string_view filter);
