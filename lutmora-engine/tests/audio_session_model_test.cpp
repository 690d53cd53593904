// The session model: each of the worker's updates changes exactly its
// fields, and the shared cell asks for a repaint, after its lock, only when
// something changed.
#include <lutmora_engine/infra/audio/session/model.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace audio_session_model_test {

using namespace lutmora_engine;
using audio_io_core::device::OutputDeviceInfo;

// A model with every field away from its start.
AudioSessionModel busy_model() {
    // Because no field has its starting value, an update that wrongly resets a field is caught
    // just like one that forgets to.
    AudioSessionModel model;
    model.current_step = 3;
    model.output_description = "hw:0 · 48000 Hz · 512 frames";
    model.devices = {{"hw:0", true}};
    model.last_error = "earlier";
    model.device_error = "earlier listing";
    model.output_open = true;
    model.opening_output = true;
    model.playing = true;
    model.playing_progression = true;
    model.discovering = true;
    return model;
}

TEST(AudioSessionModel, EachUpdateChangesItsFields) {
    struct Case {
        std::string name;
        std::function<void(AudioSessionModel&)> update;
        std::function<void(AudioSessionModel&)> expected; // applied to busy_model()
    };
    // The values differ from those in `busy_model()`, so a description left over from before
    // cannot pass for the new one.
    const audio_core::OutputTelemetry telemetry{"default", 44100, 256, 2};
    const Case cases[] = {
        {"set_error", [](auto& m) { m.set_error("lost"); },
         [](auto& m) {
             m.last_error = "lost";
         }},
        {"open_failed", [](auto& m) { m.open_failed("no device"); },
         [](auto& m) {
             m.last_error = "no device";
         }},
        {"opening_started", [](auto& m) { m.opening_started(); },
         [](auto& m) {
             // The flag is already true in the busy model, so this case shows that no other field
             // moves. The step from false to true is covered by the shared cell's test below.
             m.opening_output = true;
         }},
        {"opening_finished", [](auto& m) { m.opening_finished(); },
         [](auto& m) {
             m.opening_output = false;
         }},
        {"output_opened", [&](auto& m) { m.output_opened(telemetry); },
         [](auto& m) {
             m.output_open = true;
             // A successful opening wipes the earlier error, so an error found beside an open
             // output is always newer than the opening.
             m.last_error.reset();
             m.output_description = "default · 44100 Hz · 256 frames";
         }},
        {"output_closed", [](auto& m) { m.output_closed(); },
         [](auto& m) {
             // Only the flag falls: playback, step and description stay as they were, unlike with
             // `output_released`, which clears them as well.
             m.output_open = false;
         }},
        {"output_failed", [](auto& m) { m.output_failed("gone"); },
         [](auto& m) {
             m.last_error = "gone";
             // The playback fields are left alone here; `device_failed` is the update that records
             // an error, closes the output and ends the playback in one go.
             m.output_open = false;
         }},
        {"output_released", [](auto& m) { m.output_released(); },
         [](auto& m) {
             m.output_open = false;
             m.playing = false;
             m.current_step.reset();
             m.output_description.clear();
         }},
        {"device_failed", [](auto& m) { m.device_failed("unplugged"); },
         [](auto& m) {
             m.last_error = "unplugged";
             m.playing = false;
             m.current_step.reset();
             // The description is kept, so the model still names the device that was lost.
             m.output_open = false;
         }},
        {"playback_started", [](auto& m) { m.playback_started(false); },
         [](auto& m) {
             m.last_error.reset();
             m.playing = true;
             // The busy model has true here, so passing false proves that the argument is stored.
             m.playing_progression = false;
             m.current_step.reset();
         }},
        {"set_progress", [](auto& m) { m.set_progress(false, std::nullopt); },
         [](auto& m) {
             // Progress touches neither the last error nor `playing_progression`, so both outlast
             // the end of a playback.
             m.playing = false;
             m.current_step.reset();
         }},
        {"playback_failed", [](auto& m) { m.playback_failed("silent"); },
         [](auto& m) {
             m.last_error = "silent";
             m.playing = false;
             // `output_open` is not among the changes: a shape that cannot be played leaves the
             // output ready for the next audition.
             m.current_step.reset();
         }},
        {"playback_stopped", [](auto& m) { m.playback_stopped(); },
         [](auto& m) {
             m.playing = false;
             m.current_step.reset();
         }},
        {"rate_not_negotiated", [](auto& m) { m.rate_not_negotiated(); },
         [](auto& m) {
             m.last_error = "The output device did not negotiate the requested WAV sample rate";
             m.playing = false;
             m.current_step.reset();
         }},
        {"discovery_finished with a list",
         [](auto& m) {
             m.discovery_finished(std::vector<OutputDeviceInfo>{{"a", false}});
         },
         [](auto& m) {
             m.discovering = false;
             m.devices = {{"a", false}};
             // Only the listing's own error is cleared. `last_error` belongs to opening and
             // playback and survives a good listing.
             m.device_error.reset();
         }},
        {"discovery_finished with a failure",
         [](auto& m) { m.discovery_finished(std::unexpected(std::string("no list"))); },
         [](auto& m) {
             m.discovering = false;
             // A failed listing keeps the devices found earlier, so the known list is not lost.
             m.device_error = "no list";
         }},
        {"discovery_failed", [](auto& m) { m.discovery_failed("no thread"); },
         [](auto& m) {
             m.device_error = "no thread";
             // The outcome has the same form as a listing that reports a failure: the error is
             // recorded, the old devices stay, and `discovering` falls so that waits on it can
             // end.
             m.discovering = false;
         }},
        {"worker_stopped", [](auto& m) { m.worker_stopped(); },
         [](auto& m) {
             // Everything that describes running work is cleared, including a listing or an
             // opening cut short. Both errors and the device list remain readable after the worker
             // has gone.
             m.output_open = false;
             m.opening_output = false;
             m.playing = false;
             m.discovering = false;
             m.current_step.reset();
             m.output_description.clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSessionModel model = busy_model();
        AudioSessionModel expected = busy_model();
        c.update(model);
        c.expected(expected);
        // Whole models are compared, so a field that an update changes without being listed in
        // `expected` fails the case too.
        EXPECT_EQ(model, expected);
    }
}

TEST(SharedSessionModel, RepaintsOutsideTheLockOnlyForAChange) {
    // The holder is shared with the cell, so a callback put in after the cell was built is still
    // the one it calls.
    auto repaint = std::make_shared<worker::RepaintHolder>();
    SharedSessionModel shared(repaint);
    int repaints = 0;
    repaint->replace([&] {
        // The lock is free: a snapshot from the callback does not deadlock.
        (void)shared.snapshot();
        ++repaints;
    });
    EXPECT_TRUE(shared.update([](AudioSessionModel& m) { m.opening_started(); }));
    EXPECT_EQ(repaints, 1);
    // The flag is already true, so the model stays equal: the update answers false and the count
    // stays at 1.
    EXPECT_FALSE(shared.update([](AudioSessionModel& m) { m.opening_started(); }));
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(shared.snapshot().opening_output);
}

} // namespace audio_session_model_test
} // namespace
