#include "audio/replay_gain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "audio/player_view.h"

namespace {

// Gains beyond this are no loudness measurement but damage or a joke: a
// factor of 1000 would turn any track into noise.
constexpr double kGainLimitDb = 60.0;
constexpr double kPeakLimit = 10.0;
// The R128 reference (-23 LUFS) lies 5 dB below ReplayGain's (-18 LUFS).
constexpr double kR128ToReplayGainDb = 5.0;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool endsWithDb(std::string_view text) {
    if (text.size() < 2) return false;
    const char d = text[text.size() - 2];
    const char b = text[text.size() - 1];
    return (d == 'd' || d == 'D') && (b == 'b' || b == 'B');
}

// An optional sign, then digits with at most one '.' and at least one digit:
// what from_chars may then read whole. Rules out "nan", "inf", exponents and
// hex, which from_chars would otherwise take.
std::optional<double> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int digits = 0;
    int dots = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++dots;
        else return std::nullopt;
    }
    if (digits == 0 || dots > 1) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<float> withinGainLimit(std::optional<double> db) {
    if (!db || !(std::fabs(*db) <= kGainLimitDb)) return std::nullopt;
    return static_cast<float>(*db);
}

// A setting as the rule uses it: within the sliders' range, NaN as 0 dB.
double settingDb(float db) {
    if (std::isnan(db)) return 0.0;
    return std::clamp(static_cast<double>(db), double{kReplayGainMinDb}, double{kReplayGainMaxDb});
}

}  // namespace

std::optional<float> parseReplayGainDb(std::string_view text) {
    text = trimmed(text);
    if (endsWithDb(text)) text = trimmed(text.substr(0, text.size() - 2));
    return withinGainLimit(parseDecimal(text));
}

std::optional<float> parseReplayGainPeak(std::string_view text) {
    const std::optional<double> peak = parseDecimal(trimmed(text));
    if (!peak || !(*peak >= 0.0 && *peak <= kPeakLimit)) return std::nullopt;
    return static_cast<float>(*peak);
}

std::optional<float> parseR128GainDb(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // from_chars takes only '-'
    int64_t q78 = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), q78);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (q78 < INT16_MIN || q78 > INT16_MAX) return std::nullopt;  // the header's field is 16 bits
    return withinGainLimit(static_cast<double>(q78) / 256.0 + kR128ToReplayGainDb);
}

ReplayGainTags replayGainFromFields(const ReplayGainFields& fields) {
    ReplayGainTags tags;
    tags.trackGainDb = parseR128GainDb(fields.r128Track);
    if (!tags.trackGainDb) tags.trackGainDb = parseReplayGainDb(fields.trackGain);
    tags.albumGainDb = parseR128GainDb(fields.r128Album);
    if (!tags.albumGainDb) tags.albumGainDb = parseReplayGainDb(fields.albumGain);
    tags.trackPeak = parseReplayGainPeak(fields.trackPeak);
    tags.albumPeak = parseReplayGainPeak(fields.albumPeak);
    return tags;
}

float replayGainFactor(const ReplayGainSettings& settings, bool shuffle, const ReplayGainTags& tags) {
    if (settings.mode == ReplayGainMode::Off) return 1.0f;
    const bool albumFirst = settings.mode == ReplayGainMode::Album || (settings.mode == ReplayGainMode::Auto && !shuffle);
    const std::optional<float>* gain = &tags.trackGainDb;
    const std::optional<float>* peak = &tags.trackPeak;
    if ((albumFirst && tags.albumGainDb) || !tags.trackGainDb) {
        gain = &tags.albumGainDb;
        peak = &tags.albumPeak;
    }
    if (!*gain) {
        const double db = settingDb(settings.untaggedDb);
        // Exactly 1 at 0 dB: an untagged file then plays bit for bit as it is.
        return db == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0));
    }
    const double db = static_cast<double>(**gain) + settingDb(settings.preampDb);
    double factor = db == 0.0 ? 1.0 : std::pow(10.0, db / 20.0);
    if (settings.preventClipping && *peak && **peak > 0.0f) factor = std::min(factor, 1.0 / static_cast<double>(**peak));
    return static_cast<float>(factor);
}

float replayGainSettingDb(float db) {
    const double tenths = std::round(settingDb(db) * 10.0);
    return static_cast<float>(tenths / 10.0) + 0.0f;  // + 0: no "-0.0 dB"
}

float replayGainFactorFor(const PlayerState& player, const ReplayGainTags& tags) {
    return replayGainFactor(player.replayGain, player.shuffle, tags);
}
