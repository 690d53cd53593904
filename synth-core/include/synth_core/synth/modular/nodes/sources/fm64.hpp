// The `fm_operator` node of binary64 FM arithmetic (storage kind 6, the
// native FM operator, run only in binary64 graphs): the binary32 operator's
// laws (sources/source.hpp) with binary64 tuning (`Binary64Tuning`), phase
// modulation and level.
//
// A sample: f = Binary64Tuning::frequency, 440 Hz when not finite, clamped to
// ±0.45 × the rate; LegacyPoint: level × sin(2π·φ + modulation × index);
// Reconstructed20: the reconstructor's binary64 sample for {f, modulation ×
// index, level}. Moment20 is refused by the compiler; here it is a program
// fault.
#pragma once

#include <synth_core/synth/modular/nodes/tuning64/binary64_tuning.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/phase_reconstruction/phase_accumulator.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <memory>
#include <span>
#include <variant>

namespace synth_core::modular {

class NativeFmNode {
public:
    // The law, the prepared reconstruction tables (required for
    // Reconstructed20), the note start phase (not finite: 0; reduced into
    // [0, 1)) and the rate.
    NativeFmNode(PhaseSourceLaw law, const phase_reconstruction::PhaseTablesHandle* tables,
                 double start_phase, float sample_rate);

    // One sample with binary64 controls, or binary32 ones widened.
    [[nodiscard]] double process(std::span<const double> inputs,
                                 std::span<const double> controls) noexcept;
    [[nodiscard]] double process(std::span<const double> inputs,
                                 std::span<const float> controls) noexcept;

    // The note-start restart, as the binary32 operator's.
    void set_phase(double phase) noexcept;

    // A checkpoint twin's state (the laws must match).
    void copy_from(const NativeFmNode& other) noexcept;

    [[nodiscard]] PhaseSourceLaw law() const noexcept {
        return std::holds_alternative<phase_reconstruction::PhaseAccumulator>(phase_)
                   ? PhaseSourceLaw::LegacyPoint
                   : PhaseSourceLaw::Reconstructed20;
    }
    [[nodiscard]] double phase() const noexcept;
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }

private:
    template <typename Control>
    [[nodiscard]] double sample(std::span<const double> inputs,
                                std::span<const Control> controls) noexcept;

    std::variant<phase_reconstruction::PhaseAccumulator,
                 std::unique_ptr<phase_reconstruction::PhaseReconstructor>>
        phase_;
    Binary64TuningCache tuning_{};
    float sample_rate_;
};

} // namespace synth_core::modular
