// The one conversion from the audition tone to the six string models.
#include <lutmora_engine/infra/audio/context/identity/string_voices.hpp>

#include <synth_core/synth/instrument/contract/instrument_parameters.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
namespace audio_string_voices_test {

using namespace lutmora_engine;

// Checks how one SoundSettings becomes six per-string GuitarConfig values, and then six tracks.
// guitar_config is tested first against a table of numbers, then at values near its limits.
// string_voices is then compared with guitar_config itself, so the table carries the numbers for
// both. A change to the per-string steps must be made in the table too, or the first test fails.
TEST(StringVoices, EachStringVariesTheToneByItsIndex) {
    SoundSettings sound;
    sound.brightness = 0.6f;
    sound.damping = 0.4f;
    sound.decay_s = 4.5f;
    sound.body = 0.5f;
    sound.pick_position = 0.2f;
    sound.release_ms = 150.0f;
    sound.stereo_width = 2.0f;
    sound.level_db = -6.0f;
    const OpenPitches open{40, 45, 50, 55, 59, 64};

    struct Row {
        float decay_s;
        float pick_position;
        float pan;
        std::uint32_t seed;
    };
    // From one row to the next, decay falls by 0.25 s, pick position rises by 0.008 and the seed
    // rises by 5943. Pan is (s − 2.5) × 0.06 × stereo_width, so string 0 at width 2 gives −2.5 ×
    // 0.12 = −0.3.
    const Row rows[] = {
        {4.5f, 0.2f, -0.3f, 1730458497u},    {4.25f, 0.208f, -0.18f, 1730464440u},
        {4.0f, 0.216f, -0.06f, 1730470383u}, {3.75f, 0.224f, 0.06f, 1730476326u},
        {3.5f, 0.232f, 0.18f, 1730482269u},  {3.25f, 0.24f, 0.3f, 1730488212u},
    };
    for (std::uint8_t s = 0; s < 6; ++s) {
        SCOPED_TRACE(static_cast<int>(s));
        const synth_core::GuitarConfig config = audio_context::guitar_config(sound, s, open[s], 2);
        // Multiples of 0.25 are exact in binary, so decay can be compared for equality. The steps
        // of 0.008 and 0.06 are not, hence the tolerant comparison for pick position and pan.
        EXPECT_EQ(config.decay_s, rows[s].decay_s);
        EXPECT_FLOAT_EQ(config.pick_position, rows[s].pick_position);
        EXPECT_FLOAT_EQ(config.pan, rows[s].pan);
        EXPECT_EQ(config.seed, rows[s].seed);
        EXPECT_EQ(config.damping, 0.4f);
        EXPECT_EQ(config.brightness, 0.6f);
        EXPECT_EQ(config.attack_ms, 0.6f);
        EXPECT_EQ(config.release_ms, 150.0f);
        EXPECT_EQ(config.body_mix, 0.5f);
        EXPECT_EQ(config.body_scale, 1.0f);
        EXPECT_EQ(config.level, 0.75f);
        // The note is the bare string's pitch, and the capo travels beside it: string 0 carries 40
        // and 2, not 42.
        EXPECT_EQ(config.open_note, open[s]);
        EXPECT_EQ(config.capo, 2);
        EXPECT_EQ(config.string_index, s);
    }
}

TEST(StringVoices, ValuesPassUnclampedForTheModelToSanitize) {
    SoundSettings sound;
    sound.decay_s = 1.5f; // the lowest decay a tone may have
    const synth_core::GuitarConfig highest = audio_context::guitar_config(sound, 5, 64, 0);
    // 1.5 − 5 × 0.25 = 0.25, handed on as it is even though 0.25 lies below the lowest decay of a
    // tone.
    EXPECT_EQ(highest.decay_s, 0.25f);
    const synth_core::GuitarConfig centred =
        audio_context::guitar_config(SoundSettings{}, 2, 50, 0);
    EXPECT_FLOAT_EQ(centred.pan, -0.03f); // (2 − 2.5) × 0.06 × 1
}

TEST(StringVoices, SixTracksAreAppendedInStringOrder) {
    const OpenPitches open{38, 45, 50, 55, 59, 64};
    // One track is already there, so the test shows that the six voices are appended after it.
    std::vector<synth_core::TrackDescription> tracks(1);
    StringSequences sequences{};
    sequences[3] = synth_core::NoteSequence({synth_core::SceneNote{0, 10, 0.0f, 0.8f, 57}});

    for (const bool with_sequences : {false, true}) {
        SCOPED_TRACE(with_sequences);
        // Drops the six tracks of the previous pass; without this the second pass would end with
        // 13.
        tracks.resize(1);
        audio_context::string_voices(SoundSettings{}, open, 3,
                                     with_sequences ? std::optional(sequences) : std::nullopt,
                                     tracks);
        ASSERT_EQ(tracks.size(), 7U);
        for (std::uint8_t s = 0; s < 6; ++s) {
            // Index 0 is the earlier track, so string s sits at 1 + s.
            const synth_core::TrackDescription& track = tracks[1 + s];
            ASSERT_EQ(track.instrument.kind(), synth_core::InstrumentVariant::GuitarString);
            EXPECT_EQ(*track.instrument.parameters.guitar_string_config(),
                      audio_context::guitar_config(SoundSettings{}, s, open[s], 3));
            EXPECT_EQ(track.gain, 0.65f);
            ASSERT_TRUE(track.sequence.has_value());
            // Without sequences a track still holds an empty sequence, not an absent one. With
            // them, string 3 alone has a note, which would expose a shifted index.
            EXPECT_EQ(*track.sequence, with_sequences ? sequences[s] : synth_core::NoteSequence{});
        }
    }
}

} // namespace audio_string_voices_test
} // namespace
