// The check of an engine's MPE input routes against its tracks, before any
// receiver is built.
#pragma once

#include <synth_core/synth/common/preparation_error.hpp>
#include <synth_core/synth/mpe/mpe_input_config.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <span>

namespace synth_core {

struct InputRouting {
    // In route order: an input above 15 (InputOutOfRange), an input seen
    // before (InputDuplicated); then the lower track: missing (not below
    // `track_count`) or refused by `supports(track)` (TrackUnsupported with
    // the input and track), or named by an earlier zone (TrackShared); then
    // the same for the upper track. The first failure is returned.
    template <class Supports>
    [[nodiscard]] static std::expected<void, PreparationError>
    build_map(std::span<const MpeInputConfig> routes, std::size_t track_count,
              const Supports& supports) noexcept {
        std::array<bool, highest_midi_input + 1> inputs_seen{};
        std::array<bool, 256> tracks_seen{};
        const auto refuse = [](auto variant) {
            return std::unexpected(PreparationError{variant});
        };
        for (const MpeInputConfig& route : routes) {
            if (route.input > highest_midi_input) {
                return refuse(PreparationError::InputOutOfRange{route.input});
            }
            if (inputs_seen[route.input]) {
                return refuse(PreparationError::InputDuplicated{route.input});
            }
            inputs_seen[route.input] = true;
            for (const std::uint8_t track : {route.lower_track, route.upper_track}) {
                if (track >= track_count || !supports(std::size_t{track})) {
                    return refuse(PreparationError::TrackUnsupported{route.input, track});
                }
                if (tracks_seen[track]) {
                    return refuse(PreparationError::TrackShared{track});
                }
                tracks_seen[track] = true;
            }
        }
        return {};
    }
};

} // namespace synth_core
