// The transport check: refusals, re-anchoring and folding of elapsed frames.
#include <synth_core/synth/common/transport_clock.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace common_transport_clock_test {

using namespace synth_core;

constexpr double two_to_53 = 9007199254740992.0;
constexpr const char* tempo_text = "tempo must be finite and in (0, 1000000] BPM";
constexpr const char* position_text = "quarter-note position outside the supported finite range";

TransportClock running_clock() {
    TransportClock clock;
    clock.frames_since_anchor = 48000; // one second at 120 BPM: two quarter notes
    clock.anchor_beats = 8.0;
    clock.tempo_bpm = 120.0;
    clock.sample_rate = 48000.0;
    clock.running = true;
    return clock;
}

TEST(CheckTransport, RefusesTempoOutsideItsRange) {
    struct Case {
        std::string label;
        double tempo;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"zero", 0.0, false},
        {"negative", -1.0, false},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
        {"infinite", std::numeric_limits<double>::infinity(), false},
        {"above the limit", 1000001.0, false},
        {"just above the limit", std::nextafter(1000000.0, 2000000.0), false},
        {"the limit", 1000000.0, true},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result =
            MusicalClock::check_transport(running_clock(), TransportChange{{}, c.tempo, true});
        if (c.accepted) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->tempo_bpm, c.tempo);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), MusicalTimeError::TempoOutOfRange);
            EXPECT_EQ(message(result.error()), tempo_text);
        }
    }
}

TEST(CheckTransport, RefusesPositionsBeyondTwoToThe53) {
    struct Case {
        std::string label;
        double position;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"2^53", two_to_53, true},
        {"-2^53", -two_to_53, true},
        {"2^53 + 2", two_to_53 + 2.0, false},
        {"-(2^53 + 2)", -(two_to_53 + 2.0), false},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
        {"infinite", -std::numeric_limits<double>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result =
            MusicalClock::check_transport(running_clock(), TransportChange{c.position, {}, true});
        if (c.accepted) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->anchor_beats, c.position);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(message(result.error()), position_text);
        }
    }
}

TEST(CheckTransport, ReportsThePositionWhenBothFieldsAreWrong) {
    const auto result = MusicalClock::check_transport(
        running_clock(), TransportChange{std::numeric_limits<double>::infinity(), 0.0, true});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), MusicalTimeError::PositionOutOfRange);
    EXPECT_EQ(debug_form(result.error()), "PositionOutOfRange");
    EXPECT_EQ(debug_form(MusicalTimeError::TempoOutOfRange), "TempoOutOfRange");
}

TEST(CheckTransport, AppliesChangesAsTheLawSays) {
    struct Case {
        std::string label;
        TransportChange change;
        double anchor;
        WideFrameCount frames;
        double tempo;
        bool running;
    };
    // The running clock stands at 8 + 48000 × 120 / (48000 × 60) = 10 quarter notes.
    const std::vector<Case> cases{
        {"identical change keeps the frame count", {{}, 120.0, true}, 8.0, 48000, 120.0, true},
        {"no tempo and same running flag", {{}, {}, true}, 8.0, 48000, 120.0, true},
        {"stopping folds at the old tempo", {{}, {}, false}, 10.0, 0, 120.0, false},
        {"a new tempo folds at the old one", {{}, 60.0, true}, 10.0, 0, 60.0, true},
        {"a position re-anchors with the old tempo", {2.5, {}, true}, 2.5, 0, 120.0, true},
        {"a position with a tempo and a stop", {-4.0, 90.0, false}, -4.0, 0, 90.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = MusicalClock::check_transport(running_clock(), c.change);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->anchor_beats, c.anchor);
        EXPECT_TRUE(result->frames_since_anchor == c.frames);
        EXPECT_EQ(result->tempo_bpm, c.tempo);
        EXPECT_EQ(result->running, c.running);
        EXPECT_EQ(result->sample_rate, 48000.0);
    }
}

TEST(CheckTransport, FoldsCountsBeyondSixtyFourBits) {
    TransportClock clock = running_clock();
    clock.anchor_beats = 0.0;
    clock.frames_since_anchor = WideFrameCount{1} << 70;
    const auto result = MusicalClock::check_transport(clock, TransportChange{{}, {}, false});
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(result->anchor_beats, std::ldexp(1.0, 70) * 120.0 / (48000.0 * 60.0));
    EXPECT_TRUE(result->frames_since_anchor == 0);
}

} // namespace common_transport_clock_test
} // namespace
