/*
 * Draws the player panel as four stacked rows, reading the player's state afresh each frame and
 * turning clicks into calls on the player. The title's scroll position is kept in the shared UI
 * context: the first row advances it once a frame, then draws the title at the new offset. The
 * same step records whether the title is on the move, which other code can ask for between frames.
 */
#include "ui/audio_player_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "audio/player_intents.h"
#include "ui/line_slider.h"
#include "ui/panel_layout.h"
#include "ui/seek_bar.h"
#include "ui/ui_context.h"
#include "ui/ui_scale.h"
#include "ui/ui_fonts.h"
#include "ui/visualizer_bars.h"

namespace {

constexpr float kMarqueeUnitsPerSecond = 6.0f;
// A longer gap between two frames (the window was hidden, the loop stalled)
// moves the title no further than this much time would: it picks up where
// it stopped instead of jumping.
constexpr float kMarqueeLongestStepSeconds = 0.1f;
constexpr float kMarqueeRestSeconds = 1.0f;
constexpr float kMarqueeStartSeconds = 2.0f;


// Each row is a bordered child with a transparent background.
void beginRow(const char* id, float height, ImVec4 background) {
    // The pushed colour stays on ImGui's style stack until endRow() pops it, so each beginRow()
    // needs its endRow(). The callers' colours have alpha 0, which is why none of them shows.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
    ImGui::BeginChild(id, ImVec2(0, uiPixels(height)), true);
}

void endRow() {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void twoColumns() {
    ImGui::Columns(2, nullptr, false);
    ImGui::SetColumnWidth(0, uiPixels(kLeftColumnWidth));
}

void drawTimeAndTitleRow(const PlayerState& player) {
    const float elapsedSeconds = static_cast<float>(player.positionMs) / 1000.0f;
    beginRow("FirstRow", kTimeRowHeight, ImVec4(1, 0, 0, 0));
    twoColumns();
    // Room for the longest result: the largest 32-bit count of seconds gives "35791394:07", 11
    // characters and the terminator.
    char elapsed[16];
    formatElapsed(elapsedSeconds, elapsed, sizeof elapsed);
    ImGui::TextUnformatted(elapsed);
    ImGui::NextColumn();

    ImGui::BeginChild("TrackInfo", ImVec2(ImGui::GetContentRegionAvail().x, uiPixels(20)), false,
                      ImGuiWindowFlags_NoScrollbar);
    const std::string title = nowPlayingTitle(player);
    noteUiText(title);
    const float titleWidth = std::ceil(ImGui::CalcTextSize(title.c_str(), title.c_str() + title.size()).x);
    // Measured inside the TrackInfo child, so this is the width the title is clipped to, not that
    // of the whole row.
    const float boxWidth = ImGui::GetContentRegionAvail().x;
    stepTitleMarquee(uiContext().marquee, titleWidth, boxWidth, elapsedSeconds, ImGui::GetIO().DeltaTime);
    // Stays true during the rests at either end as well: the rest is counted down by drawn frames,
    // so without redraws it would not run out.
    uiContext().marqueeMoving = elapsedSeconds >= kMarqueeStartSeconds && titleWidth > boxWidth;
    // A negative offset starts the text left of the child's edge, where it is clipped, and so
    // brings the title's end into view.
    ImGui::SetCursorPosX(uiContext().marquee.offset);
    ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
    ImGui::EndChild();
    endRow();
}

void drawVolumeControl(const PlayerState& player) {
    // The slider edits a local copy; the player hears of a new volume only through
    // playerSetVolume().
    float volume = player.volume;
    if (lineSlider("##Volume", &volume, uiPixels(kVolumeSliderWidth), uiPixels(20.0f)))
        playerSetVolume(volume);
}

void drawSpectrumAndVolumeRow(const PlayerState& player) {
    beginRow("SecondRow", kSpectrumRowHeight, ImVec4(0, 1, 0, 0));
    twoColumns();
    drawSpectrumBars(player.spectrumLevels);
    ImGui::NextColumn();
    if (ImGui::Button("Mute"))
        playerToggleMute();
    ImGui::SameLine();
    drawVolumeControl(player);
    endRow();
}

// Looks pressed while shuffle is on.
void drawShuffleToggle(const PlayerState& player) {
    const bool on = player.shuffle;  // the click below changes it
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button("Shuffle"))
        playerToggleShuffle();
    if (on) ImGui::PopStyleColor();
}

void drawTransportRow(const PlayerState& player) {
    beginRow("FourthRow", kTransportRowHeight, ImVec4(1, 1, 0, 0));
    if (ImGui::Button("Prev"))
        playerPrevious();
    ImGui::SameLine();
    if (ImGui::Button("Play"))
        playerPlay();
    ImGui::SameLine();
    if (ImGui::Button("Pause"))
        playerTogglePause();
    ImGui::SameLine();
    if (ImGui::Button("Stop"))
        playerStop();
    ImGui::SameLine();
    if (ImGui::Button("Next"))
        playerNext();
    // Shuffle sits in the middle of the gap between Next and Repeat, so
    // Repeat and Repeat All stay where they always were.
    const float nextEndX = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    const float repeatX = nextEndX + uiPixels(kTransportRepeatGap);
    // Worked out the way ImGui sizes a button, label plus padding on both sides, because the
    // position is needed before the button exists.
    const float shuffleWidth = ImGui::CalcTextSize("Shuffle").x + 2.0f * ImGui::GetStyle().FramePadding.x;
    // SameLine() takes an offset from the window's left edge, hence the window position subtracted
    // from nextEndX above. With a gap of 100 pixels and a button of 60, 20 are left on each side.
    ImGui::SameLine(std::floor(nextEndX + (uiPixels(kTransportRepeatGap) - shuffleWidth) / 2.0f));
    drawShuffleToggle(player);
    ImGui::SameLine(repeatX);
    if (ImGui::Button("Repeat"))
        playerToggleRepeat();
    ImGui::SameLine();
    if (ImGui::Button("Repeat All"))
        playerToggleRepeatAll();
    endRow();
}

}  // namespace

TitleMarquee& titleMarquee() { return uiContext().marquee; }

bool titleMarqueeIsMoving() { return uiContext().marqueeMoving; }

void stepTitleMarquee(TitleMarquee& m, float titleWidth, float boxWidth, float elapsedSeconds,
                      float deltaSeconds) {
    // A title that fits goes back to the left edge at once, even in the first two seconds.
    if (titleWidth <= boxWidth) {
        m.offset = 0.0f;
        return;
    }
    if (elapsedSeconds < kMarqueeStartSeconds)
        return;
    const float step = uiPixels(kMarqueeUnitsPerSecond) * std::min(deltaSeconds, kMarqueeLongestStepSeconds);
    if (m.pauseRemaining > 0.0f) {
        // The rest uses up the full frame time, not the capped one, and the title does not move in
        // the frame that ends it.
        m.pauseRemaining -= deltaSeconds;
    } else if (m.scrollingLeft) {
        m.offset -= step;
        // A title of 300 pixels in a box of 200 turns once its offset passes -100, when its end is
        // in view. The last step may overshoot by a fraction, which is not trimmed; the way back
        // turns just past 0 in the same manner.
        if (m.offset < -(titleWidth - boxWidth)) {
            m.scrollingLeft = false;
            m.pauseRemaining = kMarqueeRestSeconds;
        }
    } else {
        m.offset += step;
        if (m.offset > 0.0f) {
            m.scrollingLeft = true;
            m.pauseRemaining = kMarqueeRestSeconds;
        }
    }
}

void formatElapsed(float elapsedSeconds, char* out, int outSize) {
    // The cast drops the fraction, so 125.9 seconds show as "2:05" and the display never runs
    // ahead.
    const int s = static_cast<int>(elapsedSeconds);
    std::snprintf(out, static_cast<size_t>(outSize), "%d:%02d", s / 60, s % 60);
}

void drawAudioPlayerWindow() {
    const PlayerState& player = playerState();
    // Position and size are set on every frame, so a drag cannot move the panel away from its
    // place under the menu bar.
    ImGui::SetNextWindowPos(ImVec2(0, uiPixels(kMenuBarHeight)), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(uiPixels(kWindowWidth), uiPixels(kPlayerHeight)), ImGuiCond_Always);
    ImGui::Begin("Audio Player", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    drawTimeAndTitleRow(player);
    drawSpectrumAndVolumeRow(player);
    beginRow("ThirdRow", kSeekRowHeight, ImVec4(0, 0, 1, 0));
    drawSeekBar(player);
    endRow();
    drawTransportRow(player);
    ImGui::End();
}
