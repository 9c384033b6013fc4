#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "audio/player_intents.h"
#include "audio/player_view.h"
#include "audio/tests/engine_test_support.h"
#include "ui/ui_context.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/keyboard_shortcuts.h"
#include "ui/tests/headless_ui.h"
#include "ui/ui_state.h"

namespace {

using Lines = std::vector<std::string>;

// ---- The table and its pure rules -------------------------------------------------

TEST(KeyShortcutTable, MapsKeyAndCtrlToAnAction) {
    const struct {
        int key;
        bool ctrl;
        bool found;
        ShortcutAction action;
        bool repeats;
    } cases[] = {
        {GLFW_KEY_SPACE, false, true, ShortcutAction::PlayPause, false},
        {GLFW_KEY_N, false, true, ShortcutAction::Next, false},
        {GLFW_KEY_P, false, true, ShortcutAction::Previous, false},
        {GLFW_KEY_LEFT, false, true, ShortcutAction::SeekBack, true},
        {GLFW_KEY_RIGHT, false, true, ShortcutAction::SeekForward, true},
        {GLFW_KEY_UP, false, true, ShortcutAction::VolumeUp, true},
        {GLFW_KEY_DOWN, false, true, ShortcutAction::VolumeDown, true},
        {GLFW_KEY_M, false, true, ShortcutAction::ToggleMute, false},
        {GLFW_KEY_O, true, true, ShortcutAction::AddFiles, false},
        {GLFW_KEY_DELETE, false, true, ShortcutAction::RemoveChosenRow, false},
        {GLFW_KEY_ENTER, false, true, ShortcutAction::PlayChosenRow, false},
        {GLFW_KEY_KP_ENTER, false, true, ShortcutAction::PlayChosenRow, false},
        {GLFW_KEY_F, true, true, ShortcutAction::FocusFilter, false},
        {GLFW_KEY_ESCAPE, false, true, ShortcutAction::ClearFilterOrStopAdding, false},
        // Ctrl belongs to the key: O alone, Ctrl+N or Ctrl+Space are no shortcut.
        {GLFW_KEY_O, false, false, {}, false},
        {GLFW_KEY_N, true, false, {}, false},
        {GLFW_KEY_SPACE, true, false, {}, false},
        {GLFW_KEY_Q, false, false, {}, false},
        {GLFW_KEY_BACKSPACE, false, false, {}, false},
    };
    for (const auto& c : cases) {
        const KeyShortcut* s = findShortcut(c.key, c.ctrl);
        ASSERT_EQ(s != nullptr, c.found) << "key " << c.key << " ctrl " << c.ctrl;
        if (s == nullptr) continue;
        EXPECT_EQ(s->action, c.action) << "key " << c.key;
        EXPECT_EQ(s->repeats, c.repeats) << "key " << c.key;
    }
}

TEST(KeyShortcutTable, EveryKeyAndCtrlPairIsTakenOnce) {
    const auto all = keyShortcuts();
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i].key == all[j].key && all[i].ctrl == all[j].ctrl) << all[i].keyLabel;
}

// A layout like French AZERTY for a few keys, and one of another script.
const char* fakeLayoutName(int key) {
    switch (key) {
    case GLFW_KEY_SEMICOLON: return "m";   // the key marked M
    case GLFW_KEY_M: return ",";
    case GLFW_KEY_Q: return "a";
    case GLFW_KEY_N: return "\xd1\x82";    // Cyrillic "т", as on a Russian layout
    case GLFW_KEY_P: return nullptr;
    case GLFW_KEY_SPACE: return "x";       // never asked: not a printable key to GLFW
    case GLFW_KEY_O: return "o";
    default: return "?";
    }
}

TEST(ShortcutKeyFor, LettersFollowTheLayoutAndOtherScriptsKeepTheirPlace) {
    const struct {
        int pressed;
        KeyLayoutName layout;
        int lookedUp;
    } cases[] = {
        {GLFW_KEY_M, nullptr, GLFW_KEY_M},
        {GLFW_KEY_SEMICOLON, fakeLayoutName, GLFW_KEY_M},
        {GLFW_KEY_M, fakeLayoutName, GLFW_KEY_COMMA},
        {GLFW_KEY_Q, fakeLayoutName, GLFW_KEY_A},
        {GLFW_KEY_O, fakeLayoutName, GLFW_KEY_O},
        {GLFW_KEY_N, fakeLayoutName, GLFW_KEY_N},
        {GLFW_KEY_P, fakeLayoutName, GLFW_KEY_P},
        {GLFW_KEY_SPACE, fakeLayoutName, GLFW_KEY_SPACE},
        {GLFW_KEY_ENTER, fakeLayoutName, GLFW_KEY_ENTER},
        {GLFW_KEY_KP_ENTER, fakeLayoutName, GLFW_KEY_KP_ENTER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcutKeyFor(c.pressed, c.layout), c.lookedUp) << "key " << c.pressed;
}

// ---- Keys through Dear ImGui, over the real engine rendering offline --------------------

// A field that takes text, below the panels, as a Ctrl+clicked slider would be.
constexpr float kFieldTop = 380.0f;
char gFieldText[32];

// One iteration of the frame loop as the frame driver runs it: the player's
// update, the shortcuts, then the panels.
void drawFrame() {
    playerUpdate();
    handleKeyboardShortcuts();
    drawAudioPlayerWindow();
    drawAudioSelectionWindow();
}

void drawFrameWithField() {
    drawFrame();
    ImGui::SetNextWindowPos(ImVec2(0, kFieldTop));
    ImGui::SetNextWindowSize(ImVec2(500, 40));
    ImGui::Begin("Field", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("##field", gFieldText, sizeof gFieldText);
    ImGui::End();
}

class KeyboardShortcutsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createUiContext();
        ui.keyEvent = [](int key, int action, int mods) { queueShortcutKey(key, action, mods, nullptr); };
        ui.frame(drawFrame);
        newLines();
    }
    void press(int key, char typed = 0) { ui.pressKey(key, drawFrame, typed); }
    // The lines logged since the last call, less the play-state watch's,
    // which the next update logs whatever started or stopped the sound.
    Lines intentLines() {
        Lines lines;
        for (const std::string& line : newLines())
            if (line != "Sound is playing in the background" && line != "Sound has stopped") lines.push_back(line);
        return lines;
    }
    // Presses with a modifier key held around it.
    void pressWith(int modifier, int key) {
        ui.keyDown(modifier, true);
        ui.frame(drawFrame);
        press(key);
        ui.keyDown(modifier, false);
        ui.frame(drawFrame);
    }

    HeadlessUi ui;
};

TEST_F(KeyboardShortcutsTest, KeysLogWhatTheirButtonsLog) {
    playerChooseRow(1);
    intentLines();
    const std::string second = playerState().tracks[1].id;
    const std::string third = playerState().tracks[2].id;
    auto has = [](const Lines& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };

    press(GLFW_KEY_ENTER);
    // As a double click on the row.
    EXPECT_EQ(intentLines(), (Lines{"Audio stopped and visualizer reset.", second + " loaded successfully.",
                                    "Sound is playing.", second + " is now playing."}));
    press(GLFW_KEY_SPACE, ' ');
    EXPECT_EQ(intentLines(), Lines{"Sound paused."});
    press(GLFW_KEY_SPACE, ' ');
    EXPECT_EQ(intentLines(), Lines{"Sound resumed."});
    press(GLFW_KEY_UP);
    EXPECT_EQ(intentLines(), Lines{"Volume set to 0.550000"});
    press(GLFW_KEY_DOWN);
    press(GLFW_KEY_DOWN);
    EXPECT_EQ(intentLines(), (Lines{"Volume set to 0.500000", "Volume set to 0.450000"}));
    EXPECT_FLOAT_EQ(playerState().volume, 0.45f);
    press(GLFW_KEY_M, 'm');
    EXPECT_EQ(intentLines(), Lines{"Audio muted."});
    press(GLFW_KEY_M, 'm');
    EXPECT_EQ(intentLines(), Lines{"Audio unmuted."});

    press(GLFW_KEY_N, 'n');
    const Lines afterNext = intentLines();
    ASSERT_GE(afterNext.size(), 2u);
    EXPECT_EQ(afterNext[0], "Current track index (before Next): 1");
    EXPECT_EQ(afterNext[1], "Current track index (after Next): 2");
    EXPECT_TRUE(has(afterNext, third + " is now playing."));
    press(GLFW_KEY_P, 'p');
    const Lines afterPrevious = intentLines();
    ASSERT_GE(afterPrevious.size(), 2u);
    EXPECT_EQ(afterPrevious[0], "Current track index (before Previous): 2");
    EXPECT_EQ(afterPrevious[1], "Current track index (after Previous): 1");
    EXPECT_TRUE(has(afterPrevious, second + " is now playing."));
}

// Ctrl+F gives the filter field the keyboard: letters typed there narrow the
// list and are no shortcuts ("n" is Next). Escape clears the filter, in the
// field or anywhere else.
TEST_F(KeyboardShortcutsTest, CtrlFTypesIntoTheFilterAndEscapeClearsIt) {
    const int32_t rows = shownRowCount(playerState());
    pressWith(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_F);
    EXPECT_TRUE(uiState().showAudioLibrary);
    for (const char c : std::string("SECOND"))
        press(GLFW_KEY_A + (c - 'A'), static_cast<char>(c - 'A' + 'a'));
    EXPECT_EQ(playerState().filterText, "second");
    ASSERT_EQ(shownRowCount(playerState()), 1);
    EXPECT_EQ(playerState().tracks[static_cast<size_t>(shownRowAt(playerState(), 0))].title,
              "Second Light by The Quiet Engines");
    EXPECT_EQ(playerState().currentIndex, -1) << "N typed into the field skipped a track";
    EXPECT_EQ(intentLines(), Lines{});

    press(GLFW_KEY_ESCAPE);
    EXPECT_EQ(playerState().filterText, "");
    EXPECT_EQ(shownRowCount(playerState()), rows);
    press(GLFW_KEY_N);  // the field has let go of the keyboard
    EXPECT_EQ(playerState().currentIndex, 0);

    playerSetFilter("tidal");
    ui.frame(drawFrame);
    EXPECT_EQ(shownRowCount(playerState()), 1);
    // With a popup open (a menu), Escape is for the popup alone.
    static bool popupWanted = true;
    const auto drawWithPopup = [] {
        drawFrame();
        if (popupWanted) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            if (!popupWanted) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    };
    ui.frame(drawWithPopup);
    ui.pressKey(GLFW_KEY_ESCAPE, drawWithPopup);
    EXPECT_EQ(playerState().filterText, "tidal");
    popupWanted = false;
    ui.frame(drawWithPopup);
    ui.pressKey(GLFW_KEY_ESCAPE, drawWithPopup);
    EXPECT_EQ(playerState().filterText, "");

    // While an add runs, Escape clears the filter first and stops the add
    // only once there is no filter left, and only with its progress in view.
    // (The player is not updated in these frames: its inline worker would
    // finish the add at once.)
    const auto drawWithoutUpdate = [] {
        handleKeyboardShortcuts();
        drawAudioPlayerWindow();
        drawAudioSelectionWindow();
    };
    playerSetFilter("tidal");
    playerAddPaths({std::string(TESSRA_TEST_FIXTURES)});
    ASSERT_TRUE(playerState().adding.running);
    ui.pressKey(GLFW_KEY_ESCAPE, drawWithoutUpdate);
    EXPECT_EQ(playerState().filterText, "");
    EXPECT_TRUE(playerState().adding.running) << "one Escape both cleared the filter and stopped the add";
    uiState().showAudioLibrary = false;
    ui.pressKey(GLFW_KEY_ESCAPE, drawWithoutUpdate);
    EXPECT_TRUE(playerState().adding.running) << "an add out of sight was stopped";
    uiState().showAudioLibrary = true;
    ui.pressKey(GLFW_KEY_ESCAPE, drawWithoutUpdate);
    EXPECT_FALSE(playerState().adding.running);
}

TEST_F(KeyboardShortcutsTest, EnterWithNoRowChosenIsThePlayButton) {
    press(GLFW_KEY_KP_ENTER);
    EXPECT_EQ(newLines(), (Lines{"Play button clicked.", "No audio selected."}));
    playerChooseRow(2);
    press(GLFW_KEY_KP_ENTER);
    EXPECT_TRUE(playerState().isPlaying);
    EXPECT_EQ(playerState().currentIndex, 2);
}

TEST_F(KeyboardShortcutsTest, ArrowsSeekFiveSecondsOnlyOnceATrackHasPlayed) {
    press(GLFW_KEY_RIGHT);
    EXPECT_EQ(positionMs(), 0u);
    EXPECT_TRUE(newLines().empty());

    playerPlayRow(0);
    renderMs(1000);
    ui.frame(drawFrame);  // the update reads where it stands
    const uint32_t before = playerState().positionMs;
    ASSERT_GE(before, 900u);
    press(GLFW_KEY_RIGHT);
    EXPECT_NEAR(static_cast<double>(positionMs()), before + 5000.0, 50.0);
    press(GLFW_KEY_LEFT);
    EXPECT_NEAR(static_cast<double>(positionMs()), before, 50.0);
    press(GLFW_KEY_LEFT);
    EXPECT_EQ(positionMs(), 0u);
}

TEST_F(KeyboardShortcutsTest, SeekAndVolumeRepeatWhileHeldTheOthersFireOnce) {
    playerPlayRow(0);
    intentLines();
    // Held: a press, then the desktop's auto-repeat, a frame apart.
    auto hold = [&](int key) {
        ui.keyDown(key, true);
        ui.frame(drawFrame);
        for (int i = 0; i < 12; ++i) {
            ui.keyRepeat(key);
            ui.frame(drawFrame);
        }
        ui.keyDown(key, false);
        ui.frame(drawFrame);
    };
    hold(GLFW_KEY_SPACE);
    EXPECT_EQ(intentLines(), Lines{"Sound paused."});
    hold(GLFW_KEY_M);
    EXPECT_EQ(intentLines(), Lines{"Audio muted."});
    hold(GLFW_KEY_ENTER);
    const Lines played = intentLines();
    EXPECT_EQ(std::count(played.begin(), played.end(), playerState().tracks[0].id + " is now playing."), 1);

    hold(GLFW_KEY_UP);
    const Lines volumeLines = intentLines();
    EXPECT_EQ(volumeLines.size(), 13u);
    EXPECT_EQ(volumeLines.back(), "Volume set to 1.000000");
    EXPECT_EQ(playerState().volume, 1.0f);

    hold(GLFW_KEY_RIGHT);
    EXPECT_NEAR(static_cast<double>(positionMs()), 13 * 5000.0, 50.0);
}

// Dear ImGui reads which keys are down once a frame; a press and its release
// between two frames still count, and two presses count twice.
TEST_F(KeyboardShortcutsTest, ATapWithinOneFrameCounts) {
    playerPlayRow(0);  // a stopped channel takes no volume and logs none
    intentLines();
    ui.keyDown(GLFW_KEY_UP, true);
    ui.keyDown(GLFW_KEY_UP, false);
    ui.keyDown(GLFW_KEY_UP, true);
    ui.keyDown(GLFW_KEY_UP, false);
    ui.frame(drawFrame);
    EXPECT_EQ(intentLines(), (Lines{"Volume set to 0.550000", "Volume set to 0.600000"}));
}

TEST_F(KeyboardShortcutsTest, ModifiersChooseOrCancelTheShortcut) {
    pressWith(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_O);
    EXPECT_TRUE(uiState().addAudioRequested);
    uiState().addAudioRequested = false;

    press(GLFW_KEY_O, 'o');
    EXPECT_FALSE(uiState().addAudioRequested);
    playerChooseRow(0);
    newLines();
    pressWith(GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_N);
    pressWith(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_N);
    pressWith(GLFW_KEY_LEFT_ALT, GLFW_KEY_SPACE);
    pressWith(GLFW_KEY_LEFT_SUPER, GLFW_KEY_ENTER);
    EXPECT_TRUE(newLines().empty());
    EXPECT_EQ(playerState().currentIndex, 0);
    EXPECT_FALSE(playerState().isPlaying);
}

TEST_F(KeyboardShortcutsTest, DeleteRemovesOnlyAChosenAddedRow) {
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");
    playerAddFiles({wav});
    playerChooseRow(1);
    press(GLFW_KEY_DELETE);
    EXPECT_EQ(playerState().tracks.size(), 4u);

    playerPlayRow(3);
    ui.frame(drawFrame);  // the update plays the file once it is open
    ASSERT_TRUE(playerState().isPlaying);
    press(GLFW_KEY_DELETE);
    ASSERT_EQ(playerState().tracks.size(), 3u);
    EXPECT_EQ(playerState().currentIndex, -1);
    EXPECT_FALSE(playerState().isPlaying);
}

TEST_F(KeyboardShortcutsTest, ATextFieldWithTheKeyboardTakesTheKeys) {
    std::memset(gFieldText, 0, sizeof gFieldText);
    playerPlayRow(0);
    ui.frame(drawFrameWithField);
    ui.click(100, kFieldTop + 10, drawFrameWithField);
    newLines();
    for (const auto& [key, typed] : {std::pair{GLFW_KEY_SPACE, ' '}, {GLFW_KEY_M, 'm'}, {GLFW_KEY_N, 'n'}})
        ui.pressKey(key, drawFrameWithField, typed);
    ui.pressKey(GLFW_KEY_UP, drawFrameWithField);
    EXPECT_STREQ(gFieldText, " mn");
    EXPECT_TRUE(newLines().empty());
    EXPECT_FLOAT_EQ(playerState().volume, 0.5f);

    // Clicked away from the field, the keys are shortcuts again.
    ui.click(100, 60, drawFrameWithField);
    ui.pressKey(GLFW_KEY_SPACE, drawFrameWithField, ' ');
    EXPECT_EQ(newLines(), Lines{"Sound paused."});
    EXPECT_STREQ(gFieldText, " mn");
}

}  // namespace
