// The audio controller and its session worker on a fake device: the channel
// of two and the busy refusal, ids that never wrap, settings that stop only
// when they change, the reuse of an open output, auditions overtaken while
// the output opens, progression steps as they sound, a silent shape, the
// device list, and a shutdown that never hangs on a stuck opening.
#include "audio_session_fixture.hpp"
#include "performance_fixtures.hpp"

#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {
namespace audio_session_controller_test {

using namespace session_test;
using notation::shape;
using performance_test::e_major;
using performance_test::progression;
using performance_test::rest;

// Polls `holds` every 5 ms until it is true or the workers' deadline passes.
template <typename Condition>
bool eventually(Condition holds) {
    // The limit is set once, so it bounds the whole wait, not each round. The condition is tested
    // before the clock, so one that turns true during the last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + test_support::worker_deadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the worker has taken every command sent so far: it answers a
// device listing asked for after them (asked again while the channel is
// full). What those commands do to the model is done by then.
[[nodiscard]] bool settled(Session& s) {
    // The retry matters because a refusal queues nothing. Only once a listing has been accepted
    // does it make sense to wait for `discovering` to drop; waiting earlier could return before
    // the worker had reached the commands in front of it.
    return eventually([&] { return s.controller.refresh_devices().has_value(); }) &&
           s.wait_until([](const AudioSessionModel& m) { return !m.discovering; });
}

bool playing(const AudioSessionModel& m) {
    return m.playing;
}
// Both flags are needed: while an output is being opened nothing plays yet, so `!m.playing` alone
// would also hold for an audition still on its way.
bool idle(const AudioSessionModel& m) {
    return !m.playing && !m.opening_output;
}

TEST(AudioController, AThirdAuditionWhileTheWorkerIsBusyIsRefusedAndNothingPlays) {
    Session s;
    // Set before the audition, because the opener reads the flag at the moment the worker calls
    // it.
    s.opener->hold = true;
    const Document document = progression(2, 4, 120);
    ASSERT_TRUE(s.controller.audition(document, true, PlayingStyle::Strum, false));
    // The arrival proves that the worker has taken the first audition out of the channel. Without
    // this wait it might still fill one of the two places, and one of the next two auditions would
    // be refused.
    ASSERT_TRUE(s.opener->turnstile.wait_for_arrivals(1)); // the worker is opening

    EXPECT_TRUE(s.controller.audition(document, true, PlayingStyle::Strum, false));
    EXPECT_TRUE(s.controller.audition(document, true, PlayingStyle::Strum, false));
    // One audition is in the worker's hands and two fill the channel, so this one finds no room.
    const auto third = s.controller.audition(document, true, PlayingStyle::Strum, false);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error(), "Audio is busy; try the audition again");

    // The hold is lifted before the worker is let through; otherwise a later opening could read it
    // as still set and wait in the turnstile again.
    s.opener->hold = false;
    s.opener->turnstile.admit();
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return m.output_open && idle(m); }));
    // An open, idle output can also be seen between two queued commands. Only after settling have
    // both queued auditions been dealt with, so the checks below speak for them too.
    ASSERT_TRUE(settled(s));
    const AudioSessionModel model = s.controller.snapshot();
    EXPECT_FALSE(model.playing);
    EXPECT_EQ(model.last_error, std::nullopt);
    // A false `playing` could also mean that a playback began and ended between two looks. The
    // program id still at 0 shows that none of the accepted auditions was started either.
    EXPECT_EQ(s.opener->programs()->status().program_id.load(), 0U);
}

// The worker is busy opening while the program itself stops, as opening a
// project and changing a setting do, any number of times: the audition
// asked for next is accepted and is what plays.
TEST(AudioController, TheProgramsOwnStopsGiveWayToTheNextAudition) {
    const Document document = progression(2, 4, 120);
    AuditionSettings brighter;
    brighter.sound.brightness = 0.5F;
    const struct {
        const char* name;
        std::function<void(AudioController&)> stops;
    } cases[] = {
        {"three stops",
         [](AudioController& c) {
             // Three stops are one more than the channel holds, and the held worker takes none of
             // them. If each used up a place, the audition that follows would be refused as busy.
             c.stop_playback();
             c.stop_playback();
             c.stop_playback();
         }},
        {"a changed setting between two stops",
         [&](AudioController& c) {
             c.stop_playback();
             // A failed ASSERT returns from this lambda only: the test is marked as failed, but
             // the loop body below carries on with the next audition.
             ASSERT_TRUE(c.apply_settings(brighter));
             c.stop_playback();
         }},
        {"a stop behind a queued audition",
         [&](AudioController& c) {
             // Here a real audition waits in the channel with a stop behind it. There must still
             // be room for another audition, and the queued one must not be what is heard.
             ASSERT_TRUE(c.audition(document, true, PlayingStyle::Strum, false));
             c.stop_playback();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own session, so no output or queued command from one case can help or
        // hinder the next.
        Session s;
        s.opener->hold = true;
        ASSERT_TRUE(s.controller.audition(document, true, PlayingStyle::Strum, false));
        ASSERT_TRUE(s.opener->turnstile.wait_for_arrivals(1)); // the worker is opening

        c.stops(s.controller);
        const auto next = s.controller.audition(document, true, PlayingStyle::Strum, false);
        // The streamed message is evaluated only when the expectation fails, so `error()` is not
        // called on a result that holds a value.
        EXPECT_TRUE(next.has_value()) << next.error();

        s.opener->hold = false;
        s.opener->turnstile.admit();
        // Each earlier audition has a stop behind it, so only the last one can turn `playing`
        // true.
        EXPECT_TRUE(s.wait_until(playing)) << "the last audition is heard";
    }
}

TEST(AudioController, EqualSettingsStopNothingAndChangedOnesStop) {
    Session s;
    // Four steps of four beats at 120 BPM last 8 s, or about 5.3 s on a device running at 1.5
    // times its rate. That leaves time to find it still playing after the equal settings; a much
    // shorter progression could end by itself first.
    ASSERT_TRUE(s.controller.audition(progression(4, 4, 120), true, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.wait_until(playing));

    // The defaults are what the controller holds: equal, twice.
    EXPECT_TRUE(s.controller.apply_settings(AuditionSettings{}));
    EXPECT_TRUE(s.controller.apply_settings(AuditionSettings{}));
    // Without settling, the next check could pass merely because the worker had not yet reached a
    // stop.
    ASSERT_TRUE(settled(s));
    EXPECT_TRUE(s.controller.snapshot().playing);

    AuditionSettings brighter;
    brighter.sound.brightness = 0.5F;
    EXPECT_TRUE(s.controller.apply_settings(brighter));
    EXPECT_EQ(s.controller.settings(), brighter);
    EXPECT_TRUE(s.wait_until([](const AudioSessionModel& m) { return !m.playing; }));

    AuditionSettings refused;
    // Apart from the bad buffer size these settings hold the default brightness, not 0.5.
    // Comparing with `brighter` afterwards therefore shows that a refusal is all or nothing: not
    // even the valid part is taken over.
    refused.output.buffer_frames = 500;
    const auto outcome = s.controller.apply_settings(refused);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Audio output preferences exceed their supported bounds");
    EXPECT_EQ(s.controller.settings(), brighter);
}

TEST(AudioController, AnExhaustedIdentityRefusesAuditionsButStopStillWorks) {
    // The counter starts one below the largest 64-bit value, so the first audition takes the
    // maximum and a further one would have to wrap to 0.
    Session s(quick_device(), std::numeric_limits<std::uint64_t>::max() - 1);
    const Document document = progression(4, 4, 120);
    ASSERT_TRUE(s.controller.audition(document, true, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.wait_until(playing)); // the last id there is

    // The first audition is already playing, so the channel has room and the refusal can only come
    // from the ids.
    const auto refused = s.controller.audition(document, true, PlayingStyle::Strum, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Audio request identity is exhausted");

    // Stopping must not depend on a fresh id, or a playback could no longer be ended once the ids
    // run out.
    s.controller.stop_playback();
    EXPECT_TRUE(s.wait_until([](const AudioSessionModel& m) { return !m.playing; }));
}

TEST(AudioController, PollWorkerExitAnswersTrueOnceTheWorkerHasLeft) {
    Session s;
    s.opener->hold = true;
    ASSERT_TRUE(s.controller.audition(progression(2, 4, 120), true, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.opener->turnstile.wait_for_arrivals(1));
    // Nothing else in this test asks the worker to leave, so the poll itself has to start the
    // shutdown. It must also return at once with false while the opening is held, and asking again
    // must change nothing.
    EXPECT_FALSE(s.controller.poll_worker_exit());
    EXPECT_FALSE(s.controller.poll_worker_exit());

    s.opener->turnstile.admit();
    ASSERT_TRUE(eventually([&] { return s.controller.poll_worker_exit(); }));
    EXPECT_TRUE(s.controller.poll_worker_exit());
    const AudioSessionModel model = s.controller.snapshot();
    // The opening finished after the shutdown had begun, so an output did come into being. The
    // worker has to stop it and clear its traces from the model before it leaves.
    EXPECT_FALSE(model.output_open);
    EXPECT_TRUE(model.output_description.empty());
    EXPECT_EQ(s.layer->callbacks().running.load(), 0U) << "the output was stopped";
    // After the shutdown nothing is accepted.
    EXPECT_FALSE(s.controller.audition(progression(1, 1, 240), true, PlayingStyle::Strum, false));
}

TEST(AudioController, AnOpenOutputServesEqualSettingsAndACapoChangeReopensIt) {
    Session s;
    // Shapes without chord symbols stay valid under any capo.
    Document document = progression(2, 1, 240);
    document.draft.chord.reset();
    for (Step& step : document.steps) {
        step.shape.chord.reset();
    }
    // The first capo 0 opens the output, the second finds it open and reuses it, and capo 2 opens
    // another: the count goes 1, 1, 2.
    for (const std::uint8_t capo : {0, 0, 2}) {
        // Cast because a `std::uint8_t` would be printed as a character instead of a number.
        SCOPED_TRACE(static_cast<int>(capo));
        document.capo = capo;
        const auto auditioned =
            s.controller.audition(document, true, PlayingStyle::Together, false);
        ASSERT_TRUE(auditioned) << auditioned.error();
        ASSERT_TRUE(s.wait_until(playing)) << s.controller.snapshot().last_error.value_or("");
        // Each playback must end before the next round, or the next wait for `playing` could be
        // met by the old one.
        ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return !m.playing; }));
        EXPECT_EQ(s.opener->opens.load(), capo == 0 ? 1U : 2U);
        EXPECT_EQ(s.layer->callbacks().running.load(), 1U) << "one output at a time";
    }
    // Both openings asked for the same device settings, so it was the capo and not the device
    // request that made the second one necessary.
    for (const audio_core::OutputDeviceRequest& request : s.opener->requests()) {
        EXPECT_EQ(request,
                  (audio_core::OutputDeviceRequest{std::nullopt, std::nullopt, 512, true}));
    }
}

TEST(AudioController, AnAuditionOvertakenWhileOpeningIsDropped) {
    Session s;
    s.opener->hold = true;
    ASSERT_TRUE(s.controller.audition(progression(2, 4, 120), true, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.opener->turnstile.wait_for_arrivals(1));
    // The stop overtakes the audition but does not cancel the opening: the output still opens and
    // stays open, with no program started on it.
    s.controller.stop_playback();
    s.opener->hold = false;
    s.opener->turnstile.admit();
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return m.output_open && idle(m); }));
    ASSERT_TRUE(settled(s));
    const AudioSessionModel model = s.controller.snapshot();
    EXPECT_TRUE(model.output_open);
    EXPECT_FALSE(model.playing);
    EXPECT_EQ(model.output_description, "fake · 48000 Hz · 512 frames");
    EXPECT_EQ(s.opener->programs()->status().program_id.load(), 0U);
}

TEST(AudioController, AProgressionReportsItsStepsAsTheySoundAndThenStops) {
    Session s;
    ASSERT_TRUE(s.controller.audition(progression(4, 4, 120), true, PlayingStyle::Strum, false));
    std::vector<std::uint64_t> steps;
    bool started = false;
    ASSERT_TRUE(s.probe.wait_until([&] {
        const AudioSessionModel m = s.controller.snapshot();
        // `playing` is false before the playback begins as well as after it ends. Remembering that
        // it was once true keeps the wait from finishing too early.
        started = started || m.playing;
        // Many snapshots show the same step, so a value is kept only when it differs from the last
        // one. A step lasts 96000 frames, about 1.3 s at this speed, which leaves ample time to
        // see each.
        if (m.current_step && (steps.empty() || steps.back() != *m.current_step)) {
            steps.push_back(*m.current_step);
        }
        return started && !m.playing;
    }));
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    const AudioSessionModel model = s.controller.snapshot();
    // The end of playback clears the step but leaves this flag, which tells what kind was played
    // last.
    EXPECT_TRUE(model.playing_progression);
    EXPECT_EQ(model.current_step, std::nullopt);
    EXPECT_TRUE(model.output_open);
}

TEST(AudioController, ASilentShapeKeepsTheOpenedOutputSilenced) {
    Session s;
    Document document = progression(1, 4, 120);
    document.draft = shape("", rest);
    // The `false` selects the draft, just made silent, instead of the progression's steps.
    ASSERT_TRUE(s.controller.audition(document, false, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) {
        return m.last_error == std::optional<std::string>("The selected shape is silent");
    }));
    const AudioSessionModel model = s.controller.snapshot();
    // Opening an output clears the last error, so an error seen together with an open output was
    // set after the opening. Silence is a playback failure and does not close the device.
    EXPECT_TRUE(model.output_open);
    EXPECT_FALSE(model.playing);
    EXPECT_EQ(s.opener->programs()->status().program_id.load(), 0U);
}

TEST(AudioController, ARefreshWhileListingStartsNoSecondListing) {
    auto listing = std::make_shared<test_support::Turnstile>();
    audio_core::testing::FakeDeviceOptions options = quick_device();
    options.devices = {"fake", "usb"};
    // The lambda holds its own share of the turnstile, so the turnstile lives as long as the fake
    // layer's options do.
    options.on_list = [listing] {
        listing->pass();
    };
    Session s(options);
    ASSERT_TRUE(s.controller.refresh_devices());
    ASSERT_TRUE(listing->wait_for_arrivals(1));
    EXPECT_TRUE(s.controller.snapshot().discovering);
    // The second request is answered with success, not an error, although it is met by the listing
    // already under way; the count of listings below stays at 1.
    EXPECT_TRUE(s.controller.refresh_devices());
    listing->admit();
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return !m.discovering; }));
    const AudioSessionModel model = s.controller.snapshot();
    EXPECT_EQ(model.devices, (std::vector<audio_io_core::device::OutputDeviceInfo>{
                                 {"fake", true}, {"usb", false}}));
    EXPECT_EQ(model.device_error, std::nullopt);
    EXPECT_EQ(s.layer->listings(), 1U);
}

TEST(AudioController, ShutdownLeavesAStuckOpeningToEndAlone) {
    Session s;
    s.opener->hold = true;
    ASSERT_TRUE(s.controller.audition(progression(2, 4, 120), true, PlayingStyle::Strum, false));
    ASSERT_TRUE(s.opener->turnstile.wait_for_arrivals(1));

    // The opening still holds the worker when the shutdown returns.
    ::testing::internal::CaptureStderr();
    s.controller.shutdown_and_join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              base_core::late_thread_text(audio_worker_name, audio_join_timeout) + "\n");
    EXPECT_EQ(s.opener->turnstile.arrivals(), 1u);

    // The worker ends once its opening returns; it holds its own shares.
    s.controller.set_repaint_callback({});
    // The repaint callback is emptied before the worker is released. The worker now runs on by
    // itself and could otherwise call into the probe, which goes away with the session.
    s.opener->turnstile.admit();
    // The order of these two waits matters. `running` is also 0 before the output starts, so only
    // after a callback has been seen does 0 mean that the late worker stopped its output.
    EXPECT_TRUE(eventually([&] { return s.layer->callbacks().callbacks.load() > 0; }));
    EXPECT_TRUE(eventually([&] { return s.layer->callbacks().running.load() == 0; }));
}

} // namespace audio_session_controller_test
} // namespace
