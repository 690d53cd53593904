// The binary64 tuning law with its cached power of two.
#include <synth_core/synth/modular/nodes/tuning64/binary64_tuning.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Computes control 0 times input 0, scaled by a power of two for the pitch offset, plus input 2.
// The offset adds input 1 and control 1 in semitones to control 2 in hundredths of one, so an
// offset of 12 turns 440 into 880. The three frequency overloads differ only in which spans are
// widened to double.
template <typename Input, typename Control>
[[nodiscard]] double tuned(Binary64TuningCache& cache, std::span<const Input> inputs,
                           std::span<const Control> controls) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= 3 && controls.size() >= 3,
                      "the tuning law reads three inputs and three controls");
    const auto in = [inputs](std::size_t i) {
        return static_cast<double>(inputs[i]);
    };
    const auto control = [controls](std::size_t i) {
        return static_cast<double>(controls[i]);
    };
    const double semitones = control(2) / 100.0 + (in(1) + control(1));
    const double octaves =
        std::clamp(semitones, -Binary64Tuning::semitone_limit, Binary64Tuning::semitone_limit) /
        12.0;
    // Comparing bits lets an unchanged NaN match too. A fresh cache must already hold a matching
    // pair, since exp2 is skipped on a match.
    if (std::bit_cast<std::uint64_t>(octaves) != std::bit_cast<std::uint64_t>(cache.octaves)) {
        cache.octaves = octaves;
        cache.power = std::exp2(octaves);
    }
    // The scaling by the power and the final addition share one rounding.
    return std::fma(control(0) * in(0), cache.power, in(2));
}

} // namespace

double Binary64Tuning::frequency(Binary64TuningCache& cache, std::span<const float> inputs,
                                 std::span<const float> controls) noexcept {
    return tuned(cache, inputs, controls);
}

double Binary64Tuning::frequency(Binary64TuningCache& cache, std::span<const double> inputs,
                                 std::span<const float> controls) noexcept {
    return tuned(cache, inputs, controls);
}

double Binary64Tuning::frequency(Binary64TuningCache& cache, std::span<const double> inputs,
                                 std::span<const double> controls) noexcept {
    return tuned(cache, inputs, controls);
}

} // namespace synth_core::modular
