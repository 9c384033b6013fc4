// ReplayGain: the values as files write them, each way a file stores them
// (fixtures by scripts/make_test_fixtures.sh), and the factor each mode,
// setting and Shuffle give.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "audio/replay_gain.h"
#include "audio/track_tags.h"

namespace {

std::string fixture(const std::string& name) { return std::string(TESSRA_TEST_FIXTURES) + "/" + name; }

// A file that can't be opened gives an empty string rather than an error. The case
// "no_such_file.flac" relies on that: the reader from bytes then gets a size of 0 and must find no
// gain.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Decibels to an amplitude factor, hence the division by 20: -6.5 dB gives about 0.473 and +6 dB
// about 1.995.
float fromDb(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

std::string show(const std::optional<float>& value) { return value ? std::to_string(*value) : "none"; }

// Whether there is a value at all is compared first, and fatally, so `got` is only dereferenced
// when it holds one. Two empty values count as equal.
void expectNear(const std::optional<float>& got, const std::optional<float>& want, const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what << ": got " << show(got) << ", want " << show(want);
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-5f) << what;
    }
}

// The braces in this file give the four values in this same order: track gain, track peak, album
// gain, album peak.
void expectTags(const ReplayGainTags& got, const ReplayGainTags& want, const std::string& what) {
    expectNear(got.trackGainDb, want.trackGainDb, what + " track gain");
    expectNear(got.trackPeak, want.trackPeak, what + " track peak");
    expectNear(got.albumGainDb, want.albumGainDb, what + " album gain");
    expectNear(got.albumPeak, want.albumPeak, what + " album peak");
}

// ---- The values as text ------------------------------------------------------------

TEST(ReplayGainTest, ParsesGainsLenientlyAndRefusesWhatIsNoGain) {
    // A sign, blanks around the text and the unit in any case are optional, and the range is -60
    // to 60 with both ends allowed, so "60" passes and "60.01" does not. Exponents, hex, "nan" and
    // "inf" are refused although the standard C number parsers accept them, so handing the text
    // straight to one of those would fail here.
    const struct {
        const char* text;
        std::optional<float> db;
    } cases[] = {
        {"-6.50 dB", -6.5f},  {"+1.2 dB", 1.2f},    {"-6.5", -6.5f},     {"  3 DB ", 3.0f},  {"-6.5dB", -6.5f},
        {"0.00 dB", 0.0f},    {".5 dB", 0.5f},      {"60", 60.0f},       {"-60.0 dB", -60.0f},
        {"60.01 dB", {}},     {"-61", {}},          {"999999999999 dB", {}},
        {"", {}},             {"dB", {}},           {"nan", {}},         {"NaN dB", {}},     {"inf dB", {}},
        {"-infinity", {}},    {"1e1", {}},          {"0x10", {}},        {"1.2.3 dB", {}},   {"--1", {}},
        {"+-1", {}},          {"- 1 dB", {}},       {"6,5 dB", {}},      {"-6.5 dB extra", {}},
    };
    for (const auto& c : cases) expectNear(parseReplayGainDb(c.text), c.db, std::string("gain \"") + c.text + "\"");
}

TEST(ReplayGainTest, ParsesPeaksWithinZeroToTen) {
    // Both ends of the range count as valid: 0 and 10.0 pass, 10.01 does not. Unlike a gain, a
    // peak takes no unit, so "1.0 dB" is refused.
    const struct {
        const char* text;
        std::optional<float> peak;
    } cases[] = {
        {"0.988547", 0.988547f}, {"1", 1.0f}, {" 1.100000 ", 1.1f}, {"0", 0.0f}, {"10.0", 10.0f},
        {"10.01", {}},           {"-0.1", {}}, {"nan", {}},          {"inf", {}}, {"1.0 dB", {}}, {"", {}},
    };
    for (const auto& c : cases) expectNear(parseReplayGainPeak(c.text), c.peak, std::string("peak \"") + c.text + "\"");
}

// Q7.8 dB against -23 LUFS, brought to the ReplayGain reference 5 dB above.
TEST(ReplayGainTest, BringsR128GainsToTheReplayGainReference) {
    // For example, -2944 / 256 = -11.5 dB, and 5 more gives -6.5. The extremes 32767 and -32768
    // fit in 16 bits but come out near +133 and -123 dB, far outside the 60 dB allowed for a gain,
    // and are refused. 40000 doesn't fit in 16 bits at all.
    const struct {
        const char* text;
        std::optional<float> db;
    } cases[] = {
        {"0", 5.0f},      {"-2944", -6.5f}, {"+256", 6.0f},  {"-3840", -10.0f}, {" 128 ", 5.5f},
        {"32767", {}},    {"-32768", {}},   {"40000", {}},   {"1.5", {}},       {"-6.5 dB", {}},
        {"", {}},         {"abc", {}},
    };
    for (const auto& c : cases) expectNear(parseR128GainDb(c.text), c.db, std::string("R128 \"") + c.text + "\"");
}

TEST(ReplayGainTest, TakesAnR128GainOverTheReplayGainOneWhenItIsValid) {
    // The fields are track gain, track peak, album gain, album peak, then the R128 track and album
    // gains. Here "-2944" becomes -6.5 in place of -3 and "0" becomes 5 in place of -4, while the
    // peaks stay, since R128 brings none.
    ReplayGainTags withR128 = replayGainFromFields({"-3 dB", "0.5", "-4 dB", "0.6", "-2944", "0"});
    expectTags(withR128, {-6.5f, 0.5f, 5.0f, 0.6f}, "R128 present");
    // A damaged R128 value counts as absent, so the ReplayGain value beside it is used instead of
    // the gain being lost.
    ReplayGainTags badR128 = replayGainFromFields({"-3 dB", "", "-4 dB", "", "nonsense", "99999"});
    expectTags(badR128, {-3.0f, {}, -4.0f, {}}, "R128 damaged");
}

// ---- Each way a file stores them ------------------------------------------------------

TEST(ReplayGainTest, ReadsEveryFormOfTag) {
    // The fixtures all hold track -6.50 dB / 0.988547 and album +1.20 dB / 1.1.
    const ReplayGainTags full{-6.5f, 0.988547f, 1.2f, 1.1f};
    // The Opus album gain is spelled out as a sum because Q7.8 can't hold it exactly: +1.2 dB
    // would need -972.8 steps of 1/256, and the rounded -973 gives about 1.1992. That is further
    // from 1.2 than the tolerance of 1e-5 allows. The track gain is exact, at -2944 steps.
    const struct {
        const char* file;
        ReplayGainTags want;
    } cases[] = {
        {"rg_id3v2.mp3", full},        // TXXX frames, descriptions in mixed case, beside a title
        {"rg_ape.mp3", full},          // APEv2 items
        {"rg_flac.flac", full},        // Vorbis comment in FLAC
        {"rg_vorbis.ogg", full},       // Vorbis comment in Ogg
        {"rg_mp4.m4a", full},          // MP4 freeform atoms
        {"rg_opus.opus", {-6.5f, {}, 973.0f / -256.0f + 5.0f, {}}},  // R128, no peaks
        {"rg_album_only.flac", {{}, {}, 9.0f, 0.5f}},
        {"tag_untagged.mp3", {}},
        {"tag_id3v2_utf16.mp3", {}},   // tags, but no gain
        {"tag_opus.opus", {}},
        {"sine1k_44100_stereo.wav", {}},
        {"no_such_file.flac", {}},
    };
    // Three ways to the same values must agree for each file: the reader for gains alone, the full
    // tag reader on the path, and the full tag reader on bytes in memory.
    for (const auto& c : cases) {
        const std::string path = fixture(c.file);
        expectTags(readReplayGainTags(path), c.want, c.file);
        expectTags(readTrackTags(path).replayGain, c.want, std::string(c.file) + " with its tags");
        const std::string bytes = fileBytes(path);
        expectTags(readTrackTagsFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).replayGain,
                   c.want, std::string(c.file) + " from its bytes");
    }
}

// ---- The factor -------------------------------------------------------------------------

TEST(ReplayGainTest, FactorFollowsModeShufflePreampClippingAndUntaggedGain) {
    using M = ReplayGainMode;
    // The track gain stays under its peak limit, as 0.473 * 0.9 is below 1. The album gain does
    // not: +1.2 dB is about 1.148, and times 1.1 that is 1.26, so with clipping prevention the
    // factor drops to 1 / 1.1.
    const ReplayGainTags both{-6.5f, 0.9f, 1.2f, 1.1f};
    const ReplayGainTags trackOnly{-6.5f, 0.9f, {}, {}};
    const ReplayGainTags albumOnly{{}, {}, 1.2f, 1.1f};
    const ReplayGainTags loud{3.0f, 1.5f, 3.0f, 1.5f};    // a peak above full scale
    const ReplayGainTags zeroPeak{6.0f, 0.0f, {}, {}};    // a peak of 0 says nothing
    const ReplayGainTags peakOnly{{}, 0.5f, {}, 0.5f};    // no gain: untagged
    const ReplayGainTags none{};
    const struct {
        const char* name;
        // The settings read as mode, preamp in dB, gain for untagged files in dB, and whether
        // clipping is prevented.
        ReplayGainSettings settings;
        bool shuffle;
        ReplayGainTags tags;
        float want;
    } cases[] = {
        {"off", {M::Off, 0, 0, true}, false, both, 1.0f},
        {"off ignores untagged gain", {M::Off, 0, -6, true}, false, none, 1.0f},
        {"track", {M::Track, 0, 0, true}, false, both, fromDb(-6.5)},
        {"track under shuffle", {M::Track, 0, 0, true}, true, both, fromDb(-6.5)},
        {"track falls back to album", {M::Track, 0, 0, false}, false, albumOnly, fromDb(1.2)},
        {"album, held under its peak", {M::Album, 0, 0, true}, false, both, 1.0f / 1.1f},
        {"album under shuffle", {M::Album, 0, 0, true}, true, both, 1.0f / 1.1f},
        {"album without clipping prevention", {M::Album, 0, 0, false}, false, both, fromDb(1.2)},
        {"album falls back to track", {M::Album, 0, 0, true}, false, trackOnly, fromDb(-6.5)},
        {"auto in order is album", {M::Auto, 0, 0, false}, false, both, fromDb(1.2)},
        {"auto under shuffle is track", {M::Auto, 0, 0, false}, true, both, fromDb(-6.5)},
        {"auto in order falls back to track", {M::Auto, 0, 0, false}, false, trackOnly, fromDb(-6.5)},
        {"auto under shuffle falls back to album", {M::Auto, 0, 0, false}, true, albumOnly, fromDb(1.2)},
        {"preamp", {M::Track, 6, 0, true}, false, both, fromDb(-0.5)},
        {"negative preamp", {M::Track, -15, 0, true}, false, both, fromDb(-21.5)},
        {"preamp held under the peak", {M::Track, 15, 0, true}, false, both, 1.0f / 0.9f},
        {"preamp past the peak without prevention", {M::Track, 15, 0, false}, false, both, fromDb(8.5)},
        {"preamp beyond its range is held at 15", {M::Track, 100, 0, false}, false, both, fromDb(8.5)},
        {"loud peak", {M::Auto, 0, 0, true}, false, loud, 1.0f / 1.5f},
        {"loud peak, prevention off", {M::Auto, 0, 0, false}, false, loud, fromDb(3.0)},
        {"peak of 0 sets no limit", {M::Track, 0, 0, true}, false, zeroPeak, fromDb(6.0)},
        {"untagged, default", {}, false, none, 1.0f},
        {"untagged gain", {M::Auto, 0, -6, true}, false, none, fromDb(-6.0)},
        {"untagged gain, no preamp on it", {M::Track, 10, 4, true}, true, none, fromDb(4.0)},
        {"a peak alone is no gain", {M::Track, 10, 0, true}, false, peakOnly, 1.0f},
    };
    // Some rows to trace: a preamp of 15 on -6.5 dB gives +8.5 dB, a factor of about 2.66, which a
    // peak of 0.9 cuts to 1.11. The preamp never reaches an untagged file, so a preamp of 10 with
    // an untagged gain of 4 gives 4 dB, not 14.
    for (const auto& c : cases) EXPECT_NEAR(replayGainFactor(c.settings, c.shuffle, c.tags), c.want, 1e-5f) << c.name;
}

// The built-in tracks and every untagged file must play bit for bit as
// without ReplayGain: the factor is 1 exactly, not nearly.
TEST(ReplayGainTest, UntaggedFileUnderTheDefaultsIsExactlyOne) {
    for (const bool shuffle : {false, true}) {
        // The comparison is exact on purpose, because a tolerance would hide a factor that changes
        // samples slightly. The second call adds a preamp of 12, which must not touch a file
        // without gain.
        EXPECT_EQ(replayGainFactor(ReplayGainSettings{}, shuffle, ReplayGainTags{}), 1.0f);
        EXPECT_EQ(replayGainFactor(ReplayGainSettings{ReplayGainMode::Track, 12, 0, true}, shuffle, ReplayGainTags{}),
                  1.0f);
    }
}

TEST(ReplayGainTest, SettingDbIsKeptInRangeOnTenths) {
    // Values are rounded to tenths and held within -15 to 15: 3.14 becomes 3.1, and 15.1 becomes
    // 15. Infinity ends at the limit, while NaN, which compares with nothing, becomes 0.
    const struct {
        float in;
        float out;
    } cases[] = {
        {0.0f, 0.0f}, {3.14f, 3.1f}, {-2.96f, -3.0f}, {15.0f, 15.0f}, {15.1f, 15.0f}, {-99.0f, -15.0f},
        {-0.04f, 0.0f}, {NAN, 0.0f}, {INFINITY, 15.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(replayGainSettingDb(c.in), c.out) << c.in;
    // Rounding -0.04 to tenths can leave negative zero, which compares equal to 0 and so passes
    // the check above; only the sign bit shows it.
    EXPECT_FALSE(std::signbit(replayGainSettingDb(-0.04f))) << "no \"-0.0 dB\"";
}

}  // namespace
