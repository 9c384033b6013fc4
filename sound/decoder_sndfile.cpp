// decoder_sndfile.cpp: WAV and the other formats libsndfile reads, through its
// virtual I/O over the sound's source.
#include "decoder.h"

#include <sndfile.h>

#include <cstring>

namespace {

sf_count_t lengthOf(void* handle) { return (sf_count_t) static_cast<SourceReader*>(handle)->size; }

sf_count_t seekTo(sf_count_t offset, int whence, void* handle) {
    SourceReader* reader = static_cast<SourceReader*>(handle);
    return sourceSeek(reader, (int64_t)offset, whence) ? (sf_count_t)reader->pos : -1;
}

sf_count_t readFrom(void* buffer, sf_count_t bytes, void* handle) {
    return bytes <= 0 ? 0 : (sf_count_t)sourceRead(static_cast<SourceReader*>(handle), buffer, (size_t)bytes);
}

sf_count_t writeNothing(const void*, sf_count_t, void*) { return 0; }

sf_count_t tellOf(void* handle) { return (sf_count_t) static_cast<SourceReader*>(handle)->pos; }

SF_VIRTUAL_IO sourceIo = {lengthOf, seekTo, readFrom, writeNothing, tellOf};

// Container signatures handed to libsndfile. Data without one is not offered:
// libsndfile would try it as MPEG through its own libmpg123, which prints to
// the console, and MPEG is ours to decode.
bool hasKnownSignature(const ByteSource& source) {
    static const char* const signatures[] = {"RIFF", "RIFX", "RF64", "BW64", "FORM", "fLaC",
                                             "OggS", ".snd", "dns.", "caff", "NIST", "Crea"};
    uint8_t data[12];
    if (sourceReadAt(source, 0, data, sizeof data) != sizeof data) return false;
    for (const char* signature : signatures)
        if (memcmp(data, signature, 4) == 0) return true;
    return false;
}

}  // namespace

bool decoderOpenSndfile(Decoder* decoder) {
    SF_INFO info;
    memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open_virtual(&sourceIo, SFM_READ, &info, &decoder->reader);
    if (!file) return false;
    // Vorbis is FFmpeg's: libsndfile seeks it only to somewhere near the
    // frame asked for.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ||
        info.samplerate <= 0 || info.channels <= 0) {
        sf_close(file);
        return false;
    }
    decoder->sndfile = file;
    decoder->sampleRate = info.samplerate;
    decoder->channels = info.channels;
    return true;
}

int decoderReadSndfile(Decoder* decoder, float* out, int maxFrames) {
    sf_count_t frames = sf_readf_float(decoder->sndfile, out, maxFrames);
    return frames > 0 ? (int)frames : 0;
}

bool decoderSeekSndfile(Decoder* decoder, int64_t frame) {
    return sf_seek(decoder->sndfile, (sf_count_t)frame, SEEK_SET) >= 0;
}

void decoderCloseSndfile(Decoder* decoder) {
    if (decoder->sndfile) sf_close(decoder->sndfile);
    decoder->sndfile = nullptr;
}

bool decoderProbeSndfile(const ByteSource& source, DecoderProbe* out) {
    if (!hasKnownSignature(source)) return false;
    Decoder decoder;
    if (!decoderOpen(&decoder, DECODER_SNDFILE, source)) return false;
    SF_INFO info;
    memset(&info, 0, sizeof info);
    sf_command(decoder.sndfile, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    out->kind = DECODER_SNDFILE;
    out->sampleRate = decoder.sampleRate;
    out->channels = decoder.channels;
    // libsndfile already clamps a header's data size to what the file holds.
    out->lengthFrames = info.frames > 0 && info.frames < INT64_C(1) << 40 ? (int64_t)info.frames : 0;
    decoderClose(&decoder);
    return out->lengthFrames > 0;
}
