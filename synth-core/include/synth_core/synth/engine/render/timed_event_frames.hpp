// Timed events as the commands of a frame timeline: a timeline of engine
// events keeps each event's frame within its segment in the event's offset,
// and a cursor emits the event's payload with an offset into its block.
// Found by argument-dependent lookup wherever a timeline of `TimedEvent` is
// made or walked.
#pragma once

#include <synth_core/synth/engine/render/timed_event.hpp>

#include <cstdint>

namespace synth_core {

[[nodiscard]] constexpr std::uint64_t frame_of(const TimedEvent& event) noexcept {
    return event.offset;
}

[[nodiscard]] constexpr const EventPayload& payload_of(const TimedEvent& event) noexcept {
    return event.payload;
}

} // namespace synth_core
