// The player's test kit: a fresh player per test, on the offline output with
// its slow work run inline, and the means to let time pass in the mix. Tests
// of the windows and keys use it too; it is the one place outside the
// controller that reaches into the player's context.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/player_context.h"
#include "audio/player_intents.h"
#include "base/message_log.h"

inline std::string fixturePath(const std::string& name) {
    return std::string(TESSRA_TEST_FIXTURES) + "/" + name;
}

inline AudioEngine& audioEngine() { return playerController().engine; }

// Starts every test with a fresh player and an engine rendering offline (48 kHz
// stereo, the library's offline default), and lets it read the log lines the
// test produced.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        logMark = messageLog().lines.size();
    }
    void TearDown() override { playerDestroy(); }

    std::vector<std::string> newLines() {
        const auto& lines = messageLog().lines;
        std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(logMark), lines.end());
        logMark = lines.size();
        return out;
    }

    // Mixes `ms` milliseconds of output, as the device would while time passes.
    void renderMs(int ms) {
        std::vector<float> block(2 * 480);
        for (int done = 0; done < ms; done += 10) sndSystemRender(audioEngine().system, block.data(), 480);
    }

    uint32_t positionMs() {
        uint32_t ms = 0;
        sndChannelGetPositionMs(audioEngine().channel, &ms);
        return ms;
    }

    size_t logMark = 0;
};
