// What of a file TagLib should not see, found from a few headers before
// TagLib reads it. TagLib copies a tag's data several times over while it
// parses it and widens text to 4 bytes a character, so an 8 MB title would
// cost some 80 MB; a tag or block too large to be text is left out instead,
// and the file then shows its name. Private to audio/; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A FLAC comment block or an Ogg comment packet larger than this is left out:
// room for a cover of kCoverMaxBytes in base64 (Ogg keeps pictures there) and
// plenty of text besides.
inline constexpr long kTagCommentMaxBytes = 6 * 1024 * 1024;

struct TagReadPlan {
    bool skipAll = false;         // the file's tags are left out whole (an Ogg comment too large)
    long skipStart = 0;           // bytes at the start TagLib does not see (an ID3v2 tag with a huge text frame)
    std::vector<long> paddingAt;  // offsets of FLAC block-type bytes TagLib is to read as padding
};

// Reads up to `length` bytes at `offset` of the file; fewer at its end, none past it.
using ReadAt = std::function<std::string(long offset, size_t length)>;

// The plan for the file `readAt` reads. Reads headers only: the ID3v2 tag's
// frame headers, the FLAC block headers, the Ogg page headers up to the end
// of the comment packet.
TagReadPlan planTagRead(const ReadAt& readAt);

// `bytes`, read at `offset` of the file, as TagLib is to see them: each FLAC
// block type in plan.paddingAt turned into padding (its last-block flag kept).
void applyTagReadPlan(const TagReadPlan& plan, long offset, char* bytes, size_t length);
