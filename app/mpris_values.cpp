/*
 * Builds a snapshot of exported values from the player's state, then derives the rest from
 * snapshots: the names of changed properties, whether the position jumped, and what a SetPosition
 * request comes to. Nothing is kept between calls, so the caller holds the earlier snapshot and
 * the time it was taken. Text is repaired and URIs are converted through GLib, whose buffers are
 * copied into std::string and freed here.
 */
#include "app/mpris_values.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kJitterUs = 250000;

// Text from file names is whatever bytes the file system holds; the bus
// takes only UTF-8 (GLib rejects anything else), so bad bytes become U+FFFD.
std::string validUtf8(const std::string& text) {
    // The explicit length makes an embedded NUL count as invalid too, so it is replaced rather
    // than cutting the text short.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

bool sameMetadata(const MprisSnapshot& a, const MprisSnapshot& b) {
    return a.trackId == b.trackId && a.lengthUs == b.lengthUs && a.title == b.title && a.url == b.url &&
           a.artist == b.artist && a.album == b.album && a.trackNumber == b.trackNumber && a.artUrl == b.artUrl;
}

}  // namespace

MprisSnapshot mprisSnapshotOf(const PlayerState& player) {
    MprisSnapshot s;
    // Guards the tracks[] access below: the index may be negative or past the end of the list.
    const bool rowChosen =
        player.currentIndex >= 0 && player.currentIndex < static_cast<int32_t>(player.tracks.size());
    if (player.isPlaying) s.playback = player.paused ? MprisPlayback::Paused : MprisPlayback::Playing;
    s.loop = loopModeOf(player);
    s.shuffle = player.shuffle;
    s.volume = player.volume;
    if (s.playback != MprisPlayback::Stopped && rowChosen) {
        s.trackId = mprisTrackId(player.currentIndex);
        // Widened before multiplying: a two-hour track is 7,200,000,000 microseconds, more than 32
        // bits hold.
        s.lengthUs = int64_t{player.lengthMs} * 1000;
        const TrackRecord& row = player.tracks[static_cast<size_t>(player.currentIndex)];
        // With the artist beside it, a tagged track's title is its own; else
        // the panel's title.
        s.title = validUtf8(row.tagTitle.empty() ? nowPlayingTitle(player) : row.tagTitle);
        if (!row.builtIn) s.url = fileUriOf(chosenRowId(player));
        s.artist = validUtf8(row.artist);
        s.album = validUtf8(row.album);
        s.trackNumber = row.trackNumber;
        if (!row.coverPath.empty()) s.artUrl = fileUriOf(row.coverPath);
        // While the length is unknown (0) this also holds the position at 0.
        s.positionUs = std::min(int64_t{player.positionMs} * 1000, s.lengthUs);
    }
    s.canPlay = rowChosen;
    s.canPause = rowChosen;
    // Reads the snapshot, not the player, so it must follow the block above: when stopped, trackId
    // is still empty and seeking is off.
    s.canSeek = !s.trackId.empty() && s.lengthUs > 0;
    s.canGoNext = !player.tracks.empty();
    s.canGoPrevious = !player.tracks.empty();
    return s;
}

const char* mprisPlaybackName(MprisPlayback playback) {
    switch (playback) {
    case MprisPlayback::Playing: return "Playing";
    case MprisPlayback::Paused: return "Paused";
    case MprisPlayback::Stopped: break;
    }
    return "Stopped";
}

const char* mprisLoopName(MprisLoop loop) {
    switch (loop) {
    case MprisLoop::Track: return "Track";
    case MprisLoop::Playlist: return "Playlist";
    case MprisLoop::None: break;
    }
    return "None";
}

// Compares against mprisLoopName, so both directions share one spelling; case matters, and
// "playlist" is refused. A new mode must join this list too.
bool parseMprisLoop(const std::string& name, MprisLoop& loop) {
    for (MprisLoop candidate : {MprisLoop::None, MprisLoop::Track, MprisLoop::Playlist}) {
        if (name == mprisLoopName(candidate)) {
            loop = candidate;
            return true;
        }
    }
    return false;
}


// Names a position in the list, not a file. The row must not be negative, since "-" is not allowed
// in an object path.
std::string mprisTrackId(int32_t row) { return "/org/tessra/track/" + std::to_string(row); }

std::string fileUriOf(const std::string& path) {
    // Without this, an empty path would become the URI of the working folder.
    if (path.empty()) return "";
    // g_filename_to_uri fails on a relative path, so it is made absolute first.
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    std::string out = uri != nullptr ? uri : "";
    g_free(uri);
    return out;
}

bool localPathOfUri(const std::string& uri, std::string& path) {
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local = file != nullptr && (host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0);
    if (local) path = file;
    g_free(file);
    g_free(host);
    return local;
}

MprisSeek mprisSetPosition(const MprisSnapshot& now, const std::string& trackId, int64_t positionUs) {
    // The id check drops a request meant for a track that has since changed.
    if (!now.canSeek || trackId != now.trackId || positionUs < 0 || positionUs > now.lengthUs) return {};
    // Whole milliseconds, rounded down: 61,500,999 becomes 61,500.
    return {MprisSeek::Kind::SeekTo, static_cast<uint32_t>(positionUs / 1000)};
}

// The names are string literals, so the caller frees nothing.
std::vector<const char*> mprisChangedProperties(const MprisSnapshot& before, const MprisSnapshot& after) {
    std::vector<const char*> names;
    if (before.playback != after.playback) names.push_back("PlaybackStatus");
    if (before.loop != after.loop) names.push_back("LoopStatus");
    if (before.shuffle != after.shuffle) names.push_back("Shuffle");
    if (before.volume != after.volume) names.push_back("Volume");
    if (!sameMetadata(before, after)) names.push_back("Metadata");
    if (before.canPlay != after.canPlay) names.push_back("CanPlay");
    if (before.canPause != after.canPause) names.push_back("CanPause");
    if (before.canSeek != after.canSeek) names.push_back("CanSeek");
    if (before.canGoNext != after.canGoNext) names.push_back("CanGoNext");
    if (before.canGoPrevious != after.canGoPrevious) names.push_back("CanGoPrevious");
    return names;
}

bool mprisPositionJumped(const MprisSnapshot& before, double beforeSeconds, const MprisSnapshot& after,
                         double afterSeconds) {
    // A track starting, ending or changing is not a jump.
    if (before.trackId.empty() || before.trackId != after.trackId) return false;
    // While it played for part of the time (paused or resumed in between) it
    // may have moved anywhere from nothing up to the whole time.
    const bool played = before.playback == MprisPlayback::Playing || after.playback == MprisPlayback::Playing;
    const double elapsed = std::max(0.0, afterSeconds - beforeSeconds);
    const int64_t mostUs = before.positionUs + (played ? static_cast<int64_t>(std::llround(elapsed * 1e6)) : 0);
    // Playing from 10 s with 0.1 s elapsed, anything from 9.75 s to 10.35 s passes; paused in both
    // snapshots, the upper limit is 10.25 s.
    return after.positionUs < before.positionUs - kJitterUs || after.positionUs > mostUs + kJitterUs;
}
