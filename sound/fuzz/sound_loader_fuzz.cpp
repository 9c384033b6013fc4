// libFuzzer target: bytes from anywhere through the whole life of a sound.
// Create from memory, read the length, play on an offline system, render a
// little, seek, render a little, stop and release. Each input renders only a
// few thousand frames, so a campaign runs millions of inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound.h"

namespace {

constexpr int kRenderFrames = 2048;  // per step, at 48 kHz stereo: about 43 ms

float outputBuffer[kRenderFrames * 2];

// Any call that fails on a valid object is a fault of the library, not of the
// input: stop here so libFuzzer keeps the input.
void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SndSystem* system = nullptr;
    require(sndSystemCreate(&system) == SND_OK);
    require(sndSystemInit(system, 4, SND_INIT_OFFLINE) == SND_OK);

    SndSound* sound = nullptr;
    if (sndSoundCreateFromMemory(system, data, size, &sound) == SND_OK) {
        uint32_t lengthMs = 0;
        require(sndSoundGetLengthMs(sound, &lengthMs) == SND_OK);
        SndChannel channel = 0;
        require(sndSystemPlaySound(system, sound, nullptr, false, &channel) == SND_OK);
        require(sndSystemRender(system, outputBuffer, kRenderFrames) == SND_OK);
        // The channel may have parked at the end already; a seek plays on from there.
        const SndResult seek = sndChannelSetPositionMs(channel, lengthMs - lengthMs / 4);
        require(seek == SND_OK);
        require(sndSystemRender(system, outputBuffer, kRenderFrames) == SND_OK);
        uint32_t positionMs = 0;
        require(sndChannelGetPositionMs(channel, &positionMs) == SND_OK);
        require(sndChannelStop(channel) == SND_OK);
        require(sndSystemRender(system, outputBuffer, 256) == SND_OK);
        require(sndSoundRelease(sound) == SND_OK);
    }
    require(sndSystemRelease(system) == SND_OK);
    return 0;
}
