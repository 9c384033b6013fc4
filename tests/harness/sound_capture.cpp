#include "tests/harness/sound_capture.h"

#include <cstdio>
#include <vector>

namespace {

constexpr long kFrameBytes = 2 * sizeof(float);

// Reads the frames written since the last call. SDL truncates the file when
// the program reopens its device after a long silence: then it starts over.
void readNewFrames(SoundCapture& capture) {
    std::FILE* file = std::fopen(capture.path.c_str(), "rb");
    if (file == nullptr) return;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    if (size < capture.bytesRead) capture.bytesRead = 0;
    std::fseek(file, capture.bytesRead, SEEK_SET);
    std::vector<float> block(2 * 4096);
    size_t got = 0;
    while ((got = std::fread(block.data(), sizeof(float), block.size(), file)) >= 2) {
        const size_t frames = got / 2;
        for (size_t i = 0; i < frames; ++i) {
            if (block[2 * i] == 0.0f && block[2 * i + 1] == 0.0f) {
                if (capture.soundingFrames > 0) ++capture.trailingSilentFrames;
            } else {
                ++capture.soundingFrames;
                capture.trailingSilentFrames = 0;
            }
        }
        capture.bytesRead += static_cast<long>(frames) * kFrameBytes;
        // A half frame at the end is read again next time.
        if (got % 2 != 0) break;
    }
    std::fclose(file);
}

}  // namespace

double soundSeconds(SoundCapture& capture) {
    readNewFrames(capture);
    return static_cast<double>(capture.soundingFrames) / kCaptureRate;
}

double trailingSilenceSeconds(SoundCapture& capture) {
    readNewFrames(capture);
    return static_cast<double>(capture.trailingSilentFrames) / kCaptureRate;
}

void sendSoundTo(TessraLaunch& launch, const std::string& soundFile) {
    launch.audioDriver = "disk";
    launch.extraEnv = {{"SDL_DISKAUDIOFILE", soundFile}, {"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
}
