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

}  // namespace

std::string foldForSearch(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

std::string searchTextOf(const TrackRecord& row) {
    std::string text;
    const auto add = [&text](std::string_view field) {
        if (field.empty()) return;
        if (!text.empty()) text += '\n';
        text += foldForSearch(field);
    };
    // An untagged file's title is its file name's stem: the name says it all.
    const std::string_view fileName =
        row.builtIn ? std::string_view() : std::string_view(row.id).substr(row.id.find_last_of("/\\") + 1);
    if (fileName.substr(0, row.title.size()) != row.title) add(row.title);
    if (row.tagTitle != row.title) add(row.tagTitle);
    add(row.artist);
    add(row.album);
    add(fileName);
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

bool searchTextMatches(std::string_view searchText, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (searchText.find(word) == std::string_view::npos) return false;
    return true;
}

bool trackMatchesFilter(const TrackRecord& row, std::string_view filter) {
    return searchTextMatches(searchTextOf(row), filterWords(filter));
}
