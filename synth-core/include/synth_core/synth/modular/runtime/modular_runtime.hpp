// Rendering a modular voice. The voice holder calls `render` on the render
// thread for its one mono voice or for each voice of its pool; the voice
// adds min(left, right) frames at most into the buffers and stops at the
// first frame at which it is no longer sounding, leaving the frames after
// it as they were.
//
// The form is chosen once per block from what the voice was built with,
// and each form is its own routine, so no graph sample asks again:
//
//   glide    transport ring   form
//   present  absent           render_mono
//   present  present          render_mono_timed
//   absent   present          render_poly_timed
//   absent   absent           render_poly
//
// A frame: for each of its 1, 2 or 4 graph samples either the wide epoch
// (a voice whose graph signals are binary64) or the binary32 graph sample
// with the form's pitch law and, in the timed forms, the transport ring's
// writes, delayed reads and advance; then the output stage: the velocity
// sensitivity s·(v² − 1) + 1, the amplitude envelope, the voice gain,
// `GraphReturn::process_frame` with the fade, and the fade's step (the
// voice resets once the fade gain is at or below 0.001; the frame already
// computed still counts).
//
// Pitch laws (binary32 graphs):
//   mono  x = glide + lane 0 (+ the pitch-offset smoother while active),
//         440·2^(x/12) (440 when x is not finite) within 1e-6 ..= 1e6 Hz;
//   poly  the note pitch 440·2^((n − 69)/12) in binary32 of n = note +
//         lane 0 (69 when not finite, within ±150); with an active offset
//         smoother at P: under the key-pitch flag the note pitch × 2^(P/12)
//         (P exactly 0 gives the note pitch and switches the smoother off
//         once its setting is 0 too), without it the key frequency ×
//         2^((P + lane 0 + pitch offset)/12).
// Each exponential is cached on the bits of its inputs.
//
// Every check is a program fault: "mono topology constructs one glide",
// "timed loop owns transport", "compiled transport", a ring index or slot
// out of range, and a wide epoch that fails on the ordinary path
// ("ordinary graphs contain no checked source"). Nothing allocates.
#pragma once

#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/modular/runtime/staged/staged_render.hpp>

#include <cstdint>
#include <span>

namespace synth_core::modular {

struct ModularVoice;

struct ModularRuntime {
    // A fade gain at or below this resets the voice.
    static constexpr float fade_floor = 0.001f;
    // At most four graph samples make one output frame.
    static constexpr std::size_t maximum_factor = 4;

    // One block, added into the buffers by the voice's form. Afterwards the
    // sounding-after-render flag is set when the voice sounded before the
    // call, both buffers are not empty and it still sounds; it is never
    // cleared here.
    static void render(ModularVoice& voice, std::span<float> left, std::span<float> right) noexcept;

    static void render_mono(ModularVoice& voice, std::span<float> left,
                            std::span<float> right) noexcept;
    static void render_mono_timed(ModularVoice& voice, std::span<float> left,
                                  std::span<float> right) noexcept;
    static void render_poly_timed(ModularVoice& voice, std::span<float> left,
                                  std::span<float> right) noexcept;
    static void render_poly(ModularVoice& voice, std::span<float> left,
                            std::span<float> right) noexcept;

    // One frame for staged rendering, through the checked node evaluation:
    // true with `left` and `right` overwritten when the voice sounded and
    // rendered it, false with nothing changed when it was silent, or the
    // fault at which the frame stopped (the out parameters then untouched,
    // the output stage not run). The work of the frame's sources adds into
    // `work`.
    [[nodiscard]] static StagedFrameResult
    render_staged(ModularVoice& voice, float& left, float& right, StagedWorkTally& work) noexcept;

    // Whether the voice sounds: its amplitude envelope is not idle, or its
    // return is the decimating one and its tail still counts down.
    [[nodiscard]] static bool sounding(const ModularVoice& voice) noexcept;
};

} // namespace synth_core::modular
