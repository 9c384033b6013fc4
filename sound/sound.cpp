// sound.cpp: loading sounds from memory and from files.
//
// Bytes from memory are copied once into the sound, unless the caller
// promises they stay as they are (static memory): then they are read where
// they lie, as a file is. The format is recognised by content and the exact
// length is found without decoding the sound (an encoder tag that matches the
// data, or a scan of the frame headers). Every voice that plays the sound
// decodes its own stream from the bytes or the file.
#include "sound_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void soundDetachVoicesLocked(SndSystem* system, SndSound* sound);

namespace {

// Builds a sound over a source; nullptr if it is not audio. On success the
// sound owns the bytes (a copy, when given) or the descriptor (file).
SndSound* soundFromSource(std::unique_ptr<uint8_t[]>* bytes, const ByteSource& source, SndResult* outResult) {
    DecoderProbe probe;
    if (!decoderProbe(source, &probe)) {
        *outResult = SND_ERR_FORMAT;
        return nullptr;
    }
    SndSound* sound = new (std::nothrow) SndSound;
    if (!sound) {
        *outResult = SND_ERR_MEMORY;
        return nullptr;
    }
    if (bytes) sound->bytes = std::move(*bytes);
    sound->source = source;
    sound->format = probe.kind == DECODER_MP3       ? SOUND_FORMAT_MP3
                    : probe.kind == DECODER_FFMPEG ? SOUND_FORMAT_FFMPEG
                                                   : SOUND_FORMAT_SNDFILE;
    sound->sampleRate = probe.sampleRate;
    sound->channels = probe.channels;
    sound->lengthFrames = probe.lengthFrames;
    sound->ignoreInfoFrame = probe.ignoreInfoFrame;
    sound->seekIndex = std::move(probe.seekIndex);
    sound->skipped = std::move(probe.skipped);
    *outResult = SND_OK;
    return sound;
}

// Opens a path for reading without ever blocking on what it names. A FIFO
// with no writer, a terminal or a device would block or never end; those,
// and directories, are refused before a single byte is read. The path goes
// to the C library unchanged, so any UTF-8 name works.
SndResult openRegularFile(const char* path, int* outFd, uint64_t* outSize) {
    struct stat info;
    // Refused before open(): opening some devices already does something.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return SND_ERR_FILE;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return SND_ERR_FILE;
    // The name may have been replaced between stat() and open().
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return SND_ERR_FILE;
    }
    *outFd = fd;
    *outSize = (uint64_t)info.st_size;
    return SND_OK;
}

// Checks the system can take sounds. apiLock held.
SndResult checkSystemLocked(SndSystem* system) {
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    return SND_OK;
}

// Registers a freshly built sound with its system, which may have gone away
// while the bytes were being examined without the lock.
SndResult adoptSound(SndSystem* system, SndSound* sound, SndSound** outSound) {
    std::lock_guard<std::mutex> lock(apiLock());
    SndResult result = checkSystemLocked(system);
    if (result != SND_OK) {
        delete sound;
        return result;
    }
    sound->system = system;
    system->sounds.push_back(sound);
    registryAddLocked(sound);
    *outSound = sound;
    return SND_OK;
}

}  // namespace

SndSound::~SndSound() {
    if (!source.data && source.fd >= 0) close(source.fd);
}

void soundFreeLocked(SndSound* sound) {
    registryRemoveLocked(sound);
    delete sound;
}

namespace {

// Both kinds of memory sound: with `copy` the library keeps its own copy of
// the bytes, without it the sound reads the caller's bytes in place.
SndResult createFromMemory(SndSystem* system, const void* data, size_t byteCount, bool copy, SndSound** outSound) {
    if (!outSound) return SND_ERR_INVALID_PARAM;
    *outSound = nullptr;
    {
        std::lock_guard<std::mutex> lock(apiLock());
        SndResult result = checkSystemLocked(system);
        if (result != SND_OK) return result;
    }
    if (!data || byteCount == 0) return SND_ERR_INVALID_PARAM;
    std::unique_ptr<uint8_t[]> bytes;
    ByteSource source;
    source.data = static_cast<const uint8_t*>(data);
    source.size = byteCount;
    if (copy) {
        bytes.reset(new (std::nothrow) uint8_t[byteCount]);
        if (!bytes) return SND_ERR_MEMORY;
        std::copy_n(static_cast<const uint8_t*>(data), byteCount, bytes.get());
        source.data = bytes.get();
    }
    SndResult result = SND_OK;
    SndSound* sound = soundFromSource(copy ? &bytes : nullptr, source, &result);
    if (!sound) return result;
    return adoptSound(system, sound, outSound);
}

}  // namespace

SndResult sndSoundCreateFromMemory(SndSystem* system, const void* data, size_t byteCount, SndSound** outSound) {
    return createFromMemory(system, data, byteCount, true, outSound);
}

SndResult sndSoundCreateFromStaticMemory(SndSystem* system, const void* data, size_t byteCount,
                                         SndSound** outSound) {
    return createFromMemory(system, data, byteCount, false, outSound);
}

SndResult sndSoundCreateFromFile(SndSystem* system, const char* utf8Path, SndSound** outSound) {
    if (!outSound) return SND_ERR_INVALID_PARAM;
    *outSound = nullptr;
    {
        std::lock_guard<std::mutex> lock(apiLock());
        SndResult result = checkSystemLocked(system);
        if (result != SND_OK) return result;
    }
    if (!utf8Path || !*utf8Path) return SND_ERR_INVALID_PARAM;
    ByteSource source;
    SndResult result = openRegularFile(utf8Path, &source.fd, &source.size);
    if (result != SND_OK) return result;
    SndSound* sound = source.size > 0 ? soundFromSource(nullptr, source, &result) : nullptr;
    if (!sound) {
        close(source.fd);
        return source.size > 0 ? result : SND_ERR_FORMAT;
    }
    return adoptSound(system, sound, outSound);
}

SndResult sndSoundGetLengthMs(SndSound* sound, uint32_t* outMs) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outMs) return SND_ERR_INVALID_PARAM;
    if (!registryHasSoundLocked(sound)) return SND_ERR_INVALID_HANDLE;
    *outMs = framesToMs(sound->lengthFrames, sound->sampleRate);
    return SND_OK;
}

SndResult sndSoundRelease(SndSound* sound) {
    if (!sound) return SND_OK;
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSoundLocked(sound)) return SND_ERR_INVALID_HANDLE;
    SndSystem* system = sound->system;
    soundDetachVoicesLocked(system, sound);
    auto& sounds = system->sounds;
    sounds.erase(std::remove(sounds.begin(), sounds.end(), sound), sounds.end());
    soundFreeLocked(sound);
    return SND_OK;
}
