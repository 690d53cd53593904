// Which tone preset a sound is, and taking one.
#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/infra/settings/tone_presets.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace preferences_tone_presets_test {

using lutmora_engine::SoundSettings;

// The eight values fill the aggregate in member order and all are floats, so swapping two
// arguments, or two members of SoundSettings, would still compile and only show up as a wrong
// match.
SoundSettings tone(float brightness, float damping, float decay_s, float body, float pick_position,
                   float release_ms, float stereo_width, float level_db) {
    return SoundSettings{brightness,    damping,    decay_s,      body,
                         pick_position, release_ms, stereo_width, level_db};
}

TEST(TonePresets, MatchesTheFirstPresetWhoseToneEqualsExactly) {
    struct Case {
        const char* name;
        SoundSettings sound;
        // Index of the matching preset, 0 to 3, or 4 when none matches.
        int expected;
    };
    // The level does not decide the match, so -12 dB and even minus infinity still give preset 0,
    // but a NaN level gives 4. Width does count: the muted tone at 1.5 instead of 1.0 is no longer
    // preset 3. The nextafter case moves 0.72 by one representable step and expects 4, which rules
    // out a tolerance.
    const Case cases[] = {
        {"the defaults are balanced", SoundSettings{}, 0},
        {"balanced at -12 dB", tone(0.72F, 0.30F, 4.5F, 0.65F, 0.18F, 110.0F, 1.0F, -12.0F), 0},
        {"warm", tone(0.42F, 0.48F, 5.0F, 0.78F, 0.24F, 110.0F, 1.0F, 0.0F), 1},
        {"bright at -36 dB", tone(0.94F, 0.18F, 5.5F, 0.45F, 0.10F, 110.0F, 1.0F, -36.0F), 2},
        {"muted", tone(0.48F, 0.72F, 1.7F, 0.35F, 0.18F, 35.0F, 1.0F, -3.0F), 3},
        {"muted at width 1.5", tone(0.48F, 0.72F, 1.7F, 0.35F, 0.18F, 35.0F, 1.5F, 0.0F), 4},
        {"warm with brightness 0.43", tone(0.43F, 0.48F, 5.0F, 0.78F, 0.24F, 110.0F, 1.0F, 0.0F),
         4},
        {"balanced one ulp brighter",
         tone(std::nextafter(0.72F, 1.0F), 0.30F, 4.5F, 0.65F, 0.18F, 110.0F, 1.0F, 0.0F), 4},
        {"balanced with a level that is no number",
         tone(0.72F, 0.30F, 4.5F, 0.65F, 0.18F, 110.0F, 1.0F, NAN), 4},
        {"balanced with no-number width", tone(0.72F, 0.30F, 4.5F, 0.65F, 0.18F, 110.0F, NAN, 0.0F),
         4},
        {"warm with no-number damping", tone(0.42F, NAN, 5.0F, 0.78F, 0.24F, 110.0F, 1.0F, 0.0F),
         4},
        {"balanced with an infinite level",
         tone(0.72F, 0.30F, 4.5F, 0.65F, 0.18F, 110.0F, 1.0F, -INFINITY), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sound.matching_preset(), c.expected);
    }
}

// A taken preset is the one the sound then matches, whatever it was before,
// and it keeps the level; an index past the four changes nothing.
TEST(TonePresets, ApplyingOneSetsItsToneAndKeepsTheLevel) {
    // Every tone value here differs from those of the four presets, so a member left unset by
    // apply_preset would make matching_preset return 4 instead of the index.
    const SoundSettings before = tone(0.1F, 0.9F, 9.0F, 0.2F, 0.3F, 400.0F, 1.7F, -20.0F);
    for (std::size_t index = 0; index < lutmora_engine::tone_presets.size(); ++index) {
        SCOPED_TRACE(index);
        SoundSettings sound = before;
        sound.apply_preset(index);
        EXPECT_EQ(sound.matching_preset(), index);
        EXPECT_EQ(sound.stereo_width, lutmora_engine::preset_stereo_width);
        EXPECT_EQ(sound.level_db, -20.0F);
    }
    // 4 is the first index past the end and 255 lies far beyond it. The whole record is compared,
    // so a partial write would show.
    for (const std::size_t past : {std::size_t{4}, std::size_t{255}}) {
        SoundSettings sound = before;
        sound.apply_preset(past);
        EXPECT_EQ(sound, before);
    }
}

} // namespace preferences_tone_presets_test
} // namespace
