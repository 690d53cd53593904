// The guitar body filter: three resonators, highpass and lowpass.
#include <synth_core/synth/generation/guitar_body.hpp>

#include <algorithm>

namespace synth_core {
namespace {

using body_detail::resonances;

// Sets up and retunes a bank of five filters that shape a guitar body: band-passes in the first
// slots, one per entry of the resonance table, then a highpass and a lowpass at these fixed
// indices. configure builds the whole bank, while set_scale moves only the resonances.
constexpr std::size_t highpass_index = 3;
constexpr std::size_t lowpass_index = 4;
constexpr float highpass_hz = 48.0f;
constexpr float band_limit_q = 0.7f;
constexpr float lowpass_rate_fraction = 0.32f;
constexpr float lowpass_ceiling_hz = 8500.0f;

} // namespace

GuitarBody::GuitarBody(float sample_rate) noexcept
    : filters_{filter_core::Svf32(sample_rate), filter_core::Svf32(sample_rate),
               filter_core::Svf32(sample_rate), filter_core::Svf32(sample_rate),
               filter_core::Svf32(sample_rate)} {}

GuitarBody GuitarBody::configure(float sample_rate, float body_scale) noexcept {
    GuitarBody body(sample_rate);
    for (std::size_t i = 0; i < resonances.size(); ++i) {
        body.filters_[i].response = filter_core::SvfResponse::BandPass;
    }
    body.set_scale(body_scale);
    filter_core::Svf32& highpass = body.filters_[highpass_index];
    highpass.response = filter_core::SvfResponse::HighPass;
    highpass.set_cutoff_q(highpass_hz, band_limit_q);
    filter_core::Svf32& lowpass = body.filters_[lowpass_index];
    lowpass.response = filter_core::SvfResponse::LowPass;
    // The cutoff follows the rate until the ceiling takes over: 22050 Hz gives 7056 Hz, 44100 Hz
    // gives 8500 Hz.
    lowpass.set_cutoff_q(std::min(lowpass_rate_fraction * lowpass.sample_rate, lowpass_ceiling_hz),
                         band_limit_q);
    return body;
}

void GuitarBody::set_scale(float body_scale) noexcept {
    for (std::size_t i = 0; i < resonances.size(); ++i) {
        // A scale of 2 halves each cutoff and leaves its Q alone; the scale must not be zero.
        filters_[i].set_cutoff_q(resonances[i].cutoff_hz / body_scale, resonances[i].q);
    }
}

void GuitarBody::clear() noexcept {
    for (filter_core::Svf32& filter : filters_) {
        // Only the running state is zeroed, so the tuning survives.
        filter.ic1eq = 0.0f;
        filter.ic2eq = 0.0f;
    }
}

} // namespace synth_core
