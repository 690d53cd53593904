// The `filter_bank` node's frame.
#include <synth_core/synth/modular/nodes/adapters/bank.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Controls 8 to 21 are the band levels, 22 to 33 the centres; inputs 4 to
// 17 the level offsets.
constexpr std::size_t first_level_control = 8;
constexpr std::size_t first_centre_control = 22;
constexpr std::size_t first_level_input = 4;

} // namespace

BankAdapter::BankAdapter(float sample_rate) noexcept : bank_(sample_rate) {}

void BankAdapter::process(std::span<const float> controls, std::span<const float> inputs,
                          float note, std::span<float> outputs) noexcept {
    // The storage is built from the kind's whole catalog, so any other
    // count means the compiled program and the catalog disagree.
    LUTMORA_INVARIANT(controls.size() == control_count,
                      "compiled node control storage matches its catalog");
    LUTMORA_INVARIANT(inputs.size() >= input_count && outputs.size() >= output_count,
                      "a filter bank node has its ports");
    filter_core::FilterBankParams params;
    std::copy_n(controls.begin() + first_centre_control, params.centre_hz.size(),
                params.centre_hz.begin());
    // The distance from the reference note is scaled by the tracking control before the fixed
    // shift is added. A note 12 above the reference with tracking 0.5 and a shift of 2 gives 12 *
    // 0.5 + 2 = 8 semitones.
    params.shift_semitones =
        (note - PitchCache<float>::reference_note) * controls[7] + (controls[0] + inputs[1]);
    params.quality = controls[1] + inputs[2];
    params.spacing = controls[2];
    params.low_cutoff_hz = controls[3];
    params.high_cutoff_hz = controls[4];
    bank_.set_params(params);
    const float gain = output_gain_.linear<DecibelCompare::Value>(controls[5]);

    const float dry = inputs[0];
    const filter_core::FilterBank::Outputs bands = bank_.process(dry);
    float wet = 0.0f;
    for (std::size_t band = 0; band < bands.size(); ++band) {
        const float offset =
            controls[first_level_control + band] + inputs[first_level_input + band];
        // Clamping would let a NaN through, so a non-finite level silences its band instead. The
        // range is symmetric, so a negative level inverts the band.
        const float level =
            std::isfinite(offset) ? std::clamp(offset, -level_limit, level_limit) : 0.0f;
        const float levelled = bands[band] * level;
        wet += levelled;
        // Each band output carries its level and the output gain but not the dry mix, which
        // affects output 0 only.
        outputs[1 + band] = levelled * gain;
    }
    const float mix = std::clamp(controls[6] + inputs[3], 0.0f, 1.0f);
    // Blends from dry at mix 0 to wet at mix 1. With dry 1, wet 3 and mix 0.25 the result is 1.5
    // before the gain.
    outputs[0] = ((wet - dry) * mix + dry) * gain;
}

// Clears the filter state only; the output gain helper is left as it is.
void BankAdapter::reset() noexcept {
    bank_.reset();
}

} // namespace synth_core::modular
