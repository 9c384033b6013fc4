#include "audio/track_tags.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "audio/regular_file.h"
#include "audio/replay_gain_tags.h"
#include "audio/tag_precheck.h"

namespace {

// TagLib reports what it finds odd in a file on stderr (in builds that keep
// its debug output); a hostile file would fill the terminal. Our callers
// judge a file by what comes back.
class SilentTagLibListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void silenceTagLib() {
    static std::once_flag once;
    static SilentTagLibListener listener;
    std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// ---- The file ----------------------------------------------------------------

// A file opened by us for TagLib to read: only a regular file (a FIFO or a
// device would block or never end), read-only, and no read past its end, so a
// tag that claims more bytes than the file holds costs what the file holds.
class ReadOnlyFileStream : public TagLib::IOStream {
public:
    explicit ReadOnlyFileStream(const std::string& path) : path_(path) {
        struct stat info;
        fd_ = openRegularFileAt(AT_FDCWD, path.c_str(), info);
        if (fd_ < 0) return;
        size_ = static_cast<long>(info.st_size);
    }
    // From now on TagLib sees the file as `plan` says: from plan.skipStart
    // on, as if what comes before were not there, and with its patches.
    void follow(TagReadPlan plan) {
        origin_ = std::clamp(plan.skipStart, 0L, size_);
        position_ = 0;
        plan_ = std::move(plan);
    }
    // Reads up to `length` bytes at `offset` of the whole file; fewer at its end.
    std::string readAt(long offset, size_t length) const {
        std::string out(length, '\0');
        const size_t done = offset < 0 ? 0 : readInto(out.data(), length, offset);
        out.resize(done);
        return out;
    }
    ~ReadOnlyFileStream() override { closeFile(); }
    ReadOnlyFileStream(const ReadOnlyFileStream&) = delete;
    ReadOnlyFileStream& operator=(const ReadOnlyFileStream&) = delete;

    TagLib::FileName name() const override { return path_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long size = size_ - origin_;
        if (fd_ < 0 || position_ >= size) return {};
        const unsigned long left = static_cast<unsigned long>(size - position_);
        TagLib::ByteVector block(static_cast<unsigned>(std::min(length, left)), '\0');
        const size_t done = readInto(block.data(), block.size(), origin_ + position_);
        block.resize(static_cast<unsigned>(done));
        applyTagReadPlan(plan_, origin_ + position_, block.data(), done);
        position_ += static_cast<long>(done);
        return block;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position from) override {
        const long base = from == Beginning ? 0 : from == Current ? position_ : size_ - origin_;
        position_ = std::max(0L, base + offset);
    }
    long tell() const override { return position_; }
    long length() override { return size_ - origin_; }
    void truncate(long) override {}

private:
    size_t readInto(char* out, size_t length, long offset) const {
        size_t done = 0;
        while (fd_ >= 0 && done < length) {
            const ssize_t n = pread(fd_, out + done, length - done, offset + static_cast<long>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // shorter than fstat said: the file shrank
            done += static_cast<size_t>(n);
        }
        return done;
    }
    void closeFile() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    std::string path_;
    int fd_ = -1;
    long size_ = 0;
    TagReadPlan plan_;
    long origin_ = 0;    // where the file TagLib sees starts
    long position_ = 0;  // from origin_
};

// ---- Text ------------------------------------------------------------------

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at `s[i]`, with its code point in
// `cp`; 0 when the bytes there are not one (stray continuation, overlong
// form, surrogate, past U+10FFFF, cut short).
size_t utf8SequenceAt(const std::string& s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = b(0);
    size_t length = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool isControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

std::string tagText(const TagLib::String& text) {
    if (text.isEmpty()) return {};
    // Counted in UTF-16 units before converting: an 8 MB frame is dropped
    // without a second 8 MB copy.
    if (text.size() > kTagTextDropBytes) return {};
    return cleanTagText(text.to8Bit(true));
}

// ---- Pictures ----------------------------------------------------------------

std::string pictureBytes(const TagLib::ByteVector& data) {
    if (data.isEmpty() || data.size() > kCoverMaxBytes) return {};
    return std::string(data.data(), data.size());
}

std::string id3v2Cover(TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) return {};
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* frame : frames) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr) continue;
        if (chosen == nullptr || picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) chosen = picture;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) break;
    }
    return chosen != nullptr ? pictureBytes(chosen->picture()) : std::string();
}

// An APE binary item holds a description, a NUL, then the picture.
std::string apeCover(TagLib::APE::Tag* tag) {
    if (tag == nullptr) return {};
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    const auto item = items.find("COVER ART (FRONT)");
    if (item == items.end() || item->second.type() != TagLib::APE::Item::Binary) return {};
    const TagLib::ByteVector data = item->second.binaryData();
    const int nul = data.find('\0');
    if (nul < 0) return {};
    return pictureBytes(data.mid(static_cast<unsigned>(nul) + 1));
}

std::string flacCover(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (chosen == nullptr || picture->type() == TagLib::FLAC::Picture::FrontCover) chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) break;
    }
    return chosen != nullptr ? pictureBytes(chosen->data()) : std::string();
}

std::string xiphCover(TagLib::Ogg::XiphComment* comment) {
    return comment != nullptr ? flacCover(comment->pictureList()) : std::string();
}

std::string coverOf(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        std::string cover = id3v2Cover(mpeg->ID3v2Tag(false));
        return cover.empty() ? apeCover(mpeg->APETag(false)) : cover;
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        std::string cover = flacCover(flac->pictureList());
        return cover.empty() ? xiphCover(flac->xiphComment(false)) : cover;
    }
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) return xiphCover(vorbis->tag());
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) return xiphCover(opus->tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return id3v2Cover(wav->ID3v2Tag());
    return {};
}

// ---- The whole read ------------------------------------------------------------

// Each field from the first of `tags` that has it (a WAV file's ID3v2 chunk
// before its INFO list: TagLib's WAV tag() is the ID3v2 one alone).
TrackTags fieldsOf(std::initializer_list<const TagLib::Tag*> tags) {
    TrackTags out;
    for (const TagLib::Tag* tag : tags) {
        if (tag == nullptr) continue;
        if (out.title.empty()) out.title = tagText(tag->title());
        if (out.artist.empty()) out.artist = tagText(tag->artist());
        if (out.album.empty()) out.album = tagText(tag->album());
        const unsigned track = tag->track();
        const unsigned year = tag->year();
        if (out.trackNumber == 0 && track <= 99999) out.trackNumber = static_cast<int>(track);
        if (out.year == 0 && year <= 9999) out.year = static_cast<int>(year);
    }
    return out;
}

TrackTags tagsOf(const TagLib::FileRef& ref) {
    if (ref.isNull()) return {};
    TrackTags tags;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file()))
        tags = fieldsOf({wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr, wav->InfoTag()});
    else
        tags = fieldsOf({ref.tag()});
    tags.cover = coverOf(ref.file());
    tags.replayGain = replayGainTagsOf(ref.file());
    return tags;
}

}  // namespace

std::string cleanTagText(const std::string& text) {
    if (text.size() > kTagTextDropBytes) return {};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t length = utf8SequenceAt(text, i, cp);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (!isControl(cp)) out.append(text, i, length);
        i += length;
    }
    // Trim ASCII spaces, then cut on a character boundary (a byte that does
    // not continue the one before).
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of(' ') + 1);
    if (out.size() > kTagTextMaxBytes) {
        size_t cut = kTagTextMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out.erase(out.find_last_not_of(' ') + 1);
    }
    return out;
}

namespace {

// What `read` makes of the file at `path` as TagLib opens it, behind the
// hostile-tag guard; a default Result when it cannot be opened or read.
template <typename Result, typename Read>
Result readFileTags(const std::string& path, Read read) {
    silenceTagLib();
    try {
        ReadOnlyFileStream stream(path);
        if (!stream.isOpen()) return {};
        TagReadPlan plan = planTagRead([&](long offset, size_t length) { return stream.readAt(offset, length); });
        if (plan.skipAll) return {};
        stream.follow(std::move(plan));
        // Audio properties are not read: the length is measured by the player.
        const TagLib::FileRef ref(&stream, false);
        return read(ref);
    } catch (...) {
        // Out of memory on a huge tag, or anything else TagLib gives up on:
        // the file then shows its name and plays at its own level.
        return {};
    }
}

}  // namespace

TrackTags readTrackTags(const std::string& path) { return readFileTags<TrackTags>(path, tagsOf); }

ReplayGainTags readReplayGainTags(const std::string& path) {
    return readFileTags<ReplayGainTags>(path, [](const TagLib::FileRef& ref) {
        return ref.isNull() ? ReplayGainTags{} : replayGainTagsOf(ref.file());
    });
}

TrackTags readTrackTagsFromBytes(const uint8_t* data, size_t size) {
    silenceTagLib();
    try {
        const TagReadPlan plan = planTagRead([&](long offset, size_t length) {
            if (offset < 0 || static_cast<size_t>(offset) >= size) return std::string();
            return std::string(reinterpret_cast<const char*>(data) + offset,
                               std::min(length, size - static_cast<size_t>(offset)));
        });
        if (plan.skipAll) return {};
        const auto skip = static_cast<size_t>(std::clamp<long>(plan.skipStart, 0, static_cast<long>(size)));
        TagLib::ByteVector bytes(reinterpret_cast<const char*>(data) + skip, static_cast<unsigned>(size - skip));
        applyTagReadPlan(plan, static_cast<long>(skip), bytes.data(), bytes.size());
        TagLib::ByteVectorStream stream(bytes);
        const TagLib::FileRef ref(&stream, false);
        return tagsOf(ref);
    } catch (...) {
        return {};
    }
}
