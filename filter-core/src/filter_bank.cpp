// Tuning and per-sample processing of the fourteen-band filter bank.
#include <filter_core/filter_bank.hpp>

#include "sanitize.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace filter_core {
namespace {

using detail::ParamRange;

// Band 0 is the low edge and the last band the high edge; the bands between are the centres, so
// band b reads centre_hz[b - 1].
constexpr std::size_t low_band = 0;
constexpr std::size_t high_band = filter_bank_band_count - 1;

// Replacement values and ranges. The frequency rows take their upper bound
// from the sample rate; the defaults are the values of a new bank.
constexpr FilterBankParams bank_defaults{};
// Each range lists the replacement value, then the lowest and highest accepted value. The full
// shift of 192 semitones is 16 octaves, a factor of 65536, so the shifted frequency still has to
// be clamped.
constexpr ParamRange<float> shift_range{0.0f, -192.0f, 192.0f};
// Scaled by cascade_q_factor this gives a stage Q of about 0.32 to 20.6, inside the 0.25 to 32
// that set_cutoff_q accepts. The stage therefore never clamps it, and the gain 1/band_q stays
// equal to the stage's k.
constexpr ParamRange<float> quality_range{7.0f, 0.5f, 32.0f};
constexpr ParamRange<float> spacing_range{1.0f, 0.25f, 4.0f};

// sqrt(sqrt(2) - 1) rounded to binary32: per-stage Q of a two-stage band.
constexpr float cascade_q_factor = 0.64359426f;
// The two sections of a fourth-order Butterworth response.
constexpr float butterworth_q_a = 0.5411961f;
// At cutoff a low-pass or high-pass section has a gain equal to its Q, so the pair gives 0.5412 x
// 1.3066 = 0.7071, or -3 dB.
constexpr float butterworth_q_b = 1.306563f;
// The spacing law pivots around this frequency.
constexpr double spacing_pivot_hz = 1000.0;

// Expects a rate that has already passed checked_rate, because the upper frequency bound derives
// from it.
FilterBankParams sanitised(const FilterBankParams& p, float rate) noexcept {
    FilterBankParams out;
    for (std::size_t i = 0; i < filter_bank_centre_count; ++i) {
        out.centre_hz[i] =
            detail::sanitize_frequency(p.centre_hz[i], bank_defaults.centre_hz[i], rate);
    }
    out.shift_semitones = detail::sanitize(p.shift_semitones, shift_range);
    out.quality = detail::sanitize(p.quality, quality_range);
    out.spacing = detail::sanitize(p.spacing, spacing_range);
    out.low_cutoff_hz =
        detail::sanitize_frequency(p.low_cutoff_hz, bank_defaults.low_cutoff_hz, rate);
    out.high_cutoff_hz =
        detail::sanitize_frequency(p.high_cutoff_hz, bank_defaults.high_cutoff_hz, rate);
    return out;
}

// The nominal frequency of band `band`: low edge, a centre or high edge.
float nominal_frequency(const FilterBankParams& p, std::size_t band) noexcept {
    if (band == low_band) {
        return p.low_cutoff_hz;
    }
    if (band == high_band) {
        return p.high_cutoff_hz;
    }
    return p.centre_hz[band - 1];
}

SvfResponse band_kind(std::size_t band) noexcept {
    if (band == low_band) {
        return SvfResponse::LowPass;
    }
    if (band == high_band) {
        return SvfResponse::HighPass;
    }
    return SvfResponse::BandPass;
}

// Only the band-pass output is scaled; the edge bands ignore the gain.
float take(const SvfOutputs32& out, SvfResponse response, float gain) noexcept {
    switch (response) {
    case SvfResponse::LowPass:
        return out.low;
    case SvfResponse::BandPass:
        return gain * out.band;
    case SvfResponse::HighPass:
        return out.high;
    }
    return out.low;
}

// The states are flushed after the step, so this sample's output is untouched and the next step
// starts from the flushed values.
float run_stage(Svf32& stage, float x, float gain) noexcept {
    const SvfOutputs32 out = stage.step(x);
    stage.ic1eq = detail::flush_tiny(stage.ic1eq);
    stage.ic2eq = detail::flush_tiny(stage.ic2eq);
    return take(out, stage.response, gain);
}

// The unit gain and the stages' default tuning are provisional until update_bands runs.
FilterBand make_band(float rate, SvfResponse response) noexcept {
    FilterBand band{1.0f, Svf32(rate), Svf32(rate)};
    band.stage_a.response = response;
    band.stage_b.response = response;
    return band;
}

// Svf32 has no default constructor, so the array is built in one expression, with one make_band
// call per index.
template <std::size_t... I>
std::array<FilterBand, filter_bank_band_count> make_bands(float rate,
                                                          std::index_sequence<I...>) noexcept {
    return {make_band(rate, band_kind(I))...};
}

float checked_rate(float rate) noexcept {
    return detail::sanitize(rate, filter_bank_default_sample_rate, filter_bank_minimum_sample_rate,
                            filter_bank_maximum_sample_rate);
}

} // namespace

// The parameters already equal the defaults here, so the update must be forced; otherwise no band
// would count as moved and none would be tuned.
FilterBank::FilterBank(float rate) noexcept
    : bands_(make_bands(checked_rate(rate), std::make_index_sequence<filter_bank_band_count>{})),
      sample_rate_(checked_rate(rate)), params_(sanitised(bank_defaults, sample_rate_)) {
    update_bands(params_, true);
}

void FilterBank::set_params(const FilterBankParams& params) noexcept {
    // A repeated request skips the sanitising. The second comparison catches requests that only
    // clamp to the current values, such as quality 40 when 32 is set.
    if (params == params_) {
        return;
    }
    const FilterBankParams next = sanitised(params, sample_rate_);
    if (next == params_) {
        return;
    }
    update_bands(next, false);
}

// Expects sanitised parameters and retunes only the bands whose inputs changed. Integrator states
// are kept, so a running signal continues through the change.
void FilterBank::update_bands(const FilterBankParams& next, bool forced) noexcept {
    const bool retune_all = forced || next.shift_semitones != params_.shift_semitones ||
                            next.spacing != params_.spacing;
    const bool quality_changed = next.quality != params_.quality;
    const double shift = std::exp2(static_cast<double>(next.shift_semitones) / 12.0);
    const float band_q = cascade_q_factor * next.quality;
    const float limit = detail::frequency_limit(sample_rate_);

    for (std::size_t i = 0; i < filter_bank_band_count; ++i) {
        const float f = nominal_frequency(next, i);
        const bool moved = retune_all || f != nominal_frequency(params_, i);
        if (moved) {
            double actual = f;
            // With spacing 2, 2000 Hz becomes 4000 Hz and 500 Hz becomes 250 Hz, while 1000 Hz
            // stays. The shift multiplies afterwards, so it moves the pivot too.
            if (next.spacing != 1.0f) {
                actual = spacing_pivot_hz *
                         std::pow(actual / spacing_pivot_hz, static_cast<double>(next.spacing));
            }
            frequencies_[i] = std::clamp(static_cast<float>(actual * shift),
                                         detail::minimum_frequency_hz<float>, limit);
        }
        FilterBand& band = bands_[i];
        if (band.stage_a.response == SvfResponse::BandPass) {
            if (moved || quality_changed) {
                // A stage's band output peaks at 1/k = band_q, so this gain brings each stage to
                // unity at its centre.
                band.gain = 1.0f / band_q;
                band.stage_a.set_cutoff_q(frequencies_[i], band_q);
                band.stage_b.set_cutoff_q(frequencies_[i], band_q);
            }
            continue;
        }
        // The edge bands have fixed Qs, so a quality change alone leaves them alone.
        if (moved) {
            band.stage_a.set_cutoff_q(frequencies_[i], butterworth_q_a);
            band.stage_b.set_cutoff_q(frequencies_[i], butterworth_q_b);
        }
    }
    // Stored last, because the loop compares against the previous parameters.
    params_ = next;
}

// Every band filters the same bounded input through its two stages in series.
FilterBank::Outputs FilterBank::process(float x) noexcept {
    const float input = detail::bound_signal(x);
    Outputs out{};
    for (std::size_t i = 0; i < filter_bank_band_count; ++i) {
        FilterBand& band = bands_[i];
        const float a = run_stage(band.stage_a, input, band.gain);
        out[i] = detail::bound_signal(run_stage(band.stage_b, a, band.gain));
    }
    return out;
}

// Clears only the signal memory; tuning, gains and parameters remain.
void FilterBank::reset() noexcept {
    for (FilterBand& band : bands_) {
        band.stage_a.ic1eq = band.stage_a.ic2eq = 0.0f;
        band.stage_b.ic1eq = band.stage_b.ic2eq = 0.0f;
    }
}

} // namespace filter_core
