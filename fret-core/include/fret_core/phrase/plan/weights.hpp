// The movement-cost weights of the phrase planner and their printed form.
#pragma once

#include <cstdint>
#include <string>

namespace fret_core::phrase {

// Multipliers of the planner's cost terms. Fields 0..7 weight one move between
// shapes, fields 8..10 weight one shape by itself. The defaults are the only
// values the program uses.
struct Weights {
    // Semitones moved by matched voices.
    std::uint16_t voice_semitone = 4;
    // Voices that enter or leave.
    std::uint16_t voice_entry_exit = 48;
    // Semitones moved by the lowest sounding note.
    std::uint16_t bass_semitone = 2;
    // Semitones moved by the highest sounding note.
    std::uint16_t top_semitone = 3;
    // Frets moved by the hand position (the lowest pressed fret).
    std::uint16_t hand_fret = 6;
    // Frets moved by strings pressed in both shapes.
    std::uint16_t pressed_fret = 2;
    // Presses released or newly placed.
    std::uint16_t press_coordinate = 2;
    // Strings whose state or sounding pitch changes.
    std::uint16_t changed_string = 2;
    // Fret span of one shape.
    std::uint16_t static_span = 1;
    // Fingers one shape needs.
    std::uint16_t static_fingers = 1;
    // One shape that needs a barre.
    std::uint16_t static_barre = 1;

    friend bool operator==(const Weights&, const Weights&) = default;
};

// "Weights { voice_semitone: 4, voice_entry_exit: 48, ... static_barre: 1 }":
// every field as "name: value" in declaration order, separated by ", ".
[[nodiscard]] std::string to_string(const Weights& weights);

} // namespace fret_core::phrase
