// Sanitizing of the guitar configuration and where keys stop a string.
#include <synth_core/synth/common/guitar_config.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace common_guitar_config_test {

using namespace synth_core;

// Checks how a guitar configuration is repaired and how a key finds its place on the string. Each
// test fills a fresh GuitarConfig, calls sanitized() or string_position(), and compares the result
// exactly, with no tolerance. The float fields share one table of pointers to members, so a
// field's range and default stand in a single row.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(GuitarConfig, SanitizesEveryNumericFieldByItsLaw) {
    struct Case {
        std::string field;
        float GuitarConfig::*member;
        float lower;
        float upper;
        float fallback;
    };
    const std::vector<Case> cases{
        {"decay_s", &GuitarConfig::decay_s, 0.05f, 20.0f, 4.2f},
        {"damping", &GuitarConfig::damping, 0.0f, 1.0f, 0.3f},
        {"brightness", &GuitarConfig::brightness, 0.0f, 1.0f, 0.72f},
        {"pick_position", &GuitarConfig::pick_position, 0.02f, 0.48f, 0.18f},
        {"attack_ms", &GuitarConfig::attack_ms, 0.1f, 8.0f, 0.6f},
        {"release_ms", &GuitarConfig::release_ms, 20.0f, 500.0f, 110.0f},
        {"body_mix", &GuitarConfig::body_mix, 0.0f, 1.0f, 0.65f},
        {"body_scale", &GuitarConfig::body_scale, 0.7f, 1.4f, 1.0f},
        {"pan", &GuitarConfig::pan, -1.0f, 1.0f, 0.0f},
        {"level", &GuitarConfig::level, 0.0f, 4.0f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The value that replaces a non-finite input is also the field's default, so an untouched
        // configuration must already hold it.
        EXPECT_EQ(GuitarConfig{}.*c.member, c.fallback);
        // Infinities take the fallback and are not clamped to the nearer bound. Finite inputs are
        // clamped: for level, -1 gives 0, 5 gives 4, and the midpoint 2 passes unchanged.
        const std::vector<std::pair<float, float>> inputs{
            {nan, c.fallback},         {inf, c.fallback},
            {-inf, c.fallback},        {c.lower - 1.0f, c.lower},
            {c.upper + 1.0f, c.upper}, {(c.lower + c.upper) * 0.5f, (c.lower + c.upper) * 0.5f},
        };
        for (const auto& [input, expected] : inputs) {
            GuitarConfig config;
            config.*c.member = input;
            EXPECT_EQ(config.sanitized().*c.member, expected) << "input " << input;
        }
    }
}

TEST(GuitarConfig, SeedZeroTakesTheDefaultAndIdentityIsCopied) {
    GuitarConfig config;
    config.seed = 0;
    // Open note 200 and capo 30 lie beyond the 97 and 13 that string_position() refuses below, yet
    // sanitized() must hand them on as they are.
    config.open_note = 200;
    config.capo = 30;
    config.string_index = 250;
    const GuitarConfig clean = config.sanitized();
    EXPECT_EQ(clean.seed, 0x6724B381u);
    EXPECT_EQ(clean.open_note, 200);
    EXPECT_EQ(clean.capo, 30);
    EXPECT_EQ(clean.string_index, 250);
    config.seed = 12345;
    EXPECT_EQ(config.sanitized().seed, 12345u);
}

TEST(GuitarConfig, StringPositionsOverNutCapoAndFrets) {
    struct Case {
        std::string label;
        std::uint8_t open_note;
        std::uint8_t capo;
        std::uint8_t key;
        std::optional<StringPosition> expected;
    };
    const std::vector<Case> cases{
        {"open 24: nut", 24, 0, 24, StringPosition::nut_open()},
        {"open 24: fret 1", 24, 0, 25, StringPosition::fretted(1)},
        {"open 24: fret 24", 24, 0, 48, StringPosition::fretted(24)},
        {"open 24: below the string", 24, 0, 23, std::nullopt},
        {"open 24: above fret 24", 24, 0, 49, std::nullopt},
        {"capo 5: capo", 40, 5, 45, StringPosition::capo_open()},
        {"capo 5: fret 19 (24 from the nut)", 40, 5, 64, StringPosition::fretted(19)},
        {"capo 5: above fret 24", 40, 5, 65, std::nullopt},
        {"capo 5: behind the capo", 40, 5, 44, std::nullopt},
        {"capo 12: highest", 40, 12, 64, StringPosition::fretted(12)},
        {"capo 13 refuses", 40, 13, 53, std::nullopt},
        {"open 96: nut", 96, 0, 96, StringPosition::nut_open()},
        {"open 97 refuses", 97, 0, 97, std::nullopt},
        {"open 23 refuses", 23, 0, 23, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuitarConfig config;
        config.open_note = c.open_note;
        config.capo = c.capo;
        // The key must lie from open_note + capo to open_note + 24, and frets count from the capo.
        // Open note 40 with capo 5 takes keys 45 to 64, and key 64 is fret 64 - 45 = 19.
        EXPECT_EQ(config.string_position(c.key), c.expected);
    }
}

} // namespace common_guitar_config_test
} // namespace
