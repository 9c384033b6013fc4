// TEST HOOK: see test_dump.h. Nothing here runs unless the process tests or
// the benchmark scripts set TESSRA_TEST_DUMP or TESSRA_TEST_STATS.
#include "app/test_dump.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/message_log.h"
#include "audio/audio_engine.h"
#include "audio/player_state.h"

namespace {

struct TestStats {
    int64_t firstSwapRealtimeNs = 0;  // 0 until the first frame is presented
    uint64_t frames = 0;
    uint64_t idleTicks = 0;
    std::string player;               // the player's lines, taken when the loop ends
};

TestStats gStats;

int64_t realtimeNs() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void writeText(const char* path, const std::string& text) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

std::string escapeDumpLine(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void noteBufferSwapForTests() {
    if (gStats.frames == 0) gStats.firstSwapRealtimeNs = realtimeNs();
    ++gStats.frames;
}

void noteIdleTickForTests() { ++gStats.idleTicks; }

void notePlayerStateForTests() {
    const PlayerState& player = playerState();
    int64_t positionMs = -1;
    uint32_t ms = 0;
    if (audioEngine().channel != 0 && sndChannelGetPositionMs(audioEngine().channel, &ms) == SND_OK)
        positionMs = ms;
    std::string text = "playerIndex=" + std::to_string(player.currentIndex) +
                       "\nplayerPositionMs=" + std::to_string(positionMs) +
                       "\nrows=" + std::to_string(player.trackIds.size()) + "\n";
    for (size_t row = 0; row < player.trackIds.size(); ++row)
        text += "row" + std::to_string(row) + "=" + escapeDumpLine(player.trackTitles[row]) + "\t" +
                player.trackDurations[row] + "\n";
    gStats.player = text;
}

void writeTestDumpIfRequested() {
    if (const char* path = std::getenv("TESSRA_TEST_DUMP"); path != nullptr && path[0] != '\0') {
        std::string text;
        for (const std::string& line : messageLog().lines) text += escapeDumpLine(line) + "\n";
        writeText(path, text);
    }
    if (const char* path = std::getenv("TESSRA_TEST_STATS"); path != nullptr && path[0] != '\0') {
        writeText(path, "firstSwapRealtimeNs=" + std::to_string(gStats.firstSwapRealtimeNs) +
                            "\nframes=" + std::to_string(gStats.frames) +
                            "\nidleTicks=" + std::to_string(gStats.idleTicks) + "\n" + gStats.player);
    }
}
