// The down path and the 4x chain.
#include <fx_core/oversample/oversampler.hpp>

#include <base_core/invariant.hpp>

namespace fx_core::oversample {
namespace {

// Brings oversampled frames back to one sample, and runs a pair of 4x chains up and down around a
// shaper. Oversampler takes a whole frame per call: factor two uses the FIR alone, factor four
// halves twice with the half-band stage first. ShaperOversampler splits the trip into rise_pair
// and fall_pair, each advancing the filter histories of both objects, so the two calls alternate,
// with the shaping between them.
constexpr std::size_t samples_per_frame(OversampleFactor factor) noexcept {
    switch (factor) {
    case OversampleFactor::One:
        return 1;
    case OversampleFactor::Two:
        return 2;
    case OversampleFactor::Four:
        return 4;
    }
    return 1;
}

} // namespace

Oversampler::Oversampler(OversampleFactor factor, std::size_t taps) noexcept
    : fir_(design_kaiser_fir(taps)), halfband_(design_halfband_fir()), factor_(factor) {}

float Oversampler::process_frame(std::span<const float> samples) noexcept {
    LUTMORA_INVARIANT(samples.size() == samples_per_frame(factor_),
                      "an oversampled frame holds its factor's samples");
    switch (factor_) {
    case OversampleFactor::One:
        return samples[0];
    case OversampleFactor::Two:
        return fir_.decimate(samples[0], samples[1]);
    case OversampleFactor::Four: {
        const float first = stage_.decimate(samples[0], samples[1], halfband_);
        // Both calls push into the same stage history, so the earlier pair has to go first.
        const float second = stage_.decimate(samples[2], samples[3], halfband_);
        return fir_.decimate(first, second);
    }
    }
    return samples[0];
}

bool Oversampler::copy_state_from(const Oversampler& other) noexcept {
    // Checked before the factor, so equal tap counts are required even where the answer is false.
    LUTMORA_INVARIANT(fir_.coefficients().size() == other.fir_.coefficients().size(),
                      "oversamplers that exchange state have the same taps");
    // On a mismatch nothing is copied and this object keeps its own state.
    if (factor_ != other.factor_) {
        return false;
    }
    *this = other;
    return true;
}

void Oversampler::reset() noexcept {
    fir_.reset();
    stage_.reset();
}

// Members initialise in declaration order, so lanes_ has to be declared after the two filters it
// is built from.
ShaperOversampler::ShaperOversampler() noexcept
    : fir_(design_kaiser_fir(drive_fir_taps)), halfband_(design_halfband_fir()),
      lanes_(detail::LaneTaps::of(halfband_, fir_.coefficients().taps())) {}

// Samples 0 to 3 of the result belong to this object and 4 to 7 to other; fall_pair expects the
// same layout.
ShaperOversampler::FourTimesPair ShaperOversampler::rise_pair(ShaperOversampler& other, float x,
                                                              float y) noexcept {
    // The AVX2 form reads the reordered taps in lanes_, the portable one the plain halfband_.
    if (detail::run_dot_avx2_available()) {
        return detail::rise_pair_avx2(one_, two_, other.one_, other.two_, x, y, lanes_);
    }
    return detail::rise_pair_portable(one_, two_, other.one_, other.two_, x, y, halfband_);
}

std::array<float, 2> ShaperOversampler::fall_pair(ShaperOversampler& other,
                                                  const FourTimesPair& shaped) noexcept {
    if (detail::run_dot_avx2_available()) {
        return detail::fall_pair_avx2(two_, fir_, other.two_, other.fir_, shaped, lanes_);
    }
    return detail::fall_pair_portable(two_, fir_, other.two_, other.fir_, shaped, halfband_);
}

void ShaperOversampler::reset() noexcept {
    fir_.reset();
    one_.reset();
    two_.reset();
}

bool ShaperOversampler::is_silent() const noexcept {
    // Covers just the histories the chain uses: one_ interpolates but never decimates here.
    return one_.interpolation_silent() && two_.interpolation_silent() && two_.decimation_silent() &&
           fir_.silent();
}

} // namespace fx_core::oversample
