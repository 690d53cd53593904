// The transport check: refusals, re-anchoring and folding of elapsed frames.
#include <synth_core/synth/common/transport_clock.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace common_transport_clock_test {

using namespace synth_core;

// Checks how a frame count becomes a musical position and a cycle phase. A clock's position is its
// anchor plus frames × tempo / (sample rate × 60), in quarter notes. check_transport(),
// at_sample_rate() and advanced() give back a new clock, and they fold the elapsed frames into the
// anchor before a new tempo or rate could re-time them. MusicalClock::phase() reads a clock and
// keeps its base in a MusicalClockState that the caller passes from call to call.
constexpr double two_to_53 = 9007199254740992.0;
constexpr const char* tempo_text = "tempo must be finite and in (0, 1000000] BPM";
constexpr const char* position_text = "quarter-note position outside the supported finite range";

// The non-zero count lets a test tell a fold, which gives anchor 10 and count 0, from an untouched
// clock with anchor 8 and count 48000.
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
    // The range is open at 0 and closed at 1000000: the smallest positive double passes, while the
    // next double above the limit is refused.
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
        // The empty position keeps the clock's own, so the tempo alone decides the outcome.
        const auto result =
            MusicalClock::check_transport(running_clock(), TransportChange{{}, c.tempo, true});
        if (c.accepted) {
            // ASSERT leaves the test here on failure, before an empty result could be
            // dereferenced.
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
    // From 2^53 upwards doubles are 2 apart, so 2^53 + 2 is the first value past the limit; 2^53 +
    // 1 would round back to 2^53 and be accepted.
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
    // Infinity and tempo 0 are each refused on their own, so the error returned shows which field
    // takes precedence.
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
        // Holds position, tempo and running flag in that order. An empty position or tempo means
        // no request for that field, while the flag is always stated.
        TransportChange change;
        double anchor;
        // A fold or a new position leaves 0 here. A change that alters nothing must keep 48000,
        // because folding would round the anchor for no gain.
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
    // Cut to 64 bits, 2^70 would become 0 and the anchor would stay at 0, so a fold through a
    // narrower integer fails here.
    clock.frames_since_anchor = WideFrameCount{1} << 70;
    const auto result = MusicalClock::check_transport(clock, TransportChange{{}, {}, false});
    ASSERT_TRUE(result.has_value());
    // Compared within a few units in the last place, since the product and the quotient may round
    // differently when taken in another order.
    EXPECT_DOUBLE_EQ(result->anchor_beats, std::ldexp(1.0, 70) * 120.0 / (48000.0 * 60.0));
    EXPECT_TRUE(result->frames_since_anchor == 0);
}

TEST(TransportClock, TakesTheHostRateByTheEngineRateLaw) {
    struct Case {
        float host_rate;
        double rate;
    };
    // The rate is rounded to a whole number and kept within 8000 to 384000, and a rate that is not
    // finite becomes 48000. So 44100.4 gives 44100, 44100.5 gives 44101 and 100 gives 8000.
    const Case cases[] = {
        {44100.4f, 44100.0},
        {44100.5f, 44101.0},
        {500000.0f, 384000.0},
        {std::numeric_limits<float>::quiet_NaN(), 48000.0},
        {std::numeric_limits<float>::infinity(), 48000.0},
        {100.0f, 8000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_rate);
        TransportClock clock = running_clock();
        clock.sample_rate = 96000.0; // a rate none of the cases gives
        // One second at 96000 Hz, which is two quarter notes at 120 BPM and puts the clock at 10.
        clock.frames_since_anchor = 96000;
        const TransportClock taken = clock.at_sample_rate(c.host_rate);
        EXPECT_EQ(taken.sample_rate, c.rate);
        // The two elapsed quarter notes fold into the anchor at the old rate.
        EXPECT_EQ(taken.anchor_beats, 10.0);
        EXPECT_TRUE(taken.frames_since_anchor == 0);
        EXPECT_EQ(taken.tempo_bpm, clock.tempo_bpm);
        EXPECT_EQ(taken.running, clock.running);
        // Without the fold the old frames would be re-timed: 96000 frames at 48000 Hz count as
        // four quarter notes, and the position would jump from 10 to 12.
        EXPECT_EQ(taken.position_beats(), clock.position_beats());
    }
}

TEST(TransportClock, TheSameHostRateLeavesTheClockUntouched) {
    TransportClock clock = running_clock();
    clock.sample_rate = 44101.0;
    // 44100.5 rounds to the rate the clock already counts.
    EXPECT_EQ(clock.at_sample_rate(44100.5f), clock);
    // At 44101 Hz this clock stands at about 10.18 quarter notes, which a fold would have to
    // round. Keeping the count means a host that repeats its rate adds no such error.
    EXPECT_TRUE(clock.at_sample_rate(44100.5f).frames_since_anchor == 48000);
}

// A 53-bit significand times a 24-bit one needs up to 77 bits, more than a 64-bit integer holds.
__extension__ typedef unsigned __int128 Wide;

// The exact fraction of position × rate, from the integer significands.
[[nodiscard]] double exact_fraction(double position, float rate) {
    int position_exponent = 0;
    int rate_exponent = 0;
    const double position_mantissa = std::frexp(position, &position_exponent);
    const double rate_mantissa = std::frexp(static_cast<double>(rate), &rate_exponent);
    // Both inputs must be positive. frexp gives a mantissa in [0.5, 1), and scaling it by 2^53, or
    // by 2^24 for the rate, yields a whole number without loss because those are the significand
    // widths of double and float.
    const auto p = static_cast<Wide>(std::ldexp(position_mantissa, 53));
    const auto r = static_cast<Wide>(std::ldexp(rate_mantissa, 24));
    const int shift = 77 - position_exponent - rate_exponent; // fraction bits of p × r
    const Wide product = p * r;
    // Keeps the bits below the binary point and so drops whole cycles. For 1000000.1 and 0.3 the
    // exponents are 20 and -1, so the shift is 77 - 20 + 1 = 58. The shift must stay within 0 to
    // 127 for the mask to be defined.
    const Wide low = product & ((static_cast<Wide>(1) << shift) - 1);
    // The conversion to double is the one step that can round; ldexp then just moves the exponent.
    return std::ldexp(static_cast<double>(low), -shift);
}

TEST(TransportClock, AdvancesARunningClockAndFoldsTheCountBeforeItWraps) {
    const TransportClock clock = running_clock();
    const TransportClock later = clock.advanced(600);
    EXPECT_EQ(later.frames_since_anchor, static_cast<WideFrameCount>(48600));
    EXPECT_EQ(later.anchor_beats, 8.0);

    TransportClock stopped = clock;
    stopped.running = false;
    // A stopped clock must ignore the frames of a block entirely.
    EXPECT_EQ(stopped.advanced(600), stopped);

    // One frame short of the wrap: the next block folds the elapsed frames
    // into the anchor and counts only its own.
    TransportClock full = clock;
    full.frames_since_anchor = ~static_cast<WideFrameCount>(0);
    // Adding 0 reaches the highest count without passing it, so nothing may be folded yet.
    const TransportClock exact_end = full.advanced(0);
    EXPECT_EQ(exact_end, full);
    const TransportClock wrapped = full.advanced(88);
    EXPECT_EQ(wrapped.frames_since_anchor, static_cast<WideFrameCount>(88));
    EXPECT_EQ(wrapped.anchor_beats, full.position_beats());
    // A count of 128 one bits at 24000 frames a quarter note is about 1.4e34 quarter notes. A
    // count cut to 64 bits would give about 7.7e14 and fail.
    EXPECT_GT(wrapped.anchor_beats, 1.0e33);
    EXPECT_EQ(wrapped.tempo_bpm, clock.tempo_bpm);
    EXPECT_EQ(wrapped.sample_rate, clock.sample_rate);
}

TEST(MusicalClockPhase, IsExactAtTheAnchorHoweverLargeThePosition) {
    const double position = 1000000.1; // every significand bit in use
    const float rate = 0.3f;
    // The default clock has no elapsed frames, so the phase comes from the anchor alone.
    TransportClock clock;
    clock.anchor_beats = position;
    MusicalClockState state;
    const double phase = MusicalClock::phase(state, clock, rate, 0.0f);
    const double exact = exact_fraction(position, rate);
    // 2^-53 is the spacing of doubles in [0.5, 1), the coarsest spacing a phase below 1 can have.
    EXPECT_LE(std::fabs(phase - exact), std::ldexp(1.0, -53)) << phase << " " << exact;
    // The rounded product alone misses it by far more than a rounding.
    const double naive = std::fmod(position * static_cast<double>(rate), 1.0);
    // The product is near 300000, where doubles are 2^-34 apart. The low bits of the fraction are
    // lost in that rounding, before fmod runs, and fmod cannot bring them back.
    EXPECT_GT(std::fabs(naive - exact), std::ldexp(1.0, -40));
    // The state records the position and rate its base was computed for, which is what a later
    // call compares.
    EXPECT_EQ(state.cache_valid, 1U);
    EXPECT_EQ(state.cached_position, position);
    EXPECT_EQ(state.cached_rate, rate);
}

TEST(MusicalClockPhase, FollowsTheFramesTheOffsetAndTheRateLimits) {
    struct Case {
        std::string name;
        std::uint64_t frames;
        float rate;
        float offset;
        double phase;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // 120 BPM at 48 kHz: a quarter note every 24000 frames.
    const Case cases[] = {
        {"half a quarter", 12000, 1.0f, 0.0f, 0.5},
        {"two cycles a quarter", 9000, 2.0f, 0.0f, 0.75},
        {"the offset adds", 6000, 1.0f, 0.5f, 0.75},
        {"the offset wraps", 18000, 1.0f, 0.5f, 0.25},
        {"a whole cycle is 0", 24000, 1.0f, 0.0f, 0.0},
        {"an offset of 1 is a whole cycle", 0, 1.0f, 1.0f, 0.0},
        {"a rate that is not finite is 1", 12000, nan, 0.0f, 0.5},
        {"an offset that is not finite is 0", 12000, 1.0f, nan, 0.5},
        {"the rate is at most 64", 375, 1000.0f, 0.0f, 0.0},
        {"the rate is at least 1/64", 24000 * 16, 0.0f, 0.0f, 0.25},
        {"an offset below 0 is 0", 6000, 1.0f, -3.0f, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransportClock clock;
        // The expected phases rest on the clock's defaults of 120 BPM, 48000 Hz and anchor 0, so
        // changing a default changes this table.
        clock.frames_since_anchor = c.frames;
        // A new state for each row keeps a base cached by one case out of the next.
        MusicalClockState state;
        // The phase is the fraction of quarter notes × rate + offset: 18000 frames are 0.75, and
        // with offset 0.5 the sum 1.25 wraps to 0.25. Rate 1000 is cut to 64, so 375 frames, or
        // 1/64 of a quarter note, make one whole cycle and give 0. Rate 0 is raised to 1/64, so 16
        // quarter notes give 0.25.
        EXPECT_EQ(MusicalClock::phase(state, clock, c.rate, c.offset), c.phase);
    }
}

TEST(MusicalClockPhase, ComputesTheBaseAgainOnlyWhenTheAnchorOrRateChanges) {
    TransportClock clock;
    clock.anchor_beats = 3.25;
    MusicalClockState state;
    EXPECT_EQ(MusicalClock::phase(state, clock, 1.0f, 0.0f), 0.25);
    // A cache that claims another base is reused while anchor and rate hold.
    state.cached_base = 0.5;
    EXPECT_EQ(MusicalClock::phase(state, clock, 1.0f, 0.0f), 0.5);
    clock.anchor_beats = 3.125;
    // The new anchor no longer matches the cached position, so the planted 0.5 is replaced by the
    // fraction of 3.125.
    EXPECT_EQ(MusicalClock::phase(state, clock, 1.0f, 0.0f), 0.125);
    state.cached_base = 0.5;
    // This time the anchor holds and the rate changes: 3.125 × 2 = 6.25 gives 0.25 instead of the
    // planted 0.5.
    EXPECT_EQ(MusicalClock::phase(state, clock, 2.0f, 0.0f), 0.25);
    // Anchor and rate still match the cache here, so the cleared flag alone must force the new
    // computation.
    state.cache_valid = 0;
    state.cached_base = 0.5;
    EXPECT_EQ(MusicalClock::phase(state, clock, 2.0f, 0.0f), 0.25);
}

} // namespace common_transport_clock_test
} // namespace
