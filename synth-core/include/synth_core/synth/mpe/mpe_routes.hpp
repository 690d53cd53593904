// The check of an engine's MPE input routes, at the three stages of the
// engine's life that accept a routing table: when its description is
// checked, when the MIDI input host's storage is planned and when the host
// is built against the prepared instruments.
#pragma once

#include <synth_core/synth/common/preparation_error.hpp>
#include <synth_core/synth/mpe/mpe_input_config.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace synth_core {

// The first problem of a routing table, or its acceptance. The codes are
// the engine's; each code carries only its own payload (the other field 0).
struct MpeRouteCheck {
    enum class Code : std::uint8_t {
        InputOutOfRange = 5,  // an input above 15: `input`
        InputDuplicated = 6,  // an input named by an earlier route: `input`
        TrackShared = 7,      // a track named by an earlier zone: `track`
        TrackUnsupported = 8, // a track that cannot take MPE input: `input`, `track`
        Accepted = 10,        // every route passed
    };

    Code code = Code::Accepted;
    std::uint8_t input = 0;
    std::uint8_t track = 0;

    [[nodiscard]] bool accepted() const noexcept { return code == Code::Accepted; }
    // Nothing for an accepted table; otherwise the engine's refusal of the
    // same code and payload, whose message is the check's sentence.
    [[nodiscard]] std::expected<void, PreparationError> as_result() const noexcept;

    friend constexpr bool operator==(const MpeRouteCheck&, const MpeRouteCheck&) = default;
};

// Every variant walks the routes once, in order, with 16 input flags and 256
// track flags: an input above 15 (InputOutOfRange); an input whose flag is
// set (InputDuplicated), else its flag is set; then the lower track and then
// the upper track: a track the variant does not accept (TrackUnsupported
// with the route's input), a track whose flag is set (TrackShared), else its
// flag is set. The first problem is returned; an empty table is accepted. A
// route whose two zones name one track is refused on its upper zone.
struct MpeRoutes {
    MpeRoutes() = delete;

    // Inputs and tracks only: what the storage planner needs, unique inputs
    // of at most 15, to size its per-input tables.
    [[nodiscard]] static MpeRouteCheck
    check_structure(std::span<const MpeInputConfig> routes) noexcept;

    // Against a description's tracks, given as each track's source-kind code
    // in track order: a track must exist (its index below the span's
    // length) and its code must be 0, the modular instrument.
    [[nodiscard]] static MpeRouteCheck
    check_description(std::span<const MpeInputConfig> routes,
                      std::span<const std::uint32_t> source_kinds) noexcept;

    // Against the prepared instruments: a track's index must lie below the
    // length of both tables, and both its entries (a prepared instrument is
    // present; it takes independent notes and global expression) must be
    // non-zero.
    [[nodiscard]] static MpeRouteCheck check_prepared(std::span<const MpeInputConfig> routes,
                                                      std::span<const std::uint8_t> present,
                                                      std::span<const std::uint8_t> mpe) noexcept;

    // The most tracks a route can name: its track indexes are bytes.
    static constexpr std::size_t track_flags = 256;
};

} // namespace synth_core
