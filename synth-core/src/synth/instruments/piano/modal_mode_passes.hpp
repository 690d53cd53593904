// The modal piano voice's per-frame mode passes: each mode's envelopes,
// its contact-smoothed amplitude and its terms of the frame's two sums,
// then both rotators of every mode, and whether any mode is still audible.
// Every operation is a mode's own, in its order, so the passes run several
// modes at once; the sums themselves stay with the voice, in mode order.
//
// One body built twice: for the baseline instruction set and, where the
// processor has it, for AVX2 (no fused steps: every lane rounds as the
// scalar operation does).
#pragma once

#include <array>
#include <cstddef>

namespace synth_core::modal_mode_passes {

inline constexpr std::size_t mode_slots = 20;
// Below this every part of a voice counts as silent.
inline constexpr float silent_level = 0.00001f;

using ModeValues = std::array<float, mode_slots>;
using RotatorValues = std::array<double, mode_slots>;

// One string's oscillators: (x, y) ← (x cos + y sin, y cos − x sin), then
// renormalised by (3 − (x² + y²)) / 2.
struct Rotator {
    RotatorValues* x;
    RotatorValues* y;
    const RotatorValues* sin;
    const RotatorValues* cos;
};

// The voice's arrays the passes read and write; every one distinct (the
// two decays may be one array, which is only read).
struct Modes {
    std::size_t count;
    ModeValues* prompt;
    ModeValues* aftersound;
    const ModeValues* prompt_decay;
    const ModeValues* aftersound_decay;
    ModeValues* amplitude;
    float contact;
    Rotator a;
    Rotator b;
};

// What a frame's passes leave for the sums and the silence decision.
struct Passes {
    ModeValues envelope{};
    ModeValues left_terms{};
    ModeValues right_terms{};
    // Some mode's envelope or amplitude is at least the silent level in
    // magnitude: the same as "the largest magnitude, NaNs passed over, is
    // not below it", which is what decides silence; as a flag it needs no
    // order.
    bool loud = false;
};

// The passes over the first m.count modes, in the form the processor
// runs best.
void advance(const Modes& m, Passes& out) noexcept;

// The two forms, for the tests that compare them.
void advance_baseline(const Modes& m, Passes& out) noexcept;
[[nodiscard]] bool avx2_usable() noexcept;
// Only where avx2_usable().
void advance_avx2(const Modes& m, Passes& out) noexcept;

} // namespace synth_core::modal_mode_passes
