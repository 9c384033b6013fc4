// The real-time outputs: SDL's device (through its dummy and disk drivers),
// the silent fallback, and the threads working together.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Sets an environment variable for the length of a test.
struct ScopedEnv {
    std::string name;
    ScopedEnv(const char* key, const std::string& value) : name(key) { setenv(key, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

struct RealtimeSystem {
    SndSystem* system = nullptr;
    SndDsp* fft = nullptr;
    explicit RealtimeSystem(unsigned flags) {
        EXPECT_EQ(sndSystemCreate(&system), SND_OK);
        EXPECT_EQ(sndSystemInit(system, 512, flags), SND_OK);
        SndChannelGroup* master = nullptr;
        EXPECT_EQ(sndSystemCreateDsp(system, SND_DSP_FFT, &fft), SND_OK);
        EXPECT_EQ(sndSystemGetMasterGroup(system, &master), SND_OK);
        EXPECT_EQ(sndGroupAddDsp(master, 0, fft), SND_OK);
    }
    ~RealtimeSystem() {
        sndSystemClose(system);
        sndSystemRelease(system);
    }
    SndOutputKind kind() {
        SndOutputKind k = SND_OUTPUT_NONE;
        EXPECT_EQ(sndSystemGetOutputKind(system, &k), SND_OK);
        return k;
    }
    SndChannel play(const char* fixture) {
        SndSound* sound = nullptr;
        EXPECT_EQ(sndSoundCreateFromFile(system, fixturePath(fixture).c_str(), &sound), SND_OK);
        SndChannel channel = 0;
        EXPECT_EQ(sndSystemPlaySound(system, sound, nullptr, false, &channel), SND_OK);
        return channel;
    }
};

uint32_t positionOf(SndChannel channel) {
    uint32_t ms = 0;
    EXPECT_EQ(sndChannelGetPositionMs(channel, &ms), SND_OK);
    return ms;
}

bool suspended(SndSystem* system) {
    bool result = false;
    EXPECT_EQ(sndTestOutputSuspended(system, &result), SND_OK);
    return result;
}

bool deviceClosed(SndSystem* system) {
    bool result = false;
    EXPECT_EQ(sndTestOutputClosed(system, &result), SND_OK);
    return result;
}

// Polls until the condition holds, with plenty of room for a loaded machine.
template <typename Condition>
bool waitFor(Condition condition) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Polls until the output has gone quiet: one hang-over plus the decoder
// thread's turn.
bool waitUntilSuspended(SndSystem* system) {
    return waitFor([&] { return suspended(system); });
}

bool waitUntilDeviceClosed(SndSystem* system) {
    return waitFor([&] { return deviceClosed(system); });
}

std::string diskFilePath() {
    return testing::TempDir() + "tessra_disk_audio_" + std::to_string(getpid()) + ".raw";
}

// What SDL's disk driver wrote: raw samples in the device format.
std::vector<float> readRawFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    return samples;
}

size_t firstNonZero(const std::vector<float>& samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0.0f) ++i;
    return i;
}

TEST(SoundOutputs, SilentOutputRunsInRealTime) {
    RealtimeSystem rt(SND_INIT_SILENT_OUTPUT);
    EXPECT_EQ(rt.kind(), SND_OUTPUT_SILENT);
    int rate = 0, channels = 0;
    EXPECT_EQ(sndSystemGetOutputFormat(rt.system, &rate, &channels), SND_OK);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    SndChannel channel = rt.play("sine1k_44100_stereo.wav");
    std::this_thread::sleep_for(400ms);
    uint32_t ms = positionOf(channel);
    EXPECT_GT(ms, 100u);
    EXPECT_LT(ms, 3000u);
    EXPECT_NEAR(spectrumPeakHz(rt.fft, rate), 1000.0, 47.0);
}

// A real-time output mixes a whole period at once and plays it for tens of
// ms; the spectrum follows the sound through it. Two reads a few ms apart
// with no mix between them (the position, published by the mix, is the same)
// must differ while a sweep plays.
TEST(SoundOutputs, SpectrumMovesOnWhileAPeriodPlays) {
    RealtimeSystem rt(SND_INIT_SILENT_OUTPUT);
    SndChannel channel = rt.play("wav_float32_44100_stereo.wav");  // a 2 s sweep
    auto read = [&] {
        void* data = nullptr;
        EXPECT_EQ(sndDspGetParameterData(rt.fft, SND_FFT_SPECTRUM_DATA, &data), SND_OK);
        const SndFftData* fft = static_cast<const SndFftData*>(data);
        return fft->numchannels > 0 ? std::vector<float>(fft->spectrum[0], fft->spectrum[0] + fft->length / 2 + 1)
                                    : std::vector<float>();
    };
    std::this_thread::sleep_for(100ms);
    int pairsWithinAPeriod = 0, pairsThatMoved = 0;
    for (int i = 0; i < 100 && pairsWithinAPeriod < 10; ++i) {
        const uint32_t before = positionOf(channel);
        const std::vector<float> first = read();
        std::this_thread::sleep_for(5ms);
        const std::vector<float> second = read();
        if (positionOf(channel) != before || first.empty()) continue;
        ++pairsWithinAPeriod;
        pairsThatMoved += first != second;
    }
    ASSERT_GT(pairsWithinAPeriod, 0);
    EXPECT_GT(pairsThatMoved, 0) << "the spectrum only changed when a period was mixed";
}

TEST(SoundOutputs, FallsBackToSilentWhenNoDeviceOpens) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    RealtimeSystem rt(SND_INIT_NORMAL);
    EXPECT_EQ(rt.kind(), SND_OUTPUT_SILENT);
}

TEST(SoundOutputs, OpensTheDeviceThroughSdl) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    RealtimeSystem rt(SND_INIT_NORMAL);
    EXPECT_EQ(rt.kind(), SND_OUTPUT_DEVICE);
    SndChannel channel = rt.play("sine1k_44100_stereo.wav");
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(positionOf(channel), 50u);
}

// SDL's disk driver writes what the device would play, raw, in the device
// format (32-bit float stereo here). The 1 kHz sine must come out.
TEST(SoundOutputs, WhatGoesInComesOutOfTheDevice) {
    std::string path = diskFilePath();
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", path);
        RealtimeSystem rt(SND_INIT_NORMAL);
        ASSERT_EQ(rt.kind(), SND_OUTPUT_DEVICE);
        int rate = 0, channels = 0;
        ASSERT_EQ(sndSystemGetOutputFormat(rt.system, &rate, &channels), SND_OK);
        SndChannel channel = rt.play("sine1k_44100_stereo.wav");
        std::this_thread::sleep_for(600ms);
        EXPECT_GT(positionOf(channel), 200u);
        sndSystemClose(rt.system);
        std::vector<float> samples = readRawFloats(path);
        ASSERT_GT(samples.size(), (size_t)rate / 5 * 2);
        std::vector<float> left = channelOf(samples, channels, 0);
        // The device runs from init on, so the file starts with silence.
        size_t start = 0;
        while (start < left.size() && std::fabs(left[start]) < 0.01f) ++start;
        ASSERT_GT(left.size(), start + (size_t)rate / 10);
        std::vector<float> steady(left.begin() + (long)start, left.begin() + (long)start + rate / 10);
        EXPECT_NEAR(toneLevel(steady, rate, 1000.0), 0.5, 0.05);
        EXPECT_LT(toneLevel(steady, rate, 700.0), 0.01);
        EXPECT_LT(toneLevel(steady, rate, 1500.0), 0.01);
    }
    std::remove(path.c_str());
}

// A channel that has just been played: at its start when the call returns (the
// output runs again at once, so a period of about 50 ms may already have been
// mixed, two on a slow machine), then advancing in real time.
void expectPlaysFromTheStart(SndChannel channel) {
    EXPECT_LE(positionOf(channel), 100u);
    std::this_thread::sleep_for(300ms);
    const uint32_t played = positionOf(channel);
    EXPECT_GT(played, 100u);
    EXPECT_LT(played, 1500u);
}

// With nothing to play the output goes quiet after the hang-over; every
// request that needs it wakes it inside the call, and channels carry on from
// where they were.
TEST(SoundOutputs, IdleOutputSuspendsAndResumesOnDemand) {
    struct Case {
        const char* name;
        const char* driver;  // SDL_AUDIODRIVER, null for the silent output
        unsigned flags;
        SndOutputKind kind;
    };
    const Case cases[] = {
        {"silent output", nullptr, SND_INIT_SILENT_OUTPUT, SND_OUTPUT_SILENT},
        {"SDL dummy device", "dummy", SND_INIT_NORMAL, SND_OUTPUT_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv driver("SDL_AUDIODRIVER", c.driver ? c.driver : "");
        RealtimeSystem rt(c.flags);
        ASSERT_EQ(rt.kind(), c.kind);
        ASSERT_TRUE(waitUntilSuspended(rt.system));

        // Played: running again before the call returns, from the start.
        SndChannel channel = rt.play("sine1k_44100_stereo.wav");
        EXPECT_FALSE(suspended(rt.system));
        expectPlaysFromTheStart(channel);

        // Paused: quiet once the fade is over, the position kept.
        ASSERT_EQ(sndChannelSetPaused(channel, true), SND_OK);
        ASSERT_TRUE(waitUntilSuspended(rt.system));
        uint32_t frozen = positionOf(channel);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(positionOf(channel), frozen);
        ASSERT_EQ(sndChannelSetPaused(channel, false), SND_OK);
        EXPECT_FALSE(suspended(rt.system));
        std::this_thread::sleep_for(200ms);
        EXPECT_GT(positionOf(channel), frozen + 50);

        // Parked at the end: quiet; a seek plays on from there.
        ASSERT_EQ(sndChannelSetPositionMs(channel, 2950), SND_OK);
        ASSERT_TRUE(waitUntilSuspended(rt.system));
        bool playing = true;
        ASSERT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK);
        EXPECT_FALSE(playing);
        ASSERT_EQ(sndChannelSetPositionMs(channel, 1000), SND_OK);
        EXPECT_FALSE(suspended(rt.system));
        std::this_thread::sleep_for(200ms);
        EXPECT_GT(positionOf(channel), 1050u);

        // Stopped: quiet again, and its slot comes back (only the audio
        // thread can retire a stopped channel, so it must have run).
        ASSERT_EQ(sndChannelStop(channel), SND_OK);
        ASSERT_TRUE(waitUntilSuspended(rt.system));
        auto slotOf = [](SndChannel handle) { return (handle >> 32) & 0xFFF; };
        EXPECT_EQ(slotOf(rt.play("sine1k_44100_stereo.wav")), slotOf(channel));
    }
}

// After a longer idle the SDL device is closed (the silent output, already
// asleep, stays as it is); whatever needs the output again reopens it inside
// the call, at the same format, and channels carry on from where they were.
TEST(SoundOutputs, LongIdleClosesTheDeviceAndReopensOnDemand) {
    struct Case {
        const char* name;
        const char* driver;  // SDL_AUDIODRIVER, null for the silent output
        unsigned flags;
        SndOutputKind kind;
        bool closes;
    };
    const Case cases[] = {
        {"silent output", nullptr, SND_INIT_SILENT_OUTPUT, SND_OUTPUT_SILENT, false},
        {"SDL dummy device", "dummy", SND_INIT_NORMAL, SND_OUTPUT_DEVICE, true},
    };
    const int closeDelayMs = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv driver("SDL_AUDIODRIVER", c.driver ? c.driver : "");
        RealtimeSystem rt(c.flags);
        ASSERT_EQ(rt.kind(), c.kind);
        int rate = 0, channels = 0;
        ASSERT_EQ(sndSystemGetOutputFormat(rt.system, &rate, &channels), SND_OK);
        ASSERT_EQ(sndTestSetIdleCloseDelayMs(rt.system, closeDelayMs), SND_OK);
        ASSERT_TRUE(waitUntilSuspended(rt.system));
        auto waitForLongIdle = [&] {
            if (c.closes) return waitUntilDeviceClosed(rt.system);
            std::this_thread::sleep_for(std::chrono::milliseconds(closeDelayMs * 3));
            return suspended(rt.system) && !deviceClosed(rt.system);
        };
        ASSERT_TRUE(waitForLongIdle());

        // Played: the device is back before the call returns, from the start.
        SndChannel channel = rt.play("sine1k_44100_stereo.wav");
        EXPECT_FALSE(suspended(rt.system));
        EXPECT_FALSE(deviceClosed(rt.system));
        EXPECT_EQ(rt.kind(), c.kind);
        int rateAfter = 0, channelsAfter = 0;
        ASSERT_EQ(sndSystemGetOutputFormat(rt.system, &rateAfter, &channelsAfter), SND_OK);
        EXPECT_EQ(rateAfter, rate);
        EXPECT_EQ(channelsAfter, channels);
        expectPlaysFromTheStart(channel);

        // Paused past the close delay: the position is held, and unpausing
        // plays on from it.
        ASSERT_EQ(sndChannelSetPaused(channel, true), SND_OK);
        ASSERT_TRUE(waitUntilSuspended(rt.system));
        uint32_t frozen = positionOf(channel);
        ASSERT_TRUE(waitForLongIdle());
        EXPECT_EQ(positionOf(channel), frozen);
        ASSERT_EQ(sndChannelSetPaused(channel, false), SND_OK);
        EXPECT_FALSE(deviceClosed(rt.system));
        EXPECT_GE(positionOf(channel), frozen);  // the audio thread may already have run
        std::this_thread::sleep_for(200ms);
        uint32_t resumed = positionOf(channel);
        EXPECT_GT(resumed, frozen + 50);
        EXPECT_LT(resumed, frozen + 1500);
    }
}

// A device that will not open again gives way to the silent output at the
// same rate: nothing is heard, but the channel plays on.
TEST(SoundOutputs, DeviceThatWillNotReopenFallsBackToSilent) {
    std::string path = diskFilePath();
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", path);
        RealtimeSystem rt(SND_INIT_NORMAL);
        ASSERT_EQ(rt.kind(), SND_OUTPUT_DEVICE);
        int rate = 0, channels = 0;
        ASSERT_EQ(sndSystemGetOutputFormat(rt.system, &rate, &channels), SND_OK);
        ASSERT_EQ(sndTestSetIdleCloseDelayMs(rt.system, 50), SND_OK);
        ASSERT_TRUE(waitUntilDeviceClosed(rt.system));
        ScopedEnv unwritable("SDL_DISKAUDIOFILE", "/nonexistent-dir/tessra.raw");
        SndChannel channel = rt.play("sine1k_44100_stereo.wav");
        EXPECT_EQ(rt.kind(), SND_OUTPUT_SILENT);
        int rateAfter = 0, channelsAfter = 0;
        ASSERT_EQ(sndSystemGetOutputFormat(rt.system, &rateAfter, &channelsAfter), SND_OK);
        EXPECT_EQ(rateAfter, rate);
        EXPECT_EQ(channelsAfter, channels);
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(positionOf(channel), 100u);
        EXPECT_NEAR(spectrumPeakHz(rt.fft, rate), 1000.0, 47.0);
    }
    std::remove(path.c_str());
}

// A sound played on a suspended or closed device comes out whole: after any
// silence, the device file holds exactly what an offline render of it starts
// with.
TEST(SoundOutputs, PlayAfterSuspensionLosesNoBeginning) {
    struct Case {
        const char* name;
        bool closed;  // wait until the device has been closed, not just paused
    };
    const Case cases[] = {{"suspended", false}, {"closed and reopened", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = diskFilePath();
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            ScopedEnv file("SDL_DISKAUDIOFILE", path);
            RealtimeSystem rt(SND_INIT_NORMAL);
            ASSERT_EQ(rt.kind(), SND_OUTPUT_DEVICE);
            int rate = 0, channels = 0;
            ASSERT_EQ(sndSystemGetOutputFormat(rt.system, &rate, &channels), SND_OK);
            if (c.closed) {
                ASSERT_EQ(sndTestSetIdleCloseDelayMs(rt.system, 100), SND_OK);
                ASSERT_TRUE(waitUntilDeviceClosed(rt.system));
            } else {
                ASSERT_TRUE(waitUntilSuspended(rt.system));
                ASSERT_FALSE(deviceClosed(rt.system));
            }
            SndChannel channel = rt.play("sine1k_44100_stereo.wav");
            std::this_thread::sleep_for(400ms);
            EXPECT_GT(positionOf(channel), 100u);
            sndSystemClose(rt.system);

            std::vector<float> device = readRawFloats(path);
            OfflineSystem offline(rate, channels, false);
            offline.play(offline.load("sine1k_44100_stereo.wav"));
            std::vector<float> reference = offline.render(rate / 10);
            size_t deviceStart = firstNonZero(device) / (size_t)channels * (size_t)channels;
            size_t referenceStart = firstNonZero(reference) / (size_t)channels * (size_t)channels;
            // A paused device ran, silent, for the whole hang-over before the
            // sound. (What a reopened device's file holds before it is up to
            // the driver.)
            if (!c.closed) {
                EXPECT_GT(deviceStart, (size_t)rate / 4 * (size_t)channels);
            }
            ASSERT_LT(referenceStart, (size_t)channels * 4);
            const size_t compared = (size_t)rate / 20 * (size_t)channels;
            ASSERT_GE(device.size(), deviceStart + compared);
            float largest = 0;
            for (size_t i = 0; i < compared; ++i)
                largest = std::max(largest, std::fabs(device[deviceStart + i] - reference[referenceStart + i]));
            EXPECT_LT(largest, 1e-4f);
        }
        std::remove(path.c_str());
    }
}

// The program thread keeps changing a channel while a UI thread reads the
// spectrum, with the silent output mixing in real time. Run under
// ThreadSanitizer this shows the threads share nothing unguarded.
TEST(SoundOutputs, ProgramAudioDecoderAndUiThreadsTogether) {
    RealtimeSystem rt(SND_INIT_SILENT_OUTPUT);
    SndSound* sound = nullptr;
    ASSERT_EQ(sndSoundCreateFromFile(rt.system, fixturePath("tones_48000_stereo_vbr.mp3").c_str(), &sound), SND_OK);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread ui([&] {
        while (!done.load()) {
            void* raw = nullptr;
            if (sndDspGetParameterData(rt.fft, SND_FFT_SPECTRUM_DATA, &raw) == SND_OK && raw) ++reads;
            std::this_thread::sleep_for(2ms);
        }
    });
    SndChannel channel = 0;
    for (int round = 0; round < 20; ++round) {
        if (round % 5 == 0) {
            sndChannelStop(channel);
            ASSERT_EQ(sndSystemPlaySound(rt.system, sound, nullptr, false, &channel), SND_OK);
        }
        sndChannelSetPositionMs(channel, (uint32_t)(round * 200 % 4800));
        sndChannelSetVolume(channel, 0.2f + 0.03f * (float)round);
        sndChannelSetPaused(channel, round % 3 == 0);
        sndChannelSetLoopMode(channel, round % 2 ? SND_LOOP_NORMAL : SND_LOOP_OFF);
        std::this_thread::sleep_for(20ms);
        positionOf(channel);
    }
    ASSERT_EQ(sndSoundRelease(sound), SND_OK);
    std::this_thread::sleep_for(30ms);
    done.store(true);
    ui.join();
    EXPECT_GT(reads.load(), 10);
}

}  // namespace
