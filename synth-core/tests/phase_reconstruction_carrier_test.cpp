// The affine carrier of a stable sample: its checks and their order, the
// work it counts, the harmonic series of the carrier's own path against the
// 113-bit moments, and the wavetable bank's affine reader taking the sample
// first.
#include "synth/phase_reconstruction/integration/affine/carrier.hpp"
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"

#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace phase_reconstruction_carrier_test {

using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace affine = synth_core::phase_reconstruction::affine;
namespace interval = dsp_core::interval;
using dsp_core::ComplexEnclosure;
using dsp_core::Enclosure;
using pr::PhaseMixtureFailure;

constexpr Enclosure zero{0.0, 0.0};
constexpr Enclosure one{1.0, 1.0};
constexpr double two_pi = 6.283185307179586;

// A geometry of one frame whose classification at any point is the given
// entries (weights 1), with a segment bound w, and whose own affine reader
// declines unless told otherwise.
class FixedGeometry final : public pr::StableMixtureGeometry {
public:
    // One coefficient -0.5i for harmonic 1, which is a plain sine: 2 Re(-0.5i e^(2πiφ)) =
    // sin(2πφ).
    std::vector<std::vector<std::complex<double>>> series{{{0.0, -0.5}}};
    std::vector<double> amplitudes{1.0};
    Enclosure rate_a = zero;
    double g = 1.0;
    double w = 1e-12;
    bool classifiable = true;
    pr::CarrierOutcome reader{pr::CarrierOutcome::NotApplicable{}};
    // Mutable because the reader is a const method; the count lets a test tell whether the reader
    // was consulted at all.
    mutable int reader_calls = 0;

    std::optional<pr::StableClassification> classify(double, double) const noexcept override {
        if (!classifiable) {
            return std::nullopt;
        }
        pr::StableClassification c;
        // One entry per series, whatever point is asked for, so the classification cannot vary
        // along the trajectory.
        for (std::size_t k = 0; k < series.size(); ++k) {
            c.entries[c.count++] = {0, k, rate_a, one, zero, one, series[k], amplitudes[k]};
        }
        return c;
    }
    std::optional<double> segment(double, double, double, double, double) const noexcept override {
        return w;
    }
    double geometry_bound() const noexcept override { return g; }
    // Returns the canned outcome and leaves the work record alone, so whatever a test finds
    // counted was counted by the carrier itself.
    pr::CarrierOutcome affine_cells(double, bool, const pr::CarrierRecord&, std::uint64_t,
                                    std::uint64_t, double,
                                    pr::PhaseMixtureWork&) const noexcept override {
        ++reader_calls;
        return reader;
    }
};

// Builds 20 points whose phase is a straight line through phase9 at point 9, everything else held
// constant. For steady(0.1, 0.01) the phase runs from 0.01 at point 0 to 0.2 at point 19.
pr::MixtureTrajectory steady(double phase9, double increment, double amplitude = 0.5) {
    pr::MixtureTrajectory t;
    t.constant_increment = true;
    t.increment = increment;
    for (std::size_t k = 0; k < 20; ++k) {
        t.points[k] = {phase9 + increment * (static_cast<double>(k) - 9.0), 0.25, amplitude, 0.5,
                       440.0};
    }
    return t;
}

// The validated controls of a trajectory and a context over them.
struct Sample {
    pr::MixtureTrajectory trajectory;
    pr::ValidatedControls controls;
    pr::ValueTable values{};
    pr::PanelContext context;

    // The context points into this object's own controls and values and at the caller's geometry,
    // so a Sample must not be copied or moved, and the geometry must outlive it. The geometry may
    // be altered between runs.
    Sample(const pr::StableMixtureGeometry& geometry, pr::MixtureTrajectory t) : trajectory(t) {
        // The checks use EXPECT because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        const std::optional<pr::TrajectoryBounds> bounds = pr::trajectory::error_bounds(t);
        EXPECT_TRUE(bounds);
        const std::optional<pr::ValidatedControls> validated =
            pr::controls::validated_controls(*bounds);
        EXPECT_TRUE(validated);
        controls = *validated;
        context = {&geometry, &controls, &values, pr::IntegrationSettings{}};
    }

    // The intervals form a half-open range, and the defaults cover all 32 of the sample. The
    // trajectory is read at the time of the call, so a test may replace it after construction.
    pr::CarrierOutcome run(pr::PhaseMixtureWork& work, std::uint64_t first = 0,
                           std::uint64_t end = 32) {
        return affine::carrier_enclosure(context, trajectory, first, end, work);
    }
};

// ∫₀¹ B_j(t) A f(S + (i + t) W) dt, f = Σ 2 Re(c_n e^(2πinφ)), S = φ9 + pm/2π.
std::array<Wide, 8> exact_moments(const pr::MixtureTrajectory& t,
                                  std::span<const std::complex<double>> c, std::size_t i) {
    // Static, so the 113-bit rule is computed once and shared by all later calls.
    static const validated_reference::GaussRule rule = validated_reference::gauss_rule(40);
    const Wide start = Wide(t.points[9].phase) + Wide(t.points[0].phase_modulation) / Wide(two_pi);
    std::array<Wide, 8> out{};
    for (std::size_t k = 0; k < rule.nodes.size(); ++k) {
        // The increment covers the whole sample, so one interval advances the phase by a 32nd of
        // it.
        const Wide phase = start + (i + rule.nodes[k]) * Wide(t.increment) / 32;
        Wide f = 0;
        for (std::size_t n = 0; n < c.size(); ++n) {
            // Coefficient 0 belongs to harmonic 1, hence n + 1; the series has no constant term.
            const Wide angle = 2 * validated_reference::pi() * (n + 1) * phase;
            f += 2 * (c[n].real() * cosq(angle) - c[n].imag() * sinq(angle));
        }
        for (unsigned j = 0; j < 8; ++j) {
            out[j] += rule.weights[k] * validated_reference::bernstein(j, rule.nodes[k]) *
                      Wide(t.points[0].amplitude) * f;
        }
    }
    return out;
}

TEST(ComplexEnclosures, ProductAndDeviation) {
    // (2 + 3i)(5 + 7i) = (10 - 21) + (14 + 15)i = -11 + 29i.
    const ComplexEnclosure p =
        pr::complex_enclosure::mul({{2.0, 2.0}, {3.0, 3.0}}, {{5.0, 5.0}, {7.0, 7.0}});
    EXPECT_TRUE(contains(p.re, Wide(10 - 21)));
    EXPECT_TRUE(contains(p.im, Wide(14 + 15)));
    // An exactly zero BY leaves AX as it is; exact zeros stay exact.
    const ComplexEnclosure real =
        pr::complex_enclosure::mul({{2.0, 2.0}, zero}, {{5.0, 5.0}, {7.0, 7.0}});
    EXPECT_TRUE(same_bits(real.re, interval::mul({2.0, 2.0}, {5.0, 5.0})));
    EXPECT_TRUE(
        same_bits(pr::complex_enclosure::mul({zero, zero}, {{1.0, 2.0}, {1.0, 2.0}}).im, zero));
    // The box reaches 0.125 from the centre in the real part and 0.25 in the imaginary part. The
    // radius is the sum, 0.375 with a little outward rounding, which is never less than the true
    // distance.
    const pr::complex_enclosure::Deviation d =
        pr::complex_enclosure::deviation({{0.5, 0.75}, {-1.0, -0.5}}, 0.625, -0.75);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.radius, 0.125 + 0.25);
    EXPECT_LT(d.radius, 0.375 + 1e-15);
    // A part without finite bounds has no finite radius, and this is reported through ok.
    EXPECT_FALSE(pr::complex_enclosure::deviation({interval::whole_line(), zero}, 0.0, 0.0).ok);
}

TEST(AffineCarrier, RefusesIntervalsAtFirst) {
    const FixedGeometry geometry;
    Sample sample(geometry, steady(0.1, 0.01));
    struct Case {
        std::uint64_t first;
        std::uint64_t end;
    };
    // An empty range, a reversed one, one that ends past 32, and one that also starts at 32.
    for (const Case c : {Case{5, 5}, Case{7, 3}, Case{0, 33}, Case{32, 33}}) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.end);
        pr::PhaseMixtureWork work;
        const pr::CarrierOutcome outcome = sample.run(work, c.first, c.end);
        ASSERT_TRUE(outcome.failed());
        EXPECT_EQ(outcome.failed()->failure, PhaseMixtureFailure::InvalidInterval);
        // The error names the requested start even where that is no valid interval, such as 32,
        // and gives the whole unit interval as its extent.
        EXPECT_EQ(outcome.failed()->interval_index, c.first);
        EXPECT_EQ(outcome.failed()->begin, 0.0);
        EXPECT_EQ(outcome.failed()->end, 1.0);
        EXPECT_EQ(work, pr::PhaseMixtureWork{});
    }
}

TEST(AffineCarrier, UnstableOrUnclassifiedSamplesAreNotApplicable) {
    const pr::MixtureTrajectory base = steady(0.1, 0.01);
    struct Case {
        const char* name;
        pr::MixtureTrajectory trajectory;
    };
    // Each case starts from the same stable trajectory and breaks one property at one place, so a
    // refusal can have only that cause.
    std::vector<Case> cases(4, Case{"", base});
    cases[0].name = "a position one ulp off";
    cases[0].trajectory.points[13].position = std::nextafter(0.5, 1.0);
    cases[1].name = "the constant-increment flag clear";
    cases[1].trajectory.constant_increment = false;
    cases[2].name = "an infinite increment";
    cases[2].trajectory.increment = std::numeric_limits<double>::infinity();
    cases[3].name = "a NaN phase";
    cases[3].trajectory.points[4].phase = std::numeric_limits<double>::quiet_NaN();
    const FixedGeometry geometry;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample(geometry, base);
        // The controls are built from the good trajectory first, since the constructor expects
        // valid bounds; only then is the broken one put in. The refusal therefore comes from the
        // carrier's own look at the trajectory.
        sample.trajectory = c.trajectory;
        pr::PhaseMixtureWork work;
        EXPECT_TRUE(sample.run(work).not_applicable());
        EXPECT_EQ(work, pr::PhaseMixtureWork{});
    }
    FixedGeometry unclassified;
    unclassified.classifiable = false;
    FixedGeometry moving;
    // A nonzero rate is enough to make the component moving rather than stable, though the
    // trajectory is steady.
    moving.rate_a = {0.5, 0.5};
    FixedGeometry silent;
    silent.series = {{{0.0, -0.5}}, {}};
    silent.amplitudes = {0.0, 0.0};
    for (const FixedGeometry* g : {&unclassified, &moving, &silent}) {
        Sample sample(*g, base);
        pr::PhaseMixtureWork work;
        EXPECT_TRUE(sample.run(work).not_applicable());
        // Nothing is counted, zero_components included: the silence check
        // comes before the work.
        EXPECT_EQ(work, pr::PhaseMixtureWork{});
        // These samples are turned away before the geometry's reader is asked.
        EXPECT_EQ(g->reader_calls, 0);
    }
}

TEST(AffineCarrier, CountsTheWorkOfEveryInterval) {
    FixedGeometry geometry;
    // One sounding component and one with amplitude zero: the second is counted as silent and not
    // as an attempt.
    geometry.series = {{{0.0, -0.5}}, {}};
    geometry.amplitudes = {1.0, 0.0};
    Sample sample(geometry, steady(0.1, 0.01));
    pr::PhaseMixtureWork work;
    const pr::CarrierOutcome outcome = sample.run(work);
    ASSERT_TRUE(outcome.admitted());
    // The attempt is counted once for the whole sample, while panels are counted once per
    // interval.
    EXPECT_EQ(work.affine_attempts, 1u);
    EXPECT_EQ(work.candidate_panels, 32u);
    EXPECT_EQ(work.stable_panels, 32u);
    EXPECT_EQ(work.zero_components, 1u);
    EXPECT_EQ(work.component_attempts, 1u);
    EXPECT_EQ(work.affine_component_attempts, 1u);
    EXPECT_EQ(work.affine_harmonics, 1u);
    EXPECT_GT(work.affine_series_terms, 0u);
    EXPECT_EQ(work.affine_admitted_intervals, 32u);
    EXPECT_EQ(outcome.admitted()->candidate_panels, 32u);
    // The reader was asked once and declined, so the moments come from the carrier's own series.
    EXPECT_EQ(geometry.reader_calls, 1);

    struct Exhausted {
        const char* name;
        pr::PhaseMixtureWork work;
        PhaseMixtureFailure failure;
        std::uint64_t interval;
    };
    std::vector<Exhausted> cases(5);
    cases[0] = {
        "candidates at the budget less one", {}, PhaseMixtureFailure::WorkBudgetExceeded, 1};
    // One candidate is left: interval 0 takes it and interval 1 is the first to go without, so the
    // failure names interval 1.
    cases[0].work.candidate_panels = pr::IntegrationSettings{}.candidate_budget - 1;
    cases[1] = {"attempts at their maximum", {}, PhaseMixtureFailure::WorkBudgetExceeded, 0};
    // Counting one more would wrap the 32-bit counter to zero, so a full counter has to fail, not
    // continue.
    cases[1].work.affine_attempts = std::numeric_limits<std::uint32_t>::max();
    cases[2] = {"the component budget", {}, PhaseMixtureFailure::ComponentBudgetExceeded, 0};
    // Hull calls made by a reader draw on the same component budget, so filling it with them alone
    // already stops the carrier.
    cases[2].work.reader_hull_calls = pr::IntegrationSettings{}.component_budget;
    cases[3] = {"series terms", {}, PhaseMixtureFailure::WorkBudgetExceeded, 0};
    cases[3].work.affine_series_terms = std::numeric_limits<std::uint32_t>::max();
    cases[4] = {"silent components", {}, PhaseMixtureFailure::WorkBudgetExceeded, 0};
    cases[4].work.zero_components = std::numeric_limits<std::uint64_t>::max();
    for (Exhausted& c : cases) {
        SCOPED_TRACE(c.name);
        const pr::CarrierOutcome failed = sample.run(c.work);
        ASSERT_TRUE(failed.failed());
        EXPECT_EQ(failed.failed()->failure, c.failure);
        EXPECT_EQ(failed.failed()->interval_index, c.interval);
        // The run updates the caller's record in place, and the error carries the same counts as
        // they stood at the failure.
        EXPECT_EQ(failed.failed()->work, c.work);
    }
}

TEST(AffineCarrier, TheGeometrysReaderDecidesFirst) {
    FixedGeometry geometry;
    pr::PanelMoments moments;
    // A marker value: the carrier's own path would report 32 panels, so 77 can only have come from
    // the reader.
    moments.candidate_panels = 77;
    geometry.reader = {moments};
    Sample sample(geometry, steady(0.1, 0.01));
    pr::PhaseMixtureWork work;
    const pr::CarrierOutcome admitted = sample.run(work);
    ASSERT_TRUE(admitted.admitted());
    EXPECT_EQ(admitted.admitted()->candidate_panels, 77u);
    EXPECT_EQ(work.affine_harmonics, 0u);
    // A failure from the reader is final too; it is passed on, and the carrier does not fall back
    // to its own series.
    geometry.reader = {
        pr::PhaseMixtureIntegrationError{PhaseMixtureFailure::DepthLimit, 3, 0.0, 1.0, {}}};
    work = {};
    const pr::CarrierOutcome failed = sample.run(work);
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.failed()->failure, PhaseMixtureFailure::DepthLimit);
}

// The carrier's own series: every lane holds the 113-bit moment of the
// stable mixture, a phase modulation included.
TEST(AffineCarrier, HarmonicSeriesEnclosesTheExactMoments) {
    FixedGeometry geometry;
    // Harmonic 1 occurs in both components and must be summed, harmonic 2 has a zero coefficient,
    // and harmonic 3 occurs only in the first.
    geometry.series = {{{0.0, -0.5}, {0.0, 0.0}, {0.1, 0.05}}, {{0.02, -0.01}}};
    geometry.amplitudes = {1.0, 0.5};
    geometry.g = 1.5;
    // An ordinary forward phase, one that runs backwards, and one that stands still.
    for (const double increment : {440.0 / 48000.0, -0.3, 0.0}) {
        SCOPED_TRACE(increment);
        Sample sample(geometry, steady(0.37, increment));
        pr::PhaseMixtureWork work;
        const pr::CarrierOutcome outcome = sample.run(work);
        ASSERT_TRUE(outcome.admitted());
        // Harmonic 2 sums to exact zeros and is neither evaluated nor counted.
        EXPECT_EQ(work.affine_harmonics, 2u);
        std::vector<std::complex<double>> c(3);
        // The expected coefficient is the plain sum, -0.5i + (0.02 - 0.01i) = 0.02 - 0.51i; the
        // amplitudes do not scale it. c[1] stays zero.
        c[0] = geometry.series[0][0] + geometry.series[1][0];
        c[2] = geometry.series[0][2];
        for (std::size_t i = 0; i < 32; ++i) {
            const pr::IntervalMoments& m = outcome.admitted()->intervals[i];
            EXPECT_EQ(m.panels, 1u);
            const std::array<Wide, 8> exact = exact_moments(sample.trajectory, c, i);
            for (std::size_t j = 0; j < 8; ++j) {
                ASSERT_TRUE(contains(m.lanes.lanes[j], exact[j])) << i << " lane " << j;
                ASSERT_LE(m.radii[j], 3.75e-7);
            }
            // With a standing phase the signal is constant over the interval, and Bernstein
            // polynomials of one degree all have the same integral, so every lane must hold the
            // very same enclosure.
            if (increment == 0.0) {
                for (std::size_t j = 1; j < 8; ++j) {
                    EXPECT_TRUE(same_bits(m.lanes.lanes[j], m.lanes.lanes[0])) << i;
                }
            }
        }
    }
}

TEST(AffineCarrier, ComponentsWithoutHarmonicsHoldTheAllowance) {
    FixedGeometry geometry;
    // The amplitude is still 1, so the component is not silent and the sample is admitted,
    // although there is nothing to sum.
    geometry.series = {{}};
    Sample sample(geometry, steady(0.1, 0.01));
    pr::PhaseMixtureWork work;
    const pr::CarrierOutcome outcome = sample.run(work);
    ASSERT_TRUE(outcome.admitted());
    const pr::IntervalMoments& m = outcome.admitted()->intervals[5];
    // The value is exactly zero, so the lane is only the error allowance, spread evenly about a
    // zero midpoint.
    EXPECT_EQ(m.lanes.lanes[3].lower, -m.lanes.lanes[3].upper);
    EXPECT_GT(m.lanes.lanes[3].upper, 0.0);
    EXPECT_EQ(m.midpoints[3], 0.0);
    // A segment bound that makes the allowance too wide is not applicable.
    geometry.w = 1e-3;
    work = {};
    EXPECT_TRUE(sample.run(work).not_applicable());
}

// A steady 440 Hz sine through the wavetable bank: its affine reader admits
// the sample and every lane holds the exact moments of the series.
TEST(AffineCarrier, ASteadySineThroughTheMomentBank) {
    const auto t =
        wavetable_mixture_testing::built({wavetable_mixture_testing::render(64, {{1, 1.0, 0.0}})});
    // 32 intervals per sample at 48 kHz make 1,536,000 a second.
    const auto geometry = synth_core::wavetable::MixtureGeometry::prepare(t, 32.0 * 48000.0);
    ASSERT_TRUE(geometry);
    auto plan = synth_core::wavetable::MixturePlan::bind_rate(*geometry, std::nullopt);
    ASSERT_TRUE(plan);
    const synth_core::wavetable::MomentBankGeometry bank(*plan);
    Sample sample(bank, steady(0.2, 440.0 / 48000.0, 0.8));
    pr::PhaseMixtureWork work;
    const pr::CarrierOutcome outcome = sample.run(work);
    ASSERT_TRUE(outcome.admitted());
    // Together the two counts show which path ran: the bank's reader admitted all 32 intervals,
    // and the carrier's own series evaluated no harmonic.
    EXPECT_EQ(work.reader_affine_admitted_intervals, 32u);
    EXPECT_EQ(work.affine_harmonics, 0u);
    for (std::size_t i = 0; i < 32; ++i) {
        // The reference uses the table's own stored coefficients, so rounding in rendering or
        // analysing the sine cannot cause a mismatch.
        const std::array<Wide, 8> exact = exact_moments(sample.trajectory, t->series(0), i);
        for (std::size_t j = 0; j < 8; ++j) {
            ASSERT_TRUE(contains(outcome.admitted()->intervals[i].lanes.lanes[j], exact[j]))
                << i << " lane " << j;
        }
    }
    // The sample and its context already exist, so only the run itself is measured.
    const auto allocations = base_core::testing::allocations_in([&] {
        pr::PhaseMixtureWork again;
        EXPECT_TRUE(sample.run(again).admitted());
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_carrier_test
