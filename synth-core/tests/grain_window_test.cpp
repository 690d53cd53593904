// The grain controls' sanitizer, the window law, the storage layout and its
// memo, and the compile-time birth-bound decision.
#include <synth_core/synth/sample/grains/cloud.hpp>
#include <synth_core/synth/sample/grains/controls.hpp>
#include <synth_core/synth/sample/grains/layout.hpp>
#include <synth_core/synth/sample/grains/memo.hpp>
#include <synth_core/synth/sample/grains/window.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace {
namespace grain_window_test {

using namespace synth_core;

// NaN compares unequal even to itself, so the tests check which default replaces it and never
// compare a result with it.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Lanes of a node at the defaults of the control table.
std::array<float, GrainControls::control_count> default_lanes() {
    // The braces zero the array, so lanes not set below start at 0. The indices are positions in
    // the control table; if lanes move there, they must move here too.
    std::array<float, GrainControls::control_count> c{};
    c[0] = 1.0f;   // Ratio
    c[3] = 1.0f;   // Level
    c[4] = 1.0f;   // Speed
    c[5] = 0.5f;   // Position
    c[7] = 1.0f;   // SampleEnd
    c[8] = 40.0f;  // Rate
    c[9] = 100.0f; // GrainSize
    c[19] = 0.5f;  // GrainWindowWidth
    c[20] = 0.5f;  // GrainWindowSkew
    return c;
}

// Changes one lane and leaves the rest at their defaults, so a wrong result points at that lane.
// The index isn't checked: it must be below control_count.
GrainControls sanitized_lanes(std::size_t lane, float value) {
    auto controls = default_lanes();
    controls[lane] = value;
    // from_lanes adds inputs to lanes, so zero inputs leave the chosen value as it is.
    const std::array<float, GrainControls::input_count> inputs{};
    return GrainControls::sanitize(GrainControls::from_lanes(inputs, controls));
}

TEST(GrainControls, SanitizeGivesDefaultsAndClampsEachField) {
    struct Case {
        const char* what;
        std::size_t lane;
        float value;
        // A plain function pointer is enough because the lambdas below capture nothing. Returning
        // double lets float, integer and enum-like fields share one table, and a double holds each
        // float and 32-bit integer exactly.
        double (*field)(const GrainControls&);
        double expected;
    };
    const auto rate = [](const GrainControls& c) {
        return static_cast<double>(c.grain_rate);
    };
    const auto size = [](const GrainControls& c) {
        return static_cast<double>(c.size_ms);
    };
    const auto width = [](const GrainControls& c) {
        return static_cast<double>(c.window_width);
    };
    const auto skew = [](const GrainControls& c) {
        return static_cast<double>(c.window_skew);
    };
    // The seed is where double matters: 4294967295 has no exact float, so comparing as float would
    // round it up to 4294967296.
    const auto seed = [](const GrainControls& c) {
        return static_cast<double>(c.seed);
    };
    const auto shape = [](const GrainControls& c) {
        return static_cast<double>(c.window_shape);
    };
    const auto boundary = [](const GrainControls& c) {
        return static_cast<double>(c.boundary_mode);
    };
    // Float limits such as 0.05f are widened from float, since the double 0.05 is a different
    // number. Whole-number fields drop their fraction, so 7.9 gives 7 and 2.9 gives 2, and 5e9
    // stops at 4294967295. The seed 4294967040 is the largest float below 2^32 and must pass
    // unchanged.
    const Case cases[] = {
        {"grain rate NaN", 8, nan, rate, 40.0},
        {"grain rate 5000", 8, 5000.0f, rate, 1000.0},
        {"size 0", 9, 0.0f, size, 1.0},
        {"width 0.01", 19, 0.01f, width, static_cast<double>(0.05f)},
        {"skew 1", 20, 1.0f, skew, static_cast<double>(0.95f)},
        {"seed 5e9", 25, 5e9f, seed, 4294967295.0},
        {"seed 4294967040", 25, 4294967040.0f, seed, 4294967040.0},
        {"seed -3", 25, -3.0f, seed, 0.0},
        {"seed NaN", 25, nan, seed, 0.0},
        {"seed 7.9", 25, 7.9f, seed, 7.0},
        {"shape 9.5", 18, 9.5f, shape, 3.0},
        {"shape 2.9", 18, 2.9f, shape, 2.0},
        {"shape NaN", 18, nan, shape, 0.0},
        {"boundary 1.7", 24, 1.7f, boundary, 1.0},
        {"boundary 7", 24, 7.0f, boundary, 2.0},
        {"boundary -4", 24, -4.0f, boundary, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value passes through from_lanes and then sanitize, so either may have corrected it.
        // Seed, shape and boundary must be capped by from_lanes, because sanitize copies those
        // fields unchanged.
        EXPECT_EQ(c.field(sanitized_lanes(c.lane, c.value)), c.expected);
    }
}

// Reads from_lanes without sanitize, so the sums appear before any clamping: rate 40 + 10 = 50,
// size 100 - 50 = 50, pan 0 + 0.25.
TEST(GrainControls, TheLanesAddTheirInputsAndFreezeFallsBackToItsInput) {
    auto controls = default_lanes();
    controls[26] = 0.5f; // PositionCvAmount
    std::array<float, GrainControls::input_count> inputs{};
    inputs[4] = 0.2f;   // position modulation
    inputs[5] = 10.0f;  // grain rate
    inputs[6] = -50.0f; // size
    inputs[9] = 0.25f;  // pan
    inputs[10] = 0.7f;  // freeze
    const GrainControls c = GrainControls::from_lanes(inputs, controls);
    // Only the position input is scaled here, by lane 26: 0.5 + 0.2 * 0.5 = 0.6. The expected
    // value is written as the same float expression because the comparison is exact.
    EXPECT_EQ(c.position, 0.5f + 0.2f * 0.5f);
    EXPECT_EQ(c.grain_rate, 50.0f);
    EXPECT_EQ(c.size_ms, 50.0f);
    EXPECT_EQ(c.pan, 0.25f);
    EXPECT_TRUE(c.freeze);
    // The freeze lane is still 0, so the input alone decides: 0.7 freezes and 0.2 does not.
    inputs[10] = 0.2f;
    EXPECT_FALSE(GrainControls::from_lanes(inputs, controls).freeze);
    // With the lane at 1 the record freezes although the input is still 0.2, so the lane does not
    // need the input's agreement.
    controls[23] = 1.0f;
    EXPECT_TRUE(GrainControls::from_lanes(inputs, controls).freeze);
}

// Fills the record by hand, bypassing from_lanes, to separate the two stages. sanitize limits the
// floating-point fields but leaves seed, shape, boundary and the flags to whoever filled the
// record.
TEST(GrainControls, SanitizeClampsTheNumbersAndCopiesTheTrailingFieldsBitForBit) {
    GrainControls raw;
    raw.grain_rate = 5000.0f;
    raw.window_skew = 1.0f;
    raw.seed = 0xDEADBEEFu;
    raw.window_shape = 200; // beyond the lanes' caps: only a hand-made record holds these
    raw.boundary_mode = 9;
    raw.retrigger = true;
    raw.freeze = true;
    const GrainControls clean = GrainControls::sanitize(raw);
    EXPECT_EQ(clean.grain_rate, 1000.0f);
    EXPECT_EQ(clean.window_skew, 0.95f);
    EXPECT_EQ(clean.seed, 0xDEADBEEFu);
    EXPECT_EQ(clean.window_shape, 200);
    EXPECT_EQ(clean.boundary_mode, 9);
    EXPECT_TRUE(clean.retrigger);
    EXPECT_TRUE(clean.freeze);
    // Starting from a copy of the raw record means a field that sanitize changes unexpectedly
    // breaks the comparison, even if no line above names it.
    GrainControls expected = raw;
    expected.grain_rate = 1000.0f;
    expected.window_skew = 0.95f;
    EXPECT_EQ(clean, expected); // nothing else moved
}

TEST(GrainControls, EveryNumberThatIsNotFiniteTakesItsDefault) {
    GrainControls raw;
    // The list is written out by hand, so a new floating-point field is tested only once it is
    // added here.
    for (float* field : {&raw.start, &raw.end, &raw.position, &raw.scan_rate, &raw.grain_rate,
                         &raw.timing_spread, &raw.size_ms, &raw.size_spread, &raw.position_spread,
                         &raw.pitch_spread, &raw.reverse_chance, &raw.pan, &raw.pan_spread,
                         &raw.gain_spread, &raw.window_width, &raw.window_skew}) {
        *field = nan;
    }
    // A value other than the default shows that sanitize repairs field by field and does not swap
    // the whole record for a fresh one.
    raw.seed = 77;
    // A default-constructed record supplies the expected defaults, so the test repeats no numbers.
    GrainControls expected;
    expected.seed = 77;
    EXPECT_EQ(GrainControls::sanitize(raw), expected);
}

TEST(GrainControls, ARecordWithANanNeverEqualsItself) {
    GrainControls c;
    // Also shows that the defaults lie inside their own limits, since sanitizing them changes
    // nothing.
    EXPECT_EQ(c, GrainControls::sanitize(c));
    c.pan = nan;
    // Comparing two records to detect a change would report one each time while a NaN is present,
    // so records should be sanitized before they are compared.
    EXPECT_FALSE(c == c);
}

TEST(GrainWindow, AWindowOfTwoFramesIsZeroAtBothAges) {
    // The loop relies on shapes being numbered from 0 up to grain_tukey; a shape numbered above
    // that would be skipped.
    for (std::uint8_t shape = 0; shape <= grain_tukey; ++shape) {
        SCOPED_TRACE(static_cast<int>(shape));
        // With two frames, ages 0 and 1 are the first and the last, so both fall on the window's
        // zero ends and no frame is left for the peak.
        const GrainWindow w = GrainWindow::of(2, 0.5f, 0.5f, shape);
        EXPECT_EQ(w.value(0), 0.0);
        EXPECT_EQ(w.value(1), 0.0);
    }
}

TEST(GrainWindow, EveryShapeIsOneAtTheCentreAndZeroAtItsEnds) {
    for (std::uint8_t shape = 0; shape <= grain_tukey; ++shape) {
        SCOPED_TRACE(static_cast<int>(shape));
        // An odd length puts the centre on a whole frame: the last age is 100, and skew 0.5 places
        // the peak at 0.5 * 100 = 50. With an even length no age would hit exactly 1.
        const GrainWindow w = GrainWindow::of(101, 0.3f, 0.5f, shape);
        EXPECT_EQ(w.value(50), 1.0);
        EXPECT_EQ(w.value(0), 0.0);
        EXPECT_EQ(w.value(100), 0.0);
        // An age past the end gives 0, so a caller may ask about a finished grain.
        EXPECT_EQ(w.value(1000), 0.0);
        // The frames just inside the ends check that the zero covers only the end frames and that
        // the window has come down from 1 by then.
        EXPECT_GT(w.value(1), 0.0);
        EXPECT_LT(w.value(99), 1.0);
    }
}

TEST(GrainWindow, SkewMovesTheHannPeak) {
    // The peak lies at skew times the last age, 0.25 * 100 = 25. Both 0.25 and the product are
    // exact in binary, so the peak can be compared with exactly 1.
    const GrainWindow w = GrainWindow::of(101, 0.5f, 0.25f, grain_hann);
    EXPECT_EQ(w.value(25), 1.0);
    for (std::uint64_t age = 0; age < 101; ++age) {
        EXPECT_LE(w.value(age), w.value(25)) << age;
    }
    // The strict comparisons on both neighbours rule out a flat top, which the loop above would
    // accept.
    EXPECT_LT(w.value(24), 1.0);
    EXPECT_LT(w.value(26), 1.0);
}

TEST(GrainStorageLayout, CapacitiesAndTheirMemos) {
    // 0 and 65 are the nearest values outside the range on each side; the table below covers 1 and
    // 64, the nearest inside.
    EXPECT_EQ(GrainStorageLayout::for_capacity(0).error(), GrainLayoutError::CapacityOutOfRange);
    EXPECT_EQ(GrainStorageLayout::for_capacity(65).error(), GrainLayoutError::CapacityOutOfRange);
    EXPECT_EQ(message(GrainLayoutError::CapacityOutOfRange), "grain capacity must be 1 to 64");

    struct Case {
        std::uint64_t capacity;
        GrainMemoLayout memo;
    };
    // Capacities below 4 get an empty memo layout. From 4 up the sizes grow with capacity: 4 has
    // 512 values and 64 has 8192, 128 per grain in both. The value count is a power of two, so the
    // number before it, one less, works as an index mask.
    const Case cases[] = {
        {1, {}},
        {3, {}},
        {4, {4, 128, 632, 10112, 511, 512}},
        {64, {64, 2048, 10112, 161792, 8191, 8192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const auto layout = GrainStorageLayout::for_capacity(c.capacity);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->capacity, c.capacity);
        EXPECT_EQ(layout->slot_bytes, c.capacity * sizeof(Grain));
        EXPECT_EQ(layout->memo, c.memo);
        // The byte count from the layout must yield exactly the requested number of slots, which
        // ties the two calculations together.
        EXPECT_EQ(GrainSlots::allocate(c.capacity, layout->slot_bytes).size(), c.capacity);
    }
    // When the bytes and the capacity disagree, the bytes limit the result: room for three grains
    // gives three slots although four were asked for.
    EXPECT_EQ(GrainSlots::allocate(4, 3 * sizeof(Grain)).size(), 3U);
}

TEST(GrainCloud, PrepareGivesABirthBoundKeyOnlyWhenTheMemoCannotHoldTheWindows) {
    // The length is 100 ms at 48000 Hz, 4800 frames. Width and skew are stored as their bit
    // patterns, so keys compare as integers.
    const GrainBirthBoundKey hann{4800, std::bit_cast<std::uint32_t>(0.5f),
                                  std::bit_cast<std::uint32_t>(0.5f), grain_hann};
    struct Case {
        const char* what;
        std::size_t lane;
        float value;
        std::optional<GrainBirthBoundKey> key;
    };
    // A key needs one fixed Hann window, so a triangle gives none, and neither does a size spread,
    // under which grain lengths differ. At rate 40 the key is given, while at rate 1000 births lie
    // close enough together for the memo to serve. Rate 0 still gives the key.
    const Case cases[] = {
        {"rate 1000: the memo suffices", 8, 1000.0f, std::nullopt},
        {"rate 40", 8, 40.0f, hann},
        {"triangle", 18, 1.0f, std::nullopt},
        {"size spread 0.1", 15, 0.1f, std::nullopt},
        {"rate 0", 8, 0.0f, hann},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto controls = default_lanes();
        controls[c.lane] = c.value;
        EXPECT_EQ(GrainCloud::prepare(4, controls, 48000.0f), c.key);
    }
    // Below four grains there is no memo to hold anything.
    auto controls = default_lanes();
    // The same rate gave no key at capacity 4, so the changed answer comes from the capacity
    // alone.
    controls[8] = 1000.0f;
    EXPECT_EQ(GrainCloud::prepare(3, controls, 48000.0f), hann);
    // The length at the clamped rate rounds up.
    controls[9] = 1.0625f; // 8.5 frames at 8000
    // A sample rate of 100 is raised to 8000, which is 8 frames per millisecond, and 1.0625 * 8 =
    // 8.5 becomes 9. The arrow reads the optional unchecked and relies on capacity 3 giving a key,
    // as just tested.
    EXPECT_EQ(GrainCloud::prepare(3, controls, 100.0f)->length, 9U);
}

// Here a bad capacity ends the process, whereas for_capacity returns an error. Callers of prepare
// must therefore pass a capacity of 1 to 64.
TEST(GrainCloudDeathTest, PrepareRefusesAnInvalidCompiledCapacity) {
    const auto controls = default_lanes();
    // The call runs in a child process, so the test goes on afterwards; the text must appear in
    // that process's error output.
    EXPECT_DEATH((void)GrainCloud::prepare(0, controls, 48000.0f),
                 "compiled grain capacity is valid");
    EXPECT_DEATH((void)GrainCloud::prepare(65, controls, 48000.0f),
                 "compiled grain capacity is valid");
}

// Takes the layout's value without a check, so the capacity must be one that the layout accepts.
// Capacities below 4 are accepted and give a memo without keys.
GrainWindowMemo memo_of(std::uint64_t capacity) {
    return GrainWindowMemo::make(GrainWindowMemo::layout(capacity).value(),
                                 GrainBoundSelector::None, nullptr);
}

TEST(GrainWindowMemo, EqualWindowsShareAnIdAndEntriesAreReplacedInTurn) {
    GrainWindowMemo memo = memo_of(4);
    const auto window = [](std::uint64_t length) {
        return GrainWindow::of(length, 0.5f, 0.5f, grain_hann);
    };
    // Ids start at 1, which leaves 0 free to mean that a window has no id.
    EXPECT_EQ(memo.lookup(window(100), 10.0).id, 1U);
    EXPECT_EQ(memo.lookup(window(100), 10.0).id, 1U);
    // The length matches the first key and only the skew differs, so the skew must be part of the
    // key.
    EXPECT_EQ(memo.lookup(GrainWindow::of(100, 0.5f, 0.25f, grain_hann), 10.0).id, 2U);
    EXPECT_EQ(memo.lookup(window(300), 10.0).id, 3U);
    EXPECT_EQ(memo.lookup(window(400), 10.0).id, 4U);
    // The fifth key takes the first entry: 100 frames needs a new id.
    EXPECT_EQ(memo.lookup(window(500), 10.0).id, 5U);
    // The id is 6 and not the old 1: an id is not handed out again when its window returns, so
    // values stored under the old id cannot be taken for the new one.
    EXPECT_EQ(memo.lookup(window(100), 10.0).id, 6U);
    // Triangles are not memoised.
    EXPECT_EQ(memo.lookup(GrainWindow::of(100, 0.5f, 0.5f, grain_triangle), 10.0).id, 0U);
    // Without keys there is no id.
    GrainWindowMemo none = memo_of(3);
    EXPECT_EQ(none.lookup(window(100), 10.0).id, 0U);
}

TEST(GrainWindowMemo, IdsStopAfterTheLastOne) {
    GrainWindowMemo memo = memo_of(4);
    // Starts at the largest 32-bit number, so a single new key uses up the last id.
    memo.next_id = 4294967295u;
    const GrainWindow a = GrainWindow::of(100, 0.5f, 0.5f, grain_hann);
    const GrainWindow b = GrainWindow::of(200, 0.5f, 0.5f, grain_hann);
    EXPECT_EQ(memo.lookup(a, 10.0).id, 4294967295u);
    // Adding one to the last id wraps to 0, which from then on means that there are no ids left.
    EXPECT_EQ(memo.next_id, 0U);
    EXPECT_EQ(memo.lookup(b, 10.0).id, 0U);
    // The window that got the last id keeps it: the failed lookup of b did not replace a's entry.
    EXPECT_EQ(memo.lookup(a, 10.0).id, 4294967295u);
}

TEST(GrainWindowMemo, MaskedWhenTheValuesHoldEveryLiveGrain) {
    GrainWindowMemo memo = memo_of(4); // 512 values, 4 keys
    const GrainWindow w = GrainWindow::of(100, 0.5f, 0.5f, grain_hann);
    // Four grains at 128 each fill the 512 values exactly, and that still counts as fitting. At
    // 128.25 they would need 513, so the entry is not masked.
    EXPECT_TRUE(memo.lookup(w, 128.0).masked);
    EXPECT_FALSE(memo.lookup(w, 128.25).masked);
}

TEST(GrainWindowMemo, TheMemoNeverChangesAValue) {
    GrainWindowMemo memo = memo_of(4);
    // Both windows are longer than the 512 values, so masked ages must collide: ages 0 and 512
    // share an entry. Lengths, shapes, widths and skews all differ, so a mix-up between the two
    // would show as a wrong value.
    const GrainWindow a = GrainWindow::of(2000, 0.4f, 0.3f, grain_gaussian);
    const GrainWindow b = GrainWindow::of(1500, 0.7f, 0.6f, grain_tukey);
    const GrainMemoEntry ea = memo.lookup(a, 1.0); // masked: ages share entries
    const GrainMemoEntry eb = memo.lookup(b, 1e6); // unmasked: beyond 632 computed
    // The loop proves something only if one entry is masked and the other is not, so the test
    // stops here otherwise.
    ASSERT_TRUE(ea.masked);
    ASSERT_FALSE(eb.masked);
    // The second pass asks for the same ages again, when the memo may hold values from the first
    // pass, some of them overwritten by later ages or by the other window.
    for (int pass = 0; pass < 2; ++pass) {
        // The range runs to 2000 for both windows, so b, with 1500 frames, is also read past its
        // end.
        for (std::uint64_t age = 0; age < 2000; age += 7) {
            EXPECT_EQ(memo.value(a, ea, age), a.value(age)) << age;
            EXPECT_EQ(memo.value(b, eb, age), b.value(age)) << age;
        }
    }
}

} // namespace grain_window_test
} // namespace
