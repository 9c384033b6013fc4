// How a player joined the pieces of one 440 Hz sine, from what an SDL disk
// driver wrote for it: run by scripts/bench_joins.sh, not by CTest.
//
//   join_probe FILE f32|s16 RATE CHANNELS SECONDS JOIN...
//
// FILE holds interleaved samples in the format given, at RATE. The sine
// starts with the first sample that is not zero and lasts SECONDS; JOIN are
// the seconds into it where one piece gave way to the next. Prints one line:
// the longest quiet stretch (ms) within 20 ms of a join, the largest
// difference from the uncut sine (in % of its level) around the joins and
// anywhere, and how far (in frames at RATE) each piece stands from where the
// uncut sine has it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/sine_fit.h"

namespace {

constexpr double kSineHz = 440.0;

std::vector<float> firstChannel(const std::string& path, bool f32, int channels) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t sampleBytes = f32 ? 4 : 2;
    const size_t frameBytes = sampleBytes * static_cast<size_t>(channels);
    std::vector<float> out;
    out.reserve(bytes.size() / frameBytes);
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        if (f32) {
            float v;
            std::memcpy(&v, &bytes[at], 4);
            out.push_back(v);
        } else {
            int16_t v;
            std::memcpy(&v, &bytes[at], 2);
            out.push_back(static_cast<float>(v) / 32768.0f);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: join_probe FILE f32|s16 RATE CHANNELS SECONDS JOIN...\n");
        return 2;
    }
    const bool f32 = std::strcmp(argv[2], "f32") == 0;
    const int rate = std::atoi(argv[3]);
    const int channels = std::atoi(argv[4]);
    const double seconds = std::atof(argv[5]);
    std::vector<double> edges = {0.0};
    for (int i = 6; i < argc; ++i) edges.push_back(std::atof(argv[i]));
    edges.push_back(seconds);
    if (rate <= 0 || channels <= 0) return 2;

    const std::vector<float> x = firstChannel(argv[1], f32, channels);
    long start = 0;
    while (start < static_cast<long>(x.size()) && x[start] == 0.0f) ++start;
    // A player that lost sound at a join wrote less than the sine: what it
    // wrote is measured, and how much is missing said.
    long total = static_cast<long>(seconds * rate);
    const long missing = start + total - static_cast<long>(x.size());
    if (missing > 0) total -= missing;
    if (total < rate / 2) {
        std::printf("too little sound: %.2f s of %.2f s\n", static_cast<double>(total) / rate, seconds);
        return 1;
    }
    const long margin = rate / 100;
    const SineFit whole = fitSine(x, rate, kSineHz, start + 64, rate / 4, total - 64 - rate / 20);
    // Around each join: the largest difference and the longest quiet run.
    double worstNearJoin = 0;
    long quietNearJoin = 0;
    for (size_t i = 1; i + 1 < edges.size(); ++i) {
        const long at = start + static_cast<long>(edges[i] * rate);
        // The whole sine's fit, checked from 20 ms before to 20 ms after.
        const double w = 2.0 * M_PI * kSineHz / rate;
        const double a = whole.amplitude * std::cos(whole.phase), b = whole.amplitude * std::sin(whole.phase);
        long run = 0;
        for (long n = at - 2 * margin; n < at + 2 * margin; ++n) {
            worstNearJoin = std::max(worstNearJoin, std::fabs(x[n] - (a * std::sin(w * n) + b * std::cos(w * n))));
            run = std::fabs(x[n]) < 0.02 * whole.amplitude ? run + 1 : 0;
            quietNearJoin = std::max(quietNearJoin, run);
        }
    }
    std::printf("quiet_ms=%.2f worst_join_pct=%.2f worst_pct=%.2f (at %.3f s)", 1000.0 * quietNearJoin / rate,
                100.0 * worstNearJoin / whole.amplitude, 100.0 * whole.worst / whole.amplitude,
                static_cast<double>(whole.worstAt - start) / rate);
    if (missing > 0) std::printf(" short_ms=%.1f", 1000.0 * missing / rate);
    std::printf(" offsets_frames=");
    double firstPhase = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const long begin = start + static_cast<long>(edges[i] * rate) + margin;
        const long length = std::min(static_cast<long>((edges[i + 1] - edges[i]) * rate) - 2 * margin,
                                     start + total - begin - margin);
        if (length < rate / 20) break;
        const SineFit piece = fitSine(x, rate, kSineHz, begin, length, 0);
        if (i == 0) {
            firstPhase = piece.phase;
            continue;
        }
        const double turned = std::remainder(piece.phase - firstPhase, 2.0 * M_PI);
        std::printf("%s%.2f", i > 1 ? "," : "", turned / (2.0 * M_PI * kSineHz / rate));
    }
    std::printf("\n");
    return 0;
}
