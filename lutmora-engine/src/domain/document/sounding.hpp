// The pitches six positions sound over given open strings, their lowest and
// highest, and the pitch classes of the open strings and of the bass, as the
// naming and the checks read them.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <fret_core/material/finishing/playability.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lutmora_engine::detail {

[[nodiscard]] inline SoundingPitches sounding_over(const OpenPitches& sounding_open,
                                                   const Frets& frets) {
    SoundingPitches pitches{};
    for (std::size_t s = 0; s < string_count; ++s) {
        pitches[s] = pitch::string_pitch(s, frets, sounding_open);
    }
    return pitches;
}

// The pitch class of each sounding open pitch (capo included).
[[nodiscard]] inline OpenPitchClasses open_classes_of(const OpenPitches& sounding_open) {
    OpenPitchClasses classes{};
    for (std::size_t s = 0; s < string_count; ++s) {
        classes[s] = harmony_core::pitch_class_of(sounding_open[s]);
    }
    return classes;
}

// The pitch class of the lowest pitch `frets` sound over `sounding_open`;
// none when nothing sounds (a pitch above 127 counts as silent).
[[nodiscard]] inline std::optional<harmony_core::PitchClass>
bass_over(const OpenPitches& sounding_open, const Frets& frets) {
    return harmony_core::pitch_class_from_byte(
        fret_core::playability::bass_pitch_class(sounding_open, to_string_state(frets)));
}

// The lowest and highest sounding pitch; none when nothing sounds.
struct PitchExtremes {
    std::optional<std::uint8_t> lowest;
    std::optional<std::uint8_t> highest;
};

[[nodiscard]] inline PitchExtremes extremes_of(const SoundingPitches& pitches) {
    PitchExtremes extremes;
    for (const std::optional<std::uint8_t>& p : pitches) {
        if (!p) {
            continue;
        }
        if (!extremes.lowest || *p < *extremes.lowest) {
            extremes.lowest = p;
        }
        if (!extremes.highest || *p > *extremes.highest) {
            extremes.highest = p;
        }
    }
    return extremes;
}

} // namespace lutmora_engine::detail
