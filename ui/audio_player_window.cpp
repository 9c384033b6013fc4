#include "ui/audio_player_window.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "base/message_log.h"
#include "audio/audio_engine.h"
#include "audio/playback.h"
#include "audio/player_state.h"
#include "ui/line_slider.h"
#include "ui/seek_bar.h"
#include "ui/visualizer_bars.h"

namespace {

constexpr float kMarqueeStepPixels = 0.1f;  // per frame, whatever the frame rate
constexpr float kMarqueeRestSeconds = 1.0f;
constexpr float kMarqueeStartSeconds = 2.0f;
constexpr float kVolumeWidth = 150.0f;

TitleMarquee gMarquee;
bool gMarqueeMoving = false;

void applyTheme() {
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = ImVec4(0.12f, 0.12f, 0.12f, 1.0f);
    c[ImGuiCol_Border] = ImVec4(0.0f, 0.0f, 0.0f, 1.0f);
    c[ImGuiCol_FrameBg] = ImVec4(0.25f, 0.25f, 0.25f, 1.0f);
    c[ImGuiCol_TitleBg] = ImVec4(0.15f, 0.15f, 0.15f, 1.0f);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
    c[ImGuiCol_CheckMark] = ImVec4(0.9f, 0.9f, 0.9f, 1.0f);
    c[ImGuiCol_SliderGrab] = ImVec4(0.4f, 0.4f, 0.4f, 1.0f);
    c[ImGuiCol_SliderGrabActive] = ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
    c[ImGuiCol_Button] = ImVec4(0.35f, 0.35f, 0.35f, 1.0f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.45f, 0.45f, 0.45f, 1.0f);
    c[ImGuiCol_ButtonActive] = ImVec4(0.55f, 0.55f, 0.55f, 1.0f);
    style.WindowPadding = ImVec2(8, 8);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 1.0f;
    style.FramePadding = ImVec2(6, 4);
    style.FrameRounding = 2.0f;
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(8, 4);
    style.GrabMinSize = 8.0f;
    style.GrabRounding = 1.0f;
}

// Each row is a bordered child with a transparent background.
void beginRow(const char* id, float height, ImVec4 background) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
    ImGui::BeginChild(id, ImVec2(0, height), true);
}

void endRow() {
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void twoColumns() {
    ImGui::Columns(2, nullptr, false);
    ImGui::SetColumnWidth(0, 150.0f);
}

void drawTimeAndTitleRow() {
    PlayerState& player = playerState();
    beginRow("FirstRow", 40, ImVec4(1, 0, 0, 0));
    twoColumns();
    char elapsed[16];
    formatElapsed(player.elapsedSeconds, elapsed, sizeof elapsed);
    ImGui::Text("%s", elapsed);
    ImGui::NextColumn();

    ImGui::BeginChild("TrackInfo", ImVec2(ImGui::GetContentRegionAvail().x, 20), false,
                      ImGuiWindowFlags_NoScrollbar);
    const float titleWidth = std::ceil(ImGui::CalcTextSize(player.nowPlayingTitle.c_str()).x);
    const float boxWidth = ImGui::GetContentRegionAvail().x;
    stepTitleMarquee(gMarquee, titleWidth, boxWidth, player.elapsedSeconds, ImGui::GetIO().DeltaTime);
    gMarqueeMoving = player.elapsedSeconds >= kMarqueeStartSeconds && titleWidth > boxWidth;
    ImGui::SetCursorPosX(gMarquee.offset);
    ImGui::Text("%s", player.nowPlayingTitle.c_str());
    ImGui::EndChild();
    endRow();
}

void drawVolumeControl() {
    PlayerState& player = playerState();
    if (lineSlider("##Volume", &player.volume, kVolumeWidth, 20.0f))
        setVolume(player.volume);
}

void drawSpectrumAndVolumeRow() {
    beginRow("SecondRow", 45, ImVec4(0, 1, 0, 0));
    twoColumns();
    readSpectrum(playerState().spectrumLevels);
    drawSpectrumBars();
    ImGui::NextColumn();
    if (ImGui::Button("Mute"))
        toggleMute();
    ImGui::SameLine();
    drawVolumeControl();
    endRow();
}

void drawTransportRow() {
    beginRow("FourthRow", 40, ImVec4(1, 1, 0, 0));
    if (ImGui::Button("Prev"))
        previousTrack();
    ImGui::SameLine();
    if (ImGui::Button("Play")) {
        logMessage("Play button clicked.");
        playSelected();
    }
    ImGui::SameLine();
    if (ImGui::Button("Pause"))
        togglePause();
    ImGui::SameLine();
    if (ImGui::Button("Stop"))
        stopPlayback();
    ImGui::SameLine();
    if (ImGui::Button("Next"))
        nextTrack();
    ImGui::SameLine(0.0f, 70.0f);
    if (ImGui::Button("Repeat"))
        toggleRepeat();
    ImGui::SameLine();
    if (ImGui::Button("Repeat All"))
        toggleRepeatAll();
    endRow();
}

}  // namespace

TitleMarquee& titleMarquee() { return gMarquee; }

bool titleMarqueeIsMoving() { return gMarqueeMoving; }

void stepTitleMarquee(TitleMarquee& m, float titleWidth, float boxWidth, float elapsedSeconds,
                      float deltaSeconds) {
    if (titleWidth <= boxWidth) {
        m.offset = 0.0f;
        return;
    }
    if (elapsedSeconds < kMarqueeStartSeconds)
        return;
    if (m.pauseRemaining > 0.0f) {
        m.pauseRemaining -= deltaSeconds;
    } else if (m.scrollingLeft) {
        m.offset -= kMarqueeStepPixels;
        if (m.offset < -(titleWidth - boxWidth)) {
            m.scrollingLeft = false;
            m.pauseRemaining = kMarqueeRestSeconds;
        }
    } else {
        m.offset += kMarqueeStepPixels;
        if (m.offset > 0.0f) {
            m.scrollingLeft = true;
            m.pauseRemaining = kMarqueeRestSeconds;
        }
    }
}

void formatElapsed(float elapsedSeconds, char* out, int outSize) {
    const int s = static_cast<int>(elapsedSeconds);
    std::snprintf(out, static_cast<size_t>(outSize), "%d:%02d", s / 60, s % 60);
}

void drawAudioPlayerWindow() {
    applyTheme();
    ImGui::SetNextWindowPos(ImVec2(0, 27), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 200), ImGuiCond_Always);
    // Every row is submitted whatever Begin returns, so the end-of-track check
    // in the seek bar runs in every frame.
    ImGui::Begin("Audio Player", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    drawTimeAndTitleRow();
    drawSpectrumAndVolumeRow();
    beginRow("ThirdRow", 38, ImVec4(0, 0, 1, 0));
    drawSeekBar();
    endRow();
    drawTransportRow();
    ImGui::End();
}
