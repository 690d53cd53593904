// Chord shapes and the progressions made of them that the engine's
// benchmarks measure.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench_shapes {

using lutmora_engine::Frets;
using lutmora_engine::StringFret;

inline constexpr StringFret x = StringFret::mute();
inline constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t fret) {
    return StringFret::fretted(fret);
}

struct Chord {
    const char* symbol;
    Frets frets;
};

// Shapes that sound every string in "E Standard".
inline constexpr std::array<Chord, 4> six_string_shapes{{
    {"E", {o, f(2), f(2), f(1), o, o}},
    {"G", {f(3), f(2), o, o, o, f(3)}},
    {"Em", {o, f(2), f(2), o, o, o}},
    {"F", {f(1), f(3), f(3), f(2), f(1), f(1)}},
}};

// `count` realized steps of `beats` beats, the shapes of `chords` in turn.
inline std::vector<lutmora_engine::Step> steps_of(std::span<const Chord> chords, std::size_t count,
                                                  std::uint8_t beats) {
    std::vector<lutmora_engine::Step> steps;
    for (std::size_t s = 0; s < count; ++s) {
        const Chord& chord = chords[s % chords.size()];
        lutmora_engine::Step step;
        step.shape.chord = std::string(chord.symbol);
        step.shape.frets = chord.frets;
        step.beats = beats;
        steps.push_back(step);
    }
    return steps;
}

} // namespace bench_shapes
