// registry.cpp: the process-wide list of live objects, channel handles and the
// test fault points.
//
// Every public call checks its object against this registry before touching
// it, so a released or foreign pointer gives SND_ERR_INVALID_HANDLE instead of
// a crash, and a channel handle is looked up by value, never dereferenced.
#include "sound_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

// Answers two questions under one mutex: whether a pointer names a live object, and which system a
// channel handle belongs to. Pointers are looked up by address in a set, while handles go from
// serial to system, then to a slot, whose generation must still match. Functions ending in Locked
// don't take apiLock themselves. The caller must already hold it, and since std::mutex isn't
// recursive, locking it again inside them would deadlock.
struct Registry {
    std::mutex apiLock;
    // Guarded by apiLock.
    std::unordered_set<const void*> liveObjects;
    std::unordered_set<SndSystem*> liveSystems;
    std::unordered_map<uint32_t, SndSystem*> systemsBySerial;
    // Starts at 1 because serial 0 means "no system" in channelResolveLocked and
    // registryDetachSerialLocked.
    uint32_t nextSerial = 1;
};

namespace {

// Serial and slot bits add up to 32, which leaves the low 32 bits of the handle for the
// generation.
constexpr int kSerialBits = 20;
constexpr int kSlotBits = 12;
constexpr uint32_t kSerialMask = (1u << kSerialBits) - 1;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

// Indexed directly by SndFailPoint, whose values run from 1 to 4, so element 0 stays unused.
std::atomic<bool> failNext[5];

}  // namespace

Registry& registry() {
    static Registry instance;
    return instance;
}

std::mutex& apiLock() { return registry().apiLock; }

bool registryHasSystemLocked(const SndSystem* system) {
    return system && registry().liveObjects.count(system) != 0;
}
bool registryHasSoundLocked(const SndSound* sound) {
    return sound && registry().liveObjects.count(sound) != 0;
}
bool registryHasDspLocked(const SndDsp* dsp) { return dsp && registry().liveObjects.count(dsp) != 0; }
void registryAddLocked(const void* object) { registry().liveObjects.insert(object); }
void registryRemoveLocked(const void* object) { registry().liveObjects.erase(object); }
// Entered in both sets: liveObjects answers validity checks, liveSystems gives typed pointers to
// walk when looking for a group's owner.
void registryAddSystemLocked(SndSystem* system) {
    registry().liveObjects.insert(system);
    registry().liveSystems.insert(system);
}
void registryRemoveSystemLocked(SndSystem* system) {
    registry().liveObjects.erase(system);
    registry().liveSystems.erase(system);
}

// The master group lives inside its system, so comparing addresses finds the owner without ever
// reading through `group`.
SndSystem* registrySystemOfGroupLocked(const SndChannelGroup* group) {
    if (!group) return nullptr;
    for (SndSystem* system : registry().liveSystems)
        if (&system->master == group) return system;
    return nullptr;
}

uint32_t registryAttachSerialLocked(SndSystem* system) {
    Registry& r = registry();
    // Serials are not reused until they wrap, so old handles stay dead.
    for (;;) {
        uint32_t serial = r.nextSerial;
        // After 1048575 (kSerialMask) the count wraps to 1, skipping 0; serials still attached are
        // passed over below.
        r.nextSerial = serial >= kSerialMask ? 1 : serial + 1;
        if (serial != 0 && r.systemsBySerial.count(serial) == 0) {
            r.systemsBySerial[serial] = system;
            return serial;
        }
    }
}

void registryDetachSerialLocked(SndSystem* system) {
    if (system->serial) registry().systemsBySerial.erase(system->serial);
    // Zeroing the serial makes a second detach do nothing.
    system->serial = 0;
}

SndSystem* registrySystemBySerialLocked(uint32_t serial) {
    auto found = registry().systemsBySerial.find(serial);
    return found == registry().systemsBySerial.end() ? nullptr : found->second;
}

SndChannel channelHandleMake(uint32_t serial, int slot, uint32_t generation) {
    // Widened to 64 bits before shifting. Serial 1, slot 2, generation 3 gives 0x100200000003.
    return (uint64_t)(serial & kSerialMask) << 44 | (uint64_t)((uint32_t)slot & kSlotMask) << 32 | generation;
}

Voice* channelResolveLocked(SndChannel handle, SndSystem** outSystem) {
    uint32_t serial = (uint32_t)(handle >> 44) & kSerialMask;
    int slot = (int)((handle >> 32) & kSlotMask);
    uint32_t generation = (uint32_t)handle;
    if (handle == 0 || serial == 0) return nullptr;
    SndSystem* system = registrySystemBySerialLocked(serial);
    // The slot comes from an unchecked handle, so it must be bounded before it indexes voices.
    if (!system || system->state != SYSTEM_RUNNING || slot >= system->voiceCount) return nullptr;
    Voice& voice = system->voices[slot];
    // A reused slot with a new generation rejects older handles, and a voice asked to stop stops
    // resolving at once, even while still active.
    if (voice.generation != generation || voice.state.load(std::memory_order_acquire) != VOICE_ACTIVE ||
        voice.stopRequested.load(std::memory_order_relaxed))
        return nullptr;
    *outSystem = system;
    return &voice;
}

bool testShouldFail(SndFailPoint point) {
    int index = (int)point;
    if (index < 1 || index > 4) return false;
    // Reads and clears in one atomic step, so one request fails a single call.
    return failNext[index].exchange(false);
}

void sndTestFailNext(SndFailPoint point) {
    int index = (int)point;
    if (index >= 1 && index <= 4) failNext[index].store(true);
}

void soundLog(const char* format, ...) {
    // The environment is read once, on the first call; later changes have no effect.
    static const bool enabled = getenv("TESSRA_SOUND_DEBUG") != nullptr;
    if (!enabled) return;
    va_list args;
    va_start(args, format);
    fputs("sound: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}
