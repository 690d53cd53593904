// The export preview: its refusals, a WAV preview that requires its rate
// of the device, and a MIDI preview at the device's own rate.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/preview.hpp>

#include "audio_session_fixture.hpp"
#include "performance_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace export_preview_test {

using namespace session_test;
using performance_test::progression;

// Sets only the rate and the tail, so the format stays at its default. The WAV tests here depend
// on that default being WAV, as the refusal text for 22050 Hz shows.
ExportOptions wav_at(std::uint32_t rate) {
    ExportOptions options;
    options.sample_rate = rate;
    options.tail_ms = 200;
    return options;
}

// Each case spoils one input and leaves the others valid, so the exact error text shows which
// check refused it. The invalid document, for instance, is paired with 48000 Hz, a rate the device
// settings offer.
TEST(ExportPreview, RefusesWhatItCannotPlay) {
    struct Case {
        std::string name;
        Document document;
        ExportOptions options;
        std::string refusal;
    };
    Document bad_capo = progression(2, 1, 240);
    bad_capo.capo = 13;
    ExportOptions no_repeats;
    no_repeats.repeats = 0;
    const Case cases[] = {
        {"a WAV rate the device settings do not offer", progression(2, 1, 240), wav_at(22050),
         "WAV preview at 22050 Hz is not supported by native audition; choose 44100, 48000 or "
         "96000 Hz"},
        {"options out of bounds", progression(2, 1, 240), no_repeats,
         "Export options exceed their supported bounds"},
        {"an invalid document", bad_capo, wav_at(48000), "Invalid capo or tempo"},
    };
    // One session serves all the cases, so the count of opens after the loop covers every refusal.
    Session s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = export_preview::request_preview(s.controller, c.document, c.options);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.refusal);
    }
    // A refusal has to come before the output is touched: not one of the requests may open a
    // device.
    EXPECT_EQ(s.opener->opens.load(), 0U);
}

TEST(ExportPreview, AWavRateTheDeviceDidNotNegotiatePlaysNothing) {
    Session s; // the fake device runs at 48000 Hz whatever is asked
    // The request itself succeeds because 96000 Hz is an offered rate. The mismatch with the 48000
    // Hz device shows only after opening, so it arrives later as last_error in the session model
    // and has to be waited for.
    ASSERT_TRUE(
        export_preview::request_preview(s.controller, progression(2, 1, 240), wav_at(96000)));
    ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return m.last_error.has_value(); }));
    const AudioSessionModel model = s.controller.snapshot();
    EXPECT_EQ(model.last_error,
              "The output device did not negotiate the requested WAV sample rate");
    EXPECT_FALSE(model.playing);
    // The output stays open after the mismatch; only playback is withheld.
    EXPECT_TRUE(model.output_open);
    ASSERT_EQ(s.opener->requests().size(), 1U);
    EXPECT_EQ(s.opener->requests()[0].sample_rate, 96000U);
}

TEST(ExportPreview, PlaysAtTheRequiredRateOrTheDevicesOwn) {
    struct Case {
        std::string name;
        ExportOptions options;
        std::optional<std::uint32_t> asked_rate;
    };
    ExportOptions midi;
    midi.format = ExportFormat::Midi;
    midi.scope = ExportScope::Current;
    midi.current_beats = 1;
    const Case cases[] = {
        {"WAV at the device's rate", wav_at(48000), 48000U},
        {"MIDI at whatever the device runs", midi, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case keeps the count of requests at exactly one.
        Session s;
        ASSERT_TRUE(
            export_preview::request_preview(s.controller, progression(2, 1, 240), c.options));
        ASSERT_TRUE(s.wait_until([](const AudioSessionModel& m) { return m.playing; }));
        EXPECT_EQ(s.controller.snapshot().playing_progression,
                  c.options.scope == ExportScope::Progression);
        ASSERT_EQ(s.opener->requests().size(), 1U);
        // An empty rate means the preview left the choice to the device, as MIDI does; WAV passes
        // its own rate on as a requirement.
        EXPECT_EQ(s.opener->requests()[0].sample_rate, c.asked_rate);
    }
}

} // namespace export_preview_test
} // namespace
