/*
 * Solves the least-squares equations for a sine and a cosine term, then measures the signal
 * against the result.
 */
#include "tests/harness/sine_fit.h"

#include <algorithm>
#include <cmath>

SineFit fitSine(const std::vector<float>& mono, int rate, double hz, long from, long fitFrames, long checkFrames) {
    SineFit fit;
    const long size = static_cast<long>(mono.size());
    from = std::clamp(from, 0L, size);
    fitFrames = std::min(fitFrames, size - from);
    checkFrames = std::min(checkFrames, size - from);
    const double w = 2.0 * M_PI * hz / rate;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (long n = from; n < from + fitFrames; ++n) {
        const double s = std::sin(w * n), c = std::cos(w * n);
        ss += s * s, sc += s * c, cc += c * c, xs += mono[n] * s, xc += mono[n] * c;
    }
    const double det = ss * cc - sc * sc;
    // No unique solution, as with an empty range or hz of 0: the fit stays all zeros.
    if (det <= 0) return fit;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    fit.amplitude = std::hypot(a, b);
    fit.phase = std::atan2(b, a);
    long run = 0;
    for (long n = from; n < from + checkFrames; ++n) {
        const double error = std::fabs(mono[n] - (a * std::sin(w * n) + b * std::cos(w * n)));
        if (error > fit.worst) fit.worst = error, fit.worstAt = n;
        // A single louder frame ends the run. At amplitude 0.5 the limit is 0.01.
        run = std::fabs(mono[n]) < 0.02 * fit.amplitude ? run + 1 : 0;
        fit.quietFrames = std::max(fit.quietFrames, run);
    }
    return fit;
}
