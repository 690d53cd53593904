// The `comb_resonator` node: a tuned feedback delay line with a damping
// lowpass in its loop, excited by its audio input, on the comb law
// (synth/comb/law.hpp). Its "mode" chooses the loop gain: "feedback" (a
// signed feedback control) or "decay_positive" / "decay_negative" (a decay
// target in ms).
//
// Controls: 0 "Fundamental ratio", 1 "Transpose" (semitones), 2 "Fine tune"
// (cents), 3 "Signed loop feedback" in mode "feedback", else "Fundamental
// decay target" (ms), 4 "Loop damping memory", 5 "Excitation gain", 6
// "Output gain", 7 "Dry/resonant mix", 8 "Clear resonance on note".
// Inputs: 0 excitation, 1 frequency (Hz), 2 pitch offset (semitones), 3
// linear frequency offset (Hz), 4 feedback offset (mode "feedback" only), 5
// damping offset, 6 decay offset in ms (decay modes only), 7 mix offset, 8
// clear trigger. Outputs: 0 mix, 1 resonant signal, 2 scaled excitation, 3
// loop input, 4 damped loop signal, 5 feedback contribution, 6 loop
// feedback, 7 delay position N + A, 8 clamp flag, 9 frequency in use (Hz).
//
// Per frame: a rising clear trigger (input 8 above 0) clears the loop once;
// the controls are applied; the loop is read N and N + 1 frames back (0
// until that much was written since the clear), r = A b + (1 − A) a; the
// damping t = d t' + (1 − d) r; the excitation e = gain × input 0; the
// feedback f = loop feedback × t; x = e + f is written. Every intermediate
// that is not finite becomes 0, so a runaway loop cannot poison the history.
// Outputs are formed in binary64 and narrowed to binary32.
#pragma once

#include <synth_core/synth/comb/law.hpp>
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace synth_core::modular {

class CombNode {
public:
    static constexpr std::size_t control_count = 9;
    static constexpr std::size_t input_count = 9;
    static constexpr std::size_t output_count = 10;

    // The comb of `layout` in `mode`, its initial controls applied with the
    // default inputs (all 0 but a frequency of 440 Hz); its history, of the
    // layout's capacity, is the one allocation that can be refused.
    [[nodiscard]] static std::expected<CombNode, CombHistoryAllocationFailed>
    create(const CombLayout& layout, CombFeedbackLaw mode,
           std::span<const float> controls) noexcept;

    // The controls and inputs as the comb law's record, applied: the pitch
    // ratio 2^(s / 12) of s = fine / 100 + transpose + input 2 (within ±192)
    // computed again only when s changed, the design again only when a
    // shaping control changed.
    void apply_controls(std::span<const float> inputs, std::span<const float> controls) noexcept;

    // One frame into ten binary64 outputs.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<double, output_count> outputs) noexcept;
    // One frame of a binary32 graph: `process`, narrowed.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // Each value clamped to the binary32 range and rounded; not finite
    // gives 0.
    static void narrow_outputs(std::span<const double, output_count> wide,
                               std::span<float> narrow) noexcept;

    // The loop cleared (damping state, write index and fill count 0) and the
    // clear latch released: a voice reset. The history's values stay,
    // unreadable until written again.
    void restart() noexcept;
    // A note start: `restart` while "Clear resonance on note" is at least
    // 0.5.
    void note_start(std::span<const float> controls) noexcept;
    // Everything rendering changes, from a twin built from the same row.
    void copy_from(const CombNode& other) noexcept;

    [[nodiscard]] const CombState& comb() const noexcept { return comb_; }
    [[nodiscard]] double damping_state() const noexcept { return damped_; }
    [[nodiscard]] bool clear_latched() const noexcept { return clear_high_; }

private:
    explicit CombNode(CombState comb) noexcept : comb_(std::move(comb)) {}

    std::uint32_t pitch_bits_ = 0x7FA0'0000U; // a signalling NaN: no s is ever it
    float ratio_ = 1.0f;
    CombState comb_;
    double damped_ = 0.0;
    bool clear_high_ = false;
};

} // namespace synth_core::modular
