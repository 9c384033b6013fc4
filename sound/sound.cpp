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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    sound->ignoreInfoFrame = probe.ignoreInfoFrame;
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
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

// Reads a whole regular file, never more than the size it had when opened,
// so a file that grows while it is read still ends.
SndResult readFile(const char* path, std::unique_ptr<uint8_t[]>* outBytes, size_t* outSize) {
    int fd = -1;
    uint64_t fileSize = 0;
    SndResult result = openRegularFile(path, &fd, &fileSize);
    if (result != SND_OK) return result;
    if (fileSize > SIZE_MAX / 2) {
        close(fd);
        return SND_ERR_MEMORY;
    }
    size_t size = (size_t)fileSize;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!bytes) {
        close(fd);
        return SND_ERR_MEMORY;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got != size) return SND_ERR_FILE;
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
