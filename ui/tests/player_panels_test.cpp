#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/message_log.h"
#include "audio/player_intents.h"
#include "audio/player_view.h"
#include "audio/tests/engine_test_support.h"
#include "ui/ui_context.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/file_drop.h"
#include "ui/panel_layout.h"
#include "ui/seek_bar.h"
#include "ui/tests/headless_ui.h"
#include "ui/ui_state.h"

namespace {

// One iteration of the frame loop: the player's update, then its panels.
void drawPanels() {
    playerUpdate();
    drawAudioPlayerWindow();
    drawAudioSelectionWindow();
}

// Table rows under the "Audio Selection" title bar and header row.
float rowCentreY(int row) { return kTrackRowsTop + kTrackRowHeight * static_cast<float>(row) + 8.0f; }

// The panels over the real engine rendering offline (EngineTest), with a
// fresh UI context.
class PlayerPanelsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createUiContext();
    }

    HeadlessUi ui;
};

}  // namespace

TEST_F(PlayerPanelsTest, ClickChoosesARowAndDoubleClickPlaysIt) {
    ui.frame(drawPanels);
    ui.click(100, rowCentreY(1), drawPanels);
    EXPECT_EQ(playerState().currentIndex, 1);
    EXPECT_FALSE(playerState().isPlaying);

    ui.click(100, rowCentreY(2), drawPanels);
    ui.mouseDown(true);  // second press of a double click
    ui.frame(drawPanels);
    ui.mouseDown(false);
    ui.frame(drawPanels);
    EXPECT_EQ(playerState().currentIndex, 2);
    EXPECT_TRUE(playerState().isPlaying);
    EXPECT_EQ(nowPlayingTitle(playerState()), "Tidal Glass by Tidal Glass");
}

TEST_F(PlayerPanelsTest, RowsWithEqualTitlesAreEachClickable) {
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");
    playerAddFiles({wav, wav});
    ui.frame(drawPanels);
    ui.click(100, rowCentreY(4), drawPanels);
    EXPECT_EQ(playerState().currentIndex, 4);
    ui.click(100, rowCentreY(3), drawPanels);
    EXPECT_EQ(playerState().currentIndex, 3);
}

// ImGui reads "##" in a label as the start of an ID; a title is drawn as
// text, so a file called "Song##Hidden" shows all twelve characters: eight
// more glyphs (four vertices each) than a file called "Song".
TEST_F(PlayerPanelsTest, TitlesAreDrawnVerbatimHashesIncluded) {
    const auto selectionVertices = [&](const std::string& path) {
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        playerAddFiles({path});
        ui.frame(drawPanels);
        // The window and the table's scrolling child within it.
        const ImDrawData* data = ImGui::GetDrawData();
        int vertices = -1;
        for (int i = 0; i < data->CmdListsCount; ++i) {
            if (std::string(data->CmdLists[i]->_OwnerName).rfind("Audio Selection", 0) == 0)
                vertices = std::max(vertices, 0) + data->CmdLists[i]->VtxBuffer.Size;
        }
        return vertices;
    };
    const int plain = selectionVertices("/nowhere/Song.wav");
    const int hashed = selectionVertices("/nowhere/Song##Hidden.wav");
    ASSERT_GT(plain, 0);
    EXPECT_EQ(hashed - plain, 8 * 4);
    EXPECT_EQ(playerState().tracks[3].title, "Song##Hidden");
}

TEST_F(PlayerPanelsTest, ClickingTheMiddleOfTheSeekBarJumpsToHalf) {
    playerPlayRow(0);
    renderMs(50);
    ui.frame(drawPanels);
    // The seek row spans the panel's inner width; its slider's centre is the
    // middle of the track.
    ui.click(250, kSeekRowTop + kSeekRowHeight / 2, drawPanels);
    uint32_t position = 0, length = 0;
    sndChannelGetPositionMs(audioEngine().channel, &position);
    sndSoundGetLengthMs(audioEngine().sound, &length);
    EXPECT_NEAR(static_cast<double>(position), length / 2.0, length * 0.02);
}

TEST_F(PlayerPanelsTest, TransportButtonsRunTheirOperations) {
    playerChooseRow(0);
    ui.frame(drawPanels);
    const size_t mark = messageLog().lines.size();
    // Fourth row: Prev, Play, Pause, Stop, Next. Play is the second button.
    const float buttonsY = kTransportRowTop + kTransportRowHeight / 2;
    ui.click(83, buttonsY, drawPanels);
    ASSERT_GT(messageLog().lines.size(), mark);
    EXPECT_EQ(messageLog().lines[mark], "Play button clicked.");
    EXPECT_TRUE(playerState().isPlaying);
}

// Shuffle sits before Repeat, which with Repeat All stays where it was.
TEST_F(PlayerPanelsTest, ShuffleRepeatAndRepeatAllEachToggleTheirFlag) {
    ui.frame(drawPanels);
    const float buttonsY = kTransportRowTop + kTransportRowHeight / 2;
    ui.click(289, buttonsY, drawPanels);
    EXPECT_TRUE(playerState().shuffle);
    EXPECT_FALSE(playerState().repeat);
    ui.click(347, buttonsY, drawPanels);
    EXPECT_TRUE(playerState().repeat);
    ui.click(419, buttonsY, drawPanels);
    EXPECT_TRUE(playerState().repeatAll);
    ui.click(289, buttonsY, drawPanels);
    EXPECT_FALSE(playerState().shuffle);
}

std::vector<std::string> listTitles() {
    std::vector<std::string> out;
    for (const TrackRecord& row : playerState().tracks) out.push_back(row.title);
    return out;
}

TEST_F(PlayerPanelsTest, TheTitleHeaderSortsUpDownThenNot) {
    playerAddFiles({"/m/b.mp3", "/m/a.mp3"});
    ui.frame(drawPanels);
    const float headerY = kTrackRowsTop - kTrackRowHeight / 2;
    const TrackSort ascending{TrackSortField::Title, false};
    const TrackSort descending{TrackSortField::Title, true};
    const TrackSort unsorted{};
    for (const TrackSort& expected : {ascending, descending, unsorted}) {
        ui.click(100, headerY, drawPanels);
        EXPECT_EQ(playerState().sort, expected);
    }
    EXPECT_EQ(listTitles()[3], "b");
    ui.click(470, headerY, drawPanels);  // Time
    EXPECT_EQ(playerState().sort, (TrackSort{TrackSortField::Length, false}));
}

// "+" sits under the list whatever its length (the rows scroll above it).
TEST_F(PlayerPanelsTest, AddStaysUnderTheListHoweverLong) {
    for (const int added : {0, 50}) {
        playerAddFiles(std::vector<std::string>(static_cast<size_t>(added), "/m/x.mp3"));
        ui.frame(drawPanels);
        uiState().addAudioRequested = false;
        ui.click(18, 409, drawPanels);
        EXPECT_TRUE(uiState().addAudioRequested) << added << " rows added";
    }
}

TEST_F(PlayerPanelsTest, ARowDraggedOntoAnotherTakesItsPlace) {
    playerAddFiles({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    ui.frame(drawPanels);
    ui.mouseAt(100, rowCentreY(5));
    ui.frame(drawPanels);
    ui.mouseDown(true);
    ui.frame(drawPanels);
    for (int row = 5; row >= 3; --row) {
        ui.mouseAt(100, rowCentreY(row));
        ui.frame(drawPanels);
    }
    ui.mouseDown(false);
    ui.frame(drawPanels);
    ui.frame(drawPanels);
    const std::vector<std::string> titles = listTitles();
    EXPECT_EQ(std::vector<std::string>(titles.begin() + 3, titles.end()), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(playerState().currentIndex, -1) << "a drag is no click";
}

TEST(TitleMarqueeTest, RestsThenSwingsBetweenTheEnds) {
    TitleMarquee m;
    const float title = 120.0f, box = 100.0f, dt = 1.0f / 60.0f;
    stepTitleMarquee(m, title, box, 1.0f, dt);  // under two seconds: stays put
    EXPECT_EQ(m.offset, 0.0f);
    int frames = 0;
    while (m.scrollingLeft && frames < 1000) {
        stepTitleMarquee(m, title, box, 3.0f, dt);
        ++frames;
    }
    EXPECT_NEAR(frames, 201, 1);  // 20 px at 6 px/s, 0.1 px a frame at 60 fps
    EXPECT_LT(m.offset, -20.0f);
    EXPECT_FLOAT_EQ(m.pauseRemaining, 1.0f);
    const float atEnd = m.offset;
    for (int i = 0; i < 59; ++i)
        stepTitleMarquee(m, title, box, 3.0f, dt);
    EXPECT_EQ(m.offset, atEnd);  // resting for a second
    for (int i = 0; i < 3; ++i)
        stepTitleMarquee(m, title, box, 3.0f, dt);
    EXPECT_GT(m.offset, atEnd);  // on its way back

    stepTitleMarquee(m, 80.0f, box, 3.0f, dt);  // a title that fits starts at its first letter
    EXPECT_EQ(m.offset, 0.0f);
}

TEST(TitleMarqueeTest, MovesSixPixelsASecondAtAnyFrameRate) {
    const struct {
        float framesPerSecond;
        float expectedOffset;  // after one second of scrolling
    } cases[] = {{60.0f, -6.0f}, {30.0f, -6.0f}, {144.0f, -6.0f}, {10.0f, -6.0f},
                 // A single long gap moves it no more than a tenth of a second would.
                 {0.5f, -0.6f}};
    for (const auto& c : cases) {
        TitleMarquee m;
        const float dt = 1.0f / c.framesPerSecond;
        const int frames = std::max(1, static_cast<int>(std::lround(c.framesPerSecond)));
        for (int i = 0; i < frames; ++i) stepTitleMarquee(m, 500.0f, 100.0f, 3.0f, dt);
        EXPECT_NEAR(m.offset, c.expectedOffset, 0.01f) << c.framesPerSecond << " frames a second";
    }
}

TEST(ElapsedTextTest, WholeSecondsAndMinutesPastNinetyNine) {
    const struct {
        float seconds;
        const char* text;
    } cases[] = {{0.0f, "0:00"}, {0.99f, "0:00"}, {187.5f, "3:07"}, {3599.9f, "59:59"}, {6000.0f, "100:00"}};
    for (const auto& c : cases) {
        char text[16];
        formatElapsed(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

TEST(SeekTargetTest, TruncatesTheProduct) {
    EXPECT_EQ(seekTargetMs(3000, 0.5f), 1500u);
    EXPECT_EQ(seekTargetMs(3000, 0.0f), 0u);
    EXPECT_EQ(seekTargetMs(3001, 0.33f), 990u);
}

TEST_F(PlayerPanelsTest, DroppedFilesAndFoldersBecomeRowsInDropOrderAndNothingPlays) {
    // A folder brings the audio files under it; a vanished path adds nothing.
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");
    const std::string bad = fixturePath("text_renamed.wav");
    char folderName[] = "/tmp/tessra-drop-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    ASSERT_EQ(symlink(wav.c_str(), (folder + "/inside.wav").c_str()), 0);
    const std::string missing = fixturePath("no_such_file.wav");
    const char* paths[] = {wav.c_str(), folder.c_str(), bad.c_str(), missing.c_str()};
    queueDroppedFiles(4, paths);
    const size_t mark = messageLog().lines.size();
    addDroppedFiles();
    addDroppedFiles();  // each drop is added once
    playerUpdate();     // the rows, found on the worker
    playerUpdate();     // their lengths, measured on the worker
    const PlayerState& p = playerState();
    ASSERT_EQ(p.tracks.size(), 6u);
    EXPECT_EQ(p.tracks[3].id, wav);
    EXPECT_EQ(p.tracks[3].durationText, "0:03");
    EXPECT_EQ(p.tracks[4].id, folder + "/inside.wav");
    EXPECT_EQ(p.tracks[4].durationText, "0:03");
    EXPECT_EQ(p.tracks[5].title, "text_renamed");
    EXPECT_EQ(p.tracks[5].durationText, "--:--");
    EXPECT_EQ(p.currentIndex, -1);
    EXPECT_FALSE(p.isPlaying);
    EXPECT_EQ(std::vector<std::string>(messageLog().lines.begin() + static_cast<std::ptrdiff_t>(mark),
                                       messageLog().lines.end()),
              std::vector<std::string>{"Added 1 file from the folder " + folder + "."});
    unlink((folder + "/inside.wav").c_str());
    rmdir(folder.c_str());
}
