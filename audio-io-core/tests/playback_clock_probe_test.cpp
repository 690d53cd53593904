// Verdicts of the playback-clock probe from callback timings, and what the
// callback hands the supervision through the slot.
#include <audio_io_core/device/callback/fill_buffer.hpp>
#include <audio_io_core/device/callback/playback_clock_probe.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace audio_io_core::callback {
namespace {
namespace playback_clock_probe_test {

using pcm_core::MonotonicInstant;

// Offsets count from 1000 s, and whole seconds are split off so the nanoseconds stay below one
// billion: 2500000000 becomes 1002 s and 500000000 ns.
MonotonicInstant at_ns(std::uint64_t ns) {
    return {1000 + ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

// A stretch of evenly spaced callbacks that each ask for the same number of frames.
struct Run {
    std::uint64_t interval_ns;
    std::uint64_t frames;
    std::size_t callbacks;
};

// The verdict after each callback.
std::vector<ClockVerdict> observe_all(PlaybackClockProbe& probe, const std::vector<Run>& runs,
                                      std::uint32_t rate) {
    std::vector<ClockVerdict> verdicts;
    // Time runs on from one run to the next, so several runs form one timeline. The first callback
    // of a run comes one interval of the previous run after that run's last callback.
    std::uint64_t now = 0;
    for (const Run& run : runs) {
        for (std::size_t i = 0; i < run.callbacks; ++i) {
            verdicts.push_back(probe.observe(at_ns(now), run.frames, rate));
            now += run.interval_ns;
        }
    }
    return verdicts;
}

// Returns the size of the list when no verdict was reached, so a caller must compare with it
// before using the result as an index.
std::size_t first_final(const std::vector<ClockVerdict>& verdicts) {
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        if (verdicts[i] != ClockVerdict::Undecided) {
            return i;
        }
    }
    return verdicts.size();
}

TEST(PlaybackClockProbe, DevicePlayingAtItsRateIsClocked) {
    PlaybackClockProbe probe;
    // 512 frames last 10.67 ms at 48000 and are asked for every 10.7 ms, so audio is used up about
    // as fast as it plays.
    const auto verdicts = observe_all(probe, {{10'700'000, 512, 40}}, 48000);
    // Callback 10 (at 107 ms) closes the first window, callback 20 the
    // second, agreeing one.
    EXPECT_EQ(first_final(verdicts), 20u);
    EXPECT_EQ(verdicts[20], ClockVerdict::Clocked);
    EXPECT_EQ(verdicts.back(), ClockVerdict::Clocked);
}

TEST(PlaybackClockProbe, DeviceSwallowingAudioIsClockless) {
    PlaybackClockProbe probe;
    // About 40 buffers of 4096 frames every 100 ms.
    const auto verdicts = observe_all(probe, {{2'500'000, 4096, 100}}, 48000);
    // 4096 frames last 85.3 ms but are requested every 2.5 ms, about 34 times too fast. Callback
    // 40, at 100 ms, closes the first window and callback 80 the second, which agrees.
    EXPECT_EQ(first_final(verdicts), 80u);
    EXPECT_EQ(verdicts[80], ClockVerdict::Clockless);
    EXPECT_EQ(probe.final_verdict(), ClockVerdict::Clockless);
}

TEST(PlaybackClockProbe, DisagreeingWindowsStayUndecided) {
    PlaybackClockProbe probe;
    // A clocked window, then a swallowing one, then clocked again.
    const auto verdicts = observe_all(
        probe, {{10'700'000, 512, 10}, {2'500'000, 4096, 40}, {10'700'000, 512, 30}}, 48000);
    // The swallowing window ends at callback 50, at 207 ms. Neither it nor the clocked window
    // before it is confirmed by its neighbour, so the decision has to come from the last run.
    const std::size_t decided = first_final(verdicts);
    ASSERT_LT(decided, verdicts.size());
    EXPECT_GT(decided, 50u);
    EXPECT_EQ(verdicts[decided], ClockVerdict::Clocked);
}

TEST(PlaybackClockProbe, LongWindowWithFewCallbacksWaits) {
    PlaybackClockProbe probe;
    // Windows of fewer than four callbacks are never judged.
    const auto verdicts = observe_all(probe, {{1'000'000'000, 48000, 4}}, 48000);
    // The callbacks fall at 0, 1, 2 and 3 s: plenty of time, but too few of them. The list's size
    // as a result means that no verdict was reached.
    EXPECT_EQ(first_final(verdicts), verdicts.size());
}

TEST(ObservePlaybackClock, FinalVerdictWaitsForAFreeSlotAndEndsProbing) {
    // The callback half and the supervision half share one slot: what observe_playback_clock
    // delivers through the first is taken out through the second.
    Watch watch = new_watch(true, 4096, 48000, SupervisedKind::DirectHardware);
    ASSERT_TRUE(watch.callback.on);
    // The slot is still full from an earlier value the supervision has not
    // taken: the verdict is kept and offered again.
    ASSERT_TRUE(watch.supervision.slot->try_deliver(SlotValue::Clocked, ThreadIdentity{7, 0, 0}));
    std::uint64_t now = 0;
    // The bound is inclusive because callback 80, at 200 ms, closes the second window. Afterwards
    // now stands at 202.5 ms, so the extra call below continues the same timeline.
    for (int i = 0; i <= 80; ++i, now += 2'500'000) {
        observe_playback_clock(watch.callback, 4096, 48000, at_ns(now));
    }
    EXPECT_EQ(watch.callback.probe.final_verdict(), ClockVerdict::Clockless);
    // The watch stays on although the probe has decided, since switching it off here would lose
    // the undelivered verdict.
    EXPECT_TRUE(watch.callback.on);
    // The older value comes out, not overwritten by the waiting one, and taking it makes room.
    EXPECT_EQ(watch.supervision.slot->take().value, SlotValue::Clocked);

    // One more callback is enough: it offers the kept verdict again and, once that is delivered,
    // switches the watch off.
    observe_playback_clock(watch.callback, 4096, 48000, at_ns(now));
    EXPECT_FALSE(watch.callback.on);
    EXPECT_EQ(watch.supervision.slot->take().value, SlotValue::Clockless);
}

TEST(ObservePlaybackClock, ClockedVerdictCarriesTheCallingThread) {
    Watch watch = new_watch(true, 512, 48000, SupervisedKind::DirectHardware);
    std::uint64_t now = 0;
    for (int i = 0; i <= 20; ++i, now += 10'700'000) {
        observe_playback_clock(watch.callback, 512, 48000, at_ns(now));
    }
    EXPECT_FALSE(watch.callback.on);
    const SlotTake taken = watch.supervision.slot->take();
    EXPECT_EQ(taken.value, SlotValue::Clocked);
    // The test calls observe_playback_clock itself, so its own thread is the one reported. In a
    // stream that is the thread running the callback, the one to be promoted.
    EXPECT_EQ(taken.thread, current_thread_identity());
}

TEST(ObservePlaybackClock, WatchWithoutProbeIsOff) {
    const Watch watch = new_watch(false, 512, 48000, SupervisedKind::DirectHardware);
    EXPECT_FALSE(watch.callback.on);
    EXPECT_EQ(watch.supervision.kind, SupervisedKind::Off);
    // There is no slot to take from in this case, so the kind has to be checked before the slot is
    // used.
    EXPECT_EQ(watch.supervision.slot, nullptr);
}

TEST(RealtimeSlot, HoldsOneValueUntilTaken) {
    RealtimeSlot slot;
    EXPECT_EQ(slot.take().value, SlotValue::Empty);
    const ThreadIdentity thread{1234, 0, 0};
    EXPECT_TRUE(slot.try_deliver(SlotValue::Clocked, thread));
    // A full slot refuses the new value and keeps both the old value and its thread, as the take
    // below shows.
    EXPECT_FALSE(slot.try_deliver(SlotValue::Clockless, std::nullopt));
    const SlotTake taken = slot.take();
    EXPECT_EQ(taken.value, SlotValue::Clocked);
    EXPECT_EQ(taken.thread, thread);
    // Taking empties the slot, so a value is seen once.
    EXPECT_EQ(slot.take().value, SlotValue::Empty);
    // Clocked without an identity is delivered as such.
    EXPECT_TRUE(slot.try_deliver(SlotValue::Clocked, std::nullopt));
    EXPECT_EQ(slot.take().value, SlotValue::ClockedAnonymous);
}

} // namespace playback_clock_probe_test
} // namespace
} // namespace audio_io_core::callback
