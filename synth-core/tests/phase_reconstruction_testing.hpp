// What the phase reconstruction tests share: bit comparisons, the two
// feature limits every variant test builds tables for, and shared tables.
#pragma once

#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <dsp_core/cpu/features.hpp>
#include <dsp_core/enclosure/enclosure.hpp>

#include <bit>
#include <cstdint>
#include <memory>

namespace phase_reconstruction_testing {

// Tables with the portable kernels only, and with all the processor offers.
inline constexpr dsp_core::cpu::Features portable{};
inline constexpr dsp_core::cpu::Features everything{true, true, true};

[[nodiscard]] inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

[[nodiscard]] inline bool same_bits(const dsp_core::Enclosure& a, const dsp_core::Enclosure& b) {
    return same_bits(a.lower, b.lower) && same_bits(a.upper, b.upper);
}

[[nodiscard]] inline std::shared_ptr<
    const synth_core::phase_reconstruction::PhaseReconstructionTables>
tables_for(const dsp_core::cpu::Features& limit) {
    return std::make_shared<const synth_core::phase_reconstruction::PhaseReconstructionTables>(
        synth_core::phase_reconstruction::PhaseReconstructionTables::build(limit));
}

} // namespace phase_reconstruction_testing
