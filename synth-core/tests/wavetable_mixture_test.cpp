// The wavetable mixture over a template: the geometry and its arithmetic
// mode, the bound plan and its lease, the cell table view, classification
// into weighted components, the segment bound, the value enclosures and the
// affine cells, against 113-bit evaluations of the same mixture.
#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/reads.hpp>

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/memory/resources.hpp>

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace wavetable_mixture_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
using wavetable_mixture_testing::absolute;
using wavetable_mixture_testing::cell_value;
using wavetable_mixture_testing::render;
namespace wt = synth_core::wavetable;
namespace pr = synth_core::phase_reconstruction;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using synth_core::WavetableMixtureError;
using Frames = std::vector<std::vector<float>>;
using wt::WeightRow;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double lookup_rate = 32.0 * 48000.0;
// The highest frequency a harmonic may reach, 0.45 × 1536000 = 691200. A level with H harmonics is
// usable up to limit / H, about 22296.8 for H = 31.
constexpr double limit = 0.45 * lookup_rate;
constexpr Enclosure zero{0.0, 0.0};
constexpr Enclosure one{1.0, 1.0};

// Sets the control register for its lifetime, restoring it after.
class ControlWord {
public:
    // The old word is read in the initialiser, before the body overwrites it. The register belongs
    // to the calling thread, so other threads keep their own mode.
    explicit ControlWord(unsigned word) : saved_(_mm_getcsr()) { _mm_setcsr(word); }
    ~ControlWord() { _mm_setcsr(saved_); }
    // A copy would restore the register a second time, possibly in the middle of another scope.
    ControlWord(const ControlWord&) = delete;
    ControlWord& operator=(const ControlWord&) = delete;
    [[nodiscard]] unsigned saved() const noexcept { return saved_; }

private:
    unsigned saved_;
};

// Death tests fork while the template build's workers run: the threadsafe
// style re-runs the test binary instead. Restored after.
class ThreadsafeDeathTests {
public:
    // The style is copied into an owned string, because the flag's own value is overwritten in the
    // next line.
    ThreadsafeDeathTests() : saved_(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, saved_); }
    ThreadsafeDeathTests(const ThreadsafeDeathTests&) = delete;
    ThreadsafeDeathTests& operator=(const ThreadsafeDeathTests&) = delete;

private:
    std::string saved_;
};

// Bits of the SSE control register: bit 15 flushes subnormal results to zero, bit 6 reads
// subnormal operands as zero, and 0x2000 in the rounding field selects rounding down. Each of them
// would break bounds that rely on round-to-nearest and subnormals.
constexpr unsigned flush_to_zero = 0x8000;
constexpr unsigned denormals_are_zero = 0x0040;
constexpr unsigned round_down = 0x2000;

// The frames differ in content, so a read of the wrong frame changes the value. With 64 samples a
// frame the template has five levels, of 31, 15, 7, 3 and 1 harmonics.
std::shared_ptr<const wt::WavetableTemplate> three_frames() {
    return wavetable_mixture_testing::built({render(64, {{1, 1.0, 0.0}}),
                                             render(64, {{1, 0.5, 0.25}, {3, 0.25, 0.0}}),
                                             render(64, {{2, 0.75, 0.1}, {9, 0.1, 0.3}})});
}

wt::BoundMixturePlan bound(std::shared_ptr<const wt::WavetableTemplate> t,
                           double rate = lookup_rate) {
    const auto geometry = wt::MixtureGeometry::prepare(std::move(t), rate);
    // The fatal assertions return without a value, so they cannot be used in a function that
    // returns a plan; hence the non-fatal form here and below.
    EXPECT_TRUE(geometry.has_value());
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    EXPECT_TRUE(plan.has_value());
    return std::move(*plan);
}

TEST(MixtureGeometry, RefusesRatesAndArithmetic) {
    const auto t = three_frames();
    // Zero is refused with either sign, so the check cannot rest on the sign bit.
    for (double rate : {0.0, -1.0, nan, infinity, -0.0}) {
        SCOPED_TRACE(rate);
        const auto geometry = wt::MixtureGeometry::prepare(t, rate);
        ASSERT_FALSE(geometry.has_value());
        EXPECT_EQ(geometry.error(), WavetableMixtureError::InvalidRate);
    }
    EXPECT_TRUE(wt::supported_arithmetic());
    for (unsigned change : {flush_to_zero, denormals_are_zero, round_down}) {
        SCOPED_TRACE(change);
        std::expected<wt::MixtureGeometry, WavetableMixtureError> geometry;
        {
            // The inner scope restores the control word before the assertions run, so the test
            // framework does not work under the changed mode. The bits are added to the current
            // word, which keeps its other settings.
            const ControlWord word(_mm_getcsr() | change);
            geometry = wt::MixtureGeometry::prepare(t, lookup_rate);
        }
        ASSERT_FALSE(geometry.has_value());
        EXPECT_EQ(geometry.error(), WavetableMixtureError::UnsupportedArithmetic);
        EXPECT_TRUE(wt::supported_arithmetic()); // restored
    }
    const auto geometry = wt::MixtureGeometry::prepare(t, lookup_rate);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->level_count, t->levels().size());
    // The plan takes 32 bytes per level, so 160 for five levels. This is the size a lease has to
    // have when the rate is bound.
    EXPECT_EQ(geometry->entry_bytes, 32 * t->levels().size());
    EXPECT_EQ(geometry->lookup_rate, lookup_rate);
}

TEST(MixturePlan, EntriesFollowTheBandLaw) {
    const auto t = three_frames();
    const wt::BoundMixturePlan plan = bound(t);
    EXPECT_EQ(plan.limit(), limit);
    const std::span<const wt::MixturePlanEntry> entries = plan.entries();
    ASSERT_EQ(entries.size(), 5u); // 31, 15, 7, 3, 1
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const double h = static_cast<double>(t->levels()[i].harmonics);
        const double start =
            i == 0 ? limit / (2.0 * h) : limit / static_cast<double>(t->levels()[i - 1].harmonics);
        EXPECT_EQ(entries[i].harmonics, t->levels()[i].harmonics);
        EXPECT_EQ(entries[i].band_start, start);
        // Compared for exact equality, so the expected width is formed by the same operations in
        // the same order, the end of the band less its rounded start.
        EXPECT_EQ(entries[i].band_width, limit / h - start);
        EXPECT_EQ(entries[i].level_bound, t->levels()[i].level_bound);
    }
    EXPECT_EQ(plan.head(), t->head());
    // The plan is passed on as its base, and the rate has to be readable through that base.
    const wt::MomentBank& bank = plan;
    EXPECT_EQ(bank.lookup_rate(), lookup_rate);
}

TEST(MixturePlan, TheLeaseIsPaidAndReleased) {
    const auto t = three_frames();
    const dsp_core::MemoryBudget budget({1u << 20, 16});
    const auto geometry = wt::MixtureGeometry::prepare(t, lookup_rate);
    ASSERT_TRUE(geometry);
    {
        auto lease = budget.reserve(geometry->entry_bytes, 1);
        ASSERT_TRUE(lease);
        // The lease moves into the plan, which holds it until it is destroyed: the budget shows
        // one allocation of entry_bytes here and nothing after the closing brace.
        auto plan = wt::MixturePlan::bind_rate(*geometry, std::move(*lease));
        ASSERT_TRUE(plan);
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{geometry->entry_bytes, 1}));
    }
    EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
    // A refusal consumes the lease too.
    {
        auto lease = budget.reserve(geometry->entry_bytes, 1);
        ASSERT_TRUE(lease);
        wt::MixtureGeometry broken = *geometry;
        // The rate is spoiled after prepare has checked it, so bind_rate has to notice the bounds
        // that are no longer finite by itself. It reports them as such and not as an invalid rate.
        broken.lookup_rate = infinity;
        const auto plan = wt::MixturePlan::bind_rate(broken, std::move(*lease));
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), WavetableMixtureError::NonfiniteBounds);
        // Checked while the lease variable is still in scope, so the storage was given back by the
        // refusal and not by the end of the block.
        EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
    }
    {
        auto lease = budget.reserve(geometry->entry_bytes, 1);
        ASSERT_TRUE(lease);
        // Starts with a different error, so the UnsupportedArithmetic checked below can only come
        // from the call.
        std::expected<wt::BoundMixturePlan, WavetableMixtureError> plan =
            std::unexpected(WavetableMixtureError::InvalidRate);
        {
            const ControlWord word(_mm_getcsr() | flush_to_zero);
            plan = wt::MixturePlan::bind_rate(*geometry, std::move(*lease));
        }
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), WavetableMixtureError::UnsupportedArithmetic);
        EXPECT_EQ(budget.used(), dsp_core::StorageSize{});
    }
}

TEST(MixturePlan, ALeaseOfTheWrongSizeIsAProgramFault) {
    const ThreadsafeDeathTests style;
    const auto t = three_frames();
    const dsp_core::MemoryBudget budget({1u << 20, 16});
    const auto geometry = wt::MixtureGeometry::prepare(t, lookup_rate);
    ASSERT_TRUE(geometry);
    // The lease must match the plan exactly: one entry of 32 bytes too many is fatal, and so is
    // the right number of bytes in two allocations instead of one. A mismatch stops the program
    // and does not come back as an error value.
    EXPECT_DEATH(
        {
            auto lease = budget.reserve(geometry->entry_bytes + 32, 1);
            (void)wt::MixturePlan::bind_rate(*geometry, std::move(*lease));
        },
        "rate binding geometry lease mismatch");
    EXPECT_DEATH(
        {
            auto lease = budget.reserve(geometry->entry_bytes, 2);
            (void)wt::MixturePlan::bind_rate(*geometry, std::move(*lease));
        },
        "rate binding geometry lease mismatch");
}

TEST(WavetableInspection, ViewsOfCellTables) {
    const auto t = three_frames();
    const wt::BoundMixturePlan plan = bound(t);
    const std::optional<wt::CellTableView> view = wt::WavetableInspection::view(plan, 0, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->count, t->levels()[0].frames[0].table->cells.size());
    // The pointers are equal, so the view looks into the template's own cells and holds no copy.
    // It must not outlive the template.
    EXPECT_EQ(view->cells.data(), t->levels()[0].frames[0].table->cells.data());
    // Level 4 and frame 2 are the last valid indices; one step past either gives no view.
    EXPECT_TRUE(wt::WavetableInspection::view(plan, 4, 2));
    EXPECT_FALSE(wt::WavetableInspection::view(plan, 5, 0));
    EXPECT_FALSE(wt::WavetableInspection::view(plan, 0, 3));
}

// ---- classification ------------------------------------------------------

struct Expected {
    std::uint64_t level;
    std::uint64_t frame;
};

void expect_components(const wt::MixtureClassification& c,
                       std::initializer_list<Expected> expected) {
    // A mismatch returns from this helper before any component is indexed, but the calling test
    // goes on.
    ASSERT_EQ(c.count, expected.size());
    std::size_t i = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(c.components[i].level, e.level) << i;
        EXPECT_EQ(c.components[i].frame, e.frame) << i;
        ++i;
    }
}

wt::MixtureClassification classify_position(const wt::BoundMixturePlan& plan, Enclosure morph,
                                            std::optional<double> point, double frequency = 100.0) {
    // The default frequency of 100 lies far below the start of level 0's band, about 11148, so
    // level 0 stands alone and the components show the frame row by itself. Without a point the
    // position argument is a filler of 0.
    return wt::WavetableClassify::components(plan, point.has_value(), wt::FrequencyMode::Point,
                                             morph, {frequency, frequency}, {frequency, frequency},
                                             point.value_or(0.0), frequency);
}

TEST(WavetableClassify, OneFrameIsFrameZeroWithoutAFrameTerm) {
    const wt::BoundMixturePlan plan =
        bound(wavetable_mixture_testing::built({render(64, {{1, 1.0, 0.0}})}));
    // With one frame the position has no effect, so even an interval reaching beyond 0 to 1 is
    // classified instead of refused.
    for (const Enclosure morph : {Enclosure{0.2, 0.9}, Enclosure{-3.0, 4.0}, Enclosure{1.0, 1.0}}) {
        const wt::MixtureClassification c = classify_position(plan, morph, std::nullopt);
        ASSERT_EQ(c.kind, wt::MixtureKind::PointFrequency);
        expect_components(c, {{0, 0}});
        EXPECT_TRUE(same_bits(c.components[0].frame_intercept, one));
        // The third argument is the deviation in position. Changing it from 0 to 0.5 leaves the
        // bound as it is, since one frame has no step to a neighbour.
        EXPECT_EQ(wt::WavetableClassify::segment(plan, c, 0.0, 0.0, 0.0),
                  wt::WavetableClassify::segment(plan, c, 0.0, 0.5, 0.0));
    }
    const wt::MixtureClassification point = classify_position(plan, {0.0, 1.0}, 0.7);
    expect_components(point, {{0, 0}});
}

TEST(WavetableClassify, FrameRowsOfThreeFrames) {
    const wt::BoundMixturePlan plan = bound(three_frames());
    {
        // Three frames sit at positions 0, 0.5 and 1. Position 0.5 falls exactly on frame 1, which
        // gives one component of weight one and not a pair with a zero weight.
        const wt::MixtureClassification c = classify_position(plan, {0.5, 0.5}, 0.5);
        expect_components(c, {{0, 1}});
        EXPECT_TRUE(same_bits(c.components[0].frame_intercept, one));
        EXPECT_TRUE(same_bits(c.components[0].frame_slope, zero));
        EXPECT_EQ(c.components[0].frame_flag, wt::WeightFlag::Point);
    }
    {
        // Position 0.25 is 0.5 in frame units, halfway between frames 0 and 1. A point position
        // puts its weights into the intercepts.
        const wt::MixtureClassification c = classify_position(plan, {0.0, 1.0}, 0.25);
        expect_components(c, {{0, 0}, {0, 1}});
        EXPECT_TRUE(contains(c.components[0].frame_intercept, Wide(0.5)));
        EXPECT_TRUE(contains(c.components[1].frame_intercept, Wide(0.5)));
    }
    {
        // The interval crosses frame 1 at 0.5, where the pair of frames changes. No single affine
        // row holds on both sides, so the caller gets no components at all.
        const wt::MixtureClassification c = classify_position(plan, {0.4, 0.6}, std::nullopt);
        EXPECT_EQ(c.kind, wt::MixtureKind::Unclassifiable);
        EXPECT_EQ(c.count, 0u);
    }
    {
        const wt::MixtureClassification c = classify_position(plan, {0.1, 0.4}, std::nullopt);
        expect_components(c, {{0, 0}, {0, 1}});
        // Between frames 0 and 1 the weights are 1 - 2p and 2p, so p = 0.1 gives 0.8 and 0.2. The
        // numbers are exact here and are compared bit for bit.
        EXPECT_TRUE(same_bits(c.components[0].frame_slope, {-2.0, -2.0}));
        EXPECT_TRUE(same_bits(c.components[0].frame_intercept, {1.0, 1.0}));
        EXPECT_TRUE(same_bits(c.components[1].frame_slope, {2.0, 2.0}));
        EXPECT_TRUE(same_bits(c.components[1].frame_intercept, {0.0, 0.0}));
        EXPECT_EQ(c.components[1].frame_flag, wt::WeightFlag::Interval);
    }
    {
        const wt::MixtureClassification c = classify_position(plan, {0.6, 0.9}, std::nullopt);
        expect_components(c, {{0, 1}, {0, 2}});
        // In the second half the weights are 2 - 2p and 2p - 1, so p = 0.75 gives one half each.
        EXPECT_TRUE(same_bits(c.components[0].frame_intercept, {2.0, 2.0}));
        EXPECT_TRUE(same_bits(c.components[1].frame_intercept, {-1.0, -1.0}));
    }
    // An interval that lies wholly at or beyond an end is held at that end's frame, where the
    // weight is constant.
    expect_components(classify_position(plan, {1.0, 1.25}, std::nullopt), {{0, 2}});
    expect_components(classify_position(plan, {-0.5, 0.0}, std::nullopt), {{0, 0}});
    struct Refused {
        const char* name;
        Enclosure morph;
        std::optional<double> point;
    };
    // The first two cases cross an end of the position range, where the weight bends from constant
    // to sloping. The others are inputs that contradict their interval or are not numbers.
    const Refused refused[] = {
        {"below 0 and inside", {-0.1, 0.3}, std::nullopt},
        {"inside and above 1", {0.7, 1.1}, std::nullopt},
        {"a point outside its interval", {0.1, 0.2}, 0.3},
        {"a NaN point", {0.1, 0.2}, nan},
        {"a NaN morph", {nan, 0.2}, std::nullopt},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(classify_position(plan, r.morph, r.point).kind, wt::MixtureKind::Unclassifiable);
    }
}

wt::MixtureClassification classify_frequency(const wt::BoundMixturePlan& plan, Enclosure f) {
    // Position 0 is a point on frame 0, so the frame row has one entry and the components show the
    // level row by itself.
    return wt::WavetableClassify::components(plan, true, wt::FrequencyMode::Interval, {0.0, 0.0}, f,
                                             f, 0.0, 0.0);
}

TEST(WavetableClassify, LevelRowsOfFrequencyIntervals) {
    const wt::BoundMixturePlan plan = bound(three_frames());
    const std::span<const wt::MixturePlanEntry> e = plan.entries();
    const double start0 = e[0].band_start; // Λ / (2 H0)
    // Across this band the weight of level 1 rises from 0 to 1 and that of level 0 falls from 1 to
    // 0.
    const double end0 = e[0].band_start + e[0].band_width;
    {
        // The rows depend on the magnitude of the frequency, so an interval around zero is one
        // case. Its largest magnitude is just the band's start, where level 0 still stands alone.
        const wt::MixtureClassification c = classify_frequency(plan, {-start0, start0});
        ASSERT_EQ(c.kind, wt::MixtureKind::FrequencyInterval);
        expect_components(c, {{0, 0}});
        EXPECT_TRUE(same_bits(c.components[0].level_intercept, one));
    }
    {
        const double lo = start0 + 0.25 * e[0].band_width;
        const double hi = start0 + 0.5 * e[0].band_width;
        const wt::MixtureClassification c = classify_frequency(plan, {lo, hi});
        expect_components(c, {{0, 0}, {1, 0}});
        for (const double f : {lo, hi}) {
            // The reference weight uses the plan's own rounded start and width, so the test asks
            // whether the row encloses the plan's law. Across this interval it runs from 0.25 to
            // 0.5.
            const Wide w1 = (Wide(f) - e[0].band_start) / e[0].band_width;
            const Enclosure upper =
                interval::add(interval::mul(c.components[1].level_slope, {f, f}),
                              c.components[1].level_intercept);
            const Enclosure lower =
                interval::add(interval::mul(c.components[0].level_slope, {f, f}),
                              c.components[0].level_intercept);
            EXPECT_TRUE(contains(upper, w1));
            EXPECT_TRUE(contains(lower, 1 - w1));
        }
    }
    {
        // Past the band of level 0 but under level 1's: level 1 alone.
        const double f = 1.01 * end0;
        const wt::MixtureClassification c = classify_frequency(plan, {f, f});
        EXPECT_EQ(c.level, 1u);
    }
    {
        // Straddling the start of level 1's band (the end of level 0's).
        const wt::MixtureClassification c = classify_frequency(plan, {0.9 * end0, 1.1 * end0});
        EXPECT_EQ(c.kind, wt::MixtureKind::Unclassifiable);
    }
    {
        // Straddling the start of level 0's band.
        const wt::MixtureClassification c = classify_frequency(plan, {0.9 * start0, 1.1 * start0});
        EXPECT_EQ(c.kind, wt::MixtureKind::Unclassifiable);
    }
    {
        // Above the last level's band start: the last level alone.
        const double f = 2.0 * limit;
        const wt::MixtureClassification c = classify_frequency(plan, {f, 1.5 * f});
        ASSERT_EQ(c.kind, wt::MixtureKind::FrequencyInterval);
        expect_components(c, {{e.size() - 1, 0}});
    }
    EXPECT_EQ(classify_frequency(plan, {nan, 1.0}).kind, wt::MixtureKind::Unclassifiable);
}

TEST(WavetableClassify, PointFrequencies) {
    const wt::BoundMixturePlan plan = bound(three_frames());
    const std::span<const wt::MixturePlanEntry> e = plan.entries();
    // Level 1's band runs from about 22296.8 to 46080, so this is about 29431.7, where level 2 has
    // weight 0.3 and level 1 has 0.7.
    const double inside = e[1].band_start + 0.3 * e[1].band_width;
    const wt::MixtureClassification c = wt::WavetableClassify::components(
        plan, true, wt::FrequencyMode::Point, {0.5, 0.5}, {inside - 1, inside + 1},
        {inside - 2, inside + 2}, 0.5, -inside);
    EXPECT_EQ(c.kind, wt::MixtureKind::Unclassifiable); // -inside lies outside the intervals
    const wt::MixtureClassification d = wt::WavetableClassify::components(
        plan, true, wt::FrequencyMode::Point, {0.5, 0.5}, {inside - 1, inside + 1},
        {inside - 2, inside + 2}, 0.5, inside);
    ASSERT_EQ(d.kind, wt::MixtureKind::PointFrequency);
    expect_components(d, {{1, 1}, {2, 1}});
    EXPECT_TRUE(contains(d.components[1].level_intercept, Wide(0.3)));
    EXPECT_TRUE(contains(d.components[0].level_intercept, Wide(0.7)));
    EXPECT_EQ(d.components[0].level_flag, wt::WeightFlag::Point);
    // The magnitude has to cover the wider of the two frequency intervals, which reaches inside +
    // 2, and not just the point.
    EXPECT_TRUE(contains(d.frequency_magnitude, Wide(inside + 2)));
    // At or below level 0's band start: level 0 alone.
    const double low = e[0].band_start;
    expect_components(wt::WavetableClassify::components(plan, true, wt::FrequencyMode::Point,
                                                        {0.5, 0.5}, {low, low}, {low, low}, 0.5,
                                                        low),
                      {{0, 1}});
}

TEST(WavetableClassify, SegmentBound) {
    const auto t = three_frames();
    const wt::BoundMixturePlan plan = bound(t);
    const std::span<const wt::MixturePlanEntry> e = plan.entries();
    const double lo = e[0].band_start + 0.25 * e[0].band_width;
    const double hi = e[0].band_start + 0.5 * e[0].band_width;
    const wt::MixtureClassification c = wt::WavetableClassify::components(
        plan, false, wt::FrequencyMode::Interval, {0.1, 0.4}, {lo, hi}, {lo, hi}, 0.0, 0.0);
    // Two frames times two levels: both rows have two entries and each pair becomes a component.
    ASSERT_EQ(c.count, 4u);
    const double sa = 1e-9;
    const double sb = 1e-6;
    const double sc = 3.0;
    const std::optional<double> w = wt::WavetableClassify::segment(plan, c, sa, sb, sc);
    ASSERT_TRUE(w);
    // The 2 is the number of frames less one and turns a deviation in position into frame units.
    // The deviation in frequency is divided by the band's width to become a change of level
    // weight.
    const Wide exact = Wide(t->base_error()) + Wide(t->phase_slope_bound()) * sa +
                       Wide(t->frame_step_bound()) * 2 * sb +
                       Wide(e[0].level_bound) * (Wide(sc) / e[0].band_width);
    // The result must be an upper bound, yet may exceed the exact sum only by rounding. A looser
    // bound would still be valid but would refuse more than it has to.
    EXPECT_GE(Wide(*w), exact);
    EXPECT_LE(Wide(*w), exact * (1 + Wide(1e-9)) + Wide(1e-15));
    // No frame term at a point position, no level term at a point frequency.
    const wt::MixtureClassification point = wt::WavetableClassify::components(
        plan, true, wt::FrequencyMode::Point, {0.3, 0.3}, {lo, hi}, {lo, hi}, 0.3, lo);
    // Even large deviations in position and frequency leave the bound unchanged, because the
    // weights of a point are constants. The phase term remains.
    EXPECT_EQ(wt::WavetableClassify::segment(plan, point, sa, 0.0, 0.0),
              wt::WavetableClassify::segment(plan, point, sa, 1.0, 1e6));
    EXPECT_EQ(*wt::WavetableClassify::segment(plan, point, 0.0, 0.0, 0.0), t->base_error());
    EXPECT_FALSE(wt::WavetableClassify::segment(plan, c, -1.0, 0.0, 0.0));
    EXPECT_FALSE(wt::WavetableClassify::segment(plan, c, 0.0, nan, 0.0));
    EXPECT_FALSE(wt::WavetableClassify::segment(plan, c, 0.0, 0.0, infinity));
    // The other plan has the same template and rate, yet the classification is refused: it belongs
    // to the plan object that it was made with, not to one with equal contents.
    const wt::BoundMixturePlan other = bound(t);
    EXPECT_FALSE(wt::WavetableClassify::segment(other, c, 0.0, 0.0, 0.0));
}

TEST(WavetableClassify, InterpolateFramePairs) {
    const WeightRow quarter = wt::WavetableClassify::interpolate(3, 4, wt::WeightFlag::Point, 0.25);
    ASSERT_EQ(quarter.count(), 2u);
    EXPECT_EQ(quarter.entries[0].index, 3u);
    // The weight 1 - x is widened by one step on each side even though 0.75 is exact here, while x
    // itself is taken as it is.
    EXPECT_TRUE(same_bits(quarter.entries[0].intercept,
                          {interval::next_down(0.75), interval::next_up(0.75)}));
    EXPECT_EQ(quarter.entries[1].index, 4u);
    EXPECT_TRUE(same_bits(quarter.entries[1].intercept, {0.25, 0.25}));
    // The comparison is by bits, so the sign of these zero slopes is part of the expected result.
    EXPECT_TRUE(same_bits(quarter.entries[0].slope, {-0.0, -0.0}));
    EXPECT_TRUE(same_bits(quarter.entries[1].slope, zero));
    EXPECT_EQ(quarter.entries[1].flag, wt::WeightFlag::Point);
    struct Single {
        const char* name;
        std::uint64_t a;
        std::uint64_t b;
        double x;
        std::uint64_t frame;
    };
    // One frame is left when x is 0 of either sign, when x is 1, or when both indices agree. In
    // the last case x is not needed, so even a NaN does no harm.
    const Single singles[] = {
        {"x = 0", 3, 4, 0.0, 3},  {"x = -0", 3, 4, -0.0, 3},    {"x = 1", 3, 4, 1.0, 4},
        {"a = b", 5, 5, 0.25, 5}, {"a = b, NaN", 5, 5, nan, 5},
    };
    for (const Single& c : singles) {
        SCOPED_TRACE(c.name);
        const WeightRow row =
            wt::WavetableClassify::interpolate(c.a, c.b, wt::WeightFlag::Interval, c.x);
        ASSERT_EQ(row.count(), 1u);
        EXPECT_EQ(row.entries[0].index, c.frame);
        EXPECT_TRUE(same_bits(row.entries[0].intercept, one));
        EXPECT_TRUE(same_bits(row.entries[0].slope, zero));
        EXPECT_EQ(row.entries[0].flag, wt::WeightFlag::Interval);
        // The entry left over is marked absent, which keeps it out of the count; readers have to
        // go by the count or the flag.
        EXPECT_EQ(row.entries[1].flag, wt::WeightFlag::Absent);
    }
    const WeightRow unknown = wt::WavetableClassify::interpolate(0, 1, wt::WeightFlag::Point, nan);
    ASSERT_EQ(unknown.count(), 2u);
    // A NaN between two different frames is not refused here. It gives unbounded weights, which
    // still enclose whatever the true ones are.
    EXPECT_EQ(unknown.entries[0].intercept.lower, -infinity);
    EXPECT_EQ(unknown.entries[1].intercept.upper, infinity);
}

TEST(WavetableClassify, RoundingBoundsOfFractions) {
    const double tiny = interval::smallest_subnormal;
    // The bound is m × 2^-53 plus one smallest subnormal, so it stays above zero even for m = 0,
    // where only the subnormal term is left.
    EXPECT_TRUE(same_bits(wt::WavetableClassify::rounding_bound(0.0), {tiny, tiny}));
    EXPECT_TRUE(
        contains(wt::WavetableClassify::rounding_bound(3.0), Wide(3) * 0x1p-53 + Wide(tiny)));
    EXPECT_LT(wt::WavetableClassify::rounding_bound(3.0).upper, 3.0 * 0x1p-53 * (1 + 1e-15));
    const Enclosure unknown = wt::WavetableClassify::rounding_bound(nan);
    EXPECT_EQ(unknown.lower, -infinity);
    EXPECT_EQ(unknown.upper, infinity);

    // (share - c) / d at or below c, or a full width above it: no rounding.
    EXPECT_TRUE(same_bits(wt::WavetableClassify::bounds(1.0, 2.0, 2.0, 4.0), zero));
    EXPECT_TRUE(same_bits(wt::WavetableClassify::bounds(1.0, 2.0, 3.0, 4.0), zero));
    EXPECT_TRUE(same_bits(wt::WavetableClassify::bounds(7.5, 8.0, 3.0, 4.0), zero));
    // Inside: m 2^-53 / d + 2^-53 and the subnormal steps, all held.
    const Enclosure inside = wt::WavetableClassify::bounds(3.5, 5.0, 3.0, 4.0);
    // The largest distance from c is m = 5 - 3 = 2, so the bound is 2 / 4 + 1 = 1.5 times 2^-53,
    // about 1.67e-16.
    const Wide exact = Wide(2) * 0x1p-53 / 4 + Wide(0x1p-53);
    EXPECT_TRUE(contains(inside, exact));
    EXPECT_LT(Wide(inside.upper), exact * (1 + Wide(1e-14)));
    EXPECT_GE(inside.lower, 0.0);
    // A huge magnitude over a tiny width is clamped to a weight.
    EXPECT_EQ(wt::WavetableClassify::bounds(-1e300, 1e300, 0.0, 1e-300).upper, 1.0);
}

TEST(WavetableClassify, PrepareRowReflects) {
    const std::optional<wt::ReflectedRow> row =
        wt::WavetableClassify::prepare_row({2.0, 3.0}, {0.25, 0.25}, wt::WeightFlag::Point);
    ASSERT_TRUE(row);
    // Negation swaps the ends, so 2 to 3 becomes -3 to -2, and the weight becomes its complement,
    // 1 - 0.25 = 0.75. A weight of zero gives exactly one.
    EXPECT_TRUE(same_bits(row->interval, {-3.0, -2.0}));
    EXPECT_TRUE(same_bits(row->weight, interval::sub(one, {0.25, 0.25})));
    EXPECT_EQ(row->tag, wt::WeightFlag::Point);
    const std::optional<wt::ReflectedRow> unweighted =
        wt::WavetableClassify::prepare_row({-1.0, 1.0}, zero, wt::WeightFlag::Interval);
    ASSERT_TRUE(unweighted);
    EXPECT_TRUE(same_bits(unweighted->weight, one));
    // Ends in the wrong order, a NaN or an infinite end give no row.
    for (const Enclosure bad :
         {Enclosure{3.0, 2.0}, Enclosure{nan, 1.0}, Enclosure{0.0, infinity}}) {
        EXPECT_FALSE(wt::WavetableClassify::prepare_row(bad, zero, wt::WeightFlag::Point));
    }
}

// ---- reads --------------------------------------------------------------

// The mixture of the cell tables at (θ, position p, frequency f), with the
// band law and level choice in the plan's own binary64 terms.
Wide mixture_value(const wt::BoundMixturePlan& plan, Wide theta, double p, double f) {
    const wt::WavetableTemplate& t = plan.wavetable();
    const std::span<const wt::MixturePlanEntry> e = plan.entries();
    const double a = std::abs(f);
    // The last level is the fallback when none passes the test. Otherwise the first match wins,
    // which is the level with the most harmonics: at 30000, 31 × 30000 exceeds 691200 but 15 ×
    // 30000 = 450000 does not, so level 1 is chosen.
    std::size_t level = e.size() - 1;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (plan.limit() >= static_cast<double>(e[i].harmonics) * a) {
            level = i;
            break;
        }
    }
    Wide w = 0;
    if (level + 1 < e.size() && e[level].band_width > 0) {
        w = (Wide(a) - e[level].band_start) / e[level].band_width;
        // Below the band's start the quotient is negative and is clamped to 0, so level 0 stands
        // alone at low frequencies.
        w = w < 0 ? Wide(0) : (w > 1 ? Wide(1) : w);
    }
    const auto frames_at = [&](std::size_t l) {
        const std::size_t last = t.frame_count() - 1;
        const Wide x = Wide(last) * p;
        std::size_t k = static_cast<std::size_t>(floorq(x));
        // The lower frame stops at last - 1, so position 1 reads the last pair with fraction 1 and
        // not a frame past the end. With three frames x = 2 gives k = 1 and a fraction of 1.
        k = last == 0 ? 0 : std::min(k, last - 1);
        const Wide frac = last == 0 ? Wide(0) : x - k;
        const Wide v0 = cell_value(t.levels()[l].frames[k].table->cells, theta);
        const Wide v1 =
            last == 0 ? v0 : cell_value(t.levels()[l].frames[k + 1].table->cells, theta);
        return (1 - frac) * v0 + frac * v1;
    };
    const Wide here = frames_at(level);
    // A zero weight returns early, which also keeps the last level from reading a level that does
    // not exist.
    return w == 0 ? here : (1 - w) * here + w * frames_at(level + 1);
}

TEST(MixtureReads, EncloseTheMixtureAtRandomBoxes) {
    std::mt19937_64 rng(0x1132);
    for (const std::size_t frames : {1u, 3u, 6u}) {
        const auto t = wavetable_mixture_testing::built(
            wavetable_mixture_testing::random_frames(rng, frames, 64));
        const wt::BoundMixturePlan plan = bound(t);
        for (int trial = 0; trial < 150; ++trial) {
            SCOPED_TRACE(testing::Message() << frames << " frames, box " << trial);
            const double a = validated_reference::uniform(rng, -2.0, 2.0);
            // The phase widths are mixed on purpose: zero width in every fifth box, and in a third
            // of the others up to one and a half turns, which goes round the whole table.
            const double b =
                a + (trial % 5 == 0
                         ? 0.0
                         : validated_reference::uniform(rng, 0.0, trial % 3 == 0 ? 1.5 : 0.05));
            // Positions may reach outside 0 to 1. The samples are clamped before the reference is
            // evaluated, so the box has to enclose the mixture with its position held at the ends.
            double c = validated_reference::uniform(rng, -0.1, 1.1);
            double d = c + validated_reference::uniform(rng, 0.0, 0.3);
            // The frequencies have either sign and reach beyond level 1's end at 46080, so the
            // boxes cross zero, band edges and changes of level.
            const double f_lo =
                validated_reference::uniform(rng, -2.0 * limit / 31, 2.0 * limit / 31);
            const double f_hi =
                f_lo + (trial % 4 == 0 ? 0.0 : validated_reference::uniform(rng, 0.0, limit / 31));
            const std::optional<Enclosure> box =
                wt::MixtureReads::enclosure(*t, a, b, {c, d}, {f_lo, f_hi}, lookup_rate);
            ASSERT_TRUE(box);
            for (int sample = 0; sample < 12; ++sample) {
                const Wide theta = a + (Wide(b) - a) * validated_reference::uniform(rng, 0.0, 1.0);
                const double p = std::clamp(validated_reference::uniform(rng, c, d), 0.0, 1.0);
                const double f = validated_reference::uniform(rng, f_lo, f_hi);
                ASSERT_TRUE(contains(*box, mixture_value(plan, theta, p, f)))
                    << double(theta) << " " << p << " " << f;
            }
        }
    }
}

TEST(MixtureReads, LevelEnclosuresAndRefusals) {
    const ThreadsafeDeathTests style;
    const auto t = three_frames();
    const std::optional<Enclosure> v =
        wt::MixtureReads::level_enclosure(*t, 0, 0.1, 0.1, {0.5, 0.5});
    ASSERT_TRUE(v);
    // Position 0.5 is frame 1 exactly and the phase is a point, so the enclosure has to shrink to
    // that frame's cell value with nothing but rounding around it.
    EXPECT_TRUE(contains(*v, cell_value(t->levels()[0].frames[1].table->cells, Wide(0.1))));
    EXPECT_LT(v->upper - v->lower, 1e-12);
    EXPECT_FALSE(wt::MixtureReads::enclosure(*t, nan, 0.1, {0.5, 0.5}, {1.0, 1.0}, lookup_rate));
    EXPECT_FALSE(
        wt::MixtureReads::enclosure(*t, 0.1, 0.1, {0.5, infinity}, {1.0, 1.0}, lookup_rate));
    // Five levels end at index 4. A level out of range is a fault of the caller and stops the
    // program, unlike a number that is not finite, which gives no enclosure.
    EXPECT_DEATH((void)wt::MixtureReads::level_enclosure(*t, 5, 0.1, 0.1, {0.5, 0.5}),
                 "a level read lies within the template");
}

// The classified weights hold the mixture's: at random points of random
// classifiable boxes, Σ frame weight × level weight × cell value encloses the
// 113-bit mixture.
TEST(WavetableClassify, ClassifiedWeightsHoldTheMixture) {
    std::mt19937_64 rng(0x1133);
    const auto t =
        wavetable_mixture_testing::built(wavetable_mixture_testing::random_frames(rng, 5, 64));
    const wt::BoundMixturePlan plan = bound(t);
    const std::span<const wt::MixturePlanEntry> e = plan.entries();
    const double last = static_cast<double>(t->frame_count() - 1);
    int classified = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const bool point_position = trial % 3 == 0;
        const auto mode = trial % 2 == 0 ? wt::FrequencyMode::Point : wt::FrequencyMode::Interval;
        // Picks one of the four pairs of neighbouring frames. The interval starts in the first
        // half of the pair and is cut off at its upper frame, so it does not run across a frame on
        // purpose.
        const double k = static_cast<double>(rng() % static_cast<std::uint64_t>(last));
        const double c = (k + validated_reference::uniform(rng, 0.0, 0.5)) / last;
        const double d =
            std::min((k + 1) / last, c + validated_reference::uniform(rng, 0.0, 0.5) / last);
        const double p = validated_reference::uniform(rng, c, d);
        const std::size_t level = rng() % e.size();
        const double start = e[level].band_start;
        // The last level has no blend to a next one, so its own start serves as the scale for the
        // random frequencies.
        const double span = level + 1 < e.size() ? e[level].band_width : start;
        // Boxes may start up to a fifth of a band early, so some straddle an edge. Those are
        // unclassifiable and are skipped below.
        const double f_lo = start + validated_reference::uniform(rng, -0.2, 1.0) * span;
        const double f_hi = f_lo + validated_reference::uniform(rng, 0.0, 0.2) * span;
        const double sign = (rng() & 1) != 0 ? 1.0 : -1.0;
        // For a negative sign the interval is mirrored, which swaps its ends so that the lower one
        // stays first.
        const Enclosure frequency = sign > 0 ? Enclosure{f_lo, f_hi} : Enclosure{-f_hi, -f_lo};
        const double phi = sign * validated_reference::uniform(rng, f_lo, f_hi);
        const wt::MixtureClassification cls = wt::WavetableClassify::components(
            plan, point_position, mode, {c, d}, frequency, frequency, p, phi);
        if (cls.kind == wt::MixtureKind::Unclassifiable) {
            continue;
        }
        ++classified;
        for (int sample = 0; sample < 8; ++sample) {
            // The weights of a point hold at that point alone, so samples move within the box just
            // for the inputs that were classified as intervals.
            const double at_p = point_position ? p : validated_reference::uniform(rng, c, d);
            const double at_f =
                mode == wt::FrequencyMode::Point
                    ? phi
                    : validated_reference::uniform(rng, frequency.lower, frequency.upper);
            const Wide theta = validated_reference::uniform(rng, 0.0, 1.0);
            Wide lo = 0;
            Wide hi = 0;
            for (const wt::WeightedComponent& component : cls.classified()) {
                const Enclosure wf =
                    interval::add(interval::mul(component.frame_slope, interval::point(at_p)),
                                  component.frame_intercept);
                const Enclosure wl = interval::add(
                    interval::mul(component.level_slope, interval::point(std::abs(at_f))),
                    component.level_intercept);
                const Enclosure w = interval::mul(wf, wl);
                const Wide v = cell_value(
                    t->levels()[component.level].frames[component.frame].table->cells, theta);
                // The cell value may be negative, which turns the ends of the weight round; the
                // smaller and larger product are picked for each component.
                lo += std::min(w.lower * v, w.upper * v);
                hi += std::max(w.lower * v, w.upper * v);
            }
            const Wide exact = mixture_value(plan, theta, at_p, at_f);
            ASSERT_GE(exact, lo - Wide(1e-25)) << at_p << " " << at_f;
            ASSERT_LE(exact, hi + Wide(1e-25)) << at_p << " " << at_f;
        }
    }
    // Guards against a test that passes by skipping: at least 201 of the 400 boxes must have been
    // classified.
    EXPECT_GT(classified, 200);
}

// ---- affine cells ---------------------------------------------------------

TEST(AffineCell, FromLanes) {
    pr::LaneEnclosures lanes;
    lanes.lanes.fill({0.1, 0.1});
    const std::optional<wt::AffineCell> cell = wt::AffineCell::from_lanes(lanes, 1e-8, 1e-7);
    ASSERT_TRUE(cell);
    // The second argument widens each lane on both sides, so 0.1 with an error of 1e-8 has to hold
    // 0.1 - 1e-8 as well as 0.1 + 1e-8.
    EXPECT_TRUE(contains(cell->lanes.lanes[3], Wide(0.1) + Wide(1e-8)));
    EXPECT_TRUE(contains(cell->lanes.lanes[3], Wide(0.1) - Wide(1e-8)));
    EXPECT_NEAR(cell->midpoints[3], 0.1, 1e-17);
    EXPECT_GE(cell->radii[3], 1e-8);
    EXPECT_TRUE(wt::AffineCell::from_lanes(lanes, -0.0, 1e-7));
    EXPECT_FALSE(wt::AffineCell::from_lanes(lanes, -1e-9, 1e-7));
    EXPECT_FALSE(wt::AffineCell::from_lanes(lanes, nan, 1e-7));
    // The third argument is the largest radius allowed: 2e-7 exceeds 1e-7. One lane out of bounds
    // is enough to refuse the whole cell, as the unbounded lane 5 shows.
    EXPECT_FALSE(wt::AffineCell::from_lanes(lanes, 2e-7, 1e-7)); // radius above the tolerance
    lanes.lanes[5] = interval::whole_line();
    EXPECT_FALSE(wt::AffineCell::from_lanes(lanes, 0.0, 1e-7));
}

// ∫ B_j(τ) A Σ w s(S + (j + τ) v / 32) dτ for the series of the components.
std::array<Wide, 8> series_moments(const wt::BoundMixturePlan& plan,
                                   std::span<const wt::WeightedComponent> components,
                                   const wt::CarrierRecord& r, std::size_t j) {
    static const validated_reference::GaussRule rule = validated_reference::gauss_rule(40);
    std::array<Wide, 8> out{};
    for (const wt::WeightedComponent& c : components) {
        const wt::GeometryComponent& g =
            plan.wavetable().levels()[c.level].frames[c.frame].component;
        // The reference sums the harmonic series and does not read the cell table, so the
        // enclosures have to cover the table's own error too.
        const wavetable_mixture_testing::Series series(g.harmonics);
        // The weight is the product of the intercepts' midpoints and leaves out the slopes, so it
        // is valid just for components classified at a point position and a point frequency.
        const Wide weight = Wide(r.amplitude) *
                            (Wide(c.frame_intercept.lower) + c.frame_intercept.upper) / 2 *
                            (Wide(c.level_intercept.lower) + c.level_intercept.upper) / 2;
        for (std::size_t k = 0; k < rule.nodes.size(); ++k) {
            const Wide tau = rule.nodes[k];
            const Wide theta = Wide(r.start_lower) + (j + tau) * Wide(r.increment) / 32;
            const Wide v = weight * series(theta) * rule.weights[k];
            for (unsigned lane = 0; lane < 8; ++lane) {
                out[lane] += v * validated_reference::bernstein(lane, tau);
            }
        }
    }
    return out;
}

struct AffineSample {
    std::shared_ptr<const wt::WavetableTemplate> t;
    wt::BoundMixturePlan plan;
    wt::MixtureClassification classification;
    wt::CarrierRecord record;

    static AffineSample make(double position, double frequency, double increment) {
        auto t = three_frames();
        wt::BoundMixturePlan plan = bound(t);
        // Point modes put the weights into the intercepts, which the reference series relies on.
        const wt::MixtureClassification c = wt::WavetableClassify::components(
            plan, true, wt::FrequencyMode::Point, {position, position}, {frequency, frequency},
            {frequency, frequency}, position, frequency);
        EXPECT_NE(c.kind, wt::MixtureKind::Unclassifiable);
        // The start phase has equal lower and upper ends, 0.3, so the reference may use the lower
        // end as the exact phase.
        return {std::move(t), std::move(plan), c, {0.3, 0.3, increment, 0.8, position, frequency}};
    }

    wt::AffineCellsOutcome cells(pr::PhaseMixtureWork& work, bool vector,
                                 double tolerance = 3.75e-7, double base = 1e-9) const {
        // Reads the 32 dense intervals of one output sample. The counters are the caller's, so a
        // test can set them before the call and compare them after it.
        return wt::MixtureGeometry::affine_cells(
            plan, tolerance, record, classification.classified(), 0, 32, base, work, vector);
    }
};

TEST(AffineCells, EncloseTheSeriesMomentsOfAStableSample) {
    // This is 0.7 × limit / 31, about 15607.7, which lies 0.4 of the way through level 0's band,
    // so levels 0 and 1 are blended.
    const double band = 0.5 * limit / 31.0 + 0.4 * (limit / 31.0 - 0.5 * limit / 31.0);
    // The three samples cover a pair of frames in one level, a pair of levels on one frame, and a
    // pair of frames with the phase running backwards.
    for (const auto& [position, frequency, increment] :
         {std::tuple{0.25, 100.0, 0.01}, std::tuple{0.5, band, 0.2},
          std::tuple{0.9, 3000.0, -0.05}}) {
        SCOPED_TRACE(testing::Message() << position << " " << frequency << " " << increment);
        const AffineSample sample = AffineSample::make(position, frequency, increment);
        pr::PhaseMixtureWork work;
        const wt::AffineCellsOutcome outcome = sample.cells(work, false);
        // The outcome has two layers: the outer one is empty when a budget fails, the inner one
        // when the affine read is declined. Both must be checked before the cells are read.
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->has_value());
        EXPECT_EQ(work.reader_affine_attempts, 1u);
        EXPECT_EQ(work.affine_admitted_intervals, 32u);
        EXPECT_EQ(work.reader_affine_admitted_intervals, 32u);
        for (std::size_t j = 0; j < 32; ++j) {
            const std::array<Wide, 8> exact =
                series_moments(sample.plan, sample.classification.classified(), sample.record, j);
            for (std::size_t lane = 0; lane < 8; ++lane) {
                ASSERT_TRUE(contains((**outcome).cells[j].lanes.lanes[lane], exact[lane]))
                    << "interval " << j << " lane " << lane;
            }
        }
        // The vector path needs AVX2, so it is checked where the processor has it. Its cells and
        // its counters have to equal those of the scalar path, not merely enclose the same values.
        if (dsp_core::cpu::features().avx2) {
            pr::PhaseMixtureWork vector_work;
            const wt::AffineCellsOutcome vector = sample.cells(vector_work, true);
            ASSERT_TRUE(vector && *vector);
            for (std::size_t j = 0; j < 32; ++j) {
                EXPECT_EQ((**vector).cells[j], (**outcome).cells[j]) << j;
            }
            EXPECT_EQ(vector_work, work);
        }
    }
}

TEST(AffineCells, RefusedRadiiAndBudgets) {
    const ThreadsafeDeathTests style;
    const AffineSample sample = AffineSample::make(0.25, 100.0, 0.01);
    pr::PhaseMixtureWork work;
    // An interval radius above the tolerance: no affine cells.
    const wt::AffineCellsOutcome tight = sample.cells(work, false, 1e-12);
    ASSERT_TRUE(tight.has_value());
    EXPECT_FALSE(tight->has_value());
    const wt::AffineCellsOutcome wide_base = sample.cells(work, false, 3.75e-7, 1e-3);
    ASSERT_TRUE(wide_base.has_value());
    EXPECT_FALSE(wide_base->has_value());
    // An exhausted attempt counter fails at the first interval.
    work = {};
    // One more attempt would wrap the counter to zero, so the call fails. The error carries the
    // interval it stopped at and a copy of the counters that agrees with the caller's.
    work.reader_affine_attempts = std::numeric_limits<std::uint32_t>::max();
    const wt::AffineCellsOutcome exhausted = sample.cells(work, false);
    ASSERT_FALSE(exhausted.has_value());
    EXPECT_EQ(exhausted.error().failure, pr::PhaseMixtureFailure::WorkBudgetExceeded);
    EXPECT_EQ(exhausted.error().interval_index, 0u);
    EXPECT_EQ(exhausted.error().work, work);
    // The reader's own failures come through unchanged.
    work = {};
    work.reader_cell_pieces = std::numeric_limits<std::uint32_t>::max();
    const wt::AffineCellsOutcome reader = sample.cells(work, false);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().failure, pr::PhaseMixtureFailure::WorkBudgetExceeded);
    // A phase that cannot be formed.
    wt::CarrierRecord broken = sample.record;
    // An infinite end of the start phase is declined like a radius that is too wide, and is not
    // reported as a failure.
    broken.start_upper = infinity;
    work = {};
    const wt::AffineCellsOutcome no_phase = wt::MixtureGeometry::affine_cells(
        sample.plan, 3.75e-7, broken, sample.classification.classified(), 0, 32, 0.0, work, false);
    ASSERT_TRUE(no_phase.has_value());
    EXPECT_FALSE(no_phase->has_value());
    std::array<wt::WeightedComponent, 5> five{};
    // Four components, two frames times two levels, are the most a classification here produces. A
    // fifth is a fault of the caller and stops the program.
    EXPECT_DEATH((void)wt::MixtureGeometry::affine_cells(sample.plan, 3.75e-7, sample.record, five,
                                                         0, 32, 0.0, work, false),
                 "an affine read has at most four components");
}

// Four components crossing 128 cells in each of the 32 intervals reach the
// covered-cell limit exactly (a walk crosses 128 cells at most, so the limit
// cannot be passed) and are admitted.
TEST(AffineCells, TheCoveredCellLimitIsReachedExactly) {
    const auto t =
        wavetable_mixture_testing::built({wavetable_mixture_testing::saw(512, 255, 0.5),
                                          wavetable_mixture_testing::saw(512, 255, -0.4)});
    wt::BoundMixturePlan plan = bound(t);
    const std::size_t n = t->levels()[0].frames[0].table->cells.size();
    ASSERT_EQ(n, t->levels()[0].frames[1].table->cells.size());
    std::array<wt::WeightedComponent, 4> components{};
    for (std::size_t c = 0; c < 4; ++c) {
        // The components alternate between the two frames on level 0, each with weight 0.25 × 1,
        // so the four weights add up to 1.
        components[c] = {
            0, c % 2, zero, {0.25, 0.25}, wt::WeightFlag::Point, zero, one, wt::WeightFlag::Point};
    }
    // 128 cells an interval: from the middle of a cell on, 127 cells further
    // each dense interval.
    const double increment = 32.0 * 127.0 / static_cast<double>(n);
    const double start = 0.5 / static_cast<double>(n);
    const wt::CarrierRecord record{start, start, increment, 1.0, 0.0, 0.0};
    pr::PhaseMixtureWork work;
    // The tolerance of 1 is wide so that the radii do not decide the outcome and the number of
    // cells does.
    const wt::AffineCellsOutcome outcome =
        wt::MixtureGeometry::affine_cells(plan, 1.0, record, components, 0, 32, 0.0, work, false);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->has_value());
    // 4 components × 32 intervals × 128 cells = 16384. A covered cell is counted in one counter or
    // the other, so their sum is compared.
    EXPECT_EQ(work.reader_cell_pieces + work.reader_moment_cells, 16384u);
}

TEST(WavetableMixture, RenderThreadCallsNeverAllocate) {
    // The template, the plan and the sample are built before counting starts, since building them
    // may allocate.
    const AffineSample sample = AffineSample::make(0.25, 100.0, 0.01);
    pr::PhaseMixtureWork work;
    const auto allocations = base_core::testing::allocations_in([&] {
        const wt::MixtureClassification c =
            wt::WavetableClassify::components(sample.plan, false, wt::FrequencyMode::Interval,
                                              {0.1, 0.2}, {90.0, 110.0}, {90.0, 110.0}, 0.0, 0.0);
        EXPECT_TRUE(wt::WavetableClassify::segment(sample.plan, c, 1e-9, 1e-9, 1.0));
        EXPECT_TRUE(wt::MixtureReads::enclosure(sample.plan.wavetable(), 0.1, 0.2, {0.1, 0.2},
                                                {90.0, 110.0}, lookup_rate));
        EXPECT_TRUE(wt::WavetableInspection::view(sample.plan, 0, 0));
        const wt::AffineCellsOutcome cells = sample.cells(work, false);
        EXPECT_TRUE(cells && *cells);
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace wavetable_mixture_test
