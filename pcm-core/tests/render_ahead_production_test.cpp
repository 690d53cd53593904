// The render-ahead producer: limits, outcome sentences, the horizon, skipped frames, its end.
#include "render_ahead_fixtures.hpp"
#include "thread_refusal.hpp"

#include <pcm_core/render_ahead/consumer.hpp>
#include <pcm_core/render_ahead/production.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace render_ahead_production_test {

using namespace pcm_core::render_ahead;
using pcm_core::testing::FunctionSource;
using pcm_core::testing::left_of;
using pcm_core::testing::right_of;
using pcm_core::testing::signal_block;

using namespace std::chrono_literals;

// Runs the render-ahead producer on its own thread against a consumer called from the test thread,
// after checking the settings limits and the error sentences. A lambda wrapped as a source
// supplies the audio, and the channel's shared record carries the state, the counters and the stop
// request that the checks read. A start returns once the initial audio is in the ring, or with the
// reason why it is not. After that each fill makes room for more rendering, and `stop_and_join`
// returns the final outcome.
std::unique_ptr<RenderAheadSource> source_of(FunctionSource::Render render) {
    return std::make_unique<FunctionSource>(std::move(render));
}

// Waits (bounded) until `done()` holds; a test that needs more is broken.
template <typename Done>
bool eventually(Done done) {
    // A deadline on the steady clock, so a change of the system time neither shortens nor extends
    // the wait.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // The condition is tried before the deadline, so one that already holds returns without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(RenderAheadSettings, BlockFramesAndAheadBlocksHaveLimits) {
    struct Case {
        std::uint32_t block_frames;
        std::uint32_t ahead_blocks;
        bool accepted;
    };
    // The refused cases lie one step outside each limit while the other setting is valid: 0 and
    // 4097 frames, 1 and 17 blocks. Then come the two accepted corners, 1 x 2 and 4096 x 16, and a
    // pair between them.
    const Case cases[] = {{0, 8, false}, {4097, 8, false}, {1024, 1, false}, {1024, 17, false},
                          {1, 2, true},  {4096, 16, true}, {1024, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.block_frames << " x " << c.ahead_blocks);
        const auto valid = RenderAheadSettings{c.block_frames, c.ahead_blocks}.validate();
        EXPECT_EQ(valid.has_value(), c.accepted);
        if (!valid) {
            EXPECT_EQ(valid.error().message(),
                      "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks");
        }
    }
}

TEST(RenderAheadError, EveryOutcomeHasItsSentence) {
    struct Case {
        RenderAheadError error;
        std::string message;
    };
    // Two of the errors carry values into their sentences: the system's reason for a missing
    // thread, and the completed count followed by the requested count for an overreport.
    const Case cases[] = {
        {RenderAheadError::of(RenderAheadErrorKind::InvalidSettings),
         "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"},
        {RenderAheadError::worker_not_created("Resource temporarily unavailable"),
         "could not create render-ahead worker: Resource temporarily unavailable"},
        {RenderAheadError::of(RenderAheadErrorKind::InitialAudioTimedOut),
         "render-ahead worker did not prepare its initial audio within five seconds"},
        {RenderAheadError::of(RenderAheadErrorKind::StoppedBeforeInitialAudio),
         "render-ahead worker stopped before preparing its initial audio"},
        {RenderAheadError::of(RenderAheadErrorKind::SourcePanicked),
         "render-ahead source panicked"},
        {RenderAheadError::of(RenderAheadErrorKind::SourceRefused),
         "render-ahead source refused the remaining audio"},
        {RenderAheadError::overreported(17, 16),
         "render-ahead source reported 17 completed frames for 16 requested frames"},
        {RenderAheadError::of(RenderAheadErrorKind::FrameClockExhausted),
         "render-ahead absolute frame clock is exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(RenderAheadProducer, StaysAtMostTheHorizonAheadOfTheConsumer) {
    RenderAheadChannel channel = new_channel({1024, 8});
    // 8 blocks of 1024 frames: the ring holds exactly the horizon.
    EXPECT_EQ(channel.shared->ring_capacity(), 8192u);
    // Owned jointly with the lambda, because the source holding that lambda is destroyed on the
    // producer's thread while this count is still read here.
    auto blocks = std::make_shared<std::atomic<int>>(0);
    auto producer = RenderAheadProducer::start(
        channel.shared,
        source_of([blocks](std::uint64_t first, std::span<float> l, std::span<float> r) {
            blocks->fetch_add(1);
            return signal_block(first, l, r);
        }));
    ASSERT_TRUE(producer.has_value()) << producer.error().message();
    // The start returns once the initial audio is in the ring.
    EXPECT_EQ(channel.shared->state(), RenderAheadState::InitialAudioReady);
    EXPECT_EQ(channel.shared->produced_frames(), 8192u);
    EXPECT_EQ(blocks->load(), 8);
    std::this_thread::sleep_for(5ms); // several of the producer's pauses
    EXPECT_EQ(blocks->load(), 8);     // idle: nothing more is rendered

    std::vector<float> left(1000), right(1000);
    channel.consumer.render_ahead_fill(left, right);
    EXPECT_EQ(left[999], left_of(999));
    // The producer follows the consumer, a block at a time up to the horizon.
    EXPECT_TRUE(eventually([&] { return channel.shared->produced_frames() == 9192; }));
    // One block was enough. Playing 1000 frames moves the horizon from 8192 to 9192, so the ninth
    // block is asked for 1000 frames and not for 1024.
    EXPECT_EQ(blocks->load(), 9);

    EXPECT_TRUE(producer->stop_and_join().has_value());
    EXPECT_EQ(channel.shared->state(), RenderAheadState::Finished);
    EXPECT_TRUE(producer->stop_and_join().has_value()); // no thread any more
}

TEST(RenderAheadProducer, SkipsAndCountsFramesTheConsumerHasPassed) {
    RenderAheadChannel channel = new_channel({64, 4});
    std::vector<float> left(500), right(500);
    channel.consumer.render_ahead_fill(left, right); // expected 500, nothing rendered yet
    auto producer = RenderAheadProducer::start(channel.shared, source_of(signal_block));
    ASSERT_TRUE(producer.has_value()) << producer.error().message();
    // The 500 frames already passed, then four blocks of 64 for the consumer to play next, which
    // makes 756.
    EXPECT_EQ(channel.shared->produced_frames(), 500u + 256u);
    // Read before the consumer runs again, so it was the producer that counted these frames. The
    // source only moves on by rendering, so frames 0 to 499 were still asked of it and then left
    // out of the ring.
    EXPECT_EQ(channel.shared->late_frames(), 500u);
    left.assign(256, 0.0f);
    right.assign(256, 0.0f);
    channel.consumer.render_ahead_fill(left, right);
    EXPECT_EQ(left[0], left_of(500));
    // Frame 755 is the last one before the 756 produced, so the whole ring came through in order.
    EXPECT_EQ(right[255], right_of(755));
}

TEST(RenderAheadProducer, ASourceEndsTheProducerWithItsOutcome) {
    struct Case {
        std::string name;
        FunctionSource::Render render;
        std::uint64_t delivered; // frames the consumer then plays
        std::string message;
    };
    // Each source is asked for 16 frames. A short block still delivers its 10 frames, and a full
    // block marked as failed delivers all 16, before the producer ends. A count of 17 or an
    // exception delivers nothing, because no part of such a block can be relied on.
    const std::vector<Case> cases = {
        {"fewer frames than asked",
         [](std::uint64_t first, std::span<float> l, std::span<float> r) {
             (void)signal_block(first, l.first(10), r.first(10));
             return RenderedBlock{10, false};
         },
         10, "render-ahead source refused the remaining audio"},
        {"a reported failure",
         [](std::uint64_t first, std::span<float> l, std::span<float> r) {
             auto block = signal_block(first, l, r);
             block.failed = true;
             return block;
         },
         16, "render-ahead source refused the remaining audio"},
        {"more frames than asked",
         [](std::uint64_t, std::span<float> l, std::span<float>) {
             return RenderedBlock{l.size() + 1, false};
         },
         0, "render-ahead source reported 17 completed frames for 16 requested frames"},
        {"an exception",
         [](std::uint64_t, std::span<float>, std::span<float>) -> RenderedBlock {
             throw std::runtime_error("broken instrument");
         },
         0, "render-ahead source panicked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderAheadChannel channel = new_channel({16, 2});
        auto producer = RenderAheadProducer::start(channel.shared, source_of(c.render));
        // The initial audio is two blocks, 32 frames, and each of these sources ends before that,
        // so the start itself returns the outcome.
        ASSERT_FALSE(producer.has_value());
        EXPECT_EQ(producer.error().message(), c.message);
        EXPECT_EQ(channel.shared->state(), RenderAheadState::Failed);
        // The device keeps playing: what was delivered, then silence.
        std::vector<float> left(32), right(32);
        channel.consumer.render_ahead_fill(left, right);
        for (std::size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(left[i], i < c.delivered ? left_of(i) : 0.0f) << i;
        }
        // The rest of the 32 frames is silence: 22, 16, 32 and 32 frames in the order of the
        // cases.
        EXPECT_EQ(channel.shared->underrun_frames(), 32 - c.delivered);
    }
}

TEST(RenderAheadProducer, AFailureAfterTheInitialAudioIsTheJoinedOutcome) {
    struct Case {
        std::string name;
        bool throws;
        std::string message;
    };
    const Case cases[] = {{"refusal", false, "render-ahead source refused the remaining audio"},
                          {"exception", true, "render-ahead source panicked"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderAheadChannel channel = new_channel({16, 2});
        const bool throws = c.throws;
        auto producer = RenderAheadProducer::start(
            channel.shared,
            source_of([throws](std::uint64_t first, std::span<float> l, std::span<float> r) {
                // Frames 0 to 31 are the initial audio, so the start succeeds. The block at 32 is
                // not asked for until the consumer has made room.
                if (first < 32) {
                    return signal_block(first, l, r);
                }
                if (throws) {
                    throw std::runtime_error("late failure");
                }
                // No completed frames and the failure flag: a refusal that adds nothing to the
                // ring.
                return RenderedBlock{0, true};
            }));
        ASSERT_TRUE(producer.has_value()) << producer.error().message();
        std::vector<float> left(16), right(16);
        channel.consumer.render_ahead_fill(left, right); // lets it render again
        // The failure must have happened before the stop is requested. Stopping at once could end
        // the thread before it asks for the failing block, and the joined outcome would then be a
        // success.
        EXPECT_TRUE(
            eventually([&] { return channel.shared->state() == RenderAheadState::Failed; }));
        const auto outcome = producer->stop_and_join();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().message(), c.message);
    }
}

TEST(RenderAheadProducer, AProducerStoppedBeforeItsInitialAudioIsRefused) {
    RenderAheadChannel channel = new_channel({16, 2});
    // Set before the thread exists, so the thread ends without preparing its audio.
    channel.shared->request_stop();
    auto producer = RenderAheadProducer::start(channel.shared, source_of(signal_block));
    ASSERT_FALSE(producer.has_value());
    EXPECT_EQ(producer.error().kind, RenderAheadErrorKind::StoppedBeforeInitialAudio);
    // Ending on request is `Finished`, not `Failed`, even though the start returns an error.
    EXPECT_EQ(channel.shared->state(), RenderAheadState::Finished);
}

TEST(RenderAheadProducer, NoInitialAudioInTimeStopsTheProducer) {
    RenderAheadChannel channel = new_channel({16, 2});
    // Owned jointly with the source, since the thread goes on using it after the start has given
    // up.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto producer = RenderAheadProducer::start(
        channel.shared,
        source_of([gate](std::uint64_t first, std::span<float> l, std::span<float> r) {
            // Holds the first block back until the gate opens, well past the 20 ms allowed for the
            // start.
            while (!gate->load()) {
                std::this_thread::sleep_for(100us);
            }
            return signal_block(first, l, r);
        }),
        20ms);
    ASSERT_FALSE(producer.has_value());
    // The sentence is fixed text and does not follow the timeout passed in.
    EXPECT_EQ(producer.error().message(),
              "render-ahead worker did not prepare its initial audio within five seconds");
    // The start returned while the gate was still closed, so it cannot have joined the thread; it
    // leaves a stop request behind instead.
    EXPECT_TRUE(channel.shared->stop_requested());
    gate->store(true); // the left thread sees the stop flag and ends by itself
    EXPECT_TRUE(eventually([&] { return channel.shared->state() == RenderAheadState::Finished; }));
}

TEST(RenderAheadProducer, AThreadThatCannotBeCreatedIsRefusedWithTheSystemsReason) {
    RenderAheadChannel channel = new_channel({16, 2});
    // Applies to the next thread created, so nothing that starts a thread may come between this
    // line and the start.
    pcm_core::testing::refuse_next_thread_creation(EAGAIN);
    auto producer = RenderAheadProducer::start(channel.shared, source_of(signal_block));
    ASSERT_FALSE(producer.has_value());
    EXPECT_EQ(producer.error().kind, RenderAheadErrorKind::WorkerNotCreated);
    // The part after the colon is the C library's text for EAGAIN.
    EXPECT_EQ(producer.error().message(),
              "could not create render-ahead worker: Resource temporarily unavailable");
}

TEST(RenderAheadProducer, TheThreadIsNamedAndANamingFailureIsNoFailure) {
    struct Case {
        bool refuse_naming;
        bool named;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.refuse_naming);
        pcm_core::testing::refuse_thread_naming(c.refuse_naming);
        RenderAheadChannel channel = new_channel({16, 2});
        // Written on the producer's thread and read here, without a lock; the join below puts the
        // last write before the read.
        auto seen = std::make_shared<std::string>();
        auto producer = RenderAheadProducer::start(
            channel.shared,
            source_of([seen](std::uint64_t first, std::span<float> l, std::span<float> r) {
                std::array<char, 32> name{};
                pthread_getname_np(pthread_self(), name.data(), name.size());
                *seen = name.data();
                return signal_block(first, l, r);
            }));
        // Cleared before the assertion, which leaves the test when it fails and would otherwise
        // let the refusal reach later tests.
        pcm_core::testing::refuse_thread_naming(false);
        ASSERT_TRUE(producer.has_value()) << producer.error().message();
        ASSERT_TRUE(producer->stop_and_join().has_value());
        // Linux keeps at most 15 characters of a thread name and a closing zero, and
        // `audio-render-ah` is exactly 15 long.
        EXPECT_EQ(*seen == "audio-render-ah", c.named) << *seen;
    }
}

TEST(RenderAheadProducer, RecordsHowLongTheLastBlockTookToRender) {
    RenderAheadChannel channel = new_channel({16, 2});
    auto producer = RenderAheadProducer::start(
        channel.shared, source_of([](std::uint64_t first, std::span<float> l, std::span<float> r) {
            std::this_thread::sleep_for(2ms);
            return signal_block(first, l, r);
        }));
    ASSERT_TRUE(producer.has_value()) << producer.error().message();
    // Each block sleeps for at least 2 ms, which is 2000 microseconds. There is no upper limit to
    // check, since the scheduler may add any delay.
    EXPECT_GE(channel.shared->last_block_render_micros(), 2000u);
}

TEST(RenderAheadProducer, TheSourceIsDroppedOnTheProducerThread) {
    struct Tracked final : RenderAheadSource {
        // Shared with the test because the record has to outlive the source that writes it.
        std::shared_ptr<std::thread::id> dropped_on;
        std::thread::id rendered_on;
        explicit Tracked(std::shared_ptr<std::thread::id> where) : dropped_on(std::move(where)) {}
        ~Tracked() override { *dropped_on = std::this_thread::get_id(); }
        RenderedBlock render_stereo_block(std::span<float> l, std::span<float> r) override {
            // Renders from position 0 each time; this test does not look at the samples.
            return signal_block(0, l, r);
        }
    };
    auto dropped_on = std::make_shared<std::thread::id>();
    RenderAheadChannel channel = new_channel({16, 2});
    auto producer =
        RenderAheadProducer::start(channel.shared, std::make_unique<Tracked>(dropped_on));
    ASSERT_TRUE(producer.has_value());
    ASSERT_TRUE(producer->stop_and_join().has_value());
    // A default-constructed id means no thread, so this shows that the destructor had run by the
    // time the join returned. The next check shows that it did not run on the test's thread.
    EXPECT_NE(*dropped_on, std::thread::id());
    EXPECT_NE(*dropped_on, std::this_thread::get_id());
}

// The producer thread against a consumer with random callback sizes. Waiting
// for the producer before each callback, every frame arrives once and in
// order; running free, every frame played is the right one or silence, and
// the counters account for each.
TEST(RenderAheadProducer, TwoThreadsHandOverEveryFrameOnceInOrder) {
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "waiting consumer" : "free-running consumer");
        constexpr std::uint64_t total = 150'000;
        RenderAheadChannel channel = new_channel({128, 8}); // 1024 frames ahead
        auto producer = RenderAheadProducer::start(channel.shared, source_of(signal_block));
        ASSERT_TRUE(producer.has_value()) << producer.error().message();

        // Fixed seeds, so each mode repeats the same callback sizes from run to run; only the
        // thread timing varies.
        std::mt19937 random(waits ? 17 : 19);
        // The largest callback equals the horizon of 1024 frames. A larger one would make the
        // waiting consumer wait for frames that the producer does not render until the position
        // moves.
        std::uniform_int_distribution<std::size_t> size(1, 1024);
        std::vector<float> left(1024), right(1024);
        std::uint64_t position = 0;
        std::uint64_t delivered = 0;
        std::uint64_t wrong = 0;
        while (position < total) {
            const std::size_t n = size(random);
            if (waits) {
                ASSERT_TRUE(
                    eventually([&] { return channel.shared->produced_frames() >= position + n; }));
            }
            std::span<float> l = std::span(left).first(n);
            std::span<float> r = std::span(right).first(n);
            channel.consumer.render_ahead_fill(l, r);
            for (std::size_t i = 0; i < n; ++i) {
                // A frame is delivered when both planes carry its own number. The signal is never
                // 0, so silence cannot pass for a frame, and anything that is neither counts as
                // wrong.
                if (l[i] == left_of(position + i) && r[i] == right_of(position + i)) {
                    ++delivered;
                } else if (l[i] != 0.0f || r[i] != 0.0f) {
                    ++wrong;
                }
            }
            // The last callback may run past the total by up to 1023 frames, so the checks below
            // use the position reached and not 150'000.
            position += n;
        }
        ASSERT_TRUE(producer->stop_and_join().has_value());
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(channel.shared->expected_frame(), position);
        // Each position was either delivered or counted as an underrun, so the two add up to the
        // position.
        EXPECT_EQ(channel.shared->underrun_frames(), position - delivered);
        // Free running, underruns and late frames depend on the scheduler; only the waiting
        // consumer gives fixed counts.
        if (waits) {
            EXPECT_EQ(delivered, position);
            EXPECT_EQ(channel.shared->late_frames(), 0u);
            EXPECT_EQ(channel.shared->underrun_events(), 0u);
        }
    }
}

} // namespace render_ahead_production_test
} // namespace
