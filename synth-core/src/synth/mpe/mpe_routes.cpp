// The one walk of an MPE routing table, and its three variants.
#include <synth_core/synth/mpe/mpe_routes.hpp>

#include <array>
#include <cstddef>

namespace synth_core {
namespace mpe_routes_detail {

using Code = MpeRouteCheck::Code;

// Stops at the first violation, so the table's order decides which one is reported. Within a route
// the input is checked first, then the lower track, then the upper. The variants differ only in
// accepts.
template <class Accepts>
[[nodiscard]] MpeRouteCheck walk(std::span<const MpeInputConfig> routes,
                                 const Accepts& accepts) noexcept {
    std::array<bool, highest_midi_input + 1> inputs{};
    std::array<bool, MpeRoutes::track_flags> tracks{};
    for (const MpeInputConfig& route : routes) {
        // Must come before the flag lookup, because the input is used as an array index.
        if (route.input > highest_midi_input) {
            return {Code::InputOutOfRange, route.input, 0};
        }
        if (inputs[route.input]) {
            return {Code::InputDuplicated, route.input, 0};
        }
        inputs[route.input] = true;
        for (const std::uint8_t track : {route.lower_track, route.upper_track}) {
            // Asked before the track flags are read. check_structure accepts any std::uint8_t
            // value, so track_flags has to cover all 256 of them.
            if (!accepts(std::size_t{track})) {
                return {Code::TrackUnsupported, route.input, track};
            }
            // The flags span all routes and both ends of one route, so a route with lower and
            // upper track 3 is refused as sharing track 3.
            if (tracks[track]) {
                return {Code::TrackShared, 0, track};
            }
            tracks[track] = true;
        }
    }
    return {};
}

} // namespace mpe_routes_detail

// Each error carries only the fields that matter to it; a shared track names no input, since walk
// reports 0 there.
std::expected<void, PreparationError> MpeRouteCheck::as_result() const noexcept {
    const auto refused = [](auto variant) {
        return std::unexpected(PreparationError{variant});
    };
    switch (code) {
    case Code::InputOutOfRange:
        return refused(PreparationError::InputOutOfRange{input});
    case Code::InputDuplicated:
        return refused(PreparationError::InputDuplicated{input});
    case Code::TrackShared:
        return refused(PreparationError::TrackShared{track});
    case Code::TrackUnsupported:
        return refused(PreparationError::TrackUnsupported{input, track});
    case Code::Accepted:
        break;
    }
    return {};
}

// Needs no knowledge of the tracks: it finds input range errors, repeated inputs and shared
// tracks.
MpeRouteCheck MpeRoutes::check_structure(std::span<const MpeInputConfig> routes) noexcept {
    return mpe_routes_detail::walk(routes, [](std::size_t) { return true; });
}

MpeRouteCheck MpeRoutes::check_description(std::span<const MpeInputConfig> routes,
                                           std::span<const std::uint32_t> source_kinds) noexcept {
    return mpe_routes_detail::walk(routes, [source_kinds](std::size_t track) {
        // The size test comes first, so a track beyond the description is refused rather than
        // read. Only source kind 0 is accepted.
        return track < source_kinds.size() && source_kinds[track] == 0;
    });
}

MpeRouteCheck MpeRoutes::check_prepared(std::span<const MpeInputConfig> routes,
                                        std::span<const std::uint8_t> present,
                                        std::span<const std::uint8_t> mpe) noexcept {
    return mpe_routes_detail::walk(routes, [present, mpe](std::size_t track) {
        // A track must lie inside both spans and be flagged nonzero in both; spans of different
        // lengths are limited by the shorter.
        return track < present.size() && track < mpe.size() && present[track] != 0 &&
               mpe[track] != 0;
    });
}

} // namespace synth_core
