// The two patches render-patch plays, built in code and compiled: the
// filtered saw, and the demonstration of the node kinds.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace render_patch {

enum class PatchChoice : std::uint8_t {
    Basic,
    Demo,
};

// What the tool needs to play one patch: the compiled patch, the key it
// plays by default, and how long before the end of the piece the key is
// released (0 when the key is held for the whole piece and the release
// rings after it).
struct PlayablePatch {
    std::shared_ptr<const synth_core::modular::CompiledPatch> patch;
    std::uint8_t default_key = 69;
    double release_before_end_seconds = 0.0;
};

// "basic" and "demo"; none for any other name.
[[nodiscard]] std::expected<PatchChoice, std::string> patch_named(std::string_view name);

// The filtered saw: a saw oscillator into a lowpass `filter` at 1 kHz into
// the output, the voice envelope attacking in 5 ms, sustaining at 1 and
// releasing in 200 ms.
[[nodiscard]] synth_core::modular::ModularPatch basic_patch();

// The demonstration: a musical clock steps a sequencer whose pitch every
// pitched node follows (its first step is the key itself, for a quarter of
// a second at the default tempo): a multi-wave oscillator's saw through a
// ladder filter opened by a contour envelope on each step, shaped noise
// ringing a comb resonator, the oscillator's sine through a wavefolder, a
// detuned saw unison spread across the two sides and a wavetable read
// point by point; the centre is cut below 40 Hz.
[[nodiscard]] synth_core::modular::ModularPatch demo_patch();

// The patch compiled, with its wavetables' templates prepared (a
// wavetable source reads its template's level banks); the compiler's or
// the template's refusal as a sentence.
[[nodiscard]] std::expected<PlayablePatch, std::string> playable(PatchChoice choice);

} // namespace render_patch
