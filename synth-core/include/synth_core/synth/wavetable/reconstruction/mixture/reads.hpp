// Enclosures of the band-limited mixture's value over a box of phase, morph
// position and frequency, read from the cell tables: what a wavetable value
// of the mixture can be anywhere in the box. (The series each cell table
// stands for lies within the template's E0 of it.)
#pragma once

#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <dsp_core/enclosure/enclosure.hpp>

#include <cstddef>
#include <optional>

namespace synth_core::wavetable {

struct MixtureReads {
    // Level k's frames over the phases [a, b] (turns) and the morph interval
    // [c, d]: with L the last frame index, [lo, hi] the positions [c, d] ×
    // L (clamped into [0, 1] first, each bound one step outward, then
    // clamped into [0, L]); for every frame cell i it meets, frame i's
    // enclosure over the phases (dsp_core::frames::grid_enclosure, its value
    // bounds as the fallback) blended toward frame i + 1's by the part of
    // the cell covered, and the hull of those. None without frames or cells
    // met. A level beyond the template's is a program fault.
    [[nodiscard]] static std::optional<dsp_core::Enclosure>
    level_enclosure(const WavetableTemplate& wavetable, std::size_t level, double a, double b,
                    dsp_core::Enclosure morph) noexcept;

    // The mixture over the box at a lookup rate (Λ = 0.45 × rate): every
    // level whose share of |f| is not empty (a level too rich for the lowest
    // frequency, or one the previous level covers, is skipped), blended
    // toward the next level by its band weight over the share, and the hull
    // of those. None when a bound is not finite, a level enclosure cannot be
    // formed, no level is taken or the result is not finite.
    [[nodiscard]] static std::optional<dsp_core::Enclosure>
    enclosure(const WavetableTemplate& wavetable, double a, double b, dsp_core::Enclosure morph,
              dsp_core::Enclosure frequency, double lookup_rate) noexcept;
};

} // namespace synth_core::wavetable
