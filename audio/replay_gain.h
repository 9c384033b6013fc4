// ReplayGain: the loudness a file's tags say it has, and the one linear
// factor the player's channel gain is multiplied by for it.
//
// Plain types and pure functions, no file access: the tags are read through
// TagLib in track_tags.cpp (readTrackTags, readReplayGainTags) and turned
// into values here. The view (player_view.h) holds the settings; anything may
// call these, on any thread.
//
// Units: gains in dB against the ReplayGain reference (89 dB SPL, about -18
// LUFS); peaks as linear sample values, 1.0 being full scale.
#pragma once

#include <optional>
#include <string_view>

// Which of a file's gains applies.
//   Off    - none: every file plays at factor 1.
//   Track  - the track gain; the album gain when a file has only that.
//   Album  - the album gain; the track gain when a file has only that.
//   Auto   - Album while the list plays in order, Track under Shuffle (the
//            rows then come from anywhere, so each is levelled by itself).
enum class ReplayGainMode { Off, Track, Album, Auto };

// The range of the preamp and of the gain for untagged files, in dB.
inline constexpr float kReplayGainMinDb = -15.0f;
inline constexpr float kReplayGainMaxDb = 15.0f;

// What the user set (the view's PlayerState::replayGain).
struct ReplayGainSettings {
    ReplayGainMode mode = ReplayGainMode::Auto;
    float preampDb = 0.0f;        // added to a tagged file's gain; kReplayGainMinDb..kReplayGainMaxDb
    float untaggedDb = 0.0f;      // the gain of a file with no gain tag; same range
    bool preventClipping = true;  // the factor never lifts the stored peak above full scale
    bool operator==(const ReplayGainSettings&) const = default;
};

// A file's ReplayGain values, each absent when the file has no valid one.
struct ReplayGainTags {
    std::optional<float> trackGainDb;  // -60..+60 dB
    std::optional<float> trackPeak;    // linear, 0..10
    std::optional<float> albumGainDb;
    std::optional<float> albumPeak;
    bool operator==(const ReplayGainTags&) const = default;
};

// The fields as a file stores them, text as it was read ("" when absent).
struct ReplayGainFields {
    std::string_view trackGain;  // REPLAYGAIN_TRACK_GAIN, e.g. "-6.50 dB"
    std::string_view trackPeak;  // REPLAYGAIN_TRACK_PEAK, e.g. "0.988547"
    std::string_view albumGain;
    std::string_view albumPeak;
    std::string_view r128Track;  // R128_TRACK_GAIN (Opus): Q7.8 dB against -23 LUFS, e.g. "-1536"
    std::string_view r128Album;
};

// A gain as text: optional spaces, an optional sign, digits with at most one
// '.', then optionally "dB" in any case ("-6.50 dB", "+1.2 dB", "-6.5").
// Absent for anything else, and for a value outside -60..+60 dB.
std::optional<float> parseReplayGainDb(std::string_view text);
// A peak as text (plain decimal, as for a gain but without the unit); absent
// outside 0..10.
std::optional<float> parseReplayGainPeak(std::string_view text);
// An R128 gain (a signed decimal integer in 1/256 dB against -23 LUFS)
// brought to the ReplayGain reference: value / 256 + 5 dB. Absent when it is
// not such an integer or lands outside -60..+60 dB.
std::optional<float> parseR128GainDb(std::string_view text);

// The values of `fields`. An R128 gain, when valid, is taken over the
// REPLAYGAIN one of the same kind: Opus files are levelled by R128.
ReplayGainTags replayGainFromFields(const ReplayGainFields& fields);

// The linear factor for a file with `tags` under `settings` (`shuffle`: the
// list plays shuffled). The chosen gain plus the preamp, or the untagged gain
// when the file has neither gain; with preventClipping and a known peak > 0
// of the gain used, no more than 1 / peak. Off, and a file without tags under
// the default settings, give exactly 1.
float replayGainFactor(const ReplayGainSettings& settings, bool shuffle, const ReplayGainTags& tags);

// A dB setting as the player keeps it: within kReplayGainMinDb..kReplayGainMaxDb,
// on tenths of a dB, NaN as 0.
float replayGainSettingDb(float db);

struct PlayerState;
// replayGainFactor with the player's settings and Shuffle.
float replayGainFactorFor(const PlayerState& player, const ReplayGainTags& tags);

// The mode as the settings file and the log name it: "off", "track", "album", "auto".
constexpr const char* replayGainModeName(ReplayGainMode mode) {
    switch (mode) {
    case ReplayGainMode::Off: return "off";
    case ReplayGainMode::Track: return "track";
    case ReplayGainMode::Album: return "album";
    case ReplayGainMode::Auto: break;
    }
    return "auto";
}
