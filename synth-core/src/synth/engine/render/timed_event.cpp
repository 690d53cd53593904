// The offset check of a block's event list and its refusal texts.
#include <synth_core/synth/engine/render/timed_event.hpp>

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

namespace synth_core {

// Accepts a block's events only if no offset exceeds the block length and none is smaller than the
// one before, and otherwise reports the first event that breaks a rule. Equal offsets pass, and so
// does one equal to the length: in a block of 64 frames, 0, 10, 10, 64 is valid. Range is tested
// before order, so an event breaking either rule gets a single error. The two text functions then
// word that error for display or debugging.
std::expected<void, CommandOffsetError> check_event_offsets(std::span<const TimedEvent> events,
                                                            std::uint64_t frames) noexcept {
    std::uint64_t previous = 0;
    for (std::uint64_t index = 0; index < events.size(); ++index) {
        const std::uint64_t offset = events[index].offset;
        if (offset > frames) {
            return std::unexpected(
                CommandOffsetError{CommandOffsetError::OffsetOutOfRange{index, offset, frames}});
        }
        if (offset < previous) {
            return std::unexpected(
                CommandOffsetError{CommandOffsetError::DescendingOffsets{index, previous, offset}});
        }
        previous = offset;
    }
    return {};
}

// Offsets 10 then 4 give "command 1 offset 4 precedes previous offset 10"; indices count from 0.
std::string message(const CommandOffsetError& error) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const CommandOffsetError::OffsetOutOfRange& e) {
                              return fmt::format("command {} offset {} exceeds block length {}",
                                                 e.index, e.offset, e.frames);
                          },
                          [](const CommandOffsetError::DescendingOffsets& e) {
                              return fmt::format("command {} offset {} precedes previous offset {}",
                                                 e.index, e.offset, e.previous);
                          },
                      },
                      error.value);
}

std::string debug_form(const CommandOffsetError& error) noexcept {
    return std::visit(
        base_core::Overloaded{
            [](const CommandOffsetError::OffsetOutOfRange& e) {
                // Doubled braces are fmt's escape for literal ones.
                return fmt::format("OffsetOutOfRange {{ index: {}, offset: {}, frames: {} }}",
                                   e.index, e.offset, e.frames);
            },
            [](const CommandOffsetError::DescendingOffsets& e) {
                return fmt::format("DescendingOffsets {{ index: {}, previous: {}, offset: {} }}",
                                   e.index, e.previous, e.offset);
            },
        },
        error.value);
}

} // namespace synth_core
