// The pitches six positions sound over given open strings, and their lowest
// and highest, as the naming and the checks read them.
#pragma once

#include <lutmora_engine/domain/model/pitch.hpp>
#include <lutmora_engine/domain/model/string_fret.hpp>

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
