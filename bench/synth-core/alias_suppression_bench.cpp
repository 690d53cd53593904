// Alias suppression of the phase-reconstructed source beside the landed
// band-limited oscillator, with fundamentals of 4, 8 and 12 kHz at 48 kHz.
//
// Those fundamentals divide the rate, so a steady tone repeats every few
// samples and its folded harmonics land on its own harmonics: nothing
// aliased can fall below the fundamental. Both sources therefore play the
// same phase-modulated sine, carrier f, modulator f / √2, index 1 rad,
// whose upper sidebands f + n f / √2 pass half the rate and fold back
// between the true ones: the reconstructor takes the modulation as its
// phase control, the band-limited oscillator (sine shape) as its frequency
// f + f / √2 cos(2π n f / (√2 · rate)) set each sample, the way a linear
// frequency input reaches it.
//
// "alias_db" is the strongest folded sideband below f, in dB against a
// full-scale sine ("alias_any_db" the strongest anywhere), read from 65536 samples (after the first
// 8192) under a Kaiser window (β = 24, side lobes far below any figure here) at each folded
// frequency that lies at least 30 Hz from every true sideband, 0 Hz and half the rate. At 4 kHz the
// first sidebands to fold are the 8th and beyond (J_8(1) ≈ 1e-7, J_14(1) ≈ 1e-15), so what is read
// there is each source's own numerical floor. The timed loop renders the same tone; one iteration
// is one sample.
#include <synth_core/synth/oscillator/blep_oscillator.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>

#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace alias_suppression_bench {

namespace pr = synth_core::phase_reconstruction;

constexpr double rate = 48000.0;
constexpr double nyquist = rate / 2.0;
constexpr double modulator_ratio = std::numbers::sqrt2 / 2.0;
constexpr double index = 1.0;       // radians
constexpr int widest_sideband = 16; // J_16(1) is far below any floor here
// A smoke run analyses a short stretch: its floors then mean nothing, and
// the full analysis (a windowed transform of every alias over 65,536
// samples) was most of the benchmark program's smoke run.
const std::size_t settle = lutmora_bench::smoke_or<std::size_t>(512, 8192);
const std::size_t analysed = lutmora_bench::smoke_or<std::size_t>(4096, 65536);
constexpr double kaiser_beta = 24.0;
constexpr double guard_hz = 30.0; // the window's main lobe is ±6 Hz wide

struct Tone {
    double carrier;
    double modulator;
};

[[nodiscard]] Tone tone_of(const benchmark::State& state) {
    const double carrier = 1000.0 * static_cast<double>(state.range(0));
    return {carrier, carrier * modulator_ratio};
}

// Each source takes the tone as a control row computed beforehand (settle +
// analysed samples; the timed loop wraps around it), so that neither its
// figure nor its time includes the modulator.
using ControlRow = std::vector<double>;

[[nodiscard]] double modulator_angle(const Tone& tone, std::size_t n) {
    return 2.0 * std::numbers::pi * tone.modulator * static_cast<double>(n) / rate;
}

// The reconstructor: I sin(2π fm n / rate) as the phase modulation, f as
// the frequency, full amplitude.
class Reconstructed {
public:
    explicit Reconstructed(const Tone& tone)
        : reconstructor_(std::make_shared<const pr::PhaseReconstructionTables>(
                             pr::PhaseReconstructionTables::build()),
                         static_cast<float>(rate), 0.0),
          carrier_(static_cast<float>(tone.carrier)) {}
    [[nodiscard]] static ControlRow controls(const Tone& tone) {
        ControlRow row(settle + analysed);
        for (std::size_t n = 0; n < row.size(); ++n) {
            row[n] = index * std::sin(modulator_angle(tone, n));
        }
        return row;
    }
    [[nodiscard]] double next(double modulation) noexcept {
        return reconstructor_.render_binary32({modulation, carrier_, 1.0f, 0.0f});
    }

private:
    pr::PhaseReconstructor reconstructor_;
    float carrier_;
};

// The band-limited oscillator's sine: f + I fm cos(2π fm n / rate) as its
// frequency, whose running sum is the same phase.
class BandLimited {
public:
    explicit BandLimited(const Tone&) : oscillator_(static_cast<float>(rate)) {
        oscillator_.shape = synth_core::OscillatorShape::Sine;
    }
    [[nodiscard]] static ControlRow controls(const Tone& tone) {
        ControlRow row(settle + analysed);
        for (std::size_t n = 0; n < row.size(); ++n) {
            row[n] = tone.carrier + index * tone.modulator * std::cos(modulator_angle(tone, n));
        }
        return row;
    }
    [[nodiscard]] double next(double frequency) noexcept {
        oscillator_.set_frequency(static_cast<float>(frequency));
        return oscillator_.next_sample();
    }

private:
    synth_core::BlepOscillator oscillator_;
};

// The amplitude of the component at `hz` in `samples` under `window`.
[[nodiscard]] double amplitude_at(const std::vector<double>& samples,
                                  const std::vector<double>& window, double window_sum, double hz) {
    double re = 0.0;
    double im = 0.0;
    const double cycles_per_sample = hz / rate;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        double cycles = cycles_per_sample * static_cast<double>(n);
        cycles -= std::floor(cycles);
        const double angle = 2.0 * std::numbers::pi * cycles;
        re += window[n] * samples[n] * std::cos(angle);
        im -= window[n] * samples[n] * std::sin(angle);
    }
    return 2.0 * std::hypot(re, im) / window_sum;
}

[[nodiscard]] double folded(double hz) {
    double f = std::fmod(std::abs(hz), rate);
    return f > nyquist ? rate - f : f;
}

[[nodiscard]] double decibels(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude)
                           : -std::numeric_limits<double>::infinity();
}

// The strongest folded sideband below the carrier and anywhere, in dB
// against 1.
struct AliasFloor {
    double below_carrier;
    double anywhere;
};

template <class Source>
[[nodiscard]] AliasFloor alias_floor(Tone tone) {
    Source source(tone);
    const ControlRow controls = Source::controls(tone);
    for (std::size_t n = 0; n < settle; ++n) {
        (void)source.next(controls[n]);
    }
    std::vector<double> samples(analysed);
    for (std::size_t n = 0; n < analysed; ++n) {
        samples[n] = source.next(controls[settle + n]);
    }
    std::vector<double> window(analysed);
    double window_sum = 0.0;
    const double scale = std::cyl_bessel_i(0.0, kaiser_beta);
    for (std::size_t n = 0; n < analysed; ++n) {
        const double x = 2.0 * static_cast<double>(n) / static_cast<double>(analysed - 1) - 1.0;
        window[n] =
            std::cyl_bessel_i(0.0, kaiser_beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / scale;
        window_sum += window[n];
    }
    std::vector<double> true_bands;
    std::vector<double> aliases;
    for (int k = -widest_sideband; k <= widest_sideband; ++k) {
        const double hz = tone.carrier + k * tone.modulator;
        (std::abs(hz) < nyquist ? true_bands : aliases).push_back(std::abs(hz));
    }
    double below = 0.0;
    double anywhere = 0.0;
    for (double alias : aliases) {
        const double hz = folded(alias);
        const bool clear = hz > guard_hz && hz < nyquist - guard_hz &&
                           std::ranges::none_of(true_bands, [hz](double band) {
                               return std::abs(band - hz) < guard_hz;
                           });
        if (clear) {
            const double amplitude = amplitude_at(samples, window, window_sum, hz);
            anywhere = std::max(anywhere, amplitude);
            if (hz < tone.carrier) {
                below = std::max(below, amplitude);
            }
        }
    }
    return {decibels(below), decibels(anywhere)};
}

template <class Source>
void AliasSuppression(benchmark::State& state) {
    const Tone tone = tone_of(state);
    const AliasFloor floor = alias_floor<Source>(tone);
    state.counters["alias_db"] = floor.below_carrier;
    state.counters["alias_any_db"] = floor.anywhere;
    Source source(tone);
    const ControlRow controls = Source::controls(tone);
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.next(controls[n]));
        n = n + 1 == controls.size() ? 0 : n + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AliasSuppression<Reconstructed>)
    ->Name("AliasReconstructed")
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->ArgName("khz");
BENCHMARK(AliasSuppression<BandLimited>)
    ->Name("AliasBandLimited")
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->ArgName("khz");

} // namespace alias_suppression_bench
} // namespace
