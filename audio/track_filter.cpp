#include "audio/track_filter.h"

#include <glib.h>


namespace {

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Owns a GLib string for the length of a scope.
struct GlibText {
    gchar* text = nullptr;
    ~GlibText() { g_free(text); }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string foldForSearch(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    GlibText valid{g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))};
    GlibText folded{g_utf8_casefold(valid.text, -1)};
    GlibText decomposed{g_utf8_normalize(folded.text, -1, G_NORMALIZE_NFKD)};
    if (decomposed.text == nullptr) return folded.text;
    std::string out;
    for (const gchar* p = decomposed.text; *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_type(c) == G_UNICODE_NON_SPACING_MARK) continue;
        char bytes[6];
        out.append(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
    }
    return out;
}

namespace {

constexpr std::string_view kTitleDash = "\xE2\x80\x93";  // U+2013, as folding leaves it

// The title a tagged row shows, "Artist – Title", says nothing its artist,
// tag title and the dash between them do not.
bool titleComesFromTags(const TrackRecord& row) {
    constexpr std::string_view kDash = " \xE2\x80\x93 ";
    const std::string_view title = row.title;
    return !row.artist.empty() && title.size() == row.artist.size() + kDash.size() + row.tagTitle.size() &&
           title.starts_with(row.artist) && title.substr(row.artist.size(), kDash.size()) == kDash &&
           title.substr(row.artist.size() + kDash.size()) == row.tagTitle;
}

// Calls `visit` with each text of the row the filter reads: the title (or,
// when the tags make it up, only its dash: a title copied from the list
// still matches), the tag title, artist, album and the file name (a built-in
// track has none).
template <typename Visit>
void forEachSearchedField(const TrackRecord& row, Visit visit) {
    const std::string_view fileName =
        row.builtIn ? std::string_view() : std::string_view(row.id).substr(row.id.find_last_of("/\\") + 1);
    // An untagged file's title is its file name's stem: the name says it all.
    if (titleComesFromTags(row))
        visit(kTitleDash);
    else if (!fileName.starts_with(row.title) && row.title != row.tagTitle)
        visit(row.title);
    visit(row.tagTitle);
    visit(row.artist);
    visit(row.album);
    visit(fileName);
}

// `word` (folded) in ASCII `text`, whatever the text's case.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (size_t at = 0; at + word.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < word.size() && asciiLower(text[at + i]) == word[i]) ++i;
        if (i == word.size()) return true;
    }
    return false;
}

}  // namespace

std::string searchTextOf(const TrackRecord& row) {
    // The dash is matched as it stands by either way of matching.
    bool ascii = true;
    forEachSearchedField(row, [&ascii](std::string_view field) {
        ascii = ascii && (field == kTitleDash || isAscii(field));
    });
    if (ascii) return {};
    std::string text;
    forEachSearchedField(row, [&text](std::string_view field) {
        if (field.empty()) return;
        if (!text.empty()) text += '\n';
        text += foldForSearch(field);
    });
    return text;
}

std::vector<std::string> filterWords(std::string_view filter) {
    std::vector<std::string> words;
    const std::string folded = foldForSearch(filter);
    size_t i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && isSpace(folded[i])) ++i;
        size_t end = i;
        while (end < folded.size() && !isSpace(folded[end])) ++end;
        if (end > i) words.push_back(folded.substr(i, end - i));
        i = end;
    }
    return words;
}

bool rowMatchesWords(const TrackRecord& row, const std::vector<std::string>& words) {
    if (!row.searchText.empty()) {
        for (const std::string& word : words)
            if (std::string_view(row.searchText).find(word) == std::string_view::npos) return false;
        return true;
    }
    // Text that is all ASCII folds to its lower case: the fields are read as
    // they stand. (Words never hold a line break, so one field at a time
    // matches what the joined text would.)
    for (const std::string& word : words) {
        bool found = false;
        forEachSearchedField(row, [&](std::string_view field) {
            found = found || containsIgnoringAsciiCase(field, word);
        });
        if (!found) return false;
    }
    return true;
}

bool trackMatchesFilter(const TrackRecord& row, std::string_view filter) {
    TrackRecord kept = row;
    kept.searchText = searchTextOf(row);
    return rowMatchesWords(kept, filterWords(filter));
}
