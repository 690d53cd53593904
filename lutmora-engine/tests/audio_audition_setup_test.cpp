// The open strings of an audition, the request check, and the engine
// description of the six string tracks.
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include "audition_notation.hpp"
#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace audio_audition_setup_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using audition_test::said;

// Drop D lowers only the lowest string, from 40 to 38. The capo travels beside the pitches and is
// not added to them, so with capo 3 the first entry stays 38 and does not become 41.
TEST(ResolveStrings, CustomPitchesReplaceTheNamedTuning) {
    Document named;
    named.tuning = "Drop D";
    named.capo = 3;
    const auto strings = audition::resolve_strings(named);
    ASSERT_TRUE(strings.has_value()) << strings.error();
    EXPECT_EQ(*strings, (audition::OpenStrings{{38, 45, 50, 55, 59, 64}, 3}));

    Document custom;
    // The tuning name keeps its default here, so the pitches expected below can only come from the
    // custom set.
    custom.custom_tuning = OpenPitches{36, 43, 48, 55, 60, 64};
    const auto custom_strings = audition::resolve_strings(custom);
    ASSERT_TRUE(custom_strings.has_value()) << custom_strings.error();
    EXPECT_EQ(custom_strings->open_pitches, (OpenPitches{36, 43, 48, 55, 60, 64}));
}

// Only the tempo is out of range. The sentence names capo and tempo together, so it does not tell
// which of the two was refused.
TEST(ResolveStrings, TheDocumentCheckComesFirst) {
    Document document;
    document.bpm = 20;
    EXPECT_EQ(said(audition::resolve_strings(document)), "Invalid capo or tempo");
}

TEST(ValidateRequest, SettingsAreCheckedBeforeTheDocument) {
    Document broken;
    broken.bpm = 20;
    AuditionSettings bad_output;
    bad_output.output.buffer_frames = 100;
    AuditionSettings loud;
    loud.sound.level_db = 1.0f;

    // The two middle rows pair a bad setting with the bad document, so the one sentence that comes
    // back shows which check ran first. The table holds pointers, so the documents and settings it
    // names must outlive the loop.
    struct Case {
        std::string name;
        const Document* document;
        const AuditionSettings* settings;
        std::string outcome;
    };
    const Document fine;
    const AuditionSettings defaults;
    const Case cases[] = {
        {"both fine", &fine, &defaults, "ok"},
        {"the tone first", &broken, &loud, "Audition level is outside its supported range"},
        {"the output next", &broken, &bad_output,
         "Audio output preferences exceed their supported bounds"},
        {"then the document", &broken, &defaults, "Invalid capo or tempo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(said(audition::validate_request(*c.document, *c.settings)), c.outcome);
    }
    // A request that passes carries its resolved strings along with the settings. A default
    // document gives standard tuning with no capo.
    const auto checked = audition::validate_request(fine, defaults);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->settings, defaults);
    EXPECT_EQ(checked->strings, (audition::OpenStrings{{40, 45, 50, 55, 59, 64}, 0}));
}

TEST(RenderSetup, SixStringTracksRoomFor128VoicesAndTheMasterGain) {
    struct Case {
        float level_db;
        float master_gain;
    };
    // 0.65 × 10^(level ÷ 20): −36 dB gives 0.65 × 10^−1.8 ≈ 0.0103.
    const Case cases[] = {{0.0f, 0.65f}, {-6.0f, 0.3257717f}, {-36.0f, 0.0103018f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level_db);
        SoundSettings sound;
        sound.level_db = c.level_db;
        const auto description = audition::render_setup(Document{}, std::nullopt, sound);
        ASSERT_TRUE(description.has_value()) << description.error();
        // The level goes through a power of ten, so the gain is compared with a tolerance. The
        // voice limit and the track count must stay the same at each level.
        EXPECT_NEAR(description->master_gain, c.master_gain, 1e-7);
        EXPECT_EQ(description->voice_limit, 128U);
        ASSERT_EQ(description->tracks.size(), 6U);
        // The description starts nothing by itself: it has no transport, and its playback control
        // is a stop.
        EXPECT_FALSE(description->transport.has_value());
        EXPECT_EQ(description->playback, synth_core::PlaybackControl::stop());
    }
    // At the default level the factor is 10^0 = 1, so the gain must equal 0.65 exactly. The 40
    // passed here is the first open pitch of a default document.
    const auto unity = audio_context::guitar_config(SoundSettings{}, 0, 40, 0);
    const auto description = audition::render_setup(Document{}, std::nullopt, SoundSettings{});
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->master_gain, 0.65f);
    EXPECT_EQ(*description->tracks[0].instrument.parameters.guitar_string_config(), unity);
}

// The first call has two faults and must report the document's. The second repeats the same tone
// with a good document, which proves that the brightness is refused on its own and that the first
// call really tested the order.
TEST(RenderSetup, TheDocumentIsCheckedBeforeTheTone) {
    Document broken;
    broken.capo = 13;
    SoundSettings bright;
    bright.brightness = 2.0f;
    EXPECT_EQ(said(audition::render_setup(broken, std::nullopt, bright)), "Invalid capo or tempo");
    EXPECT_EQ(said(audition::render_setup(Document{}, std::nullopt, bright)),
              "Audition brightness is outside its supported range");
}

} // namespace audio_audition_setup_test
} // namespace
