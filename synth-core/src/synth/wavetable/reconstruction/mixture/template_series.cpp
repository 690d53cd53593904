// The harmonic series of a frame and the Taylor bounds of its components.
#include "synth/wavetable/reconstruction/mixture/template_build.hpp"

#include "synth/phase_reconstruction/trajectory/upward.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::wavetable::detail {

namespace {

namespace interval = dsp_core::interval;
namespace upward = phase_reconstruction::upward;
using dsp_core::ComplexBox;
using dsp_core::Enclosure;

bool is_constant(std::span<const float> samples) noexcept {
    // Reads the first sample, so the span must not be empty. The comparison is exact: a frame that
    // varies by one rounding step is not constant.
    return std::all_of(samples.begin(), samples.end(),
                       [first = samples.front()](float x) { return x == first; });
}

std::complex<double> midpoint(const ComplexBox& box) noexcept {
    // Each end is halved before the addition, so two large ends of the same sign cannot overflow
    // in their sum.
    return {0.5 * box.re.upper + 0.5 * box.re.lower, 0.5 * box.im.upper + 0.5 * box.im.lower};
}

// Harmonics at most harmonic_floor times the largest become exact zeros.
void clear_rounding_noise(std::vector<std::complex<double>>& series) noexcept {
    double largest = 0.0;
    for (const std::complex<double>& c : series) {
        largest = std::max(largest, std::abs(c));
    }
    // The threshold is relative to the frame's own largest harmonic, so a quiet frame keeps its
    // detail just as a loud one does.
    const double floor = harmonic_floor * largest;
    for (std::complex<double>& c : series) {
        if (std::abs(c) <= floor) {
            c = {};
        }
    }
}

} // namespace

// Entry k holds harmonic k + 1, and the mean of the samples is left out. `harmonics` has to stay
// below the sample count, for the bin lookup as well as for the index stepping in the direct sum.
std::vector<std::complex<double>> harmonic_series(std::span<const float> samples,
                                                  std::size_t harmonics, const EnclosureFft& fft) {
    std::vector<std::complex<double>> series(harmonics);
    // Answered with literal zeros, because computed sums over a constant frame could leave
    // rounding residue with no true harmonic to measure it against.
    if (is_constant(samples)) {
        return series;
    }
    const std::size_t n = samples.size();
    const auto length = static_cast<double>(n);
    if (std::has_single_bit(n) && n <= fft.largest()) {
        // For real samples Σ x e^(-iφ) is the conjugate of Σ x e^(+iφ).
        std::vector<ComplexBox> data(n);
        // Every float is exactly representable as a double, so the samples enter as intervals of
        // zero width.
        for (std::size_t i = 0; i < n; ++i) {
            const double x = samples[i];
            data[i] = {{x, x}, {0.0, 0.0}};
        }
        fft.inverse(data);
        for (std::size_t k = 0; k < harmonics; ++k) {
            // Bin 0 is the sum of the samples, hence k + 1. One sine period over n samples puts
            // n/2 in the imaginary part of bin 1, which becomes c_1 = -0.5i, and 2 Re(c_1 e^(iφ))
            // is that sine again.
            const std::complex<double> y = midpoint(data[k + 1]);
            series[k] = {y.real() / length, -y.imag() / length};
        }
        clear_rounding_noise(series);
        return series;
    }
    // One period of cosine and sine, shared by all harmonics: harmonic k + 1 walks through it in
    // steps of k + 1.
    std::vector<std::complex<double>> turn(n);
    for (std::size_t r = 0; r < n; ++r) {
        const double at = static_cast<double>(r) / length;
        const std::optional<dsp_core::trig::SinCos> sc = dsp_core::trig::sin_cos_turns(at, at);
        turn[r] = sc ? std::complex<double>{0.5 * sc->cosine.upper + 0.5 * sc->cosine.lower,
                                            0.5 * sc->sine.upper + 0.5 * sc->sine.lower}
                     : std::complex<double>{};
    }
    for (std::size_t k = 0; k < harmonics; ++k) {
        double re = 0.0;
        double im = 0.0;
        std::size_t r = 0;
        for (std::size_t i = 0; i < n; ++i) {
            re += samples[i] * turn[r].real();
            im -= samples[i] * turn[r].imag();
            // r is (k + 1) i modulo n, kept in integers so the angle gathers no rounding. The step
            // is less than n, so one subtraction is enough: n = 6 and harmonic 2 give 0, 2, 4, 0,
            // 2, 4.
            r += k + 1;
            if (r >= n) {
                r -= n;
            }
        }
        series[k] = {re / length, im / length};
    }
    clear_rounding_noise(series);
    return series;
}

// Ratio m leads from the Taylor factor w^(m-1)/(m-1)! to w^(m+1)/(m+1)!, two orders higher, with w
// = 2πk. For m = 2 it is w²/6, which takes w to w³/6; ratio 0 is w itself and starts the odd
// orders.
std::optional<std::vector<dsp_core::HarmonicRow>> harmonic_rows(std::size_t harmonics,
                                                                Enclosure two_pi) {
    std::vector<dsp_core::HarmonicRow> rows(harmonics);
    for (std::size_t j = 0; j < harmonics; ++j) {
        const auto k = static_cast<double>(j + 1);
        const Enclosure w = interval::mul(two_pi, {k, k});
        const Enclosure square = interval::mul(w, w);
        dsp_core::HarmonicRow& row = rows[j];
        row.ratios[0] = w;
        for (std::size_t m = 1; m < row.ratios.size(); ++m) {
            const auto d = static_cast<double>(m * (m + 1));
            row.ratios[m] = interval::div(square, {d, d});
        }
        for (const Enclosure& ratio : row.ratios) {
            if (!interval::is_finite(ratio)) {
                return std::nullopt;
            }
        }
    }
    return rows;
}

double upper_magnitude(std::complex<double> c) noexcept {
    // The exact zero matters: other steps compare magnitudes and d_0 with 0.0 to recognise
    // silence, and the upward step below would turn 0 into a tiny positive number.
    if (c.real() == 0.0 && c.imag() == 0.0) {
        return 0.0;
    }
    const double square =
        upward::add(upward::mul(c.real(), c.real()), upward::mul(c.imag(), c.imag()));
    return interval::next_up(std::sqrt(square));
}

// Runs through the series once with growing sums and copies them whenever a requested length is
// reached, so all levels together cost a single pass.
std::optional<std::vector<CoefficientBounds>>
prefix_bounds(std::span<const std::complex<double>> series, std::span<const std::uint64_t> prefixes,
              Enclosure two_pi) {
    std::vector<CoefficientBounds> out(prefixes.size());
    CoefficientBounds sums{};
    const auto record = [&](std::uint64_t length) {
        for (std::size_t p = 0; p < prefixes.size(); ++p) {
            if (prefixes[p] == length) {
                out[p] = sums;
            }
        }
    };
    // Serves a prefix of length 0. A prefix longer than the series would never be recorded, so
    // lengths must not exceed series.size().
    record(0);
    for (std::size_t j = 0; j < series.size(); ++j) {
        const double magnitude = upper_magnitude(series[j]);
        if (magnitude != 0.0) {
            const double twice = upward::mul(2.0, magnitude);
            const auto k = static_cast<double>(j + 1);
            const Enclosure w = interval::mul(two_pi, {k, k});
            Enclosure power{1.0, 1.0};
            for (std::size_t n = 0; n < coefficient_bounds; ++n) {
                if (n > 0) {
                    const auto order = static_cast<double>(n);
                    // Builds w^n / n! from the previous order, so neither the power nor the
                    // factorial is ever formed alone. For harmonic 1 the values begin 1, 6.28,
                    // 19.7, 41.3.
                    power = interval::div(interval::mul(power, w), {order, order});
                }
                sums[n] = upward::add(sums[n], upward::mul(twice, power.upper));
            }
        }
        // Stands outside the test for zero, so a prefix that ends on a zero harmonic is still
        // recorded.
        record(j + 1);
    }
    for (const CoefficientBounds& bounds : out) {
        for (double d : bounds) {
            // One non-finite bound in any prefix refuses them all, so callers never receive a
            // partial set.
            if (!std::isfinite(d) || d < 0.0) {
                return std::nullopt;
            }
        }
    }
    return out;
}

} // namespace synth_core::wavetable::detail
