#include "audio/tag_precheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "audio/track_tags.h"

namespace {

// An ID3v2 text frame larger than any title kept (kTagTextDropBytes of UTF-16).
constexpr uint32_t kHostileTextFrameBytes = 2 * kTagTextDropBytes + 16;
// A FLAC picture block larger than the largest cover kept, with room for its
// type, MIME type and description.
constexpr uint32_t kHostilePictureBlockBytes = kCoverMaxBytes + 64 * 1024;
// Walks of headers stop after this many: a file of empty blocks or pages
// costs no more than that.
constexpr int kMaxHeaders = 100000;

constexpr int kFlacVorbisComment = 4;
constexpr int kFlacPicture = 6;

uint32_t bigEndian(const std::string& b, size_t at, int bytes, int bitsPerByte) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << bitsPerByte) | (static_cast<unsigned char>(b[at + i]) & ((1u << bitsPerByte) - 1));
    return value;
}

uint8_t byteAt(const std::string& b, size_t at) { return static_cast<uint8_t>(b[at]); }

// Frames TagLib turns into text: T*** (T** in ID3v2.2), comments and lyrics.
bool isTextFrame(const std::string& id) {
    return id[0] == 'T' || id.rfind("COM", 0) == 0 || id.rfind("ULT", 0) == 0 || id.rfind("USLT", 0) == 0 ||
           id.rfind("SLT", 0) == 0 || id.rfind("SYLT", 0) == 0;
}

struct Id3v2Scan {
    long length = 0;       // the tag's bytes at the start (0: no tag)
    bool hostile = false;  // it holds a text frame too large to be one
};

// An ID3v2 tag's bytes after its header, read in order up to its end. A
// whole-tag unsynchronisation (ID3v2.2 and 2.3, where it hides the frame
// sizes too) is undone as they are read: 0xFF 0x00 stands for 0xFF. Without
// one a skip costs nothing; with one it reads what it skips, a block at a
// time, so a tag costs no more than its bytes.
class TagBytes {
public:
    TagBytes(const ReadAt& readAt, long at, long end, bool unsynchronised)
        : readAt_(readAt), at_(at), end_(end), unsynchronised_(unsynchronised) {}

    // The raw bytes left before the tag's end.
    long left() const { return end_ - at_; }

    // The next n bytes (fewer where the tag or the file ends).
    std::string read(size_t n) {
        if (!unsynchronised_) {
            if (left() <= 0) return {};
            std::string bytes = readAt_(at_, std::min(n, static_cast<size_t>(left())));
            at_ += static_cast<long>(bytes.size());
            return bytes;
        }
        std::string bytes;
        while (bytes.size() < n) {
            const int c = next();
            if (c < 0) break;
            bytes += static_cast<char>(c);
        }
        return bytes;
    }

    // Passes over n bytes; false when the tag or the file ends first.
    bool skip(uint64_t n) {
        if (!unsynchronised_) {
            if (left() < 0 || n > static_cast<uint64_t>(left())) return false;
            at_ += static_cast<long>(n);
            return true;
        }
        for (; n > 0; --n)
            if (next() < 0) return false;
        return true;
    }

private:
    // The next byte with the unsynchronisation undone, -1 at the end.
    int next() {
        for (;;) {
            if (at_ >= end_) return -1;
            if (at_ >= blockAt_ + static_cast<long>(block_.size())) {
                blockAt_ = at_;
                block_ = readAt_(at_, static_cast<size_t>(std::min<long>(kBlockBytes, end_ - at_)));
                if (block_.empty()) return -1;
            }
            const auto c = static_cast<uint8_t>(block_[static_cast<size_t>(at_ - blockAt_)]);
            ++at_;
            const bool inserted = afterFF_ && c == 0;
            afterFF_ = c == 0xFF;
            if (!inserted) return c;
        }
    }

    static constexpr long kBlockBytes = 64 * 1024;
    const ReadAt& readAt_;
    long at_;
    long end_;
    bool unsynchronised_;
    std::string block_;
    long blockAt_ = 0;
    bool afterFF_ = false;
};

Id3v2Scan scanId3v2(const ReadAt& readAt) {
    Id3v2Scan scan;
    const std::string header = readAt(0, 10);
    if (header.size() < 10 || header.compare(0, 3, "ID3") != 0) return scan;
    const int version = byteAt(header, 3);
    const int flags = byteAt(header, 5);
    if (version < 2 || version > 4) return scan;
    const long end = 10 + static_cast<long>(bigEndian(header, 6, 4, 7)) + ((flags & 0x10) != 0 ? 10 : 0);
    scan.length = end;
    TagBytes tag(readAt, 10, end, (flags & 0x80) != 0 && version < 4);
    if ((flags & 0x40) != 0 && version >= 3) {
        const std::string extended = tag.read(4);
        if (extended.size() < 4) return scan;
        // ID3v2.3 counts the bytes after the size; ID3v2.4 counts the size too.
        const uint32_t size = version == 3 ? bigEndian(extended, 0, 4, 8) : bigEndian(extended, 0, 4, 7);
        if (!tag.skip(version == 3 ? size : std::max<uint32_t>(size, 4) - 4)) return scan;
    }
    const size_t idBytes = version == 2 ? 3 : 4;
    const size_t headerBytes = version == 2 ? 6 : 10;
    for (int frames = 0; frames < kMaxHeaders && tag.left() >= static_cast<long>(headerBytes); ++frames) {
        const std::string frame = tag.read(headerBytes);
        if (frame.size() < headerBytes || frame[0] == '\0') break;  // padding, or the end
        const uint32_t size = version == 2   ? bigEndian(frame, 3, 3, 8)
                              : version == 3 ? bigEndian(frame, 4, 4, 8)
                                             : bigEndian(frame, 4, 4, 7);
        if (size > kHostileTextFrameBytes && isTextFrame(frame.substr(0, idBytes))) {
            scan.hostile = true;
            break;
        }
        if (!tag.skip(size)) break;
    }
    return scan;
}

// FLAC metadata blocks after "fLaC" at `at`: a comment or picture block too
// large is marked to be read as padding.
void scanFlac(const ReadAt& readAt, long at, TagReadPlan& plan) {
    at += 4;
    for (int blocks = 0; blocks < kMaxHeaders; ++blocks) {
        const std::string header = readAt(at, 4);
        if (header.size() < 4) return;
        const int type = byteAt(header, 0) & 0x7F;
        const uint32_t length = bigEndian(header, 1, 3, 8);
        if ((type == kFlacVorbisComment && length > kTagCommentMaxBytes) ||
            (type == kFlacPicture && length > kHostilePictureBlockBytes))
            plan.paddingAt.push_back(at);
        if ((byteAt(header, 0) & 0x80) != 0) return;  // the last block
        at += 4 + static_cast<long>(length);
    }
}

// Ogg pages from `at`: the second packet of the first stream (the comment
// header of Vorbis, Opus, Speex and Ogg FLAC) is measured from the pages'
// segment tables, never read.
void scanOgg(const ReadAt& readAt, long at, TagReadPlan& plan) {
    std::string serial;
    int packet = 0;
    long packetBytes = 0;
    for (int pages = 0; pages < kMaxHeaders; ++pages) {
        const std::string header = readAt(at, 27);
        if (header.size() < 27 || header.compare(0, 4, "OggS") != 0) return;
        const int segments = byteAt(header, 26);
        const std::string table = readAt(at + 27, static_cast<size_t>(segments));
        if (table.size() < static_cast<size_t>(segments)) return;
        long pageBytes = 0;
        for (char lacing : table) pageBytes += static_cast<uint8_t>(lacing);
        if (serial.empty()) serial = header.substr(14, 4);
        if (header.compare(14, 4, serial) == 0) {
            for (char lacing : table) {
                packetBytes += static_cast<uint8_t>(lacing);
                if (packet == 1 && packetBytes > kTagCommentMaxBytes) {
                    plan.skipAll = true;
                    return;
                }
                if (static_cast<uint8_t>(lacing) < 255) {  // the packet ends here
                    if (packet == 1) return;
                    ++packet;
                    packetBytes = 0;
                }
            }
        }
        at += 27 + segments + pageBytes;
    }
}

}  // namespace

TagReadPlan planTagRead(const ReadAt& readAt) {
    TagReadPlan plan;
    const Id3v2Scan id3v2 = scanId3v2(readAt);
    if (id3v2.hostile) plan.skipStart = id3v2.length;
    // FLAC and Ogg begin after an ID3v2 tag, where TagLib looks for them too.
    const std::string magic = readAt(id3v2.length, 4);
    if (magic == "fLaC") scanFlac(readAt, id3v2.length, plan);
    else if (magic == "OggS") scanOgg(readAt, id3v2.length, plan);
    return plan;
}

void applyTagReadPlan(const TagReadPlan& plan, long offset, char* bytes, size_t length) {
    for (const long at : plan.paddingAt) {
        if (at < offset || at >= offset + static_cast<long>(length)) continue;
        char& type = bytes[at - offset];
        type = static_cast<char>((static_cast<uint8_t>(type) & 0x80) | 1);  // 1: padding
    }
}
