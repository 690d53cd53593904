// A small command family for timeline tests: a command is a frame and a
// label, its payload the label; and the cursor's test access, which reaches
// the states (a revision at its largest value) no test could play to.
#pragma once

#include <rhythm_core/timeline/frame/cursor/frame_cursor.hpp>
#include <rhythm_core/timeline/frame_timeline.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace timeline_test {

struct Label {
    int id = 0;
    friend bool operator==(const Label&, const Label&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Label& label) {
        return out << "#" << label.id;
    }
};

struct Command {
    std::uint64_t frame = 0;
    int id = 0;
};

[[nodiscard]] inline std::uint64_t frame_of(const Command& command) noexcept {
    return command.frame;
}
[[nodiscard]] inline Label payload_of(const Command& command) noexcept {
    return Label{command.id};
}

using Timeline = rhythm_core::FrameTimeline<Command, Label>;
using Cursor = rhythm_core::FrameCursor<Command, Label>;
using Emitted = rhythm_core::EmittedCommand<Label>;

// One emitted command placed on the performance's frame axis.
struct Heard {
    std::uint64_t frame = 0;
    int id = 0;
    friend bool operator==(const Heard&, const Heard&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Heard& heard) {
        return out << "#" << heard.id << "@" << heard.frame;
    }
};

inline std::vector<Label> labels(std::initializer_list<int> ids) {
    std::vector<Label> out;
    for (const int id : ids) {
        out.push_back(Label{id});
    }
    return out;
}

inline Timeline make_timeline(std::uint64_t duration, std::vector<Command> leading,
                              std::vector<Command> cycle = {}, std::vector<Command> ending = {},
                              std::vector<Label> wrap = {}, std::vector<Label> closing = {},
                              bool looping = false) {
    auto timeline =
        Timeline::create(duration, std::move(leading), std::move(cycle), std::move(ending),
                         std::move(wrap), std::move(closing), looping);
    EXPECT_TRUE(timeline.has_value());
    return std::move(*timeline);
}

inline constexpr rhythm_core::CursorLimits roomy_limits{256, 16384, 64};

inline Cursor make_cursor(const Timeline& timeline,
                          const rhythm_core::CursorLimits& limits = roomy_limits) {
    auto cursor = Cursor::create(timeline, limits);
    EXPECT_TRUE(cursor.has_value());
    return std::move(*cursor);
}

// Previews and commits one whole block, appending what it emitted; false
// (with a test failure) when either is refused.
inline bool play_block(Cursor& cursor, const Timeline& timeline, std::uint64_t frames,
                       std::vector<Heard>& heard) {
    std::vector<Emitted> buffer(cursor.limits().events_per_block);
    const std::uint64_t start = cursor.walk().absolute_position;
    const auto preview = cursor.preview_block(timeline, frames, buffer);
    if (!preview) {
        ADD_FAILURE() << preview.error().message();
        return false;
    }
    for (std::uint64_t i = 0; i < preview->commands; ++i) {
        heard.push_back(Heard{start + buffer[i].offset, buffer[i].payload.id});
    }
    const auto committed =
        cursor.commit_prefix(timeline, *preview, preview->frames, preview->commands);
    if (!committed) {
        ADD_FAILURE() << committed.error().message();
        return false;
    }
    return true;
}

} // namespace timeline_test

namespace rhythm_core::detail {

struct FrameCursorTestAccess {
    template <typename Command, typename Payload>
    static void set_revision(FrameCursor<Command, Payload>& cursor, std::uint64_t revision) {
        cursor.revision_ = revision;
    }
};

} // namespace rhythm_core::detail
