// The playability ranking of a shape's fingerings: one fingering per pattern
// of pressed frets, the preferred bass first where one is asked for, best
// score first.
#pragma once

#include <fret_core/material/search/candidate.hpp>
#include <fret_core/pitch/class/string_state.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace fret_core::playability {

// Per string from index 0: the fret of a `Fretted` string, 0 for `Open` and
// `Muted` alike. Fingerings with the same key press the same frets.
using PressedFretKey = std::array<std::uint8_t, string_count>;

[[nodiscard]] PressedFretKey pressed_fret_key(const StringStates& states) noexcept;

struct PressedFretKeyHash {
    [[nodiscard]] std::size_t operator()(const PressedFretKey& key) const noexcept;
};

using PressedFretKeySet = std::unordered_set<PressedFretKey, PressedFretKeyHash>;

// The pitch class (0..11) of the lowest sounding pitch of `states` over
// `sounding_open` (open pitches with the capo added), or 12 when no string
// sounds. A string whose pitch would exceed 127 counts as silent, as no MIDI
// note can carry it.
[[nodiscard]] std::uint8_t bass_pitch_class(const OpenPitches& sounding_open,
                                            const StringStates& states) noexcept;

// The patterns for which some fingering sounds the preferred bass, and that
// bass (12 for none; the set is then empty).
struct BassFilter {
    PressedFretKeySet patterns;
    std::uint8_t preferred_bass = harmony_core::no_pitch_class;
};

// In place, in this order: removes every candidate whose pressed-fret key is
// in `filter.patterns` but whose bass (over `sounding_open`) is not the
// preferred one; sorts stably by `MaterialCandidate::compare`; keeps one
// candidate per pressed-fret key, walking from the front: the first of a key
// holds its place, and a later one replaces it there only when it sounds
// strictly more strings; sorts stably again. Never fails.
void rank_candidates(std::vector<MaterialCandidate>& candidates, const BassFilter& filter,
                     const OpenPitches& sounding_open);

// Sorts stably: candidates whose bass is `preferred_bass` first, then
// `MaterialCandidate::compare` within each group.
void sort_bass_first(std::vector<MaterialCandidate>& candidates, std::uint8_t preferred_bass,
                     const OpenPitches& sounding_open);

} // namespace fret_core::playability
