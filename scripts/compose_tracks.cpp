// Composes Tessra's three built-in tracks and writes them as 44.1 kHz stereo
// 16-bit WAV files:
//   opening_theme.wav  "Opening Theme" (Velmora Ensemble): a brass-and-strings
//                      march in D major that lifts to E major, 149.5 s
//   second_light.wav   "Second Light" (The Quiet Engines): a mellow electronic
//                      piece in C minor with pads, arpeggios and a soft beat, 223.5 s
//   tidal_glass.wav    "Tidal Glass" (Tidal Glass): FM glass bells and a
//                      triplet shuffle in A major over swelling surf, 209.5 s
// Everything is synthesised here (subtractive, additive and FM voices, drum
// synthesis, a small reverb and a ping-pong delay) from fixed seeds, so every
// run writes the same bytes. After each track it prints the loudness of every
// section and how the player's 20-bar spectrum display would move (1024-point
// window; bar i reads bin 25.6 * i, so the bars step by 1.1 kHz up to
// 20.9 kHz), as a check that it is music, not silence or noise.
//
// Build and run: scripts/make_tracks.sh (g++ -std=c++17 -O2).
// Usage: compose_tracks <output folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// ---------------------------------------------------------------------------
// Small building blocks
// ---------------------------------------------------------------------------

// xorshift32: cheap, deterministic noise and humanisation.
struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed ? seed : 1u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double uniform() { return (next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    float noise() { return float(uniform() * 2.0 - 1.0); }
};

double midiToHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Band-limited step correction for the naive saw and pulse.
double polyBlep(double phase, double inc) {
    if (phase < inc) {
        double t = phase / inc;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - inc) {
        double t = (phase - 1.0) / inc;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Osc {
    double phase = 0.0;
    // Returns the phase before advancing, in [0, 1).
    double step(double hz) {
        double p = phase;
        phase += hz / kRate;
        phase -= std::floor(phase);
        return p;
    }
    double sine(double hz) { return std::sin(kTwoPi * step(hz)); }
    double saw(double hz) {
        double inc = hz / kRate;
        double p = step(hz);
        return 2.0 * p - 1.0 - polyBlep(p, inc);
    }
    double pulse(double hz, double width) {
        double inc = hz / kRate;
        double p = step(hz);
        double q = p + (1.0 - width);
        q -= std::floor(q);
        double v = p < width ? 1.0 : -1.0;
        return v + polyBlep(p, inc) - polyBlep(q, inc);
    }
    double triangle(double hz) {
        double p = step(hz);
        return 1.0 - 4.0 * std::fabs(p - 0.5);
    }
};

// Zero-delay-feedback state-variable filter; the cutoff may move every sample.
struct Svf {
    double ic1 = 0.0, ic2 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.0;
    double low = 0.0, band = 0.0, high = 0.0;
    void set(double cutoffHz, double q) {
        double fc = std::clamp(cutoffHz, 20.0, kRate * 0.45);
        double g = std::tan(kPi * fc / kRate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    void tick(double v0) {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = v0 - k * v1 - v2;
    }
};

// Linear attack, exponential-ish decay to sustain, linear release from the
// level reached at note-off.
struct Adsr {
    double attack, decay, sustain, release;
    double level(double t, double gate) const {
        auto held = [&](double u) {
            if (u < attack) return u / attack;
            double d = (u - attack) / decay;
            return sustain + (1.0 - sustain) * std::exp(-3.0 * d);
        };
        if (t < gate) return held(t);
        double r = (t - gate) / release;
        return r >= 1.0 ? 0.0 : held(gate) * (1.0 - r);
    }
};

// ---------------------------------------------------------------------------
// The mix: a dry stereo bus plus sends to a reverb and a ping-pong delay
// ---------------------------------------------------------------------------

struct Mix {
    size_t frames;
    std::vector<float> l, r, revL, revR, dlyL, dlyR;
    explicit Mix(size_t n) : frames(n), l(n), r(n), revL(n), revR(n), dlyL(n), dlyR(n) {}

    // Adds a mono voice at `seconds`, equal-power panned (-1 left .. 1 right).
    void add(double seconds, const std::vector<float>& voice, double pan, double reverb,
             double delay) {
        if (seconds < 0.0) seconds = 0.0;
        size_t start = size_t(seconds * kRate);
        double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
        float gl = float(std::cos(angle)), gr = float(std::sin(angle));
        for (size_t i = 0; i < voice.size() && start + i < frames; ++i) {
            float v = voice[i];
            size_t j = start + i;
            l[j] += v * gl;
            r[j] += v * gr;
            revL[j] += float(v * gl * reverb);
            revR[j] += float(v * gr * reverb);
            dlyL[j] += float(v * gl * delay);
            dlyR[j] += float(v * gr * delay);
        }
    }
};

// Schroeder-Moorer reverb: eight damped combs and four allpasses per side,
// the right side's delays spread a little so the tail is wide.
struct Reverb {
    struct Comb {
        std::vector<float> buf;
        size_t pos = 0;
        float store = 0.0f;
        float process(float in, float feedback, float damp) {
            float out = buf[pos];
            store = out * (1.0f - damp) + store * damp;
            buf[pos] = in + store * feedback;
            if (++pos == buf.size()) pos = 0;
            return out;
        }
    };
    struct Allpass {
        std::vector<float> buf;
        size_t pos = 0;
        float process(float in) {
            float b = buf[pos];
            float out = b - in;
            buf[pos] = in + b * 0.5f;
            if (++pos == buf.size()) pos = 0;
            return out;
        }
    };
    std::array<Comb, 8> combL, combR;
    std::array<Allpass, 4> apL, apR;
    Reverb() {
        const int combLen[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        const int apLen[4] = {556, 441, 341, 225};
        for (int i = 0; i < 8; ++i) {
            combL[i].buf.assign(combLen[i], 0.0f);
            combR[i].buf.assign(combLen[i] + 23, 0.0f);
        }
        for (int i = 0; i < 4; ++i) {
            apL[i].buf.assign(apLen[i], 0.0f);
            apR[i].buf.assign(apLen[i] + 23, 0.0f);
        }
    }
    void run(std::vector<float>& l, std::vector<float>& r, float room, float damp) {
        for (size_t i = 0; i < l.size(); ++i) {
            float in = (l[i] + r[i]) * 0.05f;
            float ol = 0.0f, or_ = 0.0f;
            for (int c = 0; c < 8; ++c) {
                ol += combL[c].process(in, room, damp);
                or_ += combR[c].process(in, room, damp);
            }
            for (int a = 0; a < 4; ++a) {
                ol = apL[a].process(ol);
                or_ = apR[a].process(or_);
            }
            l[i] = ol;
            r[i] = or_;
        }
    }
};

// Ping-pong echo with a darkening feedback path.
void runDelay(std::vector<float>& l, std::vector<float>& r, double delaySeconds, float feedback) {
    size_t d = size_t(delaySeconds * kRate);
    std::vector<float> bl(d, 0.0f), br(d, 0.0f);
    size_t pos = 0;
    float lpL = 0.0f, lpR = 0.0f;
    for (size_t i = 0; i < l.size(); ++i) {
        float outL = bl[pos], outR = br[pos];
        lpL += 0.35f * (outL - lpL);
        lpR += 0.35f * (outR - lpR);
        // Left input echoes on the right first, then bounces back.
        bl[pos] = r[i] + lpR * feedback;
        br[pos] = l[i] + lpL * feedback;
        if (++pos == d) pos = 0;
        l[i] = outL;
        r[i] = outR;
    }
}

// ---------------------------------------------------------------------------
// Voices: each renders one mono note (note length plus its release tail)
// ---------------------------------------------------------------------------

using Voice = std::vector<float>;

size_t framesFor(double seconds) { return size_t(std::max(0.0, seconds) * kRate) + 1; }

double vibrato(double t, double delay, double rate, double depth) {
    double fadeIn = std::clamp((t - delay) / 0.4, 0.0, 1.0);
    return 1.0 + depth * fadeIn * std::sin(kTwoPi * rate * t);
}

// Brass: three detuned saws through a lowpass that opens on the attack;
// `bright` (0..1) is how hard the player blows.
Voice brass(double hz, double dur, double vel, double bright) {
    Adsr amp{0.035, 0.25, 0.75, 0.16};
    Voice out(framesFor(dur + amp.release));
    Osc o[3];
    Svf f;
    const double detune[3] = {0.9965, 1.0, 1.0037};
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double v = vibrato(t, 0.3, 5.3, 0.004);
        double s = 0.0;
        for (int k = 0; k < 3; ++k) s += o[k].saw(hz * detune[k] * v);
        double bite = std::exp(-t / 0.18);
        if ((i & 7) == 0) f.set(hz * (2.0 + 7.0 * bright + 5.0 * bite * bright) + 600.0, 0.9);
        f.tick(s / 3.0);
        out[i] = float(f.low * amp.level(t, dur) * vel);
    }
    return out;
}

// Section strings: four detuned saws, slow bow, gentle vibrato.
Voice strings(double hz, double dur, double vel, double brightHz) {
    Adsr amp{0.28, 0.4, 0.85, 0.7};
    Voice out(framesFor(dur + amp.release));
    Osc o[4];
    Svf f;
    f.set(brightHz, 0.6);
    const double detune[4] = {0.9955, 0.9988, 1.0013, 1.0046};
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double v = vibrato(t, 0.2, 4.8, 0.003);
        double s = 0.0;
        for (int k = 0; k < 4; ++k) s += o[k].saw(hz * detune[k] * v);
        f.tick(s * 0.25);
        out[i] = float(f.low * amp.level(t, dur) * vel);
    }
    return out;
}

// Warm analogue pad whose filter follows a slow sweep given per track.
Voice pad(double hz, double dur, double vel, const std::function<double(double)>& cutoffAt,
          double startSeconds) {
    Adsr amp{1.1, 1.0, 0.8, 1.6};
    Voice out(framesFor(dur + amp.release));
    Osc o[4];
    Svf f;
    const double detune[4] = {0.993, 0.998, 1.002, 1.007};
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = 0.0;
        for (int k = 0; k < 4; ++k) s += o[k].saw(hz * detune[k]);
        if ((i & 15) == 0) f.set(cutoffAt(startSeconds + t), 1.1);
        f.tick(s * 0.25);
        out[i] = float(f.low * amp.level(t, dur) * vel);
    }
    return out;
}

// Plucked pulse for arpeggios: the filter snaps shut after the attack.
Voice pluck(double hz, double dur, double vel, double brightness) {
    Adsr amp{0.003, 0.25, 0.0, 0.08};
    Voice out(framesFor(dur + amp.release + 0.3));
    Osc a, b;
    Svf f;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = 0.6 * a.pulse(hz, 0.32) + 0.4 * b.saw(hz * 1.003);
        if ((i & 7) == 0) f.set(hz * 1.5 + brightness * std::exp(-t / 0.09), 1.4);
        f.tick(s);
        out[i] = float(f.low * amp.level(t, dur + 0.3) * vel);
    }
    return out;
}

// Two-operator FM bell. `ratio` sets the timbre: 3.5 is glassy, 1.4 is a tine.
Voice fmBell(double hz, double dur, double vel, double ratio, double index, double decay) {
    Voice out(framesFor(dur + decay * 2.5));
    double cPhase = 0.0, mPhase = 0.0, sparklePhase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double idx = index * std::exp(-t / (decay * 0.35)) + 0.15;
        double mod = std::sin(kTwoPi * mPhase) * idx;
        double s = std::sin(kTwoPi * cPhase + mod);
        // A short inharmonic strike adds the glass "tick" high up.
        s += 0.25 * std::sin(kTwoPi * sparklePhase) * std::exp(-t / 0.05);
        cPhase += hz / kRate;
        mPhase += hz * ratio / kRate;
        sparklePhase += hz * 5.404 / kRate;
        cPhase -= std::floor(cPhase);
        mPhase -= std::floor(mPhase);
        sparklePhase -= std::floor(sparklePhase);
        double env = std::min(1.0, t / 0.002) * std::exp(-t / decay);
        if (t > dur) env *= std::exp(-(t - dur) / (decay * 0.5));
        out[i] = float(s * env * vel);
    }
    return out;
}

// Electric piano: FM at 1:1 with a fading index, plus a quick tine partial.
Voice electricPiano(double hz, double dur, double vel) {
    Adsr amp{0.002, 1.4, 0.25, 0.35};
    Voice out(framesFor(dur + amp.release));
    double cPhase = 0.0, mPhase = 0.0, tPhase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double idx = (0.4 + 1.4 * vel) * std::exp(-t / 0.45) + 0.15;
        double s = std::sin(kTwoPi * cPhase + idx * std::sin(kTwoPi * mPhase));
        s += 0.12 * std::sin(kTwoPi * tPhase) * std::exp(-t / 0.03);
        cPhase += hz / kRate;
        mPhase += hz / kRate;
        tPhase += hz * 13.7 / kRate;
        cPhase -= std::floor(cPhase);
        mPhase -= std::floor(mPhase);
        tPhase -= std::floor(tPhase);
        out[i] = float(s * amp.level(t, dur) * vel);
    }
    return out;
}

// Glockenspiel: the bar's inharmonic partials, high ones dying first.
Voice glockenspiel(double hz, double vel) {
    const double ratio[4] = {1.0, 2.756, 5.404, 8.933};
    const double gain[4] = {1.0, 0.45, 0.25, 0.12};
    const double decay[4] = {1.1, 0.45, 0.2, 0.09};
    Voice out(framesFor(3.0));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = 0.0;
        for (int k = 0; k < 4; ++k)
            if (hz * ratio[k] < 18000.0)  // partials past the top would fold back down
                s += gain[k] * std::sin(kTwoPi * hz * ratio[k] * t) * std::exp(-t / decay[k]);
        out[i] = float(s * std::min(1.0, t / 0.001) * vel * 0.6);
    }
    return out;
}

// Tuba-like march bass: a rounded saw with a short breath at the front.
Voice tuba(double hz, double dur, double vel) {
    Adsr amp{0.02, 0.15, 0.7, 0.09};
    Voice out(framesFor(dur + amp.release));
    Osc a, b;
    Svf f;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = 0.6 * a.saw(hz) + 0.6 * b.sine(hz);
        if ((i & 7) == 0) f.set(hz * (2.5 + 3.0 * std::exp(-t / 0.08)) + 120.0, 0.8);
        f.tick(s);
        out[i] = float(f.low * amp.level(t, dur) * vel);
    }
    return out;
}

// Electronic sub bass: sine with a little triangle, softly saturated.
Voice subBass(double hz, double dur, double vel) {
    Adsr amp{0.006, 0.3, 0.75, 0.08};
    Voice out(framesFor(dur + amp.release));
    Osc a, b;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = a.sine(hz) + 0.35 * b.triangle(hz * 2.0);
        out[i] = float(std::tanh(1.6 * s) * amp.level(t, dur) * vel);
    }
    return out;
}

// Round FM bass with a plucked onset.
Voice fmBass(double hz, double dur, double vel) {
    Adsr amp{0.004, 0.35, 0.55, 0.1};
    Voice out(framesFor(dur + amp.release));
    double cPhase = 0.0, mPhase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double idx = 2.2 * std::exp(-t / 0.12) + 0.4;
        double s = std::sin(kTwoPi * cPhase + idx * std::sin(kTwoPi * mPhase));
        cPhase += hz / kRate;
        mPhase += hz / kRate;
        cPhase -= std::floor(cPhase);
        mPhase -= std::floor(mPhase);
        out[i] = float(s * amp.level(t, dur) * vel);
    }
    return out;
}

// Soft synth lead: saw and triangle, filtered, with a delayed vibrato.
Voice softLead(double hz, double dur, double vel) {
    Adsr amp{0.04, 0.35, 0.7, 0.25};
    Voice out(framesFor(dur + amp.release));
    Osc a, b;
    Svf f;
    f.set(5000.0, 0.8);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double v = vibrato(t, 0.35, 5.0, 0.006);
        double s = 0.5 * a.saw(hz * v) + 0.7 * b.triangle(hz * v * 1.002);
        f.tick(s);
        out[i] = float(f.low * amp.level(t, dur) * vel);
    }
    return out;
}

// Wavy glass pad: three sines drifting against each other with a tremolo, so
// the chord shimmers like light through water.
Voice glassPad(double hz, double dur, double vel, double drift) {
    Adsr amp{1.4, 1.2, 0.8, 2.0};
    Voice out(framesFor(dur + amp.release));
    Osc o[3], h;
    double wob[3] = {1.0, 1.0, 1.0};
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            if ((i & 31) == 0)
                wob[k] = 1.0 + 0.004 * std::sin(kTwoPi * (0.17 + 0.07 * k) * t + drift + k * 2.1);
            s += o[k].sine(hz * wob[k] * (1.0 + 0.002 * (k - 1)));
        }
        s += 0.3 * h.triangle(hz * 2.0);
        double tremolo = 0.8 + 0.2 * std::sin(kTwoPi * 0.45 * t + drift);
        out[i] = float(s / 3.0 * tremolo * amp.level(t, dur) * vel);
    }
    return out;
}

// --- Drums ------------------------------------------------------------------

// Kick: a sine whose pitch falls from `topHz` to `baseHz`, plus a click.
Voice kick(double vel, double baseHz, double topHz, double decay, Rng& rng) {
    Voice out(framesFor(decay * 4.0));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double hz = baseHz + (topHz - baseHz) * std::exp(-t / 0.035);
        phase += hz / kRate;
        double s = std::sin(kTwoPi * phase) * std::exp(-t / decay);
        s += 0.25 * rng.noise() * std::exp(-t / 0.003);
        out[i] = float(std::tanh(1.3 * s) * vel);
    }
    return out;
}

// Snare: a short body tone and a band of noise for the wires.
Voice snare(double vel, double wiresDecay, double toneHz, Rng& rng) {
    Voice out(framesFor(wiresDecay * 5.0));
    Svf bp, hp;
    bp.set(3200.0, 0.7);
    hp.set(1500.0, 0.7);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        phase += toneHz * (1.0 + 0.5 * std::exp(-t / 0.01)) / kRate;
        double body = std::sin(kTwoPi * phase) * std::exp(-t / 0.06);
        double n = rng.noise();
        bp.tick(n);
        hp.tick(n);
        double wires = (bp.band * 1.2 + hp.high * 0.5) * std::exp(-t / wiresDecay);
        out[i] = float((0.55 * body + 0.8 * wires) * vel);
    }
    return out;
}

// Metallic hat/cymbal: six square waves at inharmonic ratios plus noise,
// highpassed. Short decay for a closed hat, long for open hats and crashes.
Voice metal(double vel, double decay, double highpassHz, Rng& rng) {
    static const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    Voice out(framesFor(decay * 5.0));
    Osc o[6];
    Svf hp, hp2;
    hp.set(highpassHz, 0.7);
    hp2.set(highpassHz, 0.7);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = 0.0;
        for (int k = 0; k < 6; ++k) s += o[k].pulse(205.0 * ratios[k], 0.5);
        s = s * 0.08 + rng.noise() * 0.7;
        hp.tick(s);
        hp2.tick(hp.high);
        double env = std::min(1.0, t / 0.0015) * std::exp(-t / decay);
        out[i] = float(hp2.high * env * vel * 2.0);
    }
    return out;
}

// Clap: three quick bursts of band-passed noise and a short tail.
Voice clap(double vel, Rng& rng) {
    Voice out(framesFor(0.5));
    Svf bp;
    bp.set(1300.0, 1.2);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double env = std::exp(-t / 0.12) * 0.6;
        for (int b = 0; b < 3; ++b) {
            double u = t - b * 0.011;
            if (u >= 0.0) env += std::exp(-u / 0.006) * (u < 0.011 || b == 2 ? 1.0 : 0.0);
        }
        bp.tick(rng.noise());
        out[i] = float(bp.band * env * vel * 1.8);
    }
    return out;
}

// Rimshot: two resonant pings and a click.
Voice rim(double vel, Rng& rng) {
    Voice out(framesFor(0.12));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double s = std::sin(kTwoPi * 1700.0 * t) * 0.6 + std::sin(kTwoPi * 520.0 * t) * 0.5;
        s = s * std::exp(-t / 0.018) + rng.noise() * 0.4 * std::exp(-t / 0.004);
        out[i] = float(s * vel);
    }
    return out;
}

// Shaker/tambourine: band-passed noise with a soft front.
Voice shaker(double vel, double centreHz, double decay, Rng& rng) {
    Voice out(framesFor(decay * 5.0 + 0.02));
    Svf bp;
    bp.set(centreHz, 1.3);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double env = std::min(1.0, t / 0.012) * std::exp(-t / decay);
        bp.tick(rng.noise());
        out[i] = float(bp.band * env * vel * 2.5);
    }
    return out;
}

// Timpani: a membrane's partials with a small pitch settle and a soft thump.
Voice timpani(double hz, double vel, Rng& rng) {
    const double ratio[3] = {1.0, 1.504, 1.742};
    const double gain[3] = {1.0, 0.5, 0.25};
    Voice out(framesFor(2.5));
    double phase[3] = {0, 0, 0};
    Svf lp;
    lp.set(400.0, 0.7);
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double bend = 1.0 + 0.03 * std::exp(-t / 0.05);
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            phase[k] += hz * ratio[k] * bend / kRate;
            s += gain[k] * std::sin(kTwoPi * phase[k]) * std::exp(-t / (0.8 / (k + 1)));
        }
        lp.tick(rng.noise());
        s += lp.low * 2.0 * std::exp(-t / 0.04);
        out[i] = float(s * vel * 0.6);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing music: note names, melodies, chords and the bar grid
// ---------------------------------------------------------------------------

// "C#5" -> 73; "Bb3" -> 58.
int noteNumber(const std::string& name) {
    static const int pcs[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int pc = pcs[name[0] - 'A'];
    size_t i = 1;
    if (i < name.size() && name[i] == '#') { ++pc; ++i; }
    else if (i < name.size() && name[i] == 'b') { --pc; ++i; }
    int octave = std::stoi(name.substr(i));
    return 12 * (octave + 1) + pc;
}

double parseBeats(const std::string& s) {
    size_t slash = s.find('/');
    if (slash == std::string::npos) return std::stod(s);
    return std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
}

struct MelodyNote {
    double beat;  // from the phrase start
    double beats;
    int midi;     // -1 for a rest
};

// "E5:2/3 C#5:1/3 r:1" -> timed notes.
std::vector<MelodyNote> parseMelody(const std::string& text) {
    std::vector<MelodyNote> out;
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), '|', ' ');  // bar lines are for the reader
    std::istringstream in(spaced);
    std::string token;
    double beat = 0.0;
    while (in >> token) {
        size_t colon = token.find(':');
        std::string pitch = token.substr(0, colon);
        double beats = parseBeats(token.substr(colon + 1));
        out.push_back({beat, beats, pitch == "r" ? -1 : noteNumber(pitch)});
        beat += beats;
    }
    return out;
}

struct Chord {
    int root;                // pitch class
    int bass;                // pitch class of the bass note
    std::vector<int> tones;  // semitones above the root
};

// Chord symbols as used in the charts below: "D", "Em", "A7", "Cm9",
// "Abmaj7", "Dmaj7#11", "E7sus4", "Bb6", "G/D".
Chord parseChord(const std::string& symbol) {
    std::string s = symbol, bassName;
    size_t slash = s.find('/');
    if (slash != std::string::npos) {
        bassName = s.substr(slash + 1);
        s = s.substr(0, slash);
    }
    size_t n = (s.size() > 1 && (s[1] == '#' || s[1] == 'b')) ? 2 : 1;
    int root = ((noteNumber(s.substr(0, n) + "4") % 12) + 12) % 12;
    std::string q = s.substr(n);
    static const std::vector<std::pair<std::string, std::vector<int>>> qualities = {
        {"", {0, 4, 7}},           {"m", {0, 3, 7}},          {"7", {0, 4, 7, 10}},
        {"maj7", {0, 4, 7, 11}},   {"m7", {0, 3, 7, 10}},     {"m9", {0, 3, 7, 10, 14}},
        {"maj9", {0, 4, 7, 11, 14}}, {"6", {0, 4, 7, 9}},     {"sus4", {0, 5, 7}},
        {"7sus4", {0, 5, 7, 10}},  {"maj7#11", {0, 4, 7, 11, 18}},
    };
    Chord c{root, root, {0, 4, 7}};
    bool known = false;
    for (const auto& [name, tones] : qualities)
        if (name == q) { c.tones = tones; known = true; }
    if (!known) std::fprintf(stderr, "unknown chord quality in %s\n", symbol.c_str());
    if (!bassName.empty()) c.bass = ((noteNumber(bassName + "4") % 12) + 12) % 12;
    return c;
}

// Close voicing of a chord with every tone folded into [low, low + 14].
std::vector<int> voicing(const Chord& c, int low) {
    std::vector<int> notes;
    for (int t : c.tones) {
        int n = c.root + t;
        while (n < low) n += 12;
        while (n > low + 14) n -= 12;
        notes.push_back(n);
    }
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

// Lowest note of pitch class `pc` at or above `low`.
int pitchAtOrAbove(int pc, int low) {
    int n = low + ((pc - low) % 12 + 12) % 12;
    return n;
}

// One named stretch of a piece, in bars, with one chord symbol per bar (a
// bar that changes chord halfway reads "A,Am").
struct Section {
    std::string name;
    int startBar;
    int bars;
    std::vector<std::string> chart;
};

struct Piece {
    double beatSeconds;
    double leadIn = 0.05;  // silence before the first beat
    int beatsPerBar = 4;
    std::vector<Section> sections;

    double at(int bar, double beat) const {
        return leadIn + (bar * beatsPerBar + beat) * beatSeconds;
    }
    double seconds(double beats) const { return beats * beatSeconds; }
    // Chords of one bar with their start beat and length in beats.
    std::vector<std::tuple<double, double, Chord>> chordsOf(const Section& s, int barInSection) const {
        const std::string& cell = s.chart[barInSection % s.chart.size()];
        std::vector<std::string> parts;
        std::stringstream in(cell);
        std::string p;
        while (std::getline(in, p, ',')) parts.push_back(p);
        std::vector<std::tuple<double, double, Chord>> out;
        double len = double(beatsPerBar) / parts.size();
        for (size_t i = 0; i < parts.size(); ++i) out.emplace_back(i * len, len, parseChord(parts[i]));
        return out;
    }
};

// Small random timing and level variation so the parts breathe.
struct Humaniser {
    Rng rng;
    double timeJitter;
    double velJitter;
    double time(double t) { return t + rng.range(-timeJitter, timeJitter); }
    double vel(double v) { return v * (1.0 + rng.range(-velJitter, velJitter)); }
};

// Plays a parsed melody with `play(startSeconds, midi, durationSeconds, velocity)`.
void playMelody(const Piece& p, int bar, const std::vector<MelodyNote>& m, int transpose,
                Humaniser& h, double vel, double legato,
                const std::function<void(double, int, double, double)>& play) {
    for (const MelodyNote& n : m) {
        if (n.midi < 0) continue;
        double start = p.at(bar, n.beat);
        // Strong beats a little louder, as a player would phrase them.
        double accent = std::fmod(n.beat, 1.0) == 0.0 ? 1.0 : 0.88;
        play(h.time(start), n.midi + transpose, p.seconds(n.beats) * legato, h.vel(vel * accent));
    }
}

// ---------------------------------------------------------------------------
// Mastering and analysis
// ---------------------------------------------------------------------------

struct Stereo {
    std::vector<float> l, r;
};

// Look-ahead peak limiter: the gain needed to keep every sample under
// `ceiling` is taken as the minimum over the next 3 ms, so it is already down
// when a drum hit arrives, then released over about 80 ms. Without it the
// kick's first cycle would set the level of the whole track.
void limit(Stereo& s, double ceiling) {
    const size_t n = s.l.size();
    const size_t ahead = size_t(0.003 * kRate);
    std::vector<float> need(n);
    for (size_t i = 0; i < n; ++i) {
        double x = std::max(std::fabs(s.l[i]), std::fabs(s.r[i]));
        need[i] = float(x > ceiling ? ceiling / x : 1.0);
    }
    // Sliding minimum over [i, i + ahead] with a monotonic queue of indexes.
    std::deque<size_t> q;
    const double release = 1.0 - std::exp(-1.0 / (0.08 * kRate));
    const double attack = 1.0 - std::exp(-1.0 / (0.0008 * kRate));
    double gain = 1.0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = (i == 0 ? 0 : std::min(n - 1, i + ahead)); j <= std::min(n - 1, i + ahead); ++j) {
            while (!q.empty() && need[q.back()] >= need[j]) q.pop_back();
            q.push_back(j);
        }
        while (q.front() < i) q.pop_front();
        double target = need[q.front()];
        gain += (target < gain ? attack : release) * (target - gain);
        s.l[i] = float(s.l[i] * gain);
        s.r[i] = float(s.r[i] * gain);
    }
}

// Sums the buses, lifts the top (+5 dB shelf from about 5 kHz, the "air"
// that makes cymbals and bright harmonics sparkle), glues the mix with a
// gentle compressor and a look-ahead limiter, fades in and out and
// normalises to a peak of -1.5 dBFS, which leaves room for the MP3 encoder's
// overshoot so the decoded track peaks near -1 dBFS without clipping.
Stereo master(Mix& m, float room, float damp, double delaySeconds, float delayFeedback,
              float reverbLevel, float delayLevel, double fadeSeconds) {
    Reverb rev;
    rev.run(m.revL, m.revR, room, damp);
    runDelay(m.dlyL, m.dlyR, delaySeconds, delayFeedback);
    Stereo s{std::vector<float>(m.frames), std::vector<float>(m.frames)};
    for (size_t i = 0; i < m.frames; ++i) {
        s.l[i] = m.l[i] + reverbLevel * m.revL[i] + delayLevel * m.dlyL[i];
        s.r[i] = m.r[i] + reverbLevel * m.revR[i] + delayLevel * m.dlyR[i];
    }
    const float shelfCoeff = float(1.0 - std::exp(-kTwoPi * 5000.0 / kRate));
    float lowL = 0.0f, lowR = 0.0f;
    for (size_t i = 0; i < m.frames; ++i) {
        lowL += shelfCoeff * (s.l[i] - lowL);
        lowR += shelfCoeff * (s.r[i] - lowR);
        s.l[i] += 0.78f * (s.l[i] - lowL);
        s.r[i] += 0.78f * (s.r[i] - lowR);
    }
    auto peakOf = [&] {
        float p = 0.0f;
        for (size_t i = 0; i < m.frames; ++i) p = std::max({p, std::fabs(s.l[i]), std::fabs(s.r[i])});
        return p;
    };
    float peak = peakOf();
    if (peak <= 0.0f) return s;
    // Compressor on the linked stereo level: 3 ms attack, 150 ms release,
    // 2.5:1 above 8 dB under the peak.
    const double threshold = 0.4 * peak;
    const double att = std::exp(-1.0 / (0.003 * kRate));
    const double rel = std::exp(-1.0 / (0.150 * kRate));
    double env = 0.0;
    for (size_t i = 0; i < m.frames; ++i) {
        double x = std::max(std::fabs(s.l[i]), std::fabs(s.r[i]));
        env = x > env ? att * env + (1.0 - att) * x : rel * env + (1.0 - rel) * x;
        double gain = env > threshold ? std::pow(env / threshold, 1.0 / 2.5 - 1.0) : 1.0;
        s.l[i] = float(s.l[i] * gain);
        s.r[i] = float(s.r[i] * gain);
    }
    limit(s, 0.5 * peakOf());
    size_t fadeFrames = size_t(fadeSeconds * kRate);
    size_t fadeInFrames = size_t(0.01 * kRate);
    for (size_t i = 0; i < m.frames; ++i) {
        double g = 1.0;
        if (i < fadeInFrames) g = double(i) / fadeInFrames;
        size_t fromEnd = m.frames - 1 - i;
        if (fromEnd < fadeFrames) {
            double x = double(fromEnd) / fadeFrames;  // 1 at fade start, 0 at the end
            g *= 0.5 - 0.5 * std::cos(kPi * x);
        }
        s.l[i] = float(s.l[i] * g);
        s.r[i] = float(s.r[i] * g);
    }
    peak = peakOf();
    const float target = float(std::pow(10.0, -1.5 / 20.0));
    for (size_t i = 0; i < m.frames; ++i) {
        s.l[i] *= target / peak;
        s.r[i] *= target / peak;
    }
    return s;
}

bool writeWav(const std::string& path, const Stereo& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    uint32_t frames = uint32_t(s.l.size());
    uint32_t dataBytes = frames * 4;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    // Triangular dither before rounding to 16 bits.
    Rng dither(0x5eed);
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double x = (c == 0 ? s.l[i] : s.r[i]) * 32767.0;
            x += (dither.uniform() - dither.uniform());
            pcm[size_t(i) * 2 + c] = int16_t(std::clamp(std::lround(x), -32768L, 32767L));
        }
    }
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(-kTwoPi / len), std::sin(-kTwoPi / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

// Prints, per section, the RMS level and how the 20 display bars would sit
// and move at 30 frames a second: a 1024-point Hann window normalised so a
// full-scale sine reads 1, bar i reading bin (512 * 0.05 * i) and showing
// 3 * sqrt(magnitude) clamped to 1. Shown per bar, scaled to 0..9: the
// mean level, the level of the loudest tenth of the frames (how far the bar
// jumps on hits) and the mean frame-to-frame change.
void analyse(const Stereo& s, const Piece& p, size_t frames) {
    const size_t n = 1024;
    std::vector<double> window(n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(kTwoPi * i / (n - 1));
        windowSum += window[i];
    }
    std::printf("  %-10s %6s %7s  %-20s  %-20s  %-20s\n", "section", "start", "RMS dB", "mean level",
                "top-tenth level", "movement");
    for (const Section& sec : p.sections) {
        size_t a = size_t(p.at(sec.startBar, 0) * kRate);
        size_t b = std::min(frames, size_t(p.at(sec.startBar + sec.bars, 0) * kRate));
        if (&sec == &p.sections.back()) b = frames;
        double sum = 0.0;
        for (size_t i = a; i < b; ++i) sum += 0.5 * (s.l[i] * s.l[i] + s.r[i] * s.r[i]);
        double rmsDb = 10.0 * std::log10(sum / std::max<size_t>(1, b - a) + 1e-20);
        std::array<double, 20> mean{}, move{}, last{};
        std::array<std::vector<double>, 20> levels;
        int count = 0;
        for (size_t pos = a; pos + n < b; pos += kRate / 30, ++count) {
            std::vector<std::complex<double>> buf(n);
            for (size_t i = 0; i < n; ++i) buf[i] = s.l[pos + i] * window[i];
            fft(buf);
            for (int bar = 0; bar < 20; ++bar) {
                size_t bin = size_t(512.0 * (0.05 * bar));
                double mag = std::abs(buf[bin]) * 2.0 / windowSum;
                double level = std::min(1.0, 3.0 * std::sqrt(mag));
                mean[bar] += level;
                levels[bar].push_back(level);
                if (count > 0) move[bar] += std::fabs(level - last[bar]);
                last[bar] = level;
            }
        }
        std::string levelText, topText, moveText;
        for (int bar = 0; bar < 20 && count > 1; ++bar) {
            std::vector<double>& v = levels[bar];
            std::nth_element(v.begin(), v.begin() + v.size() * 9 / 10, v.end());
            levelText += char('0' + std::min(9, int(mean[bar] / count * 10.0)));
            topText += char('0' + std::min(9, int(v[v.size() * 9 / 10] * 10.0)));
            moveText += char('0' + std::min(9, int(move[bar] / (count - 1) * 10.0)));
        }
        std::printf("  %-10s %6.1f %7.1f  %-20s  %-20s  %-20s\n", sec.name.c_str(), double(a) / kRate,
                    rmsDb, levelText.c_str(), topText.c_str(), moveText.c_str());
    }
}

// Pan position that spreads the notes of a chord across the stereo field.
double spread(size_t index, size_t count, double width) {
    if (count < 2) return 0.0;
    return width * (2.0 * index / (count - 1) - 1.0);
}

// ---------------------------------------------------------------------------
// 1. Opening Theme: a march in D major, lifting to E major
// ---------------------------------------------------------------------------

Stereo composeOpeningTheme(size_t frames, Piece& p) {
    const double lengthSeconds = double(frames) / kRate;
    // intro 4, A 16, B 16, bridge 8, A' 16 (E major), outro 8 = 68 bars; the
    // last chord then rings for about four seconds.
    const int totalBars = 68;
    p.beatSeconds = (lengthSeconds - 4.2 - p.leadIn) / (totalBars * 4);
    const std::vector<std::string> chartA = {"D", "D", "G", "D", "Em", "A", "D", "A7",
                                             "D", "D", "G", "Gm", "D/A", "A7", "D", "D"};
    p.sections = {
        {"intro", 0, 4, {"D", "D", "A7", "A7"}},
        {"A", 4, 16, chartA},
        {"B", 20, 16, {"G", "D/F#", "Em", "C", "G", "Am", "D7", "G",
                       "G", "B7", "Em", "C", "G/D", "D7", "G", "G"}},
        {"bridge", 36, 8, {"Bm", "G", "Em", "A", "F#m", "D", "Bsus4", "B7"}},
        {"A (E)", 44, 16, {"E", "E", "A", "E", "F#m", "B", "E", "B7",
                           "E", "E", "A", "Am", "E/B", "B7", "E", "E"}},
        {"outro", 60, 8, {"E", "A", "E/B", "B7", "E", "A,Am", "E", "E"}},
    };
    const auto themeA = parseMelody(
        "D5:1.5 A4:0.5 D5:1 F#5:1 | A5:2 F#5:1 D5:1 | G5:1.5 F#5:0.5 E5:1 D5:1 | F#5:2 r:1 A4:1 |"
        "B4:1.5 C#5:0.5 D5:1 E5:1 | C#5:1 E5:1 A5:2 | F#5:1.5 E5:0.5 D5:1 F#5:1 | E5:3 r:1 |"
        "D5:1.5 A4:0.5 D5:1 F#5:1 | A5:2 D6:2 | B5:1.5 A5:0.5 G5:1 B5:1 | Bb5:2 G5:2 |"
        "F#5:1.5 A5:0.5 F#5:1 D5:1 | E5:1 G5:1 C#5:1 E5:1 | D5:1 F#5:1 A5:1 F#5:1 | D5:3 r:1");
    const auto themeB = parseMelody(
        "B4:2 D5:1 B4:1 | A4:3 F#4:1 | G4:1.5 A4:0.5 B4:1 E5:1 | E5:2 D5:1 C5:1 |"
        "B4:2 G4:1 B4:1 | C5:1.5 B4:0.5 A4:1 E5:1 | D5:1 C5:1 A4:1 F#4:1 | G4:3 r:1 |"
        "D5:2 G5:1 D5:1 | D#5:3 B4:1 | E5:1.5 F#5:0.5 G5:1 E5:1 | C5:2 E5:1 G5:1 |"
        "G5:1.5 F#5:0.5 E5:1 D5:1 | C5:1 A4:1 F#4:1 A4:1 | G4:4 | r:2 D4:1/2 E4:1/2 F#4:1/2 A4:1/2");
    const auto counterB = parseMelody(  // glockenspiel answers in the gaps
        "r:3 G6:1/2 A6:1/2 | B6:1 r:3 | r:3 B6:1/2 C7:1/2 | G6:2 r:2 |"
        "r:3 D7:1/2 B6:1/2 | C7:1 r:3 | r:2 F#6:1 A6:1 | G6:2 D6:1 G6:1 |"
        "r:3 B6:1/2 C7:1/2 | D#7:1 r:3 | r:3 G6:1/2 A6:1/2 | E6:2 r:2 |"
        "r:3 D7:1/2 C7:1/2 | A6:1 r:3 | G6:1 D6:1 B5:1 G5:1 | r:4");
    const auto bridge = parseMelody(
        "F#5:1.5 B4:0.5 D5:1 F#5:1 | G5:2 D5:2 | E5:1.5 G5:0.5 B5:1 G5:1 | A5:2 E5:1 C#5:1 |"
        "F#5:1.5 C#5:0.5 F#5:1 A5:1 | A5:2 F#5:1 D5:1 | E5:2 F#5:2 | D#5:1 F#5:1 A5:1 B4:1");
    const auto fanfare = parseMelody(
        "A4:1/3 A4:1/3 A4:1/3 D5:1 A4:1 F#4:1 | A4:4 | A4:1/3 A4:1/3 A4:1/3 E5:1 C#5:1 A4:1 | E5:3 r:1");
    const auto outro = parseMelody(
        "E5:1.5 B4:0.5 E5:1 G#5:1 | A5:2 C#6:2 | B5:2 G#5:1 E5:1 | F#5:2 A5:1 D#5:1 |"
        "E5:1 G#5:1 B5:1 E6:1 | C#6:2 C6:2 | B5:4 | E6:8");

    Mix mix(frames);
    Rng noise(0x0e11);
    Humaniser h{Rng(0x7001), 0.006, 0.08};

    auto trumpet = [&](double t, int midi, double dur, double vel) {
        mix.add(t, brass(midiToHz(midi), dur, vel * 0.5, 0.9), 0.2, 0.25, 0.0);
    };
    auto horn = [&](double t, int midi, double dur, double vel) {
        mix.add(t, brass(midiToHz(midi), dur, vel * 0.32, 0.5), -0.35, 0.35, 0.0);
    };
    auto glock = [&](double t, int midi, double, double vel) {
        mix.add(t, glockenspiel(midiToHz(midi), vel * 0.3), 0.45, 0.3, 0.0);
    };

    // Timpani roll and fanfare call over the tonic.
    playMelody(p, 0, fanfare, 0, h, 1.0, 0.92, trumpet);
    playMelody(p, 0, fanfare, -12, h, 0.8, 0.92, horn);
    for (int k = 0; k < 64; ++k) {
        double beat = k * 0.25;
        double swell = 0.25 + 0.75 * k / 63.0;
        mix.add(h.time(p.at(0, beat)), timpani(midiToHz(k < 32 ? 38 : 33), h.vel(0.35 * swell), noise),
                -0.2, 0.3, 0.0);
    }

    // Melodies of the main sections.
    playMelody(p, 4, themeA, 0, h, 1.0, 0.9, trumpet);
    playMelody(p, 20, themeB, 0, h, 1.0, 0.97, horn);
    playMelody(p, 20, counterB, 0, h, 0.9, 1.0, glock);
    playMelody(p, 36, bridge, 0, h, 0.95, 0.9, trumpet);
    playMelody(p, 36, bridge, -12, h, 0.8, 0.9, horn);
    playMelody(p, 44, themeA, 2, h, 1.05, 0.9, trumpet);
    playMelody(p, 44, themeA, -10, h, 0.8, 0.9, horn);
    playMelody(p, 44, themeA, 14, h, 0.8, 1.0, glock);
    playMelody(p, 60, outro, 0, h, 1.05, 0.95, trumpet);
    playMelody(p, 60, outro, -12, h, 0.85, 0.95, horn);
    playMelody(p, 60, outro, 12, h, 0.7, 1.0, glock);

    // Harmony, bass and percussion, bar by bar.
    for (const Section& sec : p.sections) {
        const bool march = sec.name == "A" || sec.name == "A (E)";
        const bool full = sec.name == "A (E)" || sec.name == "outro";
        for (int b = 0; b < sec.bars; ++b) {
            const int bar = sec.startBar + b;
            const bool lastBar = bar == totalBars - 1;
            for (auto& [beat, beats, chord] : p.chordsOf(sec, b)) {
                double start = p.at(bar, beat);
                double len = p.seconds(beats) * (lastBar ? 2.0 : 1.0);
                // Strings hold the chord, spread wide.
                auto notes = voicing(chord, 55);
                for (size_t k = 0; k < notes.size(); ++k)
                    mix.add(start, strings(midiToHz(notes[k]), len, 0.11 * (full ? 1.2 : 1.0), 3500.0),
                            spread(k, notes.size(), 0.7), 0.45, 0.0);
                // High strings an octave up in the louder sections.
                if (full || sec.name == "B")
                    for (size_t k = 0; k < notes.size(); ++k)
                        mix.add(start, strings(midiToHz(notes[k] + 12), len, 0.05, 7500.0),
                                -spread(k, notes.size(), 0.8), 0.5, 0.0);
                // Oom-pah: bass on the strong beats, horn chords on the off beats.
                int root = pitchAtOrAbove(chord.bass, 38);
                int fifth = pitchAtOrAbove((chord.root + 7) % 12, 38);
                for (double q = 0; q < beats; q += 1.0) {
                    double t = h.time(p.at(bar, beat + q));
                    bool strong = std::fmod(beat + q, 2.0) == 0.0;
                    if (lastBar) {
                        if (q == 0) mix.add(t, tuba(midiToHz(root - 12), p.seconds(8), 0.5), 0.0, 0.2, 0.0);
                        continue;
                    }
                    if (strong) {
                        int n = std::fmod(beat + q, 4.0) == 0.0 ? root : fifth;
                        mix.add(t, tuba(midiToHz(n), p.seconds(0.7), h.vel(0.55)), 0.0, 0.2, 0.0);
                    } else if (sec.name != "intro") {
                        auto stab = voicing(chord, 60);
                        for (size_t k = 0; k < stab.size(); ++k)
                            mix.add(t, brass(midiToHz(stab[k]), p.seconds(0.35), h.vel(0.07), 0.4),
                                    spread(k, stab.size(), 0.5) - 0.2, 0.3, 0.0);
                    }
                }
            }
            if (lastBar) {
                // Final hit: bass drum, crash and a timpani roll that dies away.
                mix.add(p.at(bar, 0), kick(0.8, 48.0, 90.0, 0.5, noise), 0.0, 0.4, 0.0);
                mix.add(p.at(bar, 0), metal(0.5, 1.6, 4500.0, noise), -0.3, 0.5, 0.0);
                for (int k = 0; k < 40; ++k)
                    mix.add(h.time(p.at(bar, k * 0.25)),
                            timpani(midiToHz(40), h.vel(0.3 * std::exp(-k / 14.0)), noise), 0.2, 0.3, 0.0);
                continue;
            }
            if (sec.name == "intro") continue;
            // Percussion: bass drum on 1 and 3, snare march figure, cymbals.
            for (int beat = 0; beat < 4; beat += 2)
                mix.add(h.time(p.at(bar, beat)), kick(h.vel(0.55), 50.0, 95.0, 0.35, noise), 0.0, 0.3, 0.0);
            const bool soft = sec.name == "B";
            const double snareVel = soft ? 0.12 : 0.28;
            // One-e-and-a pattern with accents on 2 and 4 and a drag into the next bar.
            const double figure[][2] = {{1.0, 1.0}, {1.5, 0.45}, {1.75, 0.35}, {3.0, 1.0},
                                        {3.5, 0.4}, {3.75, 0.5}};
            for (const auto& f : figure)
                mix.add(h.time(p.at(bar, f[0])), snare(h.vel(snareVel * f[1]), 0.17, 190.0, noise),
                        0.25, 0.3, 0.0);
            // Cymbal ticks keep the top end alive; crash on every phrase start.
            for (int e = 0; e < 8; ++e) {
                double v = (e % 2 == 0 ? 0.16 : 0.09) * (soft ? 0.8 : 1.0);
                mix.add(h.time(p.at(bar, e * 0.5)), metal(h.vel(v), soft ? 0.12 : 0.06, 7000.0, noise),
                        0.5, 0.2, 0.0);
            }
            if (b % 4 == 0 && (march || full || sec.name == "bridge"))
                mix.add(p.at(bar, 0), metal(0.42, 1.3, 4500.0, noise), -0.4, 0.45, 0.0);
            // Snare roll into the lift to E major.
            if (sec.name == "bridge" && b >= 6)
                for (int k = 0; k < 32; ++k)
                    mix.add(h.time(p.at(bar, k * 0.125)),
                            snare(h.vel(0.06 + 0.22 * ((b - 6) * 32 + k) / 64.0), 0.1, 190.0, noise),
                            0.25, 0.3, 0.0);
        }
    }
    return master(mix, 0.84f, 0.35f, 0.3, 0.0f, 1.0f, 0.0f, 6.0);
}

// ---------------------------------------------------------------------------
// 2. Second Light: pads, arpeggios and a soft beat in C minor
// ---------------------------------------------------------------------------

Stereo composeSecondLight(size_t frames, Piece& p) {
    const double lengthSeconds = double(frames) / kRate;
    // intro 8, A 16, B 16, break 8, A' 16, B' 16, outro 8 = 88 bars.
    const int totalBars = 88;
    p.beatSeconds = (lengthSeconds - 3.5 - p.leadIn) / (totalBars * 4);
    const std::vector<std::string> chartA = {"Cm9", "Abmaj7", "Ebmaj7", "Bb6"};
    const std::vector<std::string> chartB = {"Abmaj7", "Bb", "Gm7", "Cm9",
                                             "Abmaj7", "Bb", "Ebmaj7/G", "G7sus4,G7"};
    p.sections = {
        {"intro", 0, 8, chartA},  {"A", 8, 16, chartA},      {"B", 24, 16, chartB},
        {"break", 40, 8, chartA}, {"A'", 48, 16, chartA},    {"B'", 64, 16, chartB},
        {"outro", 80, 8, {"Cm9", "Abmaj7", "Ebmaj7", "Bb6", "Cm9", "Abmaj7", "Cm9", "Cm9"}},
    };
    const auto leadB = parseMelody(
        "G5:1.5 Eb5:0.5 C5:2 | D5:1 F5:1 Bb5:1.5 Ab5:0.5 | G5:2 F5:1 D5:1 | Eb5:3 r:1 |"
        "C5:1 Eb5:0.5 G5:1.5 C6:1 | Bb5:1.5 Ab5:0.5 F5:2 | G5:1 Bb5:1 D6:1 Bb5:1 | B5:2 G5:1 F5:1 |"
        "G5:1.5 Eb5:0.5 C5:1 Eb5:1 | F5:1 Bb5:1 D6:1.5 C6:0.5 | Bb5:2 G5:1 F5:1 | G5:3 r:1 |"
        "Ab5:1 G5:0.5 Eb5:1.5 C5:1 | D5:1.5 F5:0.5 Bb5:2 | Bb5:1 G5:1 Eb5:1 D5:1 | D5:2 B4:1 G4:1");
    const auto leadA2 = parseMelody(  // a sparse hook over the A loop
        "G5:1.5 Bb5:0.5 C6:2 | Eb6:1 C6:1 G5:2 | Bb5:1.5 G5:0.5 Eb5:2 | F5:1 D5:1 Bb4:2 |"
        "G5:1.5 Bb5:0.5 C6:2 | Eb6:1 F6:1 G6:2 | F6:1.5 Eb6:0.5 D6:1 Bb5:1 | C6:3 r:1");

    Mix mix(frames);
    Rng noise(0x51617);
    Humaniser h{Rng(0x2002), 0.004, 0.07};

    // The pad's filter breathes over eight bars and opens through the piece.
    const double barSeconds = p.seconds(4);
    auto padCutoff = [&](double t) {
        double lfo = 0.5 - 0.5 * std::cos(kTwoPi * t / (8.0 * barSeconds));
        double arc = std::sin(kPi * std::clamp(t / lengthSeconds, 0.0, 1.0));
        return 500.0 + 1400.0 * arc + 1500.0 * lfo;
    };
    auto lead = [&](double t, int midi, double dur, double vel) {
        mix.add(t, softLead(midiToHz(midi), dur, vel * 0.22), 0.1, 0.35, 0.3);
    };

    playMelody(p, 24, leadB, 0, h, 1.0, 0.95, lead);
    playMelody(p, 16, leadA2, -12, h, 0.8, 0.95, [&](double t, int midi, double dur, double vel) {
        mix.add(t, electricPiano(midiToHz(midi), dur, vel * 0.18), 0.25, 0.35, 0.35);
    });
    playMelody(p, 56, leadA2, 0, h, 0.9, 0.95, lead);
    playMelody(p, 64, leadB, 12, h, 0.75, 0.95, lead);
    playMelody(p, 64, leadB, 0, h, 0.7, 0.95, [&](double t, int midi, double dur, double vel) {
        mix.add(t, electricPiano(midiToHz(midi), dur, vel * 0.16), -0.3, 0.3, 0.2);
    });

    // Arpeggio figures, one per section, as indexes into a two-octave chord.
    const int arpUp[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 2, 4, 5, 4, 2, 1, 2};
    const int arpWide[16] = {0, 2, 4, 6, 5, 3, 1, 3, 0, 4, 6, 7, 6, 4, 2, 4};
    for (const Section& sec : p.sections) {
        const bool beat = sec.name != "intro" && sec.name != "break";
        const bool busy = sec.name == "A'" || sec.name == "B'";
        for (int b = 0; b < sec.bars; ++b) {
            const int bar = sec.startBar + b;
            const double sectionPos = double(b) / sec.bars;
            for (auto& [start, beats, chord] : p.chordsOf(sec, b)) {
                double t0 = p.at(bar, start);
                double len = p.seconds(beats);
                // Pads, held across the bar, wide.
                auto notes = voicing(chord, 53);
                for (size_t k = 0; k < notes.size(); ++k)
                    mix.add(t0, pad(midiToHz(notes[k]), len, 0.09, padCutoff, t0),
                            spread(k, notes.size(), 0.85), 0.5, 0.0);
                // Arpeggio in 16ths; its brightness rises through each section.
                std::vector<int> arpNotes = voicing(chord, 67);
                size_t base = arpNotes.size();
                for (size_t k = 0; k < base; ++k) arpNotes.push_back(arpNotes[k] + 12);
                const int* figure = busy || sec.name == "B" ? arpWide : arpUp;
                double bright = (sec.name == "intro" ? 600.0 + 3000.0 * sectionPos : 3000.0 + 6000.0 * sectionPos);
                if (sec.name == "outro") bright = 3500.0 * (1.0 - sectionPos) + 400.0;
                for (int s = 0; s < int(beats * 4); ++s) {
                    int idx = figure[(int(start * 4) + s) % 16] % int(arpNotes.size());
                    double vel = (s % 4 == 0 ? 0.16 : 0.11) * (sec.name == "break" ? 0.8 : 1.0);
                    mix.add(h.time(t0 + s * p.seconds(0.25)),
                            pluck(midiToHz(arpNotes[idx]), p.seconds(0.2), h.vel(vel), bright),
                            (s % 2 ? 0.45 : -0.45), 0.2, 0.45);
                }
                // Bass: the root on the chord's first beat, syncopated pushes
                // after it (beat offset, length in beats, interval).
                if (sec.name != "intro" || b >= 4) {
                    int root = pitchAtOrAbove(chord.bass, 31);
                    const double pattern[][3] = {{0.0, 1.4, 0}, {1.5, 0.45, 0}, {2.5, 0.45, 12}, {3.0, 0.9, 0}};
                    for (const auto& pt : pattern) {
                        if (pt[0] >= beats) continue;
                        mix.add(h.time(t0 + p.seconds(pt[0])),
                                subBass(midiToHz(root + int(pt[2])), p.seconds(pt[1]), h.vel(0.42)), 0.0, 0.05, 0.0);
                    }
                }
            }
            // Sparkles: high bell notes from the chord tones in the quiet parts.
            if (!beat || sec.name == "B'") {
                auto c = std::get<2>(p.chordsOf(sec, b).front());
                auto top = voicing(c, 79);
                for (int k = 0; k < 3; ++k) {
                    double when = p.at(bar, std::floor(h.rng.range(0.0, 8.0)) * 0.5);
                    int n = top[h.rng.next() % top.size()];
                    mix.add(when, fmBell(midiToHz(n), 0.3, h.vel(0.07), 3.5, 2.0, 0.9),
                            h.rng.range(-0.8, 0.8), 0.6, 0.4);
                }
            }
            if (!beat) continue;
            // Drums: soft kick, clap on 2 and 4, swaying 16th hats, open hats later.
            const double kicks[] = {0.0, 2.0, 2.75};
            for (double k : kicks)
                mix.add(h.time(p.at(bar, k)), kick(h.vel(k == 2.75 ? 0.45 : 0.7), 46.0, 120.0, 0.28, noise),
                        0.0, 0.05, 0.0);
            for (int beat2 : {1, 3})
                mix.add(h.time(p.at(bar, beat2)), clap(h.vel(0.32), noise), 0.05, 0.55, 0.1);
            for (int s = 0; s < 16; ++s) {
                double v = s % 4 == 2 ? 0.18 : (s % 2 == 0 ? 0.12 : 0.08);
                mix.add(h.time(p.at(bar, s * 0.25)), metal(h.vel(v), 0.035, 8000.0, noise), 0.35, 0.1, 0.0);
                if (busy && s % 4 == 2)
                    mix.add(h.time(p.at(bar, s * 0.25)), metal(h.vel(0.08), 0.22, 6500.0, noise), -0.3, 0.2, 0.0);
            }
            for (int s = 0; s < 8; ++s)
                mix.add(h.time(p.at(bar, s * 0.5 + 0.25)), shaker(h.vel(0.1), 6500.0, 0.05, noise), -0.5, 0.1, 0.0);
            if (b % 8 == 0)
                mix.add(p.at(bar, 0), metal(0.18, 1.5, 4000.0, noise), 0.4, 0.5, 0.0);
        }
    }
    return master(mix, 0.86f, 0.45f, p.seconds(0.75), 0.45f, 1.0f, 0.55f, 7.0);
}

// ---------------------------------------------------------------------------
// 3. Tidal Glass: FM glass, a triplet shuffle and swelling surf in A major
// ---------------------------------------------------------------------------

Stereo composeTidalGlass(size_t frames, Piece& p) {
    const double lengthSeconds = double(frames) / kRate;
    // intro 8, A 16, B 16, interlude 8, A' 16, outro 8 = 72 bars.
    const int totalBars = 72;
    p.beatSeconds = (lengthSeconds - 4.0 - p.leadIn) / (totalBars * 4);
    const std::vector<std::string> chartA = {"Amaj7", "C#m7", "F#m9", "Dmaj9",
                                             "Bm7", "E7sus4", "Amaj7", "Dmaj7#11"};
    const std::vector<std::string> chartB = {"F#m9", "Dmaj7", "Amaj7", "E",
                                             "F#m9", "Dmaj7", "Bm7", "E7sus4,E7"};
    p.sections = {
        {"intro", 0, 8, chartA},      {"A", 8, 16, chartA},  {"B", 24, 16, chartB},
        {"interlude", 40, 8, chartB}, {"A'", 48, 16, chartA},
        {"outro", 64, 8, {"Amaj7", "F#m9", "Dmaj9", "E7sus4", "Amaj7", "F#m9", "Dmaj7#11", "Amaj7"}},
    };
    const auto themeA = parseMelody(
        "E5:2/3 C#5:1/3 E5:2/3 A5:1/3 G#5:1 E5:1 | B4:2/3 C#5:1/3 E5:1 G#5:2 |"
        "A5:2/3 G#5:1/3 F#5:2/3 E5:1/3 C#5:1 G#5:1 | F#5:3 r:1 |"
        "D5:2/3 C#5:1/3 D5:2/3 F#5:1/3 A5:1 F#5:1 | E5:2/3 F#5:1/3 A5:1 B5:2 |"
        "C#6:2/3 B5:1/3 A5:2/3 G#5:1/3 E5:2 | F#5:2/3 G#5:1/3 A5:1 C#5:2");
    const auto themeB = parseMelody(
        "C#6:1 B5:2/3 A5:1/3 G#5:2 | A5:1 F#5:2/3 E5:1/3 F#5:2 |"
        "E5:2/3 A5:1/3 C#6:2/3 E6:1/3 C#6:2 | B5:3 r:1 |"
        "A5:2/3 G#5:1/3 A5:2/3 C#6:1/3 B5:1 A5:1 | F#5:2 E5:2/3 F#5:1/3 A5:1 |"
        "D6:2/3 C#6:1/3 B5:2/3 A5:1/3 F#5:2 | A5:1 B5:1 E5:2");

    Mix mix(frames);
    Rng noise(0x71de);
    Humaniser h{Rng(0x3003), 0.005, 0.09};

    // Glass marimba: two slightly detuned FM strikes panned apart, so each
    // note wavers between the speakers.
    auto glass = [&](double t, int midi, double dur, double vel) {
        double hz = midiToHz(midi);
        mix.add(t, fmBell(hz * 0.999, dur, vel * 0.18, 4.0, 2.6, 0.7), -0.35, 0.35, 0.35);
        mix.add(t, fmBell(hz * 1.001, dur, vel * 0.18, 4.0, 2.6, 0.7), 0.35, 0.35, 0.35);
    };
    auto bell = [&](double t, int midi, double dur, double vel) {
        mix.add(t, fmBell(midiToHz(midi), dur, vel * 0.12, 3.5, 2.6, 1.6), h.rng.range(-0.7, 0.7), 0.6, 0.5);
    };

    playMelody(p, 8, themeA, 0, h, 1.0, 0.9, glass);
    playMelody(p, 16, themeA, 0, h, 1.0, 0.9, glass);
    playMelody(p, 24, themeB, 0, h, 1.0, 0.9, glass);
    playMelody(p, 32, themeB, 0, h, 0.95, 0.9, glass);
    playMelody(p, 32, themeB, 12, h, 0.7, 0.9, bell);
    playMelody(p, 48, themeA, 12, h, 0.8, 0.9, bell);
    playMelody(p, 48, themeA, 0, h, 1.0, 0.9, glass);
    playMelody(p, 56, themeA, 0, h, 1.0, 0.9, glass);
    playMelody(p, 56, themeA, -12, h, 0.6, 0.9, [&](double t, int midi, double dur, double vel) {
        mix.add(t, electricPiano(midiToHz(midi), dur, vel * 0.15), 0.0, 0.3, 0.2);
    });

    // Surf: two noise layers swelling on slow, unequal cycles, their filters
    // opening as each wave breaks.
    for (int side = 0; side < 2; ++side) {
        Voice surf(frames);
        Svf f;
        double period = side ? 8.7 : 7.3;
        for (size_t i = 0; i < frames; ++i) {
            double t = double(i) / kRate;
            double phase = t / period + side * 0.4;
            double wave = std::pow(0.5 - 0.5 * std::cos(kTwoPi * phase), 3.0);
            // Quieter under the busiest parts, full in the intro, interlude and outro.
            double bar = (t - p.leadIn) / p.seconds(4);
            double presence = (bar < 8 || (bar >= 40 && bar < 48) || bar >= 64) ? 1.0 : 0.45;
            if ((i & 15) == 0) f.set(350.0 + 5200.0 * wave, 0.7);
            f.tick(noise.noise());
            surf[i] = float(f.low * (0.02 + 0.16 * wave) * presence);
        }
        mix.add(0.0, surf, side ? 0.75 : -0.75, 0.4, 0.0);
    }

    for (const Section& sec : p.sections) {
        const bool drums = sec.name == "A" || sec.name == "B" || sec.name == "A'";
        for (int b = 0; b < sec.bars; ++b) {
            const int bar = sec.startBar + b;
            const bool lastBar = bar == totalBars - 1;
            for (auto& [start, beats, chord] : p.chordsOf(sec, b)) {
                double t0 = p.at(bar, start);
                double len = p.seconds(beats) * (lastBar ? 1.8 : 1.0);
                auto notes = voicing(chord, 57);
                for (size_t k = 0; k < notes.size(); ++k)
                    mix.add(t0, glassPad(midiToHz(notes[k]), len, 0.12, k * 1.3 + bar),
                            spread(k, notes.size(), 0.9), 0.55, 0.0);
                // Triplet bell arpeggio across two octaves, rising then falling.
                if (sec.name != "B" || b % 2 == 1) {
                    std::vector<int> arp = voicing(chord, 69);
                    size_t base = arp.size();
                    for (size_t k = 0; k < base; ++k) arp.push_back(arp[k] + 12);
                    int steps = int(beats * 3);
                    for (int s = 0; s < steps; ++s) {
                        if (sec.name == "A" && s % 3 == 1) continue;  // lighter under the tune
                        if (lastBar && s > 2) break;
                        int cycle = int(arp.size()) * 2 - 2;
                        int pos = (s + bar) % cycle;
                        int idx = pos < int(arp.size()) ? pos : cycle - pos;
                        double vel = (s % 3 == 0 ? 0.09 : 0.06) * (sec.name == "interlude" ? 1.3 : 1.0);
                        mix.add(h.time(t0 + s * p.seconds(1.0 / 3.0)),
                                fmBell(midiToHz(arp[idx]), p.seconds(1.0 / 3.0), h.vel(vel), 3.5, 2.2, 0.5),
                                std::sin(kTwoPi * (s + bar * 3) / 12.0) * 0.7, 0.45, 0.4);
                    }
                }
                // Shuffled bass: long-short triplet pairs on the root and fifth.
                if (sec.name != "intro" || b >= 4) {
                    int root = pitchAtOrAbove(chord.bass, 33);
                    int fifth = pitchAtOrAbove((chord.root + 7) % 12, 33);
                    for (double q = 0; q < beats; q += 1.0) {
                        int n = (int(start + q) % 4 == 2) ? fifth : root;
                        double vel = sec.name == "interlude" ? 0.3 : 0.45;
                        if (lastBar) {
                            if (q == 0) mix.add(t0, fmBass(midiToHz(root), p.seconds(6), 0.45), 0.0, 0.1, 0.0);
                            break;
                        }
                        mix.add(h.time(t0 + p.seconds(q)), fmBass(midiToHz(n), p.seconds(0.6), h.vel(vel)), 0.0, 0.05, 0.0);
                        if (sec.name != "interlude")
                            mix.add(h.time(t0 + p.seconds(q + 2.0 / 3.0)),
                                    fmBass(midiToHz(n + 12), p.seconds(0.25), h.vel(vel * 0.6)), 0.0, 0.05, 0.0);
                    }
                }
            }
            if (sec.name == "intro" && b >= 4) {
                // Brushed triplets fade in during the intro.
                for (int s = 0; s < 12; ++s)
                    if (s % 3 != 1)
                        mix.add(h.time(p.at(bar, s / 3.0)),
                                shaker(h.vel(0.05 + 0.02 * (b - 4)), 8000.0, 0.04, noise), 0.4, 0.2, 0.0);
            }
            if (!drums) continue;
            // The shuffle: kick on 1 and the last triplet of 2, rim on 2 and 4,
            // hats on the first and last triplet of every beat.
            const double kicks[][2] = {{0.0, 0.7}, {5.0 / 3.0, 0.45}, {2.0, 0.6}};
            for (const auto& k : kicks)
                mix.add(h.time(p.at(bar, k[0])), kick(h.vel(k[1]), 44.0, 110.0, 0.3, noise), 0.0, 0.05, 0.0);
            for (int beat2 : {1, 3}) {
                mix.add(h.time(p.at(bar, beat2)), rim(h.vel(0.22), noise), -0.15, 0.4, 0.15);
                if (sec.name != "A")
                    mix.add(h.time(p.at(bar, beat2)), snare(h.vel(0.16), 0.12, 210.0, noise), -0.1, 0.45, 0.0);
            }
            for (int s = 0; s < 12; ++s) {
                if (s % 3 == 1) continue;
                bool onBeat = s % 3 == 0;
                double v = onBeat ? 0.12 : 0.08;
                mix.add(h.time(p.at(bar, s / 3.0)), metal(h.vel(v), onBeat ? 0.05 : 0.03, 8500.0, noise), 0.45, 0.15, 0.0);
            }
            if (sec.name == "B" || sec.name == "A'")
                for (int beat2 = 0; beat2 < 4; ++beat2)
                    mix.add(h.time(p.at(bar, beat2 + 2.0 / 3.0)), shaker(h.vel(0.12), 9000.0, 0.08, noise),
                            -0.55, 0.25, 0.0);
            if (b % 8 == 0)
                mix.add(p.at(bar, 0), metal(0.2, 1.8, 5000.0, noise), -0.4, 0.5, 0.0);
        }
    }
    return master(mix, 0.88f, 0.3f, p.seconds(2.0 / 3.0), 0.5f, 1.1f, 0.6f, 7.0);
}

struct TrackPlan {
    const char* file;
    const char* title;
    double seconds;  // length of the PCM handed to the encoder
    Stereo (*compose)(size_t, Piece&);
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Lengths sit half a second into the shown second, well clear of the
    // encoder's gapless rounding.
    const TrackPlan plans[] = {
        {"opening_theme.wav", "Opening Theme by Velmora Ensemble", 149.5, composeOpeningTheme},
        {"second_light.wav", "Second Light by The Quiet Engines", 223.5, composeSecondLight},
        {"tidal_glass.wav", "Tidal Glass by Tidal Glass", 209.5, composeTidalGlass},
    };
    for (const TrackPlan& plan : plans) {
        size_t frames = size_t(std::llround(plan.seconds * kRate));
        Piece piece;
        Stereo s = plan.compose(frames, piece);
        std::printf("%s: %zu frames (%.3f s), %.1f BPM\n", plan.title, frames, double(frames) / kRate,
                    60.0 / piece.beatSeconds);
        analyse(s, piece, frames);
        if (!writeWav(folder + "/" + plan.file, s)) return 1;
    }
    return 0;
}
