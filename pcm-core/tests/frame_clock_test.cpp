// The frame clock: bounds, what observers see, refusals and disconnection.
#include <pcm_core/frame_clock/frame_clock.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace frame_clock_test {

using pcm_core::FrameClock;
using pcm_core::FrameClockBounds;
using pcm_core::FrameClockError;
using pcm_core::FrameClockErrorKind;
using pcm_core::MonotonicInstant;
using namespace std::chrono_literals;

// Exercises a publisher and an observer that share one clock: creation, accepted and refused
// publications, invalidation, disconnection, and reading while another thread writes. Host
// instants are mostly built by `after` from one fixed origin, and the clock reports them as
// nanoseconds since that origin, so `after(n)` reads back as n. The observer is asked in two ways:
// `read` returns the stored values with their sequence and flags, while `snapshot` returns a valid
// anchor or the error that explains why there is none.
constexpr FrameClockBounds one_second{1s, 1s};
// One millisecond short of a full second, so adding 1 ms or more makes `after` carry into the
// seconds.
constexpr MonotonicInstant origin{100, 999'000'000};

// `origin` moved on by `ns` nanoseconds.
MonotonicInstant after(std::uint64_t ns) {
    // Carries whole seconds out of the sum: for `after(30'000'000)` the total is 1'029'000'000,
    // which gives {101, 29'000'000}.
    const std::uint64_t total = origin.nanoseconds + ns;
    return {origin.seconds + total / 1'000'000'000,
            static_cast<std::uint32_t>(total % 1'000'000'000)};
}

TEST(FrameClockError, EveryErrorHasItsSentence) {
    // Listed in the numeric order of the kinds, because the loop casts the index to the kind. A
    // kind inserted in the middle needs its sentence at the same place, and a kind added at the
    // end is only checked once its sentence is added here.
    const std::vector<std::string> sentences = {
        "frame clock requires a positive sample rate",
        "frame clock bounds must be positive and at most 60 seconds",
        "frame clock has not received a callback anchor",
        "frame clock publisher is disconnected",
        "frame clock snapshot changed during bounded observation",
        "frame clock anchor is invalid or regressed",
        "frame clock publication counter is exhausted",
        "driver playback estimate is unavailable",
        "frame clock observation is stale",
        "frame clock observation is later than the supplied current time",
        "frame clock extrapolation horizon exceeded",
        "mapped frame is outside the u64 stream timeline",
        "mapped host instant is out of range",
    };
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FrameClockError{static_cast<FrameClockErrorKind>(i)}.message(), sentences[i]);
    }
}

TEST(FrameClockBounds, EachBoundIsPositiveAndAtMostSixtySeconds) {
    struct Case {
        std::string name;
        FrameClockBounds bounds;
        bool accepted;
    };
    // Each refused case breaks one bound and keeps the other valid, so the refusal has a single
    // cause. The limits are tried from both sides: 60 s passes and 1 ns more does not, 1 ns passes
    // and 0 does not.
    const Case cases[] = {
        {"exactly 60 s", {60s, 60s}, true},
        {"1 ns", {1ns, 1ns}, true},
        {"60 s + 1 ns stale age", {60s + 1ns, 1s}, false},
        {"60 s + 1 ns horizon", {1s, 60s + 1ns}, false},
        {"0 stale age", {0ns, 1s}, false},
        {"0 horizon", {1s, 0ns}, false},
        {"negative", {-1ns, 1s}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto valid = c.bounds.validate();
        EXPECT_EQ(valid.has_value(), c.accepted);
        if (!valid) {
            EXPECT_EQ(valid.error().kind, FrameClockErrorKind::InvalidBounds);
        }
    }
}

TEST(FrameClock, CreationChecksTheBoundsFirstThenTheSampleRate) {
    // The stale age and the rate are both 0 here, so the kind returned shows which check runs
    // first. With valid bounds, the next call reports the same rate.
    EXPECT_EQ(FrameClock::new_publisher(0, {0ns, 1s}, origin).error().kind,
              FrameClockErrorKind::InvalidBounds);
    EXPECT_EQ(FrameClock::new_publisher(0, one_second, origin).error().kind,
              FrameClockErrorKind::NonPositiveSampleRate);
    const auto clock = FrameClock::new_publisher(48000, one_second, origin);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->observer.clock().sample_rate(), 48000u);
    EXPECT_EQ(clock->observer.clock().origin(), origin);
    // Creation alone gives no anchor; a snapshot needs a first accepted publication.
    EXPECT_EQ(clock->observer.snapshot().error().kind, FrameClockErrorKind::NoAnchor);
}

TEST(FrameClock, AnAcceptedPublicationIsWhatObserversSee) {
    auto clock = FrameClock::new_publisher(48000, one_second, origin);
    ASSERT_TRUE(clock.has_value());
    ASSERT_TRUE(clock->publisher.publish(0, 256, after(1'000'000), std::nullopt).has_value());
    auto first = clock->observer.read();
    ASSERT_TRUE(first.has_value());
    // The sequence moves on by 2 with each publication, so the first one is read under 2.
    EXPECT_EQ(first->sequence, 2u);
    EXPECT_TRUE(first->anchor_valid);
    // The distance from the origin, although the instant passed in was {101, 0}.
    EXPECT_EQ(first->host_time, 1'000'000u);
    EXPECT_EQ(first->driver_estimate, std::nullopt);

    ASSERT_TRUE(clock->publisher.publish(256, 128, after(2'000'000), after(3'500'000)));
    const auto snapshot = clock->observer.snapshot();
    ASSERT_TRUE(snapshot.has_value());
    // Anchor frame, frame count, host time, driver estimate and rate. The rate was fixed when the
    // clock was created; `publish` does not take one.
    EXPECT_EQ(*snapshot, (pcm_core::FrameClockSnapshot{256, 128, 2'000'000, 3'500'000, 48000}));
    // The same instant again and the same anchor again are both in order.
    EXPECT_TRUE(clock->publisher.publish(256, 64, after(2'000'000), std::nullopt));
}

TEST(FrameClock, ARefusedPublicationKeepsTheLastValuesAndClearsAnchorValid) {
    struct Case {
        std::string name;
        std::uint64_t anchor;
        MonotonicInstant now;
        std::optional<MonotonicInstant> estimate;
    };
    // Every case is judged against the accepted publication of frame 1000 at 10 ms and breaks one
    // rule only. 999 is one frame too low and 9'999'999 is one nanosecond too early. A nanosecond
    // field of 1'000'000'000 is malformed because it makes a whole second.
    const Case cases[] = {
        {"anchor below the last", 999, after(20'000'000), std::nullopt},
        {"host time before the origin", 2000, {origin.seconds - 1, 0}, std::nullopt},
        {"host time earlier than the last", 2000, after(9'999'999), std::nullopt},
        {"malformed host time", 2000, {origin.seconds + 1, 1'000'000'000}, std::nullopt},
        {"driver estimate before the origin", 2000, after(20'000'000),
         MonotonicInstant{origin.seconds, 0}},
        {"malformed driver estimate", 2000, after(20'000'000),
         MonotonicInstant{origin.seconds + 1, 1'000'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = FrameClock::new_publisher(48000, one_second, origin);
        ASSERT_TRUE(clock.has_value());
        ASSERT_TRUE(clock->publisher.publish(1000, 256, after(10'000'000), after(12'000'000)));

        const auto refused = clock->publisher.publish(c.anchor, 64, c.now, c.estimate);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, FrameClockErrorKind::AnchorInvalid);
        const auto reading = clock->observer.read();
        ASSERT_TRUE(reading.has_value());
        // A refusal is made visible like a publication: the accepted one left the sequence at 2
        // and the refused one moves it to 4, so an observer can tell that something changed
        // although the values did not.
        EXPECT_EQ(reading->sequence, 4u);
        EXPECT_FALSE(reading->anchor_valid);
        EXPECT_EQ(reading->anchor_frame, 1000u);
        EXPECT_EQ(reading->frames, 256u);
        EXPECT_EQ(reading->host_time, 10'000'000u);
        EXPECT_EQ(reading->driver_estimate, std::optional<std::uint64_t>(12'000'000));
        // `read` still succeeds and shows the old values; `snapshot` turns the cleared flag into
        // an error.
        EXPECT_EQ(clock->observer.snapshot().error().kind, FrameClockErrorKind::AnchorInvalid);

        // A publication in order is accepted again.
        EXPECT_TRUE(clock->publisher.publish(1256, 64, after(30'000'000), std::nullopt));
        // 1256 was accepted although it lies below the 2000 that most cases had refused, so a
        // refused anchor does not become the new lower limit.
        EXPECT_TRUE(clock->observer.snapshot().has_value());
    }
}

TEST(FrameClock, InvalidatingKeepsTheValuesUnderANewSequence) {
    auto clock = FrameClock::new_publisher(48000, one_second, origin);
    ASSERT_TRUE(clock.has_value());
    ASSERT_TRUE(clock->publisher.publish(10, 20, after(30), std::nullopt));
    ASSERT_TRUE(clock->publisher.invalidate().has_value());
    const auto reading = clock->observer.read();
    ASSERT_TRUE(reading.has_value());
    // Invalidating counts like a publication, from 2 to 4, while frame 10 stays readable.
    EXPECT_EQ(reading->sequence, 4u);
    EXPECT_FALSE(reading->anchor_valid);
    EXPECT_EQ(reading->anchor_frame, 10u);
    EXPECT_EQ(clock->observer.snapshot().error().kind, FrameClockErrorKind::AnchorInvalid);
}

TEST(FrameClock, DroppingOrReplacingThePublisherDisconnectsItsClock) {
    auto first = FrameClock::new_publisher(48000, one_second, origin);
    auto second = FrameClock::new_publisher(44100, one_second, origin);
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_TRUE(first->publisher.publish(0, 1, after(1), std::nullopt));
    // This copy stays bound to the first clock when the publisher is moved away below.
    const pcm_core::FrameClockObserver first_observer = first->observer;

    std::optional<pcm_core::FrameClockPublisher> installed(std::move(first->publisher));
    *installed = std::move(second->publisher); // replaced
    // Assigning over the first publisher ends its clock. Disconnection is reported even though a
    // valid anchor had been published there.
    EXPECT_EQ(first_observer.snapshot().error().kind, FrameClockErrorKind::Disconnected);
    EXPECT_TRUE(first_observer.read()->disconnected);
    // The second publisher was only moved, so its clock is still connected and merely lacks an
    // anchor.
    EXPECT_EQ(second->observer.snapshot().error().kind, FrameClockErrorKind::NoAnchor);

    installed.reset(); // dropped
    EXPECT_EQ(second->observer.snapshot().error().kind, FrameClockErrorKind::Disconnected);
}

TEST(MonotonicInstant, NanosecondsSinceTheOrigin) {
    struct Case {
        std::string name;
        MonotonicInstant from;
        MonotonicInstant to;
        std::optional<std::uint64_t> nanoseconds;
    };
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // In the borrowing case, 1 s less 999'999'999 ns leaves 1 ns. The largest 64-bit value splits
    // into 18'446'744'073 s and 709'551'615 ns; one nanosecond more is still a well-formed
    // instant, but its distance no longer fits and gives none instead of wrapping to 0.
    const Case cases[] = {
        {"same instant", {5, 7}, {5, 7}, 0},
        {"within a second", {5, 7}, {5, 9}, 2},
        {"borrowing a second", {5, 999'999'999}, {6, 0}, 1},
        {"whole seconds", {0, 0}, {3, 0}, 3'000'000'000},
        {"earlier", {5, 7}, {5, 6}, std::nullopt},
        {"malformed", {0, 0}, {1, 1'000'000'000}, std::nullopt},
        {"largest that fits", {0, 0}, {max / 1'000'000'000, max % 1'000'000'000}, max},
        {"past 64 bits", {0, 0}, {max / 1'000'000'000, max % 1'000'000'000 + 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pcm_core::nanoseconds_since(c.from, c.to), c.nanoseconds);
    }
}

// One callback thread publishing while another thread reads: every reading
// is one whole publication. The writer yields between publications as a
// callback would (back to back, every bounded read could see a change and
// give up with error 4, which is that error doing its job), and the reader
// yields between readings so that on a machine with more busy threads than
// processors it does not take the writer's turns. The test waits for the
// counts, not for a time: the bound only turns a hang into a failure.
TEST(FrameClock, ReadersNeverSeeAMixOfTwoPublications) {
    auto clock = FrameClock::new_publisher(48000, one_second, origin);
    ASSERT_TRUE(clock.has_value());
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> published{0};
    std::thread writer([&] {
        // Every field follows from k, so the reader can rebuild the whole publication from
        // `frames`: k = 3 means anchor 768, host time 3000 and estimate 3500.
        for (std::uint64_t k = 1; !stop.load(); ++k) {
            (void)clock->publisher.publish(k * 256, k, after(k * 1000), after(k * 1000 + 500));
            published.store(k);
            std::this_thread::yield();
        }
    });
    constexpr std::uint64_t wanted = 20'000;      // whole readings
    constexpr std::uint64_t publications = 5'000; // written while reading
    std::uint64_t mixed = 0;
    std::uint64_t whole = 0;
    std::uint64_t last_sequence = 0;
    const auto give_up = std::chrono::steady_clock::now() + 10min;
    // Both counts are needed: many readings of a few publications would seldom meet a write in
    // progress.
    while ((whole < wanted || published.load() < publications) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
        const auto reading = clock->observer.read();
        // A read that gave up, or one from before the first publication, counts neither as whole
        // nor as mixed.
        if (!reading || reading->sequence == 0) {
            continue;
        }
        const std::uint64_t k = reading->frames;
        // The sequence may repeat, since the reader can see one publication twice, but it must not
        // go back.
        const bool consistent = reading->anchor_frame == k * 256 &&
                                reading->host_time == k * 1000 &&
                                reading->driver_estimate == k * 1000 + 500 &&
                                reading->sequence % 2 == 0 && reading->sequence >= last_sequence;
        mixed += consistent ? 0 : 1;
        whole += consistent ? 1 : 0;
        last_sequence = reading->sequence;
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(mixed, 0u);
    EXPECT_GE(whole, wanted) << "the reader did not see enough whole publications in 10 minutes";
    EXPECT_GE(published.load(), publications)
        << "the writer did not publish often enough in 10 minutes";
    // The writer has been joined, so the count is final: 5'000 publications would end at sequence
    // 10'000.
    EXPECT_EQ(clock->observer.read()->sequence, 2 * published.load());
}

} // namespace frame_clock_test
} // namespace
