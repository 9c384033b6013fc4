// Writes tags into an audio file with TagLib, in one chosen form, for the
// test fixtures (scripts/make_test_fixtures.sh):
//
//   tag_writer FILE FORM TITLE ARTIST ALBUM TRACK YEAR [COVER]
//   tag_writer --batch     the same fields, tab-separated, one file a line on
//                          stdin (scripts/make_bench_library.sh tags thousands)
//   tag_writer --fields FILE KIND NAME=VALUE...
//                          free-form fields added to the tags a file has
//                          (ReplayGain's, say), each NAME kept as written
//
// FORM is one of
//   id3v2-latin1   ID3v2.3, text frames in ISO-8859-1 (the text must fit it)
//   id3v2-utf16    ID3v2.3, text frames in UTF-16 with a byte-order mark
//   id3v1          ID3v1.1 only (Latin-1)
//   ape            an APEv2 tag only
//   xiph           the Vorbis comment of a FLAC, Ogg Vorbis or Opus file
//   wav-info       a RIFF INFO list only
//   wav-id3v2      an ID3v2.4 chunk in a WAV file
// KIND is one of
//   id3v2          TXXX frames of an MP3's ID3v2.4 tag, NAME the description
//   ape            items of an MP3's APEv2 tag
//   xiph           the Vorbis comment of a FLAC, Ogg Vorbis or Opus file
//   mp4            freeform "----:com.apple.iTunes:NAME" atoms of an MP4 file
// Arguments are UTF-8. COVER, a picture file, becomes the front cover (not
// for id3v1 or wav-info). Any tags the file had are replaced. Exits 1
// with a line on stderr when a file cannot be written.
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Fields {
    TagLib::String title, artist, album;
    unsigned track = 0, year = 0;
    TagLib::ByteVector cover;  // empty: none
};

TagLib::String utf8(const char* text) { return TagLib::String(text, TagLib::String::UTF8); }

void setFields(TagLib::Tag* tag, const Fields& f) {
    tag->setTitle(f.title);
    tag->setArtist(f.artist);
    tag->setAlbum(f.album);
    tag->setTrack(f.track);
    tag->setYear(f.year);
}

const char* mimeOf(const TagLib::ByteVector& picture) {
    return picture.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
}

TagLib::FLAC::Picture* flacPicture(const TagLib::ByteVector& bytes) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(mimeOf(bytes));
    picture->setDescription("cover");
    picture->setData(bytes);
    return picture;
}

void addApic(TagLib::ID3v2::Tag* tag, const TagLib::ByteVector& bytes) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType(mimeOf(bytes));
    frame->setPicture(bytes);
    tag->addFrame(frame);
}

bool writeMpeg(const char* path, const std::string& form, const Fields& f) {
    TagLib::MPEG::File file(path, false);
    if (!file.isValid()) return false;
    if (form == "id3v1") {
        setFields(file.ID3v1Tag(true), f);
        return file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers);
    }
    if (form == "ape") {
        TagLib::APE::Tag* tag = file.APETag(true);
        setFields(tag, f);
        // A binary item: a description, a NUL, then the picture.
        if (!f.cover.isEmpty()) tag->setData("COVER ART (FRONT)", TagLib::ByteVector("cover.png", 10) + f.cover);
        return file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers);
    }
    const bool latin1 = form == "id3v2-latin1";
    if (!latin1 && form != "id3v2-utf16") return false;
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(latin1 ? TagLib::String::Latin1
                                                                           : TagLib::String::UTF16);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    setFields(tag, f);
    if (!f.cover.isEmpty()) addApic(tag, f.cover);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

bool writeWav(const char* path, const std::string& form, const Fields& f) {
    TagLib::RIFF::WAV::File file(path, false);
    if (!file.isValid()) return false;
    if (form == "wav-info") {
        setFields(file.InfoTag(), f);
        return file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers);
    }
    if (form != "wav-id3v2") return false;
    setFields(file.ID3v2Tag(), f);
    if (!f.cover.isEmpty()) addApic(file.ID3v2Tag(), f.cover);
    return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers);
}

bool writeXiph(const char* path, const Fields& f) {
    TagLib::FileRef ref(path, false);
    if (ref.isNull()) return false;
    TagLib::File* file = ref.file();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        setFields(flac->xiphComment(true), f);
        flac->removePictures();
        if (!f.cover.isEmpty()) flac->addPicture(flacPicture(f.cover));
        return flac->save();
    }
    TagLib::Ogg::XiphComment* comment = nullptr;
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) comment = vorbis->tag();
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) comment = opus->tag();
    if (comment == nullptr) return false;
    setFields(comment, f);
    comment->removeAllPictures();
    if (!f.cover.isEmpty()) comment->addPicture(flacPicture(f.cover));
    return file->save();
}

// Writes one file's tags from its fields (FILE FORM TITLE ARTIST ALBUM TRACK
// YEAR [COVER]); false, with a line on stderr, when it cannot.
bool writeOne(const std::vector<std::string>& args) {
    const char* path = args[0].c_str();
    const std::string& form = args[1];
    Fields f;
    f.title = utf8(args[2].c_str());
    f.artist = utf8(args[3].c_str());
    f.album = utf8(args[4].c_str());
    f.track = static_cast<unsigned>(std::strtoul(args[5].c_str(), nullptr, 10));
    f.year = static_cast<unsigned>(std::strtoul(args[6].c_str(), nullptr, 10));
    if (args.size() == 8) {
        std::ifstream in(args[7], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.is_open()) {
            std::fprintf(stderr, "tag_writer: cannot read %s\n", args[7].c_str());
            return false;
        }
        f.cover = TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    bool written = false;
    if (form.rfind("wav-", 0) == 0) written = writeWav(path, form, f);
    else if (form == "xiph") written = writeXiph(path, f);
    else written = writeMpeg(path, form, f);
    if (!written) std::fprintf(stderr, "tag_writer: could not write %s tags to %s\n", form.c_str(), path);
    return written;
}

// Adds NAME=VALUE fields of `kind` to the file at `path`; false, with a line
// on stderr, when it cannot.
bool writeFields(const char* path, const std::string& kind, const std::vector<std::string>& pairs) {
    std::vector<std::pair<TagLib::String, TagLib::String>> fields;
    for (const std::string& pair : pairs) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "tag_writer: a field is NAME=VALUE: %s\n", pair.c_str());
            return false;
        }
        fields.emplace_back(utf8(pair.substr(0, equals).c_str()), utf8(pair.substr(equals + 1).c_str()));
    }
    bool written = false;
    if (kind == "id3v2" || kind == "ape") {
        TagLib::MPEG::File file(path, false);
        if (file.isValid() && kind == "id3v2") {
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            for (const auto& [name, value] : fields)
                tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(name, TagLib::StringList(value),
                                                                              TagLib::String::Latin1));
            written = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4);
        } else if (file.isValid()) {
            TagLib::APE::Tag* tag = file.APETag(true);
            for (const auto& [name, value] : fields) tag->addValue(name, value);
            written = file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone);
        }
    } else if (kind == "xiph") {
        TagLib::FileRef ref(path, false);
        TagLib::Ogg::XiphComment* comment = nullptr;
        if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file())) comment = flac->xiphComment(true);
        if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(ref.file())) comment = vorbis->tag();
        if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(ref.file())) comment = opus->tag();
        if (comment != nullptr) {
            for (const auto& [name, value] : fields) comment->addField(name, value);
            written = ref.file()->save();
        }
    } else if (kind == "mp4") {
        TagLib::MP4::File file(path, false);
        if (file.isValid() && file.tag() != nullptr) {
            for (const auto& [name, value] : fields)
                file.tag()->setItem("----:com.apple.iTunes:" + name, TagLib::MP4::Item(TagLib::StringList(value)));
            written = file.save();
        }
    }
    if (!written) std::fprintf(stderr, "tag_writer: could not write %s fields to %s\n", kind.c_str(), path);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--fields")
        return writeFields(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc)) ? 0 : 1;
    if (argc == 2 && std::string(argv[1]) == "--batch") {
        bool all = true;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::vector<std::string> fields;
            for (size_t start = 0;;) {
                const size_t tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            if (fields.size() != 7 && fields.size() != 8) {
                std::fprintf(stderr, "tag_writer: a batch line needs 7 or 8 fields: %s\n", line.c_str());
                all = false;
                continue;
            }
            all = writeOne(fields) && all;
        }
        return all ? 0 : 1;
    }
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr, "usage: tag_writer FILE FORM TITLE ARTIST ALBUM TRACK YEAR [COVER] | --batch"
                             " | --fields FILE KIND NAME=VALUE...\n");
        return 2;
    }
    return writeOne(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}
