// One engine input of a block: a command and the frame at which it takes
// effect, and the check every block's event list passes first.
#pragma once

#include <synth_core/synth/engine/command/event_payload.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

namespace synth_core {

struct TimedEvent {
    EventPayload payload;
    std::uint64_t offset = 0; // frames from the block's first frame

    friend bool operator==(const TimedEvent&, const TimedEvent&) = default;
};

static_assert(sizeof(TimedEvent) == 160, "a timed event is its 152-byte payload and an offset");

// Why an event list was refused.
struct CommandOffsetError {
    // Event `index` lies after the block's end.
    struct OffsetOutOfRange {
        std::uint64_t index = 0;
        std::uint64_t offset = 0;
        std::uint64_t frames = 0;
        friend bool operator==(const OffsetOutOfRange&, const OffsetOutOfRange&) = default;
    };
    // Event `index` comes before the event in front of it.
    struct DescendingOffsets {
        std::uint64_t index = 0;
        std::uint64_t previous = 0;
        std::uint64_t offset = 0;
        friend bool operator==(const DescendingOffsets&, const DescendingOffsets&) = default;
    };

    std::variant<OffsetOutOfRange, DescendingOffsets> value;

    friend bool operator==(const CommandOffsetError&, const CommandOffsetError&) = default;
};

// A list is valid for a block of `frames` frames when every offset, in list
// order, is at most `frames` and at least the offset before it (the first
// is compared with 0). Equal offsets keep list order; an offset equal to
// `frames` takes effect after the block's last frame. The first failing
// event decides, and for it the range test comes first. One pass, no
// allocation.
[[nodiscard]] std::expected<void, CommandOffsetError>
check_event_offsets(std::span<const TimedEvent> events, std::uint64_t frames) noexcept;

// "command 1 offset 9 exceeds block length 8" or "command 1 offset 2
// precedes previous offset 4".
[[nodiscard]] std::string message(const CommandOffsetError& error) noexcept;

// "OffsetOutOfRange { index: 1, offset: 9, frames: 8 }" or
// "DescendingOffsets { index: 1, previous: 4, offset: 2 }".
[[nodiscard]] std::string debug_form(const CommandOffsetError& error) noexcept;

} // namespace synth_core
