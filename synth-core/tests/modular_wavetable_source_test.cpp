// The wavetable source node: the point read's level choice and cross-fade,
// its answers to a frequency, phase or rate that is not usable, the
// restart phase, and the Moment20 sample: rendered as the moment step
// renders it, refused for a wrong lookup rate or an unsupported arithmetic
// (the rate first) with the state untouched, a bank that could not be
// bound failing every sample, a checkpoint twin rendering on as its
// source, and no allocation per sample.
#include <synth_core/synth/modular/nodes/sources/moment.hpp>

#include <synth_core/synth/modular/nodes/checkpoint/state_copy.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>
#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include "modular_test_support.hpp"
#include "phase_reconstruction_testing.hpp"
#include "scoped_control_word.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {
namespace modular_wavetable_source_test {

namespace m = synth_core::modular;
namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;

// The graph rate for nearly every node here. A Moment20 source needs a bank whose lookup rate is
// 32 times its own rate, so this rate goes with 32 × 48000 = 1536000 Hz, the default of
// moment_resources. The tests that build a node at 44100 do so to break that match.
constexpr float rate = 48000.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
using K = m::ModularNodeKind;
using modular_test_support::cable;
using modular_test_support::compile_or_fail;
using modular_test_support::node;

// One cycle of a sine without its closing point: entry k is sin(2πk / length), so for 64 entries
// the last is at 63/64 of the cycle and a read that wraps to entry 0 meets no repeated value. The
// angle is worked out in double and narrowed only when stored.
std::vector<float> sine_table(std::size_t length) {
    std::vector<float> table(length);
    for (std::size_t k = 0; k < length; ++k) {
        table[k] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(k) /
                                               static_cast<double>(length)));
    }
    return table;
}

// Makes one bank per table and keeps the levels in the order given, with no sorting. The level
// choice walks that order, and a test below relies on being able to pass limits that fall.
std::shared_ptr<const m::WavetableLevels>
levels_of(const std::vector<std::pair<std::vector<float>, std::uint64_t>>& levels) {
    auto out = std::make_shared<m::WavetableLevels>();
    for (const auto& [table, limit] : levels) {
        auto bank = wt::WavetableBank::create({table});
        EXPECT_TRUE(bank);
        out->push_back({std::move(*bank), limit});
    }
    return out;
}

// Two constant levels, 1 below 3, of harmonic limits 10 and 20.
std::shared_ptr<const m::WavetableLevels> two_levels() {
    // A constant table reads the same at every phase, so the output shows the level choice and the
    // fade alone: a weight of 0.5 gives 0.5 × 1 + 0.5 × 3 = 2, wherever the read stands.
    return levels_of({{std::vector<float>(8, 1.0f), 10}, {std::vector<float>(8, 3.0f), 20}});
}

// Takes a sine mixture through its three stages: geometry for one lookup rate, a plan bound from
// that geometry, and the shared form a source holds. The lookup rate is settled here, while a
// source compares it with its own rate only when a sample is asked for, so a bank of the wrong
// rate can still be given to a node.
std::shared_ptr<const pr::MomentMixtureGeometry> moment_bank(double lookup_rate) {
    const auto t = wavetable_mixture_testing::built({sine_table(64)});
    auto geometry = wt::MixtureGeometry::prepare(t, lookup_rate);
    EXPECT_TRUE(geometry);
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    EXPECT_TRUE(plan);
    return wt::MomentBankGeometry::share(std::move(*plan));
}

// Built on the first call and kept until the program ends. The lifetime matters because
// moment_resources stores the address of this handle, which must stay valid for the nodes made
// from it.
const pr::PhaseTablesHandle& tables() {
    static const pr::PhaseTablesHandle handle(
        phase_reconstruction_testing::tables_for(phase_reconstruction_testing::everything));
    return handle;
}

// One kernel for all the tests, built on first use, so that each Moment20 node does not pay for
// building the tables again.
const std::shared_ptr<const pr::MomentPrefilterKernel>& kernel() {
    static const auto built =
        std::make_shared<const pr::MomentPrefilterKernel>(pr::prefilter::build_kernel_tables());
    return built;
}

// A complete set for a Moment20 node. Tables and kernel are the shared ones above, but the bank is
// built anew on each call, so nodes made from two calls hold equal banks that are distinct
// objects. Passing another lookup rate gives a set that constructs and then fails at each sample.
m::WavetableSourceResources moment_resources(double lookup_rate = 32.0 * 48000.0) {
    m::WavetableSourceResources resources;
    resources.tables = &tables();
    resources.kernel = kernel();
    resources.bank = moment_bank(lookup_rate);
    return resources;
}

// A LegacyPoint node needs only the levels; tables, kernel and bank stay at their defaults. A null
// pointer for the levels is a program fault at construction, which the death test uses.
m::WavetableSourceNode legacy(std::shared_ptr<const m::WavetableLevels> levels,
                              double start = 0.0) {
    m::WavetableSourceResources resources;
    resources.levels = std::move(levels);
    return {synth_core::modular::PhaseSourceLaw::LegacyPoint, resources, start, rate};
}

// The controls: ratio 1, no transpose or fine tune, the level, frame 0,
// start phase 0, no restart, modulation index 1.
std::array<float, 8> controls_at(float level = 1.0f) {
    return {1.0f, 0.0f, 0.0f, level, 0.0f, 0.0f, 0.0f, 1.0f};
}

// The frequency goes in slot 0 and the phase modulation in slot 3; the other inputs rest at zero.
// The moment test reads slot 3 back to feed its twin the same modulation, so the order here
// matters there.
std::array<float, 5> inputs_at(float hz, float modulation = 0.0f) {
    return {hz, 0.0f, 0.0f, modulation, 0.0f};
}

// Every part of a Moment20 source that a sample advances.
struct MomentSnapshot {
    double phase = 0.0;
    pr::PhaseHistory history{};
    bool primed = false;
    pr::PrefilterPointHistory prefilter;
    pr::PrefilterBoundHistory bounds;
    pr::DenseAlignmentHistory alignment;
    pr::DecimatorState decimator;
    pr::BoundTargetState bound_target;

    // Copies each part by value, so a snapshot taken before a sample still shows the old state
    // afterwards. Some parts belong to the reconstructor inside the source and others to the
    // source itself. State added to either has to be added here and to the comparison, or the
    // tests of an untouched state will not see it change.
    explicit MomentSnapshot(const pr::Moment20Source& source)
        : phase(source.reconstructor().phase()), history(source.reconstructor().history()),
          primed(source.reconstructor().primed()), prefilter(source.prefilter_history()),
          bounds(source.bound_history()), alignment(source.alignment()),
          decimator(source.reconstructor().decimator().state()),
          bound_target(source.bound_target()) {}

    bool operator==(const MomentSnapshot& other) const {
        // The phase is compared by its bits, which tells +0 from -0 where == would not. The other
        // parts use their own equality.
        return std::bit_cast<std::uint64_t>(phase) == std::bit_cast<std::uint64_t>(other.phase) &&
               history == other.history && primed == other.primed && prefilter == other.prefilter &&
               bounds == other.bounds && alignment == other.alignment &&
               decimator == other.decimator && bound_target == other.bound_target;
    }
};

TEST(WavetableSourceLegacy, TheLevelIsTheFirstThatHoldsTheFrequencyAndFadesTowardsTheNext) {
    const auto levels = two_levels();
    // g = 0.45 × 48000 = 21600: level 0 admits up to hi = 2160 Hz, lo = 1080.
    struct Case {
        float hz;
        std::size_t level;
        double weight;
        float value;
    };
    // With hi = 21600 / 10 = 2160 and lo = 1080, 1620 Hz has the weight (1620 - 1080) / 1080 = 0.5
    // and reads 1 + 0.5 × (3 - 1) = 2. At 2160 Hz itself level 0 is still chosen, though its
    // weight of 1 leaves only the value of level 1. Above that, level 1 holds no more than 21600 /
    // 20 = 1080 Hz, so 3000 Hz falls to the last level.
    const std::vector<Case> cases{
        {1000.0f, 0, 0.0, 1.0f},                           // level 0 alone
        {-1000.0f, 0, 0.0, 1.0f}, {1620.0f, 0, 0.5, 2.0f}, // half way between the two levels
        {2160.0f, 0, 1.0, 3.0f},  {3000.0f, 1, 0.0, 3.0f}, // no level holds it: the last, alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        // The choice takes a magnitude, so the sign is removed here, while the node below gets the
        // signed frequency and has to do the same for itself. The case at -1000 Hz covers that.
        const m::WavetableLevelChoice choice =
            m::choose_wavetable_level(*levels, 0.45 * 48000.0, std::fabs(c.hz));
        EXPECT_EQ(choice.level, c.level);
        EXPECT_EQ(choice.weight, c.weight);
        m::WavetableSourceNode node = legacy(levels);
        const auto inputs = inputs_at(c.hz);
        const auto controls = controls_at(0.5f);
        for (int k = 0; k < 4; ++k) {
            // The level control of 0.5 scales the read, so the half fade comes out as 0.5 × 2 = 1.
            // Four samples at moving phases must agree, since the tables are constant.
            EXPECT_NEAR(node.process_legacy(inputs, controls, rate), 0.5f * c.value, 1e-6);
        }
    }
    // A first level above the last's limit starts its fade at hi / 2 too;
    // a later level at the limit of the one before it.
    const auto three = levels_of({{std::vector<float>(8, 0.0f), 40},
                                  {std::vector<float>(8, 0.0f), 20},
                                  {std::vector<float>(8, 0.0f), 10}});
    // Limits of 40, 20 and 10 admit up to 540, 1080 and 2160 Hz. The first level fades from half
    // its own bound, so 405 Hz gives (405 - 270) / 270 = 0.5. The second fades from the bound of
    // the first, so 810 Hz gives (810 - 540) / 540 = 0.5.
    EXPECT_EQ(m::choose_wavetable_level(*three, 21600.0, 405.0).weight, 0.5); // [270, 540]
    EXPECT_EQ(m::choose_wavetable_level(*three, 21600.0, 810.0).weight, 0.5); // [540, 1080]
    EXPECT_EQ(m::choose_wavetable_level(*three, 21600.0, 810.0).level, 1U);
}

TEST(WavetableSourceLegacy, UnusableFrequenciesPhasesAndRates) {
    const auto levels = levels_of({{sine_table(256), 64}, {sine_table(256), 128}});
    // A frequency that is not finite plays 440 Hz.
    for (const float hz : {nan, inf, -inf}) {
        SCOPED_TRACE(hz);
        m::WavetableSourceNode odd = legacy(levels);
        m::WavetableSourceNode plain = legacy(levels);
        float energy = 0.0f;
        for (int k = 0; k < 200; ++k) {
            const float a = odd.process_legacy(inputs_at(hz), controls_at(), rate);
            const float b = plain.process_legacy(inputs_at(440.0f), controls_at(), rate);
            // Compared by bits, so the fallback has to be exactly 440 Hz from the first sample on;
            // a slightly different frequency would drift away within the 200 samples.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << k;
            energy += a * a;
        }
        // Keeps two silent nodes from passing as equal. A full-scale sine has a mean square of one
        // half, so 200 samples sum to about 100, and 50 leaves a wide margin.
        EXPECT_GT(energy, 50.0f);
    }
    // A phase that is not finite, or a rate that is not a positive normal
    // number, is silence at the level's sign; the phase keeps its value.
    m::WavetableSourceNode node = legacy(levels, 0.25);
    // The start phase of 0.25 is the crest of the sine, where a normal read would give about 1. A
    // zero here therefore comes from the refusal and not from a zero crossing.
    EXPECT_EQ(node.process_legacy(inputs_at(440.0f, inf), controls_at(), rate), 0.0f);
    const double phase = node.phase();
    // The smallest denormal is positive and finite, so it passes a plain test for greater than
    // zero; only a test for a normal number turns it away.
    for (const float bad : {0.0f, -48000.0f, nan, inf, std::numeric_limits<float>::denorm_min()}) {
        SCOPED_TRACE(bad);
        const float out = node.process_legacy(inputs_at(440.0f), controls_at(-1.0f), bad);
        EXPECT_EQ(out, 0.0f);
        // With the level at -1 the silence is -0, which == cannot tell from +0, hence the look at
        // the sign bit.
        EXPECT_TRUE(std::signbit(out));
        EXPECT_EQ(node.phase(), phase);
    }
    // The refused samples leave the node usable: with a good rate it sounds again at once, without
    // a restart.
    EXPECT_NE(node.process_legacy(inputs_at(440.0f), controls_at(), rate), 0.0f);
}

TEST(WavetableSource, TheRestartPhaseIsReducedIntoOneCycle) {
    struct Case {
        double control;
        double phase;
    };
    // The reduction takes away the floor, so -2.5 becomes -2.5 + 3 = 0.5 and the whole numbers -1
    // and 3 become 0. One cycle includes 0 and excludes 1. All the values are exact in binary,
    // which is why the phases can be compared without a tolerance.
    const std::vector<Case> cases{
        {0.25, 0.25}, {-0.25, 0.75}, {1.25, 0.25}, {-1.0, 0.0}, {3.0, 0.0}, {-2.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        m::WavetableSourceNode node = legacy(two_levels());
        (void)node.process_legacy(inputs_at(1000.0f), controls_at(), rate);
        node.set_phase(c.control);
        EXPECT_EQ(node.phase(), c.phase);
        // The constructor must reduce its start phase by the same rule as set_phase.
        EXPECT_EQ(legacy(two_levels(), c.control).phase(), c.phase);
    }
    // Moment20 restarts its whole source: after some samples and a restart
    // it holds what a new source at that phase holds.
    m::WavetableSourceNode moment(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, rate);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(moment.process_moment20(inputs_at(440.0f), controls_at(), rate));
    }
    // The three samples before this have moved the histories and the decimator. A restart that
    // wrote only the phase would match on phase() and still fail the snapshot comparison. The
    // -0.25 here and the 0.75 of the fresh node are the same point of the cycle.
    moment.set_phase(-0.25);
    const m::WavetableSourceNode fresh(m::PhaseSourceLaw::Moment20, moment_resources(), 0.75, rate);
    EXPECT_EQ(moment.phase(), 0.75);
    EXPECT_TRUE(MomentSnapshot(*moment.moment_source()) == MomentSnapshot(*fresh.moment_source()));
}

TEST(WavetableSourceMoment, ASampleIsTheMomentStepsNarrowedAndStoredWithItsObserver) {
    const m::WavetableSourceResources resources = moment_resources();
    m::WavetableSourceNode node(m::PhaseSourceLaw::Moment20, resources, 0.0, rate);
    EXPECT_EQ(node.law(), m::PhaseSourceLaw::Moment20);
    // The twin is driven directly through render_moment_sample, with its own clone of the tables
    // but the same kernel, bank and settings. The node may add nothing to that path except picking
    // the inputs, narrowing the result and recording it.
    pr::Moment20Source twin(tables().clone(), kernel(), resources.bank,
                            m::WavetableSourceNode::moment_settings(), rate, 0.0);
    // The twin takes its settings from the node's own class, so a change of tolerance or budget
    // would alter both alike and slip past the sample comparison. The values are pinned here for
    // that reason.
    EXPECT_EQ(node.moment_source()->settings(), pr::IntegrationSettings::for_processor());
    EXPECT_EQ(node.moment_source()->settings().tolerance, 3.75e-7);
    EXPECT_EQ(node.moment_source()->settings().component_budget, 81920U);
    m::MomentObserver observer;
    // The node writes to the observer through this pointer at each sample, so the observer has to
    // live for as long as the node renders.
    node.attach(&observer);
    const auto controls = controls_at(0.5f);
    float peak = 0.0f;
    for (int k = 0; k < 48; ++k) {
        // The modulation swings by a quarter either way, so the phase steps differ from sample to
        // sample and the comparison covers more than a steady tone.
        const auto inputs = inputs_at(440.0f, 0.25f * std::sin(0.1f * static_cast<float>(k)));
        const auto sample = node.process_moment20(inputs, controls, rate);
        ASSERT_TRUE(sample) << pr::message(sample.error());
        const auto expected =
            pr::render_moment_sample(twin, {.modulation = static_cast<double>(inputs[3]),
                                            .frequency = 440.0f,
                                            .amplitude = 0.5f,
                                            .position = 0.0f});
        ASSERT_TRUE(expected);
        // The node returns the double sample narrowed to float, while the observer keeps the
        // double itself. Both are compared by bits, so a rounding at any other point would show.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*sample),
                  std::bit_cast<std::uint32_t>(static_cast<float>(expected->sample)));
        ASSERT_TRUE(observer.last.has_value());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(observer.last->sample),
                  std::bit_cast<std::uint64_t>(expected->sample));
        EXPECT_EQ(node.last_work(), expected->work);
        peak = std::max(peak, std::fabs(*sample));
    }
    // Equal samples alone could hide a history that differs and is heard only later, so the whole
    // state is compared at the end as well.
    EXPECT_TRUE(MomentSnapshot(*node.moment_source()) == MomentSnapshot(twin));
    // The tone has begun behind the return's latency.
    EXPECT_GT(peak, 0.01f);
}

TEST(WavetableSourceMoment, AWrongLookupRateFailsEverySampleAndKeepsTheState) {
    // The bank is off by a single hertz, 1536001 against the required 1536000, so the check has to
    // be exact and not within a tolerance. Construction succeeds and the error comes with the
    // samples.
    m::WavetableSourceNode node(m::PhaseSourceLaw::Moment20, moment_resources(32.0 * 48000.0 + 1.0),
                                0.0, rate);
    const MomentSnapshot before(*node.moment_source());
    for (int k = 0; k < 6; ++k) {
        const auto sample = node.process_moment20(inputs_at(440.0f), controls_at(), rate);
        ASSERT_FALSE(sample);
        EXPECT_EQ(sample.error(), (pr::MomentSourceError{pr::MomentSourceError::LookupRateMismatch{
                                      1536000.0, 1536001.0}}));
        // Compared after each of the six refusals, so neither the first failure nor a later one
        // may advance the phase or any history.
        EXPECT_TRUE(MomentSnapshot(*node.moment_source()) == before);
    }

    // At 44.1 kHz a bank made for 48 kHz.
    m::WavetableSourceNode slower(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, 44100.0f);
    // The requirement follows the rate of the node: 32 × 44100 = 1411200 Hz, which a bank made for
    // 1536000 Hz does not meet.
    const auto refused = slower.process_moment20(inputs_at(440.0f), controls_at(), 44100.0f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(pr::message(refused.error()),
              "moment source requires lookup rate 1411200 Hz, received 1536000 Hz");
}

#if defined(__x86_64__) || defined(__i386__)
TEST(WavetableSourceMoment, FlushToZeroIsRefusedBeforeAnyWorkAfterALookupRateMismatch) {
    m::WavetableSourceNode node(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, rate);
    m::WavetableSourceNode slower(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, 44100.0f);
    ASSERT_TRUE(node.process_moment20(inputs_at(440.0f), controls_at(), rate));
    const MomentSnapshot before(*node.moment_source());
    // The results are kept outside the block so that the assertions, and the snapshot they take,
    // run after the normal control word is back.
    std::expected<float, pr::MomentSourceError> flushed;
    std::expected<float, pr::MomentSourceError> both;
    {
        // On x86 0x1F80 is the default of the SSE control register and 0x8000 is its flush-to-zero
        // bit. The word holds only to the end of this block.
        const synth_core_testing::ScopedControlWord word(0x1F80u | 0x8000u);
        flushed = node.process_moment20(inputs_at(440.0f), controls_at(), rate);
        // This node has both faults at once, the wrong lookup rate and the flushed arithmetic, and
        // must name the rate.
        both = slower.process_moment20(inputs_at(440.0f), controls_at(), 44100.0f);
    }
    ASSERT_FALSE(flushed);
    EXPECT_TRUE(std::holds_alternative<pr::MomentSourceError::UnsupportedArithmetic>(
        flushed.error().value));
    // A refused sample reports empty work, not the figures left from the good sample before it.
    EXPECT_EQ(node.last_work(), pr::PhaseMixtureWork{});
    EXPECT_TRUE(MomentSnapshot(*node.moment_source()) == before);
    ASSERT_FALSE(both);
    EXPECT_TRUE(
        std::holds_alternative<pr::MomentSourceError::LookupRateMismatch>(both.error().value));
    // With the word restored the source goes on from where it stood.
    EXPECT_TRUE(node.process_moment20(inputs_at(440.0f), controls_at(), rate));
}
#endif

TEST(WavetableSourceMoment, ABankThatCouldNotBeBoundFailsEverySample) {
    m::WavetableSourceResources resources;
    resources.tables = &tables();
    resources.kernel = kernel();
    // A missing bank with a recorded failure is an ordinary error, handed back at each sample. A
    // missing bank without one is a program fault, as the death test shows. The node here has no
    // source at all, so moment_source() is null and callers have to check it.
    resources.bank_failure = pr::MomentSourceError{pr::MomentSourceError::UnsupportedArithmetic{}};
    m::WavetableSourceNode node(m::PhaseSourceLaw::Moment20, resources, 0.0, rate);
    EXPECT_EQ(node.moment_source(), nullptr);
    for (int k = 0; k < 3; ++k) {
        const auto sample = node.process_moment20(inputs_at(440.0f), controls_at(), rate);
        ASSERT_FALSE(sample);
        EXPECT_EQ(sample.error(), *resources.bank_failure);
    }
}

TEST(WavetableSource, ACheckpointCopyRendersOnAsItsTwin) {
    // LegacyPoint: the phase and the tuning.
    const auto levels = levels_of({{sine_table(64), 8}, {sine_table(64), 16}});
    m::WavetableSourceNode source = legacy(levels, 0.1);
    // Starts at another phase than the source, so the outputs can agree only if the copy really
    // carries the phase over.
    m::WavetableSourceNode copy = legacy(levels, 0.6);
    for (int k = 0; k < 37; ++k) {
        (void)source.process_legacy(inputs_at(523.0f), controls_at(), rate);
    }
    copy.copy_from(source);
    for (int k = 0; k < 64; ++k) {
        // The frequency moves by 1 Hz at each sample, so the two must also respond alike to new
        // input after the copy, not just repeat a steady tone.
        const float a = source.process_legacy(inputs_at(523.0f + k), controls_at(), rate);
        const float b = copy.process_legacy(inputs_at(523.0f + k), controls_at(), rate);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << k;
    }

    // Moment20: the reconstructor, every history and the work area.
    m::WavetableSourceNode moment(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, rate);
    // Made from a second call to moment_resources, so the twin has a bank of its own that is equal
    // but not the same object, and starts half a cycle away.
    m::WavetableSourceNode twin(m::PhaseSourceLaw::Moment20, moment_resources(), 0.5, rate);
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(moment.process_moment20(inputs_at(300.0f), controls_at(), rate));
    }
    std::uint64_t allocations = 0;
    // Both nodes already own their storage, so a copy has to write into what is there. Any
    // allocation would show up in this count.
    allocations = base_core::testing::allocations_in([&] { twin.copy_from(moment); });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(MomentSnapshot(*twin.moment_source()) == MomentSnapshot(*moment.moment_source()));
    for (int k = 0; k < 6; ++k) {
        const auto a = moment.process_moment20(inputs_at(300.0f + 10.0f * k), controls_at(), rate);
        const auto b = twin.process_moment20(inputs_at(300.0f + 10.0f * k), controls_at(), rate);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*a), std::bit_cast<std::uint32_t>(*b)) << k;
    }
}

TEST(WavetableSource, RenderingAllocatesNothing) {
    m::WavetableSourceNode point =
        legacy(levels_of({{sine_table(256), 32}, {sine_table(256), 64}}));
    m::WavetableSourceNode moment(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, rate);
    m::WavetableSourceNode wrong(m::PhaseSourceLaw::Moment20,
                                 moment_resources(32.0 * 48000.0 + 1.0), 0.0, rate);
    m::MomentObserver observer;
    moment.attach(&observer);
    float sink = 0.0f;
    // The nodes are built before the count starts, so it covers only rendering and restarting. The
    // failing node is included because an error result must not allocate either, and value_or lets
    // the sum go on past it.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int k = 0; k < 16; ++k) {
            const auto inputs = inputs_at(200.0f + 50.0f * k, 0.1f);
            sink += point.process_legacy(inputs, controls_at(), rate);
            sink += moment.process_moment20(inputs, controls_at(), rate).value_or(0.0f);
            // The checked call is made on the LegacyPoint node as well, so that path is part of
            // the count.
            sink += point.process_moment20(inputs, controls_at(), rate).value_or(0.0f);
            sink += wrong.process_moment20(inputs, controls_at(), rate).value_or(0.0f);
        }
        // Restarts are counted too: for Moment20 this resets every history, which must reuse the
        // storage it has.
        point.set_phase(0.5);
        moment.set_phase(0.5);
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

TEST(WavetableSource, AMomentSourceTakesTheAllocationsItsStorageRowCounts) {
    const m::WavetableSourceResources resources = moment_resources();
    const auto cost = m::state_cost(m::StorageKind::WavetableSource, m::PhaseSourceLaw::Moment20,
                                    m::NodeKindTag::Wavetable);
    ASSERT_TRUE(cost.has_value());
    std::optional<m::WavetableSourceNode> node;
    // The resources exist before the count and the optional holds the node in place, so what is
    // counted is the node's own allocations.
    const std::uint64_t allocations = base_core::testing::allocations_in(
        [&] { node.emplace(m::PhaseSourceLaw::Moment20, resources, 0.0, rate); });
    // The number of allocations must match the storage row exactly, while the bytes are only
    // checked from below, against the work area. A change to what the node allocates has to be
    // made in the row too.
    EXPECT_EQ(allocations, cost->allocations);
    EXPECT_GE(cost->bytes, m::WavetableSourceNode::work_area_bytes);
    const auto point = m::state_cost(m::StorageKind::WavetableSource,
                                     m::PhaseSourceLaw::LegacyPoint, m::NodeKindTag::Wavetable);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->allocations, 0U);
    m::WavetableSourceResources levels;
    levels.levels = two_levels();
    // A LegacyPoint node shares the levels it is given and keeps its state inline, so constructing
    // it takes nothing from the heap.
    EXPECT_EQ(base_core::testing::allocations_in([&] {
                  const m::WavetableSourceNode inline_node(m::PhaseSourceLaw::LegacyPoint, levels,
                                                           0.0, rate);
              }),
              0U);
}

TEST(WavetableSourceDeathTest, MissingResourcesAndWrongPathsAreProgramFaults) {
    // The threadsafe style starts the test program again for each death check instead of only
    // forking, so the code up to the statement runs once more in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* fault;
        // Removes one resource from a set that is otherwise complete, so the fault named can only
        // come from that one.
        void (*drop)(m::WavetableSourceResources&);
    };
    const std::vector<Case> cases{
        {"prepared source reconstruction",
         [](m::WavetableSourceResources& r) {
             r.tables = nullptr;
         }},
        {"prepared moment prefilter",
         [](m::WavetableSourceResources& r) {
             r.kernel = nullptr;
         }},
        {"compiled moment bank",
         [](m::WavetableSourceResources& r) {
             r.bank = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The whole block runs in the child process, and the text is matched as a pattern against
        // what the child wrote to standard error. Another crash would not carry the text and so
        // would not pass.
        EXPECT_DEATH(
            {
                m::WavetableSourceResources resources = moment_resources();
                c.drop(resources);
                const m::WavetableSourceNode node(m::PhaseSourceLaw::Moment20, resources, 0.0,
                                                  rate);
            },
            c.fault);
    }
    EXPECT_DEATH((void)legacy(nullptr), "prepared wavetable levels");
    // The resources are complete for Moment20, which leaves the law itself as the only reason to
    // stop.
    EXPECT_DEATH(
        {
            const m::WavetableSourceNode node(m::PhaseSourceLaw::Reconstructed20,
                                              moment_resources(), 0.0, rate);
        },
        "compiler restricts Reconstructed20 to FM");
    // Here construction is fine and the call is wrong: a Moment20 node can fail at a sample, and
    // the plain float of process_legacy has no way to say so.
    EXPECT_DEATH(
        {
            m::WavetableSourceNode node(m::PhaseSourceLaw::Moment20, moment_resources(), 0.0, rate);
            (void)node.process_legacy(inputs_at(440.0f), controls_at(), rate);
        },
        "internal error: entered unreachable code: Moment20 uses checked graph rendering");
    // The law is fixed when a node is made, so a copy between two laws has no state in common to
    // carry over and stops the program.
    EXPECT_DEATH(
        {
            m::WavetableSourceNode point = legacy(two_levels());
            const m::WavetableSourceNode moment(m::PhaseSourceLaw::Moment20, moment_resources(),
                                                0.0, rate);
            point.copy_from(moment);
        },
        "checkpoint program binds source law");
}

// A wavetable source into both sides of the output, reading a sine frame,
// with its mixture prepared and its template on the compiled patch; the
// voices of one such source are checkpoint twins.
struct WavetableVoices {
    std::shared_ptr<const m::CompiledPatch> compiled;
    std::shared_ptr<const m::PreparedResources> resources;
    m::StorageRecipe recipe;
    m::ReturnResources returns;

    // The order matters: the patch is compiled, the prepared mixture is put on it, and only then
    // is the resource plan built, since the plan reads the compiled patch. The recipe and the
    // prepared resources both come from that one plan, so they agree with each other.
    explicit WavetableVoices(m::PhaseSourceLaw law,
                             const m::AuthoredParameters::Binary32Entries& settings = {}) {
        m::ModularPatch patch;
        patch.name = "wavetable";
        patch.nodes = {node(1, {K::Wavetable{m::WavetableId{1}}}), node(2, {K::Output{}})};
        patch.nodes[0].phase_source_law = law;
        // Empty settings leave the node with the parameters it was made with.
        if (!settings.empty()) {
            patch.nodes[0].parameters = m::AuthoredParameters::binary32(settings);
        }
        patch.cables = {cable(1, 0, 2, 0), cable(1, 0, 2, 1)};
        patch.output = m::NodeId{2};
        patch.wavetables = {m::WavetableAsset{m::WavetableId{1}, {sine_table(64)}}};
        m::CompiledPatch built = compile_or_fail(patch);
        const auto t = wavetable_mixture_testing::built({sine_table(64)});
        built.wavetables = {m::PreparedWavetable{m::WavetableId{1}, t}};
        const m::StorageArguments arguments{2, built.play_mode, m::ModularVoice::record_sizes()};
        m::ResourceInputs inputs;
        // The plan gets the mixture only for Moment20, the law that needs a bank; a LegacyPoint
        // source is planned without one.
        if (law == m::PhaseSourceLaw::Moment20) {
            inputs.wavetables = {t};
        }
        auto plan = m::ResourcePlan::build(built, arguments, rate, inputs);
        EXPECT_TRUE(plan.has_value());
        recipe = plan->recipe;
        resources = std::make_shared<const m::PreparedResources>(
            m::ResourcePlan::prepare(*plan, std::nullopt));
        // The return kernel is built only when the compiled output decimates. Otherwise the handle
        // stays empty and goes to the voices that way.
        if (std::holds_alternative<m::DecimatingOutputLayout>(built.output_layout)) {
            returns.kernel = m::ReturnKernelHandle(
                std::make_shared<const m::ReturnKernel>(m::ReturnKernelPlan::build()));
        }
        // Moved last, because the plan and the test of the output layout above still read the
        // patch.
        compiled = std::make_shared<const m::CompiledPatch>(std::move(built));
    }

    // Voices from one fixture share the patch, resources and recipe and differ only in their
    // index, which is what allows a checkpoint to be copied between them. The note is already
    // started on return.
    [[nodiscard]] m::ModularVoice voice(std::uint32_t index = 0) const {
        m::ModularVoice made(compiled, resources, recipe, index, rate, returns);
        made.start_note(69, std::nullopt, 0.0f, 1.0f);
        return made;
    }
};

// Renders in calls of at most `call` frames, the last one shorter if they do not divide evenly.
// `call` must be above zero or the loop never ends. Only the left side is returned; the patch
// feeds the same cable to both.
std::vector<float> rendered(m::ModularVoice& voice, int frames, int call) {
    std::vector<float> left(static_cast<std::size_t>(frames), 0.0f);
    std::vector<float> right(left.size(), 0.0f);
    for (int start = 0; start < frames; start += call) {
        const auto count = static_cast<std::size_t>(std::min(call, frames - start));
        voice.render(std::span<float>(left).subspan(static_cast<std::size_t>(start), count),
                     std::span<float>(right).subspan(static_cast<std::size_t>(start), count));
    }
    return left;
}

TEST(WavetableSourceVoice, APointSourceRendersAlikeInEveryBlockAndAsItsCheckpointTwin) {
    const WavetableVoices source(m::PhaseSourceLaw::LegacyPoint);
    std::vector<std::vector<float>> outputs;
    // Calls of 1, 64 and 256 frames all divide 2048, so each run covers the same span. The outputs
    // must be equal, not merely close, so no state may depend on where a call ends.
    for (const int call : {1, 64, 256}) {
        m::ModularVoice voice = source.voice();
        outputs.push_back(rendered(voice, 2048, call));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
    float peak = 0.0f;
    for (const float value : outputs[0]) {
        peak = std::max(peak, std::fabs(value));
    }
    // Rules out a pass in which all three runs are silent.
    EXPECT_GT(peak, 0.1f);

    m::ModularVoice voice = source.voice(0);
    m::ModularVoice twin = source.voice(1);
    (void)rendered(voice, 300, 100);
    // The twin has started its note but rendered nothing, so it is 300 frames behind until the
    // copy, which must carry the state of the whole voice and not just that of the source.
    ASSERT_TRUE(m::NodeCheckpoint::copy_state_from(twin, voice));
    // The buffers are allocated ahead of the count, so that it sees the two render calls alone.
    std::vector<float> a(512, 0.0f);
    std::vector<float> b(512, 0.0f);
    std::vector<float> a_right(512, 0.0f);
    std::vector<float> b_right(512, 0.0f);
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        voice.render(a, a_right);
        twin.render(b, b_right);
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(a, b);
}

// The source's own output over `frames` graph samples of a held A3.
std::vector<float> source_output(m::ModularVoice& voice, std::size_t frames) {
    const m::VoiceContext<float> held{220.0f, 57.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
    // The value is read from the slot of the source node, before the output node, so what the
    // output stage does to the sound cannot blur the comparison.
    const std::uint32_t slot = voice.patch->program.nodes[0].outputs.base;
    std::vector<float> values;
    for (std::size_t n = 0; n < frames; ++n) {
        EXPECT_TRUE(voice.evaluate_graph(held).has_value());
        values.push_back(voice.signal_slots[slot]);
    }
    return values;
}

// With "Restart phase on note" a second note starts the read again at the
// note start phase; without it the phase runs on; a voice reset always
// puts the phase back, whatever the row says.
TEST(WavetableSourceVoice, ANoteRestartsThePhaseOnlyWhenAskedAndAResetAlways) {
    for (const float restart : {1.0f, 0.0f}) {
        SCOPED_TRACE(restart);
        const WavetableVoices source(
            m::PhaseSourceLaw::LegacyPoint,
            {{{m::ParameterId::Retrigger}, restart}, {{m::ParameterId::Phase}, 0.25f}});
        m::ModularVoice fresh = source.voice();
        const std::vector<float> first = source_output(fresh, 1500);

        m::ModularVoice noted = source.voice();
        (void)source_output(noted, 1234);
        noted.start_note(69, std::nullopt, 0.0f, 1.0f);
        const std::vector<float> second = source_output(noted, 1500);
        if (restart == 1.0f) {
            EXPECT_EQ(second, first);
        } else {
            EXPECT_NE(second, first);
        }

        m::ModularVoice reset = source.voice();
        (void)source_output(reset, 1234);
        (void)reset.reset();
        reset.start_note(69, std::nullopt, 0.0f, 1.0f);
        // Holds for both settings: after a reset the output repeats the first note, even where a
        // note alone would let the phase run on.
        EXPECT_EQ(source_output(reset, 1500), first);
    }
}

TEST(WavetableSourceVoice, AFailingMomentSampleStopsTheStagedFrameAtItsNode) {
    const WavetableVoices source(m::PhaseSourceLaw::Moment20);
    m::ModularVoice voice = source.voice();
    synth_core::StagedWorkTally work{};
    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const m::StagedFrameResult frame =
            m::ModularRuntime::render_staged(voice, left, right, work);
        ASSERT_TRUE(frame.has_value()) << pr::message(frame.error().failure);
    }
#if defined(__x86_64__) || defined(__i386__)
    // Marker values that a rendered frame would overwrite. Finding them unchanged shows that a
    // failed frame writes neither side.
    left = 7.0f;
    right = -7.0f;
    m::StagedFrameResult failed;
    {
        const synth_core_testing::ScopedControlWord word(0x1F80u | 0x8000u);
        failed = m::ModularRuntime::render_staged(voice, left, right, work);
    }
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().origin, m::RenderFault::Origin::Node);
    // The id the patch gives to the wavetable source, which is first in its list of nodes; the
    // output is node 2.
    EXPECT_EQ(failed.error().node, 1U);
    EXPECT_EQ(pr::message(failed.error().failure),
              "moment source requires supported IEEE rounding and underflow controls");
    EXPECT_EQ(left, 7.0f);
    EXPECT_EQ(right, -7.0f);
    // The source kept its state and renders the next frame.
    EXPECT_TRUE(m::ModularRuntime::render_staged(voice, left, right, work).has_value());
#endif
}

TEST(WavetableSourceVoiceDeathTest, AMomentSourceNeverRendersOnTheOrdinaryPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Built outside the death check, so preparing such a source and its resources is shown to
    // work. Only rendering through the ordinary call, even for a single frame, stops the program;
    // render_staged is the path for this law.
    const WavetableVoices source(m::PhaseSourceLaw::Moment20);
    EXPECT_DEATH(
        {
            m::ModularVoice voice = source.voice();
            (void)rendered(voice, 1, 1);
        },
        "Moment20 uses checked graph rendering");
}

} // namespace modular_wavetable_source_test
} // namespace
