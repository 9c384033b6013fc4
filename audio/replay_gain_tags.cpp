#include "audio/replay_gain_tags.h"

#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <string>

namespace {

// A value longer than this is no number: left out.
constexpr unsigned kMaxValueChars = 64;

// The keys, in ReplayGainFields order. TagLib gives ID3v2 TXXX descriptions,
// APE item keys and Vorbis comment names upper-cased, so one spelling
// finds them in any case.
constexpr std::array<const char*, 6> kKeys = {
    "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
    "REPLAYGAIN_ALBUM_PEAK", "R128_TRACK_GAIN",       "R128_ALBUM_GAIN",
};
// Where iTunes-style MP4 files keep them: freeform atoms of this mean/name.
constexpr char kMp4FreeformPrefix[] = "----:com.apple.iTunes:";

using FieldTexts = std::array<std::string, kKeys.size()>;

void take(FieldTexts& texts, size_t i, const TagLib::StringList& values) {
    if (!texts[i].empty() || values.isEmpty()) return;
    const TagLib::String& value = values.front();
    if (value.size() <= kMaxValueChars) texts[i] = value.to8Bit(true);
}

// Fills the fields still empty from `map` (a tag earlier in a file's order wins).
void takeFrom(FieldTexts& texts, const TagLib::PropertyMap& map) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const auto found = map.find(kKeys[i]);
        if (found != map.end()) take(texts, i, found->second);
    }
}

void takeFromMp4(FieldTexts& texts, const TagLib::MP4::Tag* tag) {
    if (tag == nullptr) return;
    const TagLib::String prefix(kMp4FreeformPrefix);
    for (const auto& [name, item] : tag->itemMap()) {
        if (name.size() <= prefix.size() || !name.startsWith(prefix)) continue;
        const TagLib::String key = name.substr(prefix.size()).upper();
        for (size_t i = 0; i < kKeys.size(); ++i)
            if (key == kKeys[i]) take(texts, i, item.toStringList());
    }
}

FieldTexts fieldTextsOf(TagLib::File* file) {
    FieldTexts texts;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // ID3v2 first; mp3gain and foobar2000 write an APE tag instead.
        if (const TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(false)) takeFrom(texts, id3->properties());
        if (const TagLib::APE::Tag* ape = mpeg->APETag(false)) takeFrom(texts, ape->properties());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (const TagLib::Ogg::XiphComment* comment = flac->xiphComment(false)) takeFrom(texts, comment->properties());
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        if (vorbis->tag() != nullptr) takeFrom(texts, vorbis->tag()->properties());
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        if (opus->tag() != nullptr) takeFrom(texts, opus->tag()->properties());
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag()) takeFrom(texts, wav->ID3v2Tag()->properties());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        takeFromMp4(texts, mp4->tag());
    } else if (file != nullptr) {
        // Monkey's Audio, WavPack, Musepack and the rest keep them in the tag
        // TagLib shows first (an APE tag for those three).
        takeFrom(texts, file->properties());
    }
    return texts;
}

}  // namespace

ReplayGainTags replayGainTagsOf(TagLib::File* file) {
    const FieldTexts texts = fieldTextsOf(file);
    return replayGainFromFields({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]});
}
