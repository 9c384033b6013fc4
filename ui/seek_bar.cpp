/*
 * Shows the player's position as a slider fraction and turns a moved slider back into milliseconds
 * for playerSeekMs.
 */
#include "ui/seek_bar.h"

#include <imgui.h>

#include "audio/player_intents.h"
#include "ui/line_slider.h"
#include "ui/ui_scale.h"

uint32_t seekTargetMs(uint32_t lengthMs, float fraction) {
    // 200000 ms at 0.25 gives 50000.
    return static_cast<uint32_t>(static_cast<float>(lengthMs) * fraction);
}

void drawSeekBar(const PlayerState& player) {
    if (!player.seekBarShown)
        return;
    // An unknown or empty length of 0 shows the start instead of dividing by zero.
    float fraction = player.lengthMs == 0
                         ? 0.0f
                         : static_cast<float>(player.positionMs) / static_cast<float>(player.lengthMs);
    if (fraction > 1.0f)
        fraction = 1.0f;
    if (lineSlider("##SeekBarHandle", &fraction, ImGui::GetContentRegionAvail().x, uiPixels(40.0f)))
        playerSeekMs(seekTargetMs(player.lengthMs, fraction));
}
