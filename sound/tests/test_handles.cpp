// Handles: stopped, stale, foreign and garbage channel values, released
// objects, the system's life cycle and the injected failures.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Every channel call on `channel` must fail with SND_ERR_INVALID_HANDLE.
void expectDead(SndChannel channel) {
    // The out pointers and the values passed are all valid, so the handle is the only reason a
    // call here can fail.
    bool flag = false;
    float gain = 0;
    uint32_t ms = 0;
    EXPECT_EQ(sndChannelSetPaused(channel, true), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelGetPaused(channel, &flag), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelSetVolume(channel, 0.3f), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelGetVolume(channel, &gain), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelSetMute(channel, true), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelGetMute(channel, &flag), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelSetLoopMode(channel, SND_LOOP_NORMAL), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelGetPositionMs(channel, &ms), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelSetPositionMs(channel, 10), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelIsPlaying(channel, &flag), SND_ERR_INVALID_HANDLE);
    // Stop comes last: on a channel that was alive after all it would end it, and any check after
    // it would pass for the wrong reason.
    EXPECT_EQ(sndChannelStop(channel), SND_ERR_INVALID_HANDLE);
}

// Largest absolute sample over all interleaved channels, 0 for an empty buffer. A NaN never
// compares greater, so it would go unnoticed here.
float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

TEST(SoundHandles, StoppedChannelRefusesEverythingAndChangesNothing) {
    OfflineSystem offline(48000, 2, false);
    SndSound* sound = offline.load("sine1k_44100_stereo.wav");
    SndChannel stopped = offline.play(sound);
    SndChannel other = offline.play(sound);
    // A gain of 0.5 marks this channel. expectDead tries to set 0.3, so the read at the end shows
    // whether a call on the dead handle landed here.
    sndChannelSetVolume(other, 0.5f);
    offline.render(480);
    ASSERT_EQ(sndChannelStop(stopped), SND_OK);
    // Nothing is rendered between the stop and this check: the handle has to die in the stop call
    // itself, not once the fade-out has been mixed.
    expectDead(stopped);
    // 4800 frames are 100 ms at 48 kHz, time for the fade-out to finish so that the slot is free
    // for the next play.
    offline.render(4800);
    // The stopped channel's slot is reused by the next play; the old handle
    // must not reach the new channel.
    SndChannel reused = offline.play(sound);
    expectDead(stopped);
    float gain = 0;
    // A new channel starts at gain 1. If expectDead's 0.3 had gone through the old handle into the
    // reused slot, it would be read back here.
    EXPECT_EQ(sndChannelGetVolume(reused, &gain), SND_OK);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(sndChannelGetVolume(other, &gain), SND_OK);
    EXPECT_EQ(gain, 0.5f);
}

TEST(SoundHandles, GarbageAndForeignValuesAreRefused) {
    OfflineSystem offline(48000, 2, false);
    SndChannel real = offline.play(offline.load("sine1k_44100_stereo.wav"));
    // Most entries damage one field of a live handle. As they show, the generation sits in bits 0
    // to 31, the slot in bits 32 to 43 and the system from bit 44 up, so flipping bit 40 moves the
    // slot number by 256.
    const SndChannel garbage[] = {
        0, 1, ~0ull, 0xDEADBEEFCAFEF00Dull,
        real + 1,                        // right slot, wrong generation
        real ^ (1ull << 40),             // another slot number
        real + (1ull << 44) * 7,         // a system that does not exist
        real | (0xFFFull << 32),         // slot beyond the system's channels
    };
    for (SndChannel value : garbage) expectDead(value);
    // Each expectDead ended with a stop, so a value that had reached the real channel would have
    // left it dead by now.
    bool playing = false;
    EXPECT_EQ(sndChannelIsPlaying(real, &playing), SND_OK);
    EXPECT_TRUE(playing);
}

TEST(SoundHandles, ChannelsOfClosedAndReleasedSystemsAreDead) {
    SndSystem* system = nullptr;
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    ASSERT_EQ(sndSystemInit(system, 8, SND_INIT_OFFLINE), SND_OK);
    SndSound* sound = nullptr;
    ASSERT_EQ(sndSoundCreateFromFile(system, fixturePath("sine1k_44100_stereo.wav").c_str(), &sound), SND_OK);
    SndChannel channel = 0;
    ASSERT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &channel), SND_OK);
    ASSERT_EQ(sndSystemClose(system), SND_OK);
    expectDead(channel);
    SndChannel again = 0;
    // The closed system is still a valid object, so the play is refused as uninitialized and not
    // as an invalid handle. Closing is final: the init below is refused as well.
    EXPECT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &again), SND_ERR_UNINITIALIZED);
    EXPECT_EQ(sndSystemInit(system, 8, SND_INIT_OFFLINE), SND_ERR_INVALID_PARAM);
    // The sound outlives the close and can still be released. This has to come before the system's
    // release, which would take the sound with it.
    EXPECT_EQ(sndSoundRelease(sound), SND_OK);
    ASSERT_EQ(sndSystemRelease(system), SND_OK);
    expectDead(channel);
    // A new system (at whatever address) does not revive the old handle.
    OfflineSystem fresh(48000, 2, false);
    // Gives the new system a live channel, so that the old handle has something it could wrongly
    // reach.
    fresh.play(fresh.load("sine1k_44100_stereo.wav"));
    expectDead(channel);
}

TEST(SoundHandles, ReleasingASoundStopsOnlyItsChannels) {
    OfflineSystem offline(48000, 2, false);
    SndSound* released = offline.load("sine1k_44100_stereo.wav");
    SndSound* kept = offline.load("tones_48000_stereo_vbr.mp3");
    // Two channels on one sound: the release has to end both, not just the first it finds.
    SndChannel a = offline.play(released);
    SndChannel b = offline.play(released);
    SndChannel c = offline.play(kept);
    offline.render(4800);
    ASSERT_EQ(sndSoundRelease(released), SND_OK);
    expectDead(a);
    expectDead(b);
    // A second release of the same pointer is an error, unlike a release of null, which returns
    // SND_OK.
    EXPECT_EQ(sndSoundRelease(released), SND_ERR_INVALID_HANDLE);
    uint32_t ms = 0;
    EXPECT_EQ(sndSoundGetLengthMs(released, &ms), SND_ERR_INVALID_HANDLE);
    // This block is thrown away: it holds the fade-out of the two stopped channels, so the peak
    // measured in the next one comes from the kept sound alone.
    offline.render(4800);
    std::vector<float> out = offline.render(4800);
    EXPECT_GT(peakOf(out), 0.1f);  // the other sound plays on
    EXPECT_EQ(sndChannelGetPositionMs(c, &ms), SND_OK);
    // Three renders of 4800 frames make 14400 frames, 300 ms at 48 kHz: the release cost the other
    // channel no time.
    EXPECT_EQ(ms, 300u);
}

TEST(SoundHandles, NullAndForeignObjectsAreRefused) {
    OfflineSystem offline(48000, 2, false);
    OfflineSystem other(48000, 2, false);
    SndSound* foreign = other.load("sine1k_44100_stereo.wav");
    SndChannel channel = 0;
    EXPECT_EQ(sndSystemPlaySound(offline.system, foreign, nullptr, false, &channel), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndSystemPlaySound(offline.system, nullptr, nullptr, false, &channel), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndSystemPlaySound(nullptr, foreign, nullptr, false, &channel), SND_ERR_INVALID_HANDLE);
    // Both the sound and the out pointer are wrong here, and the missing out pointer decides the
    // result.
    EXPECT_EQ(sndSystemPlaySound(offline.system, foreign, nullptr, false, nullptr), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(channel, 0u);

    SndChannelGroup* otherMaster = nullptr;
    ASSERT_EQ(sndSystemGetMasterGroup(other.system, &otherMaster), SND_OK);
    SndSound* mine = offline.load("sine1k_44100_stereo.wav");
    // The sound belongs to this system, which leaves the group as the only foreign argument.
    EXPECT_EQ(sndSystemPlaySound(offline.system, mine, otherMaster, false, &channel), SND_ERR_INVALID_HANDLE);

    SndDsp* dsp = nullptr;
    ASSERT_EQ(sndSystemCreateDsp(offline.system, SND_DSP_FFT, &dsp), SND_OK);
    EXPECT_EQ(sndGroupAddDsp(otherMaster, 0, dsp), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndGroupAddDsp(nullptr, 0, dsp), SND_ERR_INVALID_HANDLE);
    // Points at a local variable that is no group, so a check for null alone would let it through.
    EXPECT_EQ(sndGroupAddDsp(reinterpret_cast<SndChannelGroup*>(&channel), 0, dsp), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndDspSetParameterInt(nullptr, SND_FFT_WINDOW_SIZE, 1024), SND_ERR_INVALID_HANDLE);
    void* data = nullptr;
    EXPECT_EQ(sndDspGetParameterData(reinterpret_cast<SndDsp*>(&channel), SND_FFT_SPECTRUM_DATA, &data),
              SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndSystemCreateDsp(offline.system, (SndDspType)99, &dsp), SND_ERR_INVALID_PARAM);

    EXPECT_EQ(sndSystemInit(nullptr, 8, 0), SND_ERR_INVALID_HANDLE);
    // With both arguments null the system is judged first, while sndSoundGetLengthMs below reports
    // the missing out pointer first.
    EXPECT_EQ(sndSystemRender(nullptr, nullptr, 1), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndSystemRender(offline.system, nullptr, 1), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSoundGetLengthMs(nullptr, nullptr), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSoundRelease(nullptr), SND_OK);
    EXPECT_EQ(sndSystemRelease(nullptr), SND_OK);
    EXPECT_EQ(sndSystemClose(nullptr), SND_ERR_INVALID_HANDLE);

    SndChannel real = offline.play(mine);
    EXPECT_EQ(sndChannelSetVolume(real, -1.0f), SND_ERR_INVALID_PARAM);
    // NaN compares false with everything, so a plain test for a gain below zero would accept it.
    EXPECT_EQ(sndChannelSetVolume(real, std::nanf("")), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndChannelSetLoopMode(real, (SndLoopMode)7), SND_ERR_INVALID_PARAM);
    // The sound lasts 3000 ms, so this is one millisecond past its end.
    EXPECT_EQ(sndChannelSetPositionMs(real, 3001), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndChannelGetPositionMs(real, nullptr), SND_ERR_INVALID_PARAM);
}

TEST(SoundHandles, SystemLifeCycle) {
    SndSystem* system = nullptr;
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    // Starts at a value other than the expected one, so the check below passes only if the call
    // wrote its result.
    SndOutputKind kind = SND_OUTPUT_DEVICE;
    EXPECT_EQ(sndSystemGetOutputKind(system, &kind), SND_OK);
    EXPECT_EQ(kind, SND_OUTPUT_NONE);
    SndChannelGroup* master = nullptr;
    EXPECT_EQ(sndSystemGetMasterGroup(system, &master), SND_ERR_UNINITIALIZED);
    SndDsp* dsp = nullptr;
    EXPECT_EQ(sndSystemCreateDsp(system, SND_DSP_FFT, &dsp), SND_ERR_UNINITIALIZED);
    // The refused inits leave the system uninitialized, so the valid one further down still
    // succeeds.
    EXPECT_EQ(sndSystemInit(system, 0, SND_INIT_OFFLINE), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSystemInit(system, 100000, SND_INIT_OFFLINE), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSystemInit(system, 8, 0x80), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSystemSetOfflineFormat(system, 100, 2), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSystemSetOfflineFormat(system, 48000, 9), SND_ERR_INVALID_PARAM);
    ASSERT_EQ(sndSystemSetOfflineFormat(system, 22050, 1), SND_OK);
    ASSERT_EQ(sndSystemInit(system, 8, SND_INIT_OFFLINE), SND_OK);
    EXPECT_EQ(sndSystemInit(system, 8, SND_INIT_OFFLINE), SND_ERR_INVALID_PARAM);
    int rate = 0, channels = 0;
    EXPECT_EQ(sndSystemGetOutputFormat(system, &rate, &channels), SND_OK);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(sndSystemClose(system), SND_OK);
    // Closing twice is no error, though closing null is.
    EXPECT_EQ(sndSystemClose(system), SND_OK);
    EXPECT_EQ(sndSystemRelease(system), SND_OK);

    // Release without close or init.
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    EXPECT_EQ(sndSystemRelease(system), SND_OK);
}

TEST(SoundHandles, AllChannelsInUse) {
    SndSystem* system = nullptr;
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    ASSERT_EQ(sndSystemInit(system, 2, SND_INIT_OFFLINE), SND_OK);
    SndSound* sound = nullptr;
    ASSERT_EQ(sndSoundCreateFromFile(system, fixturePath("sine1k_44100_stereo.wav").c_str(), &sound), SND_OK);
    SndChannel a = 0, b = 0, c = 0;
    ASSERT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &a), SND_OK);
    ASSERT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &b), SND_OK);
    // Both channels are taken. The play fails without cutting off a running one, and the out
    // handle stays 0.
    EXPECT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &c), SND_ERR_NO_CHANNEL);
    EXPECT_EQ(c, 0u);
    ASSERT_EQ(sndChannelStop(a), SND_OK);
    // Room for 960 frames of two interleaved samples.
    std::vector<float> out(2 * 960);
    ASSERT_EQ(sndSystemRender(system, out.data(), 960), SND_OK);  // the stop fades out
    EXPECT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &c), SND_OK);
    sndSystemRelease(system);  // releases the sound with it
}

TEST(SoundHandles, InjectedFailuresHitOneCallEach) {
    SndSystem* system = nullptr;
    sndTestFailNext(SND_FAIL_SYSTEM_CREATE);
    // The armed failure is used up by this one call: the same call repeated below succeeds, and so
    // it goes for init and DSP creation.
    EXPECT_EQ(sndSystemCreate(&system), SND_ERR_INTERNAL);
    EXPECT_EQ(system, nullptr);
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    sndTestFailNext(SND_FAIL_SYSTEM_INIT);
    EXPECT_EQ(sndSystemInit(system, 8, SND_INIT_OFFLINE), SND_ERR_INTERNAL);
    // A failed init does not spoil the system, so the same object can be tried again.
    ASSERT_EQ(sndSystemInit(system, 8, SND_INIT_OFFLINE), SND_OK);
    SndDsp* dsp = nullptr;
    sndTestFailNext(SND_FAIL_DSP_CREATE);
    EXPECT_EQ(sndSystemCreateDsp(system, SND_DSP_FFT, &dsp), SND_ERR_INTERNAL);
    EXPECT_EQ(dsp, nullptr);
    EXPECT_EQ(sndSystemCreateDsp(system, SND_DSP_FFT, &dsp), SND_OK);
    EXPECT_NE(dsp, nullptr);
    sndSystemRelease(system);
}

}  // namespace
