// What a block walk hands out: emitted commands with their block offsets, the
// preview of a block and the result of committing a prefix of it.
#pragma once

#include <rhythm_core/timeline/frame/cursor/walk.hpp>

#include <cstdint>

namespace rhythm_core {

// One command of a block: its payload and its offset in frames from the
// block's first frame. An offset equal to the block length takes effect
// after the block's last frame.
template <typename Payload>
struct EmittedCommand {
    Payload payload{};
    std::uint32_t offset = 0;

    friend bool operator==(const EmittedCommand&, const EmittedCommand&) = default;
};

// A block seen ahead without moving the cursor: made against one timeline,
// one cursor and one revision of it; `after` is where committing the whole
// block would leave the cursor.
struct CursorPreview {
    std::uint64_t timeline_identity = 0;
    std::uint64_t cursor_identity = 0;
    std::uint64_t revision = 0;
    WalkState before{};
    WalkState after{};
    std::uint64_t commands = 0;
    std::uint64_t frames = 0;

    friend bool operator==(const CursorPreview&, const CursorPreview&) = default;
};

// What a commit moved the cursor by and where it now stands; `running` is
// false once the timeline is done.
struct CommittedPrefix {
    std::uint64_t frames = 0;
    std::uint64_t commands = 0;
    WalkState walk{};
    bool running = true;

    friend bool operator==(const CommittedPrefix&, const CommittedPrefix&) = default;
};

} // namespace rhythm_core
