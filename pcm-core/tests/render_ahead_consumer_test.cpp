// The render-ahead consumer: frames by absolute position, the clock first, no allocation or lock.
#include "render_ahead_fixtures.hpp"

#include <pcm_core/render_ahead/consumer.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace render_ahead_consumer_test {

using namespace pcm_core::render_ahead;
using pcm_core::testing::frame_range;
using pcm_core::testing::left_of;
using pcm_core::testing::right_of;
using pcm_core::testing::stage;

// One device callback: the plane lengths and the stream frame each output
// position must carry (none: silence).
struct Callback {
    // The two lengths may differ. Frames are played over the shorter one, and the rest of the
    // longer plane must be silent.
    std::size_t left_frames;
    std::size_t right_frames;
    std::vector<std::optional<std::uint64_t>> played; // over the smaller length
};

// The first three add up over the life of a channel, so the test compares their growth.
// `expected_frame` is a position and is compared as it stands.
struct Counts {
    std::uint64_t underrun_frames;
    std::uint64_t underrun_events;
    std::uint64_t late_frames;
    std::uint64_t expected_frame;
};

Counts counts_of(const RenderAheadShared& shared) {
    return {shared.underrun_frames(), shared.underrun_events(), shared.late_frames(),
            shared.expected_frame()};
}

// Value-initialised optionals are empty, which here means silence at every position.
std::vector<std::optional<std::uint64_t>> silence(std::size_t n) {
    return std::vector<std::optional<std::uint64_t>>(n);
}

std::vector<std::optional<std::uint64_t>> frames(std::uint64_t first, std::size_t n) {
    std::vector<std::optional<std::uint64_t>> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(first + i);
    }
    return out;
}

// Appends the parts in argument order, so `joined(frames(102, 2), silence(2))` reads 102, 103,
// none, none. The parts are taken by value, which keeps `begin` and `end` on the same vector when
// a temporary is passed.
template <typename... Parts>
std::vector<std::optional<std::uint64_t>> joined(Parts... parts) {
    std::vector<std::optional<std::uint64_t>> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(RenderAheadFill, TakesFramesByAbsolutePosition) {
    struct Case {
        std::string name;
        std::uint64_t start_at; // expected frame reached first with an empty ring
        std::vector<std::uint64_t> staged;
        std::vector<Callback> callbacks;
        Counts added; // to the counters by the callbacks, and the final expected frame
    };
    // In the stale case the position is 102, so 100 and 101 are late, 102 and 103 play, and the
    // last two positions underrun in one event, ending at 106. In the gap case the first callback
    // covers 100 to 103 and leaves 110 in the ring. The second covers 104 to 111, so 110 lands at
    // index 6 among seven silent frames. Together that makes 11 underrun frames in two events,
    // ending at 112.
    const std::vector<Case> cases = {
        {"an empty ring plays silence", 0, {}, {{512, 512, silence(512)}}, {512, 1, 0, 512}},
        {"stale items are discarded and counted late",
         102,
         frame_range(100, 4),
         {{4, 4, joined(frames(102, 2), silence(2))}},
         {2, 1, 2, 106}},
        {"an item ahead leaves a gap and is kept",
         100,
         {110},
         {{4, 4, silence(4)}, {8, 8, joined(silence(6), frames(110, 1), silence(1))}},
         {11, 2, 0, 112}},
        {"only the shorter plane is filled",
         0,
         frame_range(0, 300),
         {{256, 300, frames(0, 256)}},
         {0, 0, 0, 256}},
        {"a short ring underruns the rest",
         0,
         frame_range(0, 10),
         {{16, 16, joined(frames(0, 10), silence(6))}},
         {6, 1, 0, 16}},
        {"a whole ring across batches",
         0,
         frame_range(0, 600),
         {{600, 600, frames(0, 600)}},
         {0, 0, 0, 600}},
        {"an empty callback changes nothing",
         5,
         frame_range(5, 3),
         {{0, 4, {}}, {3, 3, frames(5, 3)}},
         {0, 0, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderAheadChannel channel = new_channel({256, 4}); // a ring of 1024
        // A fill from an empty ring still advances the position by its length, which reaches the
        // start frame without a producer. It also counts underruns, so the `before` counts are
        // read only afterwards.
        if (c.start_at > 0) {
            std::vector<float> left(c.start_at), right(c.start_at);
            channel.consumer.render_ahead_fill(left, right);
        }
        const Counts before = counts_of(*channel.shared);
        ASSERT_TRUE(stage(*channel.shared, c.staged));
        for (std::size_t k = 0; k < c.callbacks.size(); ++k) {
            SCOPED_TRACE(k);
            const Callback& callback = c.callbacks[k];
            // Whatever the planes held before must not survive.
            std::vector<float> left(callback.left_frames, 7.0f);
            std::vector<float> right(callback.right_frames, 7.0f);
            channel.consumer.render_ahead_fill(left, right);
            // Runs to the longer length so that the tail is checked as well: with planes of 256
            // and 300, right frames 256 to 299 must have been overwritten with 0.
            for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
                float want_left = 0.0f; // silence unless a frame is played here
                float want_right = 0.0f;
                if (i < callback.played.size() && callback.played[i].has_value()) {
                    want_left = left_of(callback.played[i].value());
                    want_right = right_of(callback.played[i].value());
                }
                if (i < left.size()) {
                    EXPECT_EQ(left[i], want_left) << "left " << i;
                }
                if (i < right.size()) {
                    EXPECT_EQ(right[i], want_right) << "right " << i;
                }
            }
        }
        const Counts after = counts_of(*channel.shared);
        EXPECT_EQ(after.underrun_frames - before.underrun_frames, c.added.underrun_frames);
        EXPECT_EQ(after.underrun_events - before.underrun_events, c.added.underrun_events);
        EXPECT_EQ(after.late_frames - before.late_frames, c.added.late_frames);
        EXPECT_EQ(after.expected_frame, c.added.expected_frame);
        EXPECT_EQ(channel.consumer.expected_frame(), c.added.expected_frame);
    }
}

TEST(RenderAheadCallback, PublishesTheFrameClockBeforeFilling) {
    RenderAheadChannel channel = new_channel({256, 4});
    // The callback is given no instant and stamps its own host time, so the origin must be a real
    // earlier time; a host time before the origin would be refused.
    const pcm_core::MonotonicInstant origin = pcm_core::MonotonicInstant::now();
    auto clock = pcm_core::FrameClock::new_publisher(
        48000, {std::chrono::seconds(1), std::chrono::seconds(1)}, origin);
    ASSERT_TRUE(clock.has_value());
    channel.consumer.set_frame_clock(std::move(clock->publisher));
    ASSERT_TRUE(stage(*channel.shared, frame_range(0, 128)));

    // Exactly one second after the origin, so the clock must report 1'000'000'000.
    const pcm_core::MonotonicInstant estimate{origin.seconds + 1, origin.nanoseconds};
    channel.consumer.set_pending_playback_estimate(estimate);
    std::vector<float> left(64), right(80);
    channel.consumer.render_ahead_callback(left, right);
    EXPECT_EQ(left[63], left_of(63));
    auto first = clock->observer.snapshot();
    ASSERT_TRUE(first.has_value()) << first.error().message();
    // The anchor is the position at which the callback began, not the 64 it reached by filling.
    // The frame count follows the shorter plane, 64 and not 80.
    EXPECT_EQ(first->anchor_frame, 0u);
    EXPECT_EQ(first->frames, 64u);
    EXPECT_EQ(first->driver_estimate, std::optional<std::uint64_t>(1'000'000'000));

    channel.consumer.render_ahead_callback(left, right); // the estimate was used up
    auto second = clock->observer.snapshot();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->anchor_frame, 64u);
    EXPECT_EQ(second->driver_estimate, std::nullopt);
    EXPECT_GE(second->host_time, first->host_time);
}

TEST(RenderAheadCallback, NeitherAllocatesNorLocks) {
    RenderAheadChannel channel = new_channel({1024, 8});
    auto clock = pcm_core::FrameClock::new_publisher(
        48000, {std::chrono::seconds(1), std::chrono::seconds(1)},
        pcm_core::MonotonicInstant::now());
    ASSERT_TRUE(clock.has_value());
    channel.consumer.set_frame_clock(std::move(clock->publisher));
    std::vector<float> left(300), right(300);
    channel.consumer.render_ahead_fill(left, right); // expected 300
    // Stale items, items, a gap and an empty ring, so that every branch of
    // the fill runs.
    ASSERT_TRUE(stage(*channel.shared, frame_range(0, 600)));
    // With 300 expected, frames 0 to 299 are late, 300 to 599 play, 600 to 699 are the gap and 700
    // to 1099 play. The first two callbacks use up the ring and the last two find it empty.
    ASSERT_TRUE(stage(*channel.shared, frame_range(700, 400)));
    // Growing the vectors allocates, so it is done before the counted stretch.
    left.resize(512);
    right.resize(512);
    channel.consumer.set_pending_playback_estimate(pcm_core::MonotonicInstant::now());

    EXPECT_EQ(base_core::testing::real_time_counts_in([&] {
                  for (int i = 0; i < 4; ++i) {
                      channel.consumer.render_ahead_callback(left, right);
                  }
              }),
              base_core::testing::real_time_safe);
    // Four callbacks of 512 move the position from 300 to 2348, whether their frames were played
    // or silent.
    EXPECT_EQ(channel.shared->expected_frame(), 300u + 512u * 4);
    EXPECT_EQ(channel.shared->late_frames(), 300u);
}

} // namespace render_ahead_consumer_test
} // namespace
