// The storage of a grain cloud: its grain slots and its window memo, sized
// once for a compiled grain capacity of 1 to 64.
#pragma once

#include <synth_core/synth/sample/grains/memo.hpp>
#include <synth_core/synth/sample/grains/window.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace synth_core {

// One grain slot. The boundary fields: mode 0 (clamp) extent e - 1, the
// last frame; mode 1 (wrap) extent e - s, the region's length; mode 2
// (ping-pong) extent L = e - s - 1 and double extent 2L, with `travel` the
// phase in [0, 2L).
struct Grain {
    std::uint64_t boundary_mode = 0;
    double region_start = 0.0;
    double extent = 0.0;
    double double_extent = 0.0;
    double position = 0.0; // source frames
    double travel = 0.0;   // position - region start at birth
    GrainWindow window;
    std::uint32_t memo_id = 0;
    bool masked = false;
    bool bound = false;
    std::uint64_t age = 0;    // frames rendered since birth
    double rate_factor = 1.0; // pitch ratio, negative for a reversed grain
    double gain = 1.0;        // from the gain spread
    double left_gain = 1.0;   // sqrt(1 - pan)
    double right_gain = 1.0;  // sqrt(1 + pan)
    bool active = false;
};

struct GrainSlots {
    // `count` empty slots, as many as `slot_bytes` holds at most.
    [[nodiscard]] static std::vector<Grain> allocate(std::uint64_t count, std::uint64_t slot_bytes);
};

struct GrainStorageLayout {
    std::uint64_t capacity = 1;
    std::uint64_t slot_bytes = sizeof(Grain);
    GrainMemoLayout memo;

    // The layout of `capacity` grains; a capacity outside 1 ..= 64 or a
    // memo that does not fit its budget is refused.
    [[nodiscard]] static std::expected<GrainStorageLayout, GrainLayoutError>
    for_capacity(std::uint64_t capacity) noexcept;

    friend constexpr bool operator==(const GrainStorageLayout&,
                                     const GrainStorageLayout&) = default;
};

} // namespace synth_core
