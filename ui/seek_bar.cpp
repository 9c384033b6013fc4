#include "ui/seek_bar.h"

#include <imgui.h>

#include "audio/audio_engine.h"
#include "audio/playback.h"
#include "audio/player_state.h"
#include "ui/line_slider.h"

uint32_t seekTargetMs(uint32_t lengthMs, float fraction) {
    return static_cast<uint32_t>(static_cast<float>(lengthMs) * fraction);
}

void drawSeekBar() {
    AudioEngine& engine = audioEngine();
    if (!engine.channel || !engine.sound)
        return;
    uint32_t positionMs = 0, lengthMs = 0;
    if (sndChannelGetPositionMs(engine.channel, &positionMs) != SND_OK)
        positionMs = 0;
    if (sndSoundGetLengthMs(engine.sound, &lengthMs) != SND_OK)
        lengthMs = 0;

    PlayerState& player = playerState();
    // Only a track that is playing can finish. After a stop the stale channel
    // reads 0, which a sound shorter than a millisecond (or a failed length
    // query) would otherwise take for the end in every frame, stopping again
    // and logging it each time.
    if (player.isPlaying && positionMs >= lengthMs) {
        onTrackFinished();
        if (!player.repeat && !player.repeatAll)
            return;
    }
    player.elapsedSeconds = static_cast<float>(positionMs) / 1000.0f;
    float fraction = lengthMs == 0 ? 0.0f : static_cast<float>(positionMs) / static_cast<float>(lengthMs);

    if (lineSlider("##SeekBarHandle", &fraction, ImGui::GetContentRegionAvail().x, 40.0f))
        seekTo(seekTargetMs(lengthMs, fraction));
}
