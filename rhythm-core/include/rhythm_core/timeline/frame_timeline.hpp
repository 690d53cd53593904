// The immutable frame timeline of a performance: timed commands in up to
// three segments (leading, cycle, endings) and two untimed payload lists
// (the wrap payloads that close a loop, the closing payloads that stop it).
// One template serves every command family: a command type names its frame
// and its payload through `frame_of` and `payload_of`, found beside the type.
#pragma once

#include <rhythm_core/timeline/identity.hpp>
#include <rhythm_core/timeline/preview_error.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace rhythm_core {

// A command at a frame: `frame_of(command)` is its frame within its segment
// and `payload_of(command)` what a cursor emits for it.
template <typename Command, typename Payload>
concept TimedCommand = std::copyable<Command> && std::copyable<Payload> &&
    requires(const Command& command) {
    { frame_of(command) } -> std::same_as<std::uint64_t>;
    { payload_of(command) } -> std::convertible_to<Payload>;
};

// The most entries the five lists of one timeline hold together.
inline constexpr std::size_t most_timeline_entries = 262'144;

template <typename Command, typename Payload>
requires TimedCommand<Command, Payload>
class FrameTimeline {
public:
    // Checks, in order: a duration above 0 and at most 262,144 entries in
    // the five lists (InvalidSize); in the leading, cycle and ending lists,
    // each in turn, frames that never decrease and never pass the duration,
    // and for a looping timeline no leading or cycle frame equal to it
    // (InvalidFrames); then takes an identity (IdentityExhausted).
    [[nodiscard]] static std::expected<FrameTimeline, TimelinePreviewError>
    create(std::uint64_t duration, std::vector<Command> leading, std::vector<Command> cycle,
           std::vector<Command> ending, std::vector<Payload> wrap, std::vector<Payload> closing,
           bool looping) {
        const std::size_t entries =
            leading.size() + cycle.size() + ending.size() + wrap.size() + closing.size();
        if (duration == 0 || entries > most_timeline_entries) {
            return refuse(TimelinePreviewErrorKind::InvalidSize);
        }
        if (!frames_fit(leading, duration, looping) || !frames_fit(cycle, duration, looping) ||
            !frames_fit(ending, duration, false)) {
            return refuse(TimelinePreviewErrorKind::InvalidFrames);
        }
        const auto identity = take_identity();
        if (!identity) {
            return std::unexpected(identity.error());
        }
        return FrameTimeline(*identity, duration, looping, std::move(leading), std::move(cycle),
                             std::move(ending), std::move(wrap), std::move(closing));
    }

    // A timeline that plays once: the leading commands and the closing
    // payloads only.
    [[nodiscard]] static std::expected<FrameTimeline, TimelinePreviewError>
    single(std::uint64_t duration, std::vector<Command> leading, std::vector<Payload> closing) {
        return create(duration, std::move(leading), {}, {}, {}, std::move(closing), false);
    }

    [[nodiscard]] std::span<const Command> leading() const noexcept { return leading_; }
    // Frames relative to the start of each cycle.
    [[nodiscard]] std::span<const Command> cycle() const noexcept { return cycle_; }
    // Frames relative to the start of the cycle in which the loop ends.
    [[nodiscard]] std::span<const Command> ending() const noexcept { return ending_; }
    [[nodiscard]] std::span<const Payload> wrap() const noexcept { return wrap_; }
    [[nodiscard]] std::span<const Payload> closing() const noexcept { return closing_; }
    [[nodiscard]] std::uint64_t identity() const noexcept { return identity_; }
    // The end of the performance, or the length of one cycle of a loop.
    [[nodiscard]] std::uint64_t duration() const noexcept { return duration_; }
    [[nodiscard]] bool looping() const noexcept { return looping_; }

private:
    FrameTimeline(std::uint64_t identity, std::uint64_t duration, bool looping,
                  std::vector<Command> leading, std::vector<Command> cycle,
                  std::vector<Command> ending, std::vector<Payload> wrap,
                  std::vector<Payload> closing)
        : leading_(std::move(leading)), cycle_(std::move(cycle)), ending_(std::move(ending)),
          wrap_(std::move(wrap)), closing_(std::move(closing)), identity_(identity),
          duration_(duration), looping_(looping) {}

    [[nodiscard]] static std::unexpected<TimelinePreviewError>
    refuse(TimelinePreviewErrorKind kind) noexcept {
        return std::unexpected(TimelinePreviewError{kind});
    }

    // A loop's leading and cycle segments restart at the duration, so a
    // command there would belong to the next cycle's frame 0.
    [[nodiscard]] static bool frames_fit(const std::vector<Command>& commands,
                                         std::uint64_t duration, bool end_excluded) noexcept {
        std::uint64_t previous = 0;
        for (const Command& command : commands) {
            const std::uint64_t frame = frame_of(command);
            if (frame < previous || frame > duration || (end_excluded && frame == duration)) {
                return false;
            }
            previous = frame;
        }
        return true;
    }

    std::vector<Command> leading_;
    std::vector<Command> cycle_;
    std::vector<Command> ending_;
    std::vector<Payload> wrap_;
    std::vector<Payload> closing_;
    std::uint64_t identity_ = 0;
    std::uint64_t duration_ = 0;
    bool looping_ = false;
};

} // namespace rhythm_core
