// The filter's matching rule and the order a sort gives, as tables over
// plain rows: no player involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/track_filter.h"
#include "audio/track_sort.h"

namespace {

// Checks how track rows are searched and ordered: text folding, word matching, natural comparison,
// sorting and length reading. Rows for file tracks come from addedRow, which uses the path as id,
// and a test then sets by hand whatever else its cases need. Expected results sit in tables that a
// loop feeds to the function under test, with the failing case named in the message. Sort results
// are indices into the rows, so titlesIn turns them into titles before they are compared.
TrackRecord addedRow(const std::string& path, const std::string& title, const std::string& artist = "",
                     const std::string& album = "") {
    TrackRecord row;
    row.id = path;
    row.title = title;
    // An artist or an album alone is enough to count the row as tagged. With neither, tagTitle
    // stays empty though title is set, as for a title that did not come from tags.
    row.tagTitle = artist.empty() && album.empty() ? "" : title;
    row.artist = artist;
    row.album = album;
    return row;
}

TEST(TrackFilterTest, FoldingDropsCaseAndAccentsOnEveryScript) {
    // The folded text may differ in length from its source: ß becomes two letters, and the lone
    // byte FF becomes the three bytes of U+FFFD, so offsets in one do not hold in the other.
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Hello World", "hello world"},
        {"Björk – Jóga", "bjork – joga"},
        {"ÉLAN Façade Ñandú", "elan facade nandu"},
        {"Straße", "strasse"},
        {"Ἀθῆναι ΚΑΛΗΜΈΡΑ", "αθηναι καλημερα"},
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευσ"},          // a final sigma folds like any other
        {"Чайковский ЁЛКА", "чаиковскии елка"},
        {"がっこう", "かっこう"},              // kana lose their voicing mark
        {"ｶﾀｶﾅ ＡＢＣ１", "カタカナ abc1"},     // half- and full-width forms
        {"东京 ﬁle", "东京 file"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text;
}

TEST(TrackFilterTest, EveryWordMatchesSomeFieldWhateverItsCaseAndAccents) {
    const TrackRecord tagged = addedRow("/m/Sigur Rós/01 Svefn-g-englar.flac", "Svefn-g-englar", "Sigur Rós",
                                        "Ágætis byrjun");
    const TrackRecord greek = addedRow("/m/g/track.mp3", "Ἀπόψε", "Χάρις Αλεξίου");
    const TrackRecord russian = addedRow("/m/r/song.ogg", "Подмосковные вечера", "Владимир Трошин");
    const TrackRecord japanese = addedRow("/m/j/歌.mp3", "上を向いて歩こう", "坂本九");
    const TrackRecord untagged = addedRow("/music/Élan vital.mp3", "Élan vital");
    // All ASCII: matched on its fields as they stand, with no folded copy.
    TrackRecord ascii = addedRow("/m/Miles/02 So What.mp3", "Miles Davis \xE2\x80\x93 So What", "Miles Davis",
                                 "Kind of Blue");
    // The shown title joins artist and title with an en dash, which is not ASCII. With tagTitle
    // set to the bare title, the row still has to get an empty search text, as checked after the
    // table.
    ascii.tagTitle = "So What";
    TrackRecord bjork = addedRow("/m/b/track01.mp3", "Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga", "Bj\xC3\xB6rk",
                                 "Homogenic");
    // The dash is now in the shown title alone, so the filter with an en dash passes only if that
    // title's dash is searched as well as the tags.
    bjork.tagTitle = "J\xC3\xB3ga";
    // A playlist's title for an entry, before its tags are read.
    const TrackRecord listed = addedRow("/m/x/track01.mp3", "Blue in Green");
    TrackRecord builtIn;
    builtIn.id = builtIn.title = "Opening Theme by Velmora Ensemble";
    builtIn.builtIn = true;
    // The near misses guard the matching rule. "rósa" folds to "rosa", which would be found if the
    // artist "Sigur Rós" ran straight into the album "Ágætis byrjun"; "sowhat" would be found if
    // spaces inside a field were dropped.
    const struct {
        const TrackRecord* row;
        const char* filter;
        bool matches;
    } cases[] = {
        {&tagged, "", true},
        {&tagged, "   ", true},
        {&tagged, "sigur ros", true},           // artist, accent typed plain
        {&tagged, "ÁGÆTIS", true},              // album
        {&tagged, "englar sigur", true},        // words in any order, across fields
        {&tagged, "01 svefn", true},            // the file name
        {&tagged, ".flac", true},
        {&tagged, "sigur jónsi", false},        // one word missing is no match
        {&tagged, "rósa", false},
        {&greek, "αποψε", true},
        {&greek, "ΧΑΡΙΣ", true},
        {&greek, "αλεξιου", true},
        {&russian, "ВЕЧЕРА", true},
        {&russian, "трошин подмосковные", true},
        {&russian, "москва", false},
        {&japanese, "歩こう", true},
        {&japanese, "坂本", true},
        {&japanese, "歌.mp3", true},
        {&japanese, "東京", false},
        {&untagged, "elan", true},
        {&untagged, "VITAL.MP3", true},
        {&untagged, "élan vital mp3", true},
        {&untagged, "élan-vital", false},
        {&ascii, "MILES what", true},
        {&ascii, "kind BLUE", true},
        {&ascii, "02 so", true},                // the file name
        {&ascii, "davis", true},
        {&ascii, "Miles Davis \xE2\x80\x93 So What", true},  // the title as the list shows it
        {&bjork, "bjork \xE2\x80\x93 JOGA", true},   // folded, and with the dash it shows
        {&bjork, "homogenic joga", true},
        {&bjork, "bjork \xE2\x80\x94 joga", false},   // an em dash is another character
        {&ascii, "sowhat", false},
        {&ascii, "miles coltrane", false},
        {&listed, "green BLUE", true},          // the title, not from tags
        {&listed, "TRACK01", true},
        {&listed, "blue track02", false},
        {&builtIn, "velmora", true},
        {&builtIn, "theme opening", true},
        {&builtIn, ".mp3", false},              // a built-in track has no file name
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackMatchesFilter(*c.row, c.filter), c.matches) << c.row->title << " / \"" << c.filter << "\"";
    EXPECT_EQ(searchTextOf(ascii), "");
    EXPECT_EQ(searchTextOf(listed), "");
    EXPECT_NE(searchTextOf(tagged), "");
}

TEST(TrackSortTest, NaturalOrderComparesDigitRunsAsNumbers) {
    // Leading zeros carry no weight, so "a01" equals "a1". In "x99y" against "x100" the runs 99
    // and 100 decide before the "y" is reached.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"track 2", "track 10", -1}, {"track 10", "track 9", 1}, {"a01", "a1", 0},  {"a1b", "a1c", -1},
        {"", "a", -1},                {"abc", "ab", 1},           {"x99y", "x100", -1}, {"2", "10", -1},
    };
    for (const auto& c : cases) {
        const int r = compareNatural(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since compareNatural is held to its sign and not to a
        // particular value.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

std::vector<std::string> titlesIn(const std::vector<TrackRecord>& rows, const std::vector<int32_t>& order) {
    std::vector<std::string> out;
    for (const int32_t i : order) out.push_back(rows[static_cast<size_t>(i)].title);
    return out;
}

TEST(TrackSortTest, EachFieldOrdersStablyWithMissingValuesLast) {
    std::vector<TrackRecord> rows;
    const auto add = [&rows](TrackRecord row, const char* duration, int trackNumber = 0) {
        row.durationText = duration;
        row.trackNumber = trackNumber;
        // Must come before the push: the size is then the row's own index, giving ranks 0, 10, 20
        // up to 50.
        row.unsortedRank = rows.size() * 10;  // ranks with gaps, as after drags
        rows.push_back(std::move(row));
    };
    TrackRecord builtIn;
    builtIn.id = builtIn.title = "Opening Theme";
    builtIn.builtIn = true;
    add(builtIn, "2:29");
    add(addedRow("/m/b/10 zulu.mp3", "Zulu", "Émile", "Beta"), "0:10", 10);
    add(addedRow("/m/a/2 alpha.mp3", "alpha", "emile", "Beta"), "1:00", 2);
    add(addedRow("/m/c/track 9.ogg", "track 9"), "--:--");
    add(addedRow("/m/c/Track 10.ogg", "Track 10", "Adele", "alpha"), "", 1);
    add(addedRow("/m/d/Élan.mp3", "Élan", "Émile"), "10:00");
    using F = TrackSortField;
    // Rows without the sorted value stay last in both directions, in rank order: by length, "track
    // 9" and "Track 10" end the list either way. Within album "Beta", track 2 (alpha) precedes
    // track 10 (Zulu). By file name the built-in row is not put last but falls between "Élan.mp3"
    // and "track 9.ogg", where its own name sorts.
    const struct {
        const char* name;
        TrackSort sort;
        std::vector<std::string> titles;
    } cases[] = {
        {"unsorted", {F::AsAdded, false}, {"Opening Theme", "Zulu", "alpha", "track 9", "Track 10", "Élan"}},
        {"title", {F::Title, false}, {"alpha", "Élan", "Opening Theme", "track 9", "Track 10", "Zulu"}},
        {"title descending", {F::Title, true}, {"Zulu", "Track 10", "track 9", "Opening Theme", "Élan", "alpha"}},
        // Equal artists keep their unsorted order in both directions; none last.
        {"artist", {F::Artist, false}, {"Track 10", "Zulu", "alpha", "Élan", "Opening Theme", "track 9"}},
        {"artist descending", {F::Artist, true}, {"Zulu", "alpha", "Élan", "Track 10", "Opening Theme", "track 9"}},
        {"album, then track number", {F::Album, false}, {"Track 10", "alpha", "Zulu", "Opening Theme", "track 9", "Élan"}},
        {"length, unknown last", {F::Length, false}, {"Zulu", "alpha", "Opening Theme", "Élan", "track 9", "Track 10"}},
        {"length descending", {F::Length, true}, {"Élan", "Opening Theme", "alpha", "Zulu", "track 9", "Track 10"}},
        {"file name", {F::FileName, false}, {"alpha", "Zulu", "Élan", "Opening Theme", "track 9", "Track 10"}},
    };
    for (const auto& c : cases) EXPECT_EQ(titlesIn(rows, sortedRowOrder(rows, c.sort)), c.titles) << c.name;

    // The unsorted order is the ranks', whatever order the rows are in.
    std::vector<TrackRecord> shuffled(rows.rbegin(), rows.rend());
    EXPECT_EQ(titlesIn(shuffled, sortedRowOrder(shuffled, {F::AsAdded, false})), cases[0].titles);
    // Ties must fall back to the rank, not the input position. A sort that was merely stable would
    // give Élan, alpha, Zulu here, as the reversed rows hold them. Both checks pick their expected
    // titles by index, so a case added earlier in the table shifts them.
    EXPECT_EQ(titlesIn(shuffled, sortedRowOrder(shuffled, {F::Artist, true})), cases[4].titles);
}

TEST(TrackSortTest, LengthIsTheMeasuredOneElseReadFromTheText) {
    // Zero in lengthMs means not measured, and a zero result means unknown. "3:29" is 3 × 60 + 29
    // = 209 seconds, and minutes may pass 59, as in "125:00". Seconds need two digits and minutes
    // at least one, so "3:5" and ":05" give 0. A measured 1234 wins over the 1000 that "0:01"
    // would give.
    const struct {
        uint32_t lengthMs;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {0, "3:29", 209000}, {0, "125:00", 7500000}, {0, "--:--", 0}, {0, "", 0},
        {0, "3:5", 0},       {0, ":05", 0},          {1234, "0:01", 1234},
    };
    for (const auto& c : cases) {
        TrackRecord row;
        row.lengthMs = c.lengthMs;
        row.durationText = c.text;
        EXPECT_EQ(rowLengthMs(row), c.expected) << c.text;
    }
}

}  // namespace
