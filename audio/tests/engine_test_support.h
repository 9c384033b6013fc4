// Shared set-up for tests that drive the real engine on the offline output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/message_log.h"
#include "audio/audio_engine.h"
#include "audio/player_state.h"

inline std::string fixturePath(const std::string& name) {
    return std::string(TESSRA_TEST_FIXTURES) + "/" + name;
}

// Starts every test with a fresh player and an engine rendering offline (48 kHz
// stereo, the library's offline default), and lets it read the log lines the
// test produced.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetPlayerState(playerState());
        audioEngine() = AudioEngine{};
        initAudioEngine(audioEngine(), SND_INIT_OFFLINE);
        logMark = messageLog().lines.size();
    }
    void TearDown() override { shutdownAudioEngine(); }

    std::vector<std::string> newLines() {
        const auto& lines = messageLog().lines;
        std::vector<std::string> out(lines.begin() + logMark, lines.end());
        logMark = lines.size();
        return out;
    }

    // Mixes `ms` milliseconds of output, as the device would while time passes.
    void renderMs(int ms) {
        std::vector<float> block(2 * 480);
        for (int done = 0; done < ms; done += 10)
            sndSystemRender(audioEngine().system, block.data(), 480);
    }

    uint32_t positionMs() {
        uint32_t ms = 0;
        sndChannelGetPositionMs(audioEngine().channel, &ms);
        return ms;
    }

    size_t logMark = 0;
};
