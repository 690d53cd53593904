// Where a cursor stands in its timeline, and the limits of one block.
#pragma once

#include <cstdint>

namespace rhythm_core {

// Leading plays the leading segment (a whole finite performance, or the
// prologue of a loop); Cycle repeats the cycle segment; Wrap emits the wrap
// payloads after the last cycle of a loop that ends; Closing emits the
// closing payloads of a stopped timeline; Done emits nothing more.
enum class WalkPhase : std::uint8_t { Leading = 0, Cycle = 1, Wrap = 2, Closing = 3, Done = 4 };

// A default-constructed state is the start of a timeline.
struct WalkState {
    std::uint64_t segment_position = 0; // frames within the current segment, 0 to duration
    // The next command of the current segment, or the next payload of the
    // payload list being emitted.
    std::uint64_t segment_index = 0;
    std::uint64_t loop_count = 0;         // cycles begun
    std::uint64_t absolute_position = 0;  // frames since the start
    std::uint64_t ending_anchor = 0;      // frame within the cycle where the loop was asked to end
    std::uint64_t ending_index = 0;       // the next ending command emitted at its frame
    std::uint64_t ending_batch_index = 0; // the next ending command emitted with the batch
    WalkPhase phase = WalkPhase::Leading;
    bool ending = false;         // the loop is to end after the current segment
    bool ending_latched = false; // ending_index has been set from the anchor

    friend bool operator==(const WalkState&, const WalkState&) = default;
};

// The bounds of one block: at most `events_per_block` commands (1 to 4096),
// `frames_per_block` frames (1 to 1,048,576) and `loop_transitions_per_block`
// loop boundaries crossed (1 to 1024).
struct CursorLimits {
    std::uint64_t events_per_block = 0;
    std::uint32_t frames_per_block = 0;
    std::uint32_t loop_transitions_per_block = 0;

    // Every field within its range.
    [[nodiscard]] bool within_ranges() const noexcept;

    friend bool operator==(const CursorLimits&, const CursorLimits&) = default;
};

inline constexpr std::uint64_t most_events_per_block = 4096;
inline constexpr std::uint32_t most_frames_per_block = 1'048'576;
inline constexpr std::uint32_t most_loop_transitions_per_block = 1024;

} // namespace rhythm_core
