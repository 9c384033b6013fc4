// sound.cpp: loading sounds from memory and from files.
//
// The bytes are copied once into the sound; the format is recognised by
// content and the exact length is found without decoding the sound (an
// encoder tag that matches the data, or a scan of the frame headers). Every
// voice that plays the sound decodes its own stream from this copy.
#include "sound_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <sys/stat.h>

void soundDetachVoicesLocked(SndSystem* system, SndSound* sound);

namespace {

// Builds a sound from bytes it takes over; nullptr if they are not audio.
SndSound* soundFromBytes(std::unique_ptr<uint8_t[]> bytes, size_t byteCount, SndResult* outResult) {
    DecoderProbe probe;
    if (!decoderProbe(bytes.get(), byteCount, &probe)) {
        *outResult = SND_ERR_FORMAT;
        return nullptr;
    }
    SndSound* sound = new (std::nothrow) SndSound;
    if (!sound) {
        *outResult = SND_ERR_MEMORY;
        return nullptr;
    }
    sound->bytes = std::move(bytes);
    sound->byteCount = byteCount;
    sound->format = probe.kind == DECODER_MP3 ? SOUND_FORMAT_MP3 : SOUND_FORMAT_SNDFILE;
    sound->sampleRate = probe.sampleRate;
    sound->channels = probe.channels;
    sound->lengthFrames = probe.lengthFrames;
    *outResult = SND_OK;
    return sound;
}

// Reads a whole file; the path is passed to the C library unchanged, so any
// UTF-8 name works.
SndResult readFile(const char* path, std::unique_ptr<uint8_t[]>* outBytes, size_t* outSize) {
    FILE* file = fopen(path, "rb");
    if (!file) return SND_ERR_FILE;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return SND_ERR_FILE;
    }
    size_t size = (size_t)info.st_size;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!bytes) {
        fclose(file);
        return SND_ERR_MEMORY;
    }
    size_t got = size ? fread(bytes.get(), 1, size, file) : 0;
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || got != size) return SND_ERR_FILE;
    *outBytes = std::move(bytes);
    *outSize = size;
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

SndResult createFromBytes(SndSystem* system, std::unique_ptr<uint8_t[]> bytes, size_t size, SndSound** outSound) {
    SndResult result = SND_OK;
    SndSound* sound = soundFromBytes(std::move(bytes), size, &result);
    if (!sound) return result;
    return adoptSound(system, sound, outSound);
}

}  // namespace

void soundFreeLocked(SndSound* sound) {
    registryRemoveLocked(sound);
    delete sound;
}

SndResult sndSoundCreateFromMemory(SndSystem* system, const void* data, size_t byteCount, SndSound** outSound) {
    if (!outSound) return SND_ERR_INVALID_PARAM;
    *outSound = nullptr;
    {
        std::lock_guard<std::mutex> lock(apiLock());
        SndResult result = checkSystemLocked(system);
        if (result != SND_OK) return result;
    }
    if (!data || byteCount == 0) return SND_ERR_INVALID_PARAM;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[byteCount]);
    if (!bytes) return SND_ERR_MEMORY;
    std::copy_n(static_cast<const uint8_t*>(data), byteCount, bytes.get());
    return createFromBytes(system, std::move(bytes), byteCount, outSound);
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
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    SndResult result = readFile(utf8Path, &bytes, &size);
    if (result != SND_OK) return result;
    if (size == 0) return SND_ERR_FORMAT;
    return createFromBytes(system, std::move(bytes), size, outSound);
}

SndResult sndSoundGetLengthMs(SndSound* sound, uint32_t* outMs) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outMs) return SND_ERR_INVALID_PARAM;
    if (!registryHasSoundLocked(sound)) return SND_ERR_INVALID_HANDLE;
    *outMs = (uint32_t)(sound->lengthFrames * 1000 / sound->sampleRate);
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
