// The supervision of a started stream: what each verdict does to the health
// byte and when the callback thread is promoted and demoted.
#include <audio_io_core/device/callback/supervision.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace audio_io_core::callback {
namespace {
namespace supervision_test {

// Written by the supervisor's thread: the counts are atomic, and the rest is
// read only once that thread has been joined.
struct Calls {
    // Polled by `supervised` while the supervisor's thread still runs, which the plain fields
    // below must not be.
    std::atomic<int> promoted{0};
    std::atomic<int> demoted{0};
    ThreadIdentity thread;
    std::uint32_t frames = 0;
    std::uint32_t rate = 0;
};

// Stands in for the real promoter: it records each request and changes no thread's scheduling. It
// keeps a reference to the `Calls`, which must therefore outlive both the promoter and its grants.
// A refusal left empty means that step succeeds.
class FakePromoter final : public RealtimePromoter {
public:
    explicit FakePromoter(Calls& calls, std::optional<std::string> refusal = std::nullopt,
                          std::optional<std::string> demotion_refusal = std::nullopt)
        : calls_(calls), refusal_(std::move(refusal)),
          demotion_refusal_(std::move(demotion_refusal)) {}

    std::expected<std::unique_ptr<RealtimeGrant>, std::string>
    promote(const ThreadIdentity& thread, std::uint32_t frames, std::uint32_t rate) override {
        // Counted before the other fields are written and before any refusal. A refused request
        // thus still satisfies a wait for one promotion, but seeing the count does not mean the
        // thread, frames and rate are ready to read.
        ++calls_.promoted;
        calls_.thread = thread;
        calls_.frames = frames;
        calls_.rate = rate;
        if (refusal_) {
            // No grant is handed out here, so nothing remains that could count a demotion.
            return std::unexpected(*refusal_);
        }
        return std::make_unique<Grant>(calls_, demotion_refusal_);
    }

private:
    // Takes its own copy of the refusal, so it depends on the `Calls` but not on the promoter that
    // made it.
    struct Grant final : RealtimeGrant {
        Grant(Calls& counts, std::optional<std::string> failure)
            : calls(counts), refusal(std::move(failure)) {}
        std::expected<void, std::string> demote() override {
            // Counts attempts: a demotion that then fails is included.
            ++calls.demoted;
            if (refusal) {
                return std::unexpected(*refusal);
            }
            return {};
        }
        Calls& calls;
        std::optional<std::string> refusal;
    };
    Calls& calls_;
    std::optional<std::string> refusal_;
    std::optional<std::string> demotion_refusal_;
};

// A plain copy of the results, since `Calls` is local to `supervised` and its atomics cannot be
// copied.
struct Outcome {
    int promoted = 0;
    int demoted = 0;
    ThreadIdentity thread;
    std::uint32_t frames = 0;
    std::uint32_t rate = 0;
    std::uint8_t health = 0;
    std::optional<std::string> status;
};

// How long the supervisor may take to judge a verdict on a loaded machine.
constexpr auto judgement_patience = std::chrono::seconds(60);

// Supervises a watch whose slot holds `value` and sends the stop message
// once the supervisor has judged it (the health byte left NotYetJudged) and
// asked for `promotions` promotions; a watch without a verdict is stopped
// at once.
Outcome supervised(SlotValue value, SupervisedKind kind, int promotions, std::uint32_t rate = 48000,
                   std::optional<std::string> refusal = std::nullopt,
                   std::optional<std::string> demotion_refusal = std::nullopt) {
    Calls calls;
    Watch watch = new_watch(true, 256, rate, kind);
    const ThreadIdentity thread{4321, 0, 0};
    // Delivered before the thread starts, so the supervisor finds the verdict already in the slot.
    watch.supervision.slot->try_deliver(value, thread);
    HealthRecord health;
    StopSignal stop;
    FakePromoter promoter(calls, refusal, demotion_refusal);
    std::thread worker([&] { supervise(stop, watch.supervision, health, promoter); });
    // Health alone is not enough to wait for: stopping between the verdict and the promotion could
    // lose the promotion. With `Empty` there is no change to await, so this holds at once.
    const auto judged = [&] {
        return value == SlotValue::Empty ||
               (health.health() != static_cast<std::uint8_t>(StreamHealth::NotYetJudged) &&
                calls.promoted.load() >= promotions);
    };
    const auto give_up = std::chrono::steady_clock::now() + judgement_patience;
    while (!judged() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    // A failed expectation carries on to the stop below; leaving early would destroy a thread that
    // can still be joined, which terminates the program.
    EXPECT_TRUE(judged()) << "the supervisor judged no verdict (health " << int{health.health()}
                          << ", " << calls.promoted.load() << " promotions) within "
                          << judgement_patience.count() << " s";
    // Must precede the reads below: the demotion count and the status are final only once the
    // thread has ended.
    signal_stop(stop, worker);
    return Outcome{calls.promoted.load(), calls.demoted.load(), calls.thread,
                   calls.frames,          calls.rate,           health.health(),
                   health.status()};
}

TEST(Supervise, VerdictsAndPromotion) {
    struct Case {
        std::string what;
        SlotValue value;
        SupervisedKind kind;
        std::uint8_t health;
        int promoted;
    };
    // Both clocked verdicts give health 0, but only `Clocked` on `DirectHardware` is promoted;
    // `ClockedAnonymous` carries no thread to promote.
    const Case cases[] = {
        {"clocked hardware", SlotValue::Clocked, SupervisedKind::DirectHardware, 0, 1},
        {"clocked other PCM", SlotValue::Clocked, SupervisedKind::Other, 0, 0},
        {"clocked without identity", SlotValue::ClockedAnonymous, SupervisedKind::DirectHardware, 0,
         0},
        {"clockless", SlotValue::Clockless, SupervisedKind::DirectHardware, 3, 0},
        {"no verdict yet", SlotValue::Empty, SupervisedKind::DirectHardware, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = supervised(c.value, c.kind, c.promoted);
        EXPECT_EQ(outcome.health, c.health);
        EXPECT_EQ(outcome.promoted, c.promoted);
        // Each promotion is paired with one demotion by the time the supervisor has stopped.
        EXPECT_EQ(outcome.demoted, c.promoted);
        EXPECT_FALSE(outcome.status.has_value());
    }
}

TEST(Supervise, PromotionGetsTheCallbackThreadFramesAndAtLeast8000Hz) {
    // The rate of 4000 is below the floor, so the promoter must see 8000; the 256 frames come from
    // the watch built in `supervised`.
    const Outcome outcome = supervised(SlotValue::Clocked, SupervisedKind::DirectHardware, 1, 4000);
    EXPECT_EQ(outcome.thread.tid, 4321);
    EXPECT_EQ(outcome.frames, 256u);
    EXPECT_EQ(outcome.rate, 8000u);
}

TEST(Supervise, PromotionAndDemotionFailuresAreStored) {
    const Outcome refused = supervised(SlotValue::Clocked, SupervisedKind::DirectHardware, 1, 48000,
                                       std::string("Connection refused"));
    EXPECT_EQ(refused.status, "realtime audio scheduling unavailable: Connection refused");
    EXPECT_EQ(refused.health, 0);
    EXPECT_EQ(refused.demoted, 0);

    // Here the promotion succeeds and its release fails, so the status can only be read after the
    // stop.
    const Outcome stuck = supervised(SlotValue::Clocked, SupervisedKind::DirectHardware, 1, 48000,
                                     std::nullopt, std::string("Operation not permitted"));
    EXPECT_EQ(stuck.status, "could not release realtime audio scheduling: Operation not permitted");
}

TEST(Supervise, WatchOffOnlyWaitsForStop) {
    Watch watch = new_watch(false, 256, 48000, SupervisedKind::DirectHardware);
    HealthRecord health;
    StopSignal stop;
    Calls calls;
    FakePromoter promoter(calls);
    std::thread worker([&] { supervise(stop, watch.supervision, health, promoter); });
    // Gives the supervisor time to act wrongly. A slow machine can only hide such a mistake, not
    // fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    signal_stop(stop, worker);
    // Still the value of a stream without a verdict.
    EXPECT_EQ(health.health(), 4);
    EXPECT_EQ(calls.promoted, 0);
}

} // namespace supervision_test
} // namespace
} // namespace audio_io_core::callback
