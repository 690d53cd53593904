// A channel's expression as instruments receive it, and pushing it: to a
// zone's track as global expression from a manager channel, to the channel's
// notes from a member channel.
#pragma once

#include <synth_core/synth/engine/budget/note_routing.hpp>
#include <synth_core/synth/engine/mpe/receiver/routing.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>

#include <cstdint>

namespace synth_core {

// pitch = (bend − 8192) / 8191 × range at and above the centre, (bend −
// 8192) / 8192 × range below it (binary64, then rounded), so 0 and 16383
// give exactly ∓range; pressure, modulation and timbre are the byte / 127.
[[nodiscard]] ExpressionValues expression_values(const ChannelExpression& controls,
                                                 std::uint8_t range) noexcept;

// Calls the global expression of track `track`'s instrument when the track
// is inside the table, and stores `values` as the track's global
// expression when it accepts them.
void push_global_expression(ReplacementHandle& tracks, std::uint8_t track,
                            const ExpressionValues& values) noexcept;

struct MpeReceiverControls {
    // Pushes `channel`'s expression: from a manager, with the zone's manager
    // range, to the zone's track as global expression; from a member, with
    // the member range, to every note of the channel as per-note values.
    static void apply(MpeReceiver& receiver, std::uint8_t channel, NoteZone zone, bool manager,
                      ReplacementHandle& tracks) noexcept;

    // Controller 121 on a manager: the zone's track gets its pedal up; then
    // each of the zone's channels (the lower zone: its manager, then its
    // members upwards; the upper zone: its members upwards, then its
    // manager, while channel 15 manages it) gets a null selection and a
    // reset record and is pushed. Bend ranges stay.
    static void reset_zone(MpeReceiver& receiver, NoteZone zone,
                           ReplacementHandle& tracks) noexcept;
};

} // namespace synth_core
