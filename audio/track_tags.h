// Reading a file's tags (title, artist, album, track number, year, an
// embedded cover and the ReplayGain values) through TagLib: MP3 (ID3v2, APE, ID3v1), FLAC, Ogg Vorbis
// and Opus (Vorbis comments and their pictures), WAV (RIFF INFO, ID3v2), and
// whatever else TagLib recognises by content. Private to audio/.
//
// Reads a file, so it runs on a worker thread, never on the program thread.
// Any thread may call it; calls share nothing but TagLib's own read-only
// tables.
//
// Text comes out as clean UTF-8 whatever the file held (see cleanTagText):
// what a hostile tag can do is cost the bytes it has and lose its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/replay_gain.h"

// A text field longer than this (bytes of UTF-8, as TagLib decoded it) is
// taken for garbage and dropped, not shown.
inline constexpr size_t kTagTextDropBytes = 64 * 1024;
// A kept text field is cut to at most this many bytes, on a character boundary.
inline constexpr size_t kTagTextMaxBytes = 512;
// An embedded picture larger than this is left out.
inline constexpr size_t kCoverMaxBytes = 4 * 1024 * 1024;

struct TrackTags {
    std::string title;        // clean UTF-8, "" when the file has none
    std::string artist;
    std::string album;
    int trackNumber = 0;      // 1..99999, 0 when unknown
    int year = 0;             // 1..9999, 0 when unknown
    std::string cover;        // the embedded picture's bytes (front cover first), "" when none or too big
    ReplayGainTags replayGain;
};

// The tags of the file at `path`; all empty when it cannot be read or has none.
TrackTags readTrackTags(const std::string& path);
// Only the ReplayGain values of the file at `path` (no text, no cover): for
// a file about to play whose tags may not have been read yet.
ReplayGainTags readReplayGainTags(const std::string& path);
// The same as readTrackTags from a file's bytes held in memory (the type is told by content).
TrackTags readTrackTagsFromBytes(const uint8_t* data, size_t size);

// Tag text as the list may show it: invalid UTF-8 sequences become U+FFFD,
// control characters (C0, DEL, C1) are dropped, surrounding spaces trimmed,
// and the result cut to kTagTextMaxBytes on a character boundary; "" for
// text longer than kTagTextDropBytes.
std::string cleanTagText(const std::string& text);
