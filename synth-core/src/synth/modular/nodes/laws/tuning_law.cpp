// The binary32 tuning law with its cached exponential.
#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace synth_core::modular {

// Scales the first input by a gain and a pitch ratio of 2^(semitones / 12), then adds the third
// input; 12 semitones double it.
float TuningLaw::apply(TuningCache& cache, std::span<const float> inputs,
                       std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= 3 && controls.size() >= 3,
                      "the tuning law reads three inputs and three controls");
    // In this order, in binary32.
    const float sum = controls[2] / 100.0f + controls[1] + inputs[1];
    const float semitones = std::clamp(sum, -semitone_limit, semitone_limit);
    // Comparing bits lets an unchanged NaN still hit the cache, where a float comparison would
    // recompute the exponential on every call.
    if (std::bit_cast<std::uint32_t>(semitones) != std::bit_cast<std::uint32_t>(cache.semitones)) {
        cache.semitones = semitones;
        cache.ratio = std::exp2(semitones / 12.0f);
    }
    return inputs[2] + inputs[0] * controls[0] * cache.ratio;
}

} // namespace synth_core::modular
