// The `spectral_morph` node: a partial bank whose ratios, amplitudes and
// phases come from a prepared spectrum, morphed between the two frames
// around a position.
//
// Controls: the additive head (0 to 6), then 7 "Morph position", 8 "Morph
// position CV amount", 9 "Scan start", 10 "Scan end", then fourteen per
// partial from 11 + 14(k − 1): frequency multiplier, signed level
// multiplier, phase offset, envelope amount and the envelope's ten.
// Inputs: the additive five, then 5 morph control. A frame: a = clamp(c7 +
// c8 × input 5, 0, 1) scans the spectrum at c9 (1 − a) + c10 a; the
// bracket's frames A and B blend by its fraction d (A's values at d = 0,
// B's at d = 1, exactly); each partial sounds at multiplier × ratio:
//   cartesian  g m (cos_amp L cos θ + sin_amp L sin θ), one sincos,
//              θ = pm R + (φ + o) 2π;
//   polar      g m amp L sin θ, θ = pm R + (φ + frame phase + o) 2π,
// the frame phase A's phase + d × A's phase step. A pending restart (from
// construction or a note start) sets every phase from the start phase
// before the frame.
#pragma once

#include <synth_core/synth/modular/nodes/additive/partial_adapter.hpp>
#include <synth_core/synth/modular/patch/prepared_spectrum.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace synth_core::modular {

class SpectralBankNode {
public:
    static constexpr std::size_t head_size = 11;
    static constexpr std::size_t input_count = 6;
    // The representation byte of a cartesian spectrum; any other is polar.
    static constexpr std::uint8_t cartesian = 1;

    // `count` partials from the initial controls over `spectrum` (shared, not
    // null) at `rate`; the restart pending with "Note start phase".
    SpectralBankNode(std::size_t count, bool shared_cache, std::span<const float> controls,
                     std::shared_ptr<const PreparedSpectrum> spectrum, std::uint8_t representation,
                     double rate);

    // One frame at `internal_rate`; fewer than six inputs is a program
    // fault, and so is a frame holding fewer partials than the bank plays
    // ("compiled spectral bank matches partial controls").
    [[nodiscard]] float process(std::span<const float> inputs, std::span<const float> controls,
                                bool controls_changed, float internal_rate) noexcept;

    // Note start: the restart pending with "Note start phase" when "Restart
    // phase on note" is at least 0.5, then, unless `exempt`, every envelope
    // gated on.
    void note_start(std::span<const float> controls, bool exempt) noexcept;
    // Voice reset: the restart pending, every envelope idle.
    void reset(std::span<const float> controls) noexcept;
    // The restart pending with "Note start phase": the phases restart from
    // the frame the next evaluation brackets.
    void restart_phases(std::span<const float> controls) noexcept;
    // Every partial envelope gated on with its own controls.
    void gate_on(std::span<const float> controls) noexcept;

    // The running state of a checkpoint twin built from the same row over
    // the same spectrum (partials, cache and pending restart); another
    // spectrum is a program fault.
    void copy_from(const SpectralBankNode& other) noexcept;

    [[nodiscard]] const PreparedSpectrum& spectrum() const noexcept { return *spectrum_; }
    [[nodiscard]] std::uint8_t representation() const noexcept { return representation_; }

    [[nodiscard]] const PartialBank& bank() const noexcept { return bank_; }
    [[nodiscard]] bool restart_pending() const noexcept { return restart_pending_ != 0; }

private:
    TuningCache tuning_{};
    PartialBank bank_;
    std::uint64_t restart_pending_ = 1;
    float start_phase_ = 0.0f;
    std::shared_ptr<const PreparedSpectrum> spectrum_;
    std::uint8_t representation_;
};

} // namespace synth_core::modular
