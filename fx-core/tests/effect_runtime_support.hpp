// Building effect graph runtimes for the runtime tests.
#pragma once

#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace fx_core::testing {

// The runtime of `document` at `rate`, with `edit` applied to the prepared
// plan first (the tests use it to give a connection an alignment line).
inline EffectGraphRuntime runtime_of(const EffectGraphDocument& document, float rate = 48000.0F,
                                     const std::function<void(PreparedEffectGraph&)>& edit = {}) {
    auto prepared = prepare(document, rate);
    EXPECT_TRUE(prepared.has_value()) << debug_form(prepared.error());
    if (edit) {
        edit(*prepared);
    }
    auto runtime = EffectGraphRuntime::build(std::move(*prepared));
    EXPECT_TRUE(runtime.has_value());
    return std::move(*runtime);
}

// The build of `document` at `rate`: the runtime, the allocations the build
// made and the allocations its preparation planned.
struct CountedBuild {
    std::optional<EffectGraphRuntime> runtime;
    std::uint64_t allocations = 0;
    std::uint64_t planned = 0;
};

inline CountedBuild build_counted(const EffectGraphDocument& document, float rate = 48000.0F) {
    CountedBuild counted;
    auto prepared = prepare(document, rate);
    EXPECT_TRUE(prepared.has_value()) << debug_form(prepared.error());
    if (!prepared) {
        return counted;
    }
    counted.planned = prepared->storage.allocations;
    std::optional<std::expected<EffectGraphRuntime, EffectGraphError>> built;
    counted.allocations = base_core::testing::allocations_in(
        [&] { built.emplace(EffectGraphRuntime::build(std::move(*prepared))); });
    EXPECT_TRUE(built->has_value());
    if (built->has_value()) {
        counted.runtime.emplace(std::move(**built));
    }
    return counted;
}

// What a run of frames made: its allocations and the sum of its output.
struct RunCount {
    std::uint64_t allocations = 0;
    float sink = 0.0F;
};

// 4800 frames through `runtime` (a sine, left x and right `right_gain` x,
// for 2400 frames, then silence), `control` applied before frame 1200,
// then the silence test and a reset.
inline RunCount run_counted(EffectGraphRuntime& runtime, float right_gain,
                            const std::function<void(EffectGraphRuntime&)>& control) {
    RunCount run;
    run.allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            if (n == 1200) {
                control(runtime);
            }
            const float x = n < 2400 ? std::sin(0.02F * static_cast<float>(n)) : 0.0F;
            const StereoFrame out = runtime.process_frame(x, right_gain * x);
            run.sink += out.left + out.right;
        }
        (void)runtime.is_silent();
        runtime.reset();
    });
    return run;
}

// The studio node of node `index`.
inline const StudioNode& studio_at(const EffectGraphRuntime& runtime, std::size_t index) {
    return std::get<StudioNode>(runtime.nodes()[index].state);
}

// A stereo frame's bits, both channels.
inline std::uint64_t frame_bits(StereoFrame frame) {
    return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(frame.left)) << 32U) |
           std::bit_cast<std::uint32_t>(frame.right);
}

// Runs `signal` through `by_block` in blocks of `block_lengths` in turn (each
// cut short at the next event's frame) and through `by_frame` frame by frame,
// and asserts that every frame has the same bits. At each event's frame,
// `apply(runtime, event.what)` reaches both runtimes before the frame;
// `after_block(by_block)` sees the block runtime after each block.
template <class Event, class Apply, class AfterBlock>
void expect_blocks_give_frame_bits(EffectGraphRuntime& by_frame, EffectGraphRuntime& by_block,
                                   std::span<const StereoFrame> signal,
                                   std::span<const Event> events,
                                   std::span<const std::size_t> block_lengths, Apply&& apply,
                                   AfterBlock&& after_block) {
    std::vector<StereoFrame> blocked(signal.begin(), signal.end());
    std::size_t at = 0;
    std::size_t length = 0;
    std::size_t next_event = 0;
    while (at < signal.size()) {
        while (next_event < events.size() && events[next_event].frame == at) {
            apply(by_frame, events[next_event].what);
            apply(by_block, events[next_event].what);
            ++next_event;
        }
        const std::size_t until =
            next_event < events.size() ? events[next_event].frame : signal.size();
        const std::size_t count =
            std::min(block_lengths[length++ % block_lengths.size()], until - at);
        by_block.process_block(std::span(blocked).subspan(at, count));
        after_block(by_block);
        for (std::size_t n = at; n < at + count; ++n) {
            const StereoFrame expected = by_frame.process_frame(signal[n].left, signal[n].right);
            ASSERT_EQ(frame_bits(blocked[n]), frame_bits(expected)) << "frame " << n;
        }
        at += count;
    }
}

} // namespace fx_core::testing
