// Finger assignment held in a fixed array, for the callers that realize a
// shape on every step of a search or a plan and keep few of the results.
#pragma once

#include <fret_core/material/search/realization.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace fret_core::realization {

// `FingeringRealization` without its list: the stops in place, ordered by
// string number, string 6 first.
struct FixedFingering {
    std::array<FingerStop, string_count> stops{};
    std::size_t stop_count = 0;
    // The highest finger number used; 0 when nothing is stopped.
    std::uint64_t finger_count = 0;
    std::optional<RealizedBarre> barre;

    [[nodiscard]] std::span<const FingerStop> stop_list() const noexcept {
        return {stops.data(), stop_count};
    }
};

// `realize_fingering` without allocating.
[[nodiscard]] std::optional<FixedFingering> realize_fixed(const StringStates& states,
                                                          bool allow_barre) noexcept;

// `score_candidate` of a fixed fingering.
[[nodiscard]] float score_candidate(const StringStates& states, const FixedFingering& fingering,
                                    const std::array<std::uint8_t, string_count>& open_preferred,
                                    std::uint8_t bass, std::uint8_t root,
                                    std::uint8_t lowest_pitch) noexcept;

} // namespace fret_core::realization
