// A key's degrees and pitch classes, whether a chord lies in a key, and the
// seven diatonic chords of a key.
#pragma once

#include <harmony_core/catalog/basic_chord.hpp>
#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/intervals.hpp>
#include <harmony_core/note/pitch_class.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <array>
#include <cstddef>
#include <vector>

namespace harmony_core::diatonic {

// Every key mode has seven degrees.
inline constexpr std::size_t key_degree_count = 7;

// The seven semitone offsets of the mode's scale above the tonic, ascending
// (0, 2, 4, 5, 7, 9, 11 for Major).
[[nodiscard]] std::array<Interval, key_degree_count> key_scale_degrees(Mode mode);

// The key's seven pitch classes in degree order, tonic first (D Dorian: D, E,
// F, G, A, B, C).
[[nodiscard]] std::array<PitchClass, key_degree_count> key_pitch_classes(Mode mode,
                                                                         PitchClass tonic);
[[nodiscard]] std::array<PitchClass, key_degree_count> key_pitch_classes(const TonalKey& key);

// True when every pitch class of the chord's full formula, and its bass when
// it has one, is among the key's seven pitch classes.
[[nodiscard]] bool chord_fits_key(const Chord& chord, Mode mode, PitchClass tonic);

// The diatonic chords of the key on degrees I to VII, in degree order, built
// by stacking thirds inside the key: triads, or seventh chords when
// `sevenths` is set (C Major: C, Dm, Em, F, G, Am, Bdim; Cmaj7 ... Bm7b5).
// Names always use sharps. A degree whose stack is none of the known triad
// or seventh qualities is left out; in the four modes there is none.
[[nodiscard]] std::vector<BasicChord> scale_notes(Mode mode, PitchClass tonic, bool sevenths);

} // namespace harmony_core::diatonic
