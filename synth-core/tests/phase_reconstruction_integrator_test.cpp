// The mixture integrator of one Moment20 sample and the completion
// candidates of its general path: the trajectory and head checks, the
// affine carrier taking a steady sample without touching the general
// tables, the work counted per sample, every failure of the candidate
// builder with the panel it names, and the boundary budget.
#include "synth/phase_reconstruction/integration/mixture/completion/candidates.hpp"
#include "synth/phase_reconstruction/integration/mixture/integrator.hpp"
#include "synth/phase_reconstruction/integration/mixture/partition/panel.hpp"
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"

#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include "completion_testing.hpp"
#include "moment_geometry_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace phase_reconstruction_integrator_test {

namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;
using dsp_core::Enclosure;
using moment_geometry_testing::BoxGeometry;
using moment_geometry_testing::steady;
using moment_geometry_testing::vibrato;
using pr::PhaseMixtureFailure;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds the bank step by step from one frame of 64 samples holding a single sine. The geometry is
// prepared for 32 * 48000 = 1536000 Hz, which is 32 intervals to each sample at 48 kHz. The plan
// is moved into the shared geometry, so the returned pointer is all a test has to keep.
std::shared_ptr<const wt::MomentBankGeometry> sine_bank() {
    const auto t =
        wavetable_mixture_testing::built({wavetable_mixture_testing::render(64, {{1, 1.0, 0.0}})});
    auto geometry = wt::MixtureGeometry::prepare(t, 32.0 * 48000.0);
    EXPECT_TRUE(geometry);
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    EXPECT_TRUE(plan);
    return wt::MomentBankGeometry::share(std::move(*plan));
}

// Runs a sample that is expected to fail. The work record is local, so callers read the counts
// from the copy inside the error. An unexpected success is reported and gives a default error,
// because a fatal assertion cannot be used in a function that returns a value.
pr::PhaseMixtureIntegrationError failure_of(const pr::IntegrationSettings& settings,
                                            const pr::MixtureTrajectory& trajectory,
                                            const pr::MomentMixtureGeometry& bank) {
    pr::PhaseMixtureWork work;
    const auto result = pr::MixtureIntegrator::integrate(settings, trajectory, bank, work);
    EXPECT_FALSE(result);
    return result ? pr::PhaseMixtureIntegrationError{} : result.error();
}

// A sample's channels over its general tables, for the candidate builder.
struct GeneralSample {
    pr::MixtureTrajectory trajectory;
    pr::ValidatedControls controls;
    // The tables must start empty, because seeding a cell that is already set ends the program, as
    // the death test further down shows.
    pr::GeneralTables general{};
    // Optional because the channels cannot be built until the constructor has filled the controls
    // and the tables.
    std::optional<pr::MixtureChannels> channels;
    pr::SharedTaylorBasisCell basis_cell;

    explicit GeneralSample(pr::MixtureTrajectory t) : trajectory(t) {
        const auto bounds = pr::trajectory::error_bounds(t);
        EXPECT_TRUE(bounds);
        controls = *pr::controls::validated_controls(*bounds);
        // An empty table means that no amplitude cells are handed on from the carrier, so seeding
        // brings in just what the controls hold.
        const pr::ValueTable none{};
        pr::controls::seed_tables(general, controls, none);
        channels.emplace(
            pr::MixtureChannels{{pr::ChannelView(controls.channels[0].coefficients, general[0],
                                                 controls.channels[0].degree),
                                 pr::ChannelView(controls.channels[1].coefficients, general[1],
                                                 controls.channels[1].degree),
                                 pr::ChannelView(controls.channels[2].coefficients, general[2],
                                                 controls.channels[2].degree),
                                 pr::ChannelView(controls.channels[3].coefficients, general[3],
                                                 controls.channels[3].degree)},
                                controls.allowances});
    }

    pr::CompletionContext context(const pr::MomentMixtureGeometry& bank,
                                  const pr::IntegrationSettings& settings = {}) {
        return {&bank, &*channels, settings, &basis_cell};
    }
};

TEST(MixtureIntegrator, ATrajectoryWithANaNIsInvalidWithZeroWork) {
    // The bank itself is valid and silent, so the NaN placed below is the one possible cause of a
    // failure.
    BoxGeometry bank;
    bank.classify_silent(1);
    struct Case {
        const char* what;
        std::size_t point;
        // A pointer to member lets one loop spoil any field of any point. The cases include points
        // 0 and 19, the two ends of the trajectory, so a check that skipped an end would be
        // noticed.
        double pr::TrajectoryPoint::*field;
    };
    const std::vector<Case> cases{
        {"phase", 3, &pr::TrajectoryPoint::phase},
        {"modulation", 19, &pr::TrajectoryPoint::phase_modulation},
        {"amplitude", 0, &pr::TrajectoryPoint::amplitude},
        {"position", 9, &pr::TrajectoryPoint::position},
        {"frequency", 10, &pr::TrajectoryPoint::frequency},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A steady trajectory could be settled by the carrier and a vibrato needs the general
        // path; the check must come before that choice and refuse both.
        for (const bool constant : {true, false}) {
            pr::MixtureTrajectory t = constant ? steady(0.1, 0.01) : vibrato();
            t.points[c.point].*c.field = nan;
            pr::PhaseMixtureWork work;
            work.candidate_panels = 7; // set to zero by the integrator
            const auto result = pr::MixtureIntegrator::integrate({}, t, bank, work);
            ASSERT_FALSE(result);
            // The error names the whole first interval, [0, 1], since no panel has been taken when
            // the trajectory is refused.
            EXPECT_EQ(result.error(),
                      (pr::PhaseMixtureIntegrationError{PhaseMixtureFailure::InvalidTrajectory, 0,
                                                        0.0, 1.0, pr::PhaseMixtureWork{}}));
            EXPECT_EQ(pr::message(result.error()),
                      "moving wavetable integration InvalidTrajectory at interval 0, [0, 1] "
                      "after 0 candidates");
            EXPECT_EQ(work, pr::PhaseMixtureWork{});
        }
    }
}

TEST(MixtureIntegrator, EveryHeadBoundMustBeFiniteAndNotNegative) {
    struct Case {
        const char* what;
        std::size_t index;
        double bound;
        bool accepted;
    };
    // Minus zero passes because it is not less than zero. NaN has to be refused on purpose, since
    // each ordered comparison with it is false. The bad values sit at the first, the last and
    // inner places of the head.
    const std::vector<Case> cases{
        {"minus zero first", 0, -0.0, true},
        {"a positive bound", 24, 3.0, true},
        {"a tiny negative first", 0, -1e-300, false},
        {"a negative last", 24, -1.0, false},
        {"infinite", 12, inf, false},
        {"NaN", 5, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxGeometry bank;
        bank.classify_silent(1);
        bank.head_bounds[c.index] = c.bound;
        pr::PhaseMixtureWork work;
        const auto result = pr::MixtureIntegrator::integrate({}, vibrato(), bank, work);
        if (c.accepted) {
            EXPECT_TRUE(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().failure, PhaseMixtureFailure::InvalidTrajectory);
            // The bounds are checked before any panel is counted, so the work is zero both in the
            // error and in the caller's record.
            EXPECT_EQ(result.error().work, pr::PhaseMixtureWork{});
            EXPECT_EQ(work, pr::PhaseMixtureWork{});
        }
    }
}

TEST(MixtureIntegrator, TheCarrierSettlesASteadySampleWithoutTheGeneralTables) {
    const auto bank = sine_bank();
    const pr::MixtureTrajectory t = steady(0.2, 440.0 / 48000.0, 0.8);
    // This test calls the inner step with its own tables, so it also has to supply the error
    // bounds that this step takes as an argument.
    const auto bounds = pr::trajectory::error_bounds(t);
    ASSERT_TRUE(bounds);
    // Every cell marked: the general path would clear them first.
    pr::GeneralTables general{};
    for (pr::GeneralTable& table : general) {
        for (pr::ScaledCell& cell : table) {
            cell = {true, {7.0, 7.0}};
        }
    }
    const pr::GeneralTables marked = general;
    pr::PhaseMixtureWork work;
    const pr::PanelsOutcome outcome =
        pr::MixtureIntegrator::integrate_panels(*bounds, t, bank->head(), *bank, {}, work, general);
    // The outcome is a variant, and holding panel moments means that the sample was completed
    // here.
    ASSERT_TRUE(std::holds_alternative<pr::PanelMoments>(outcome.value));
    EXPECT_EQ(general, marked);
    // The carrier counts its 32 intervals as stable panels; the general
    // path read no hull and made no boundary panel.
    EXPECT_EQ(work.candidate_panels, 32u);
    EXPECT_EQ(work.stable_panels, 32u);
    EXPECT_EQ(work.reader_hull_calls, 0u);
    EXPECT_EQ(work.boundary_panels, 0u);
    // All 32 intervals were admitted by the affine reader, which together with the untouched
    // tables shows that the general path had no part in the result.
    EXPECT_EQ(work.reader_affine_admitted_intervals, 32u);
}

TEST(MixtureIntegrator, EachSampleCountsItsWorkFromZero) {
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "the sine bank" : "silent components");
        BoxGeometry box;
        box.classify_silent(2);
        const auto sine = sine_bank();
        // The two banks are different types, so one arm is cast to the shared base to give the
        // conditional a common type. The reference points at one of the two objects above, which
        // live to the end of the loop body.
        const pr::MomentMixtureGeometry& bank =
            real ? static_cast<const pr::MomentMixtureGeometry&>(*sine) : box;
        pr::PhaseMixtureWork work;
        const auto first = pr::MixtureIntegrator::integrate({}, vibrato(), bank, work);
        ASSERT_TRUE(first) << pr::message(first.error());
        const pr::PhaseMixtureWork once = work;
        // Each of the 32 intervals needs at least one panel, so this is the smallest possible
        // count.
        EXPECT_GE(once.candidate_panels, 32u);
        EXPECT_EQ(first->candidate_panels, once.candidate_panels);
        // The same record goes in again without being cleared. If the integrator added to it, the
        // counts would double and the comparison with the first run would fail.
        const auto second = pr::MixtureIntegrator::integrate({}, vibrato(), bank, work);
        ASSERT_TRUE(second);
        EXPECT_EQ(work, once);
        EXPECT_EQ(*second, *first);
    }
}

// The trajectory's Lagrange form through its 20 points (point k at sample
// time k - 9.5) at t, in 113 bits.
validated_reference::Wide lagrange(const pr::MixtureTrajectory& t,
                                   double pr::TrajectoryPoint::*field,
                                   validated_reference::Wide time) {
    using validated_reference::Wide;
    // Each weight is 1 at its own point and 0 at the other nineteen. At time -9.5, for example,
    // point 0 has the factors (0 - m) / (0 - m) = 1, while each other weight contains the factor
    // for m = 0, which is zero.
    Wide sum = 0;
    for (int e = 0; e < 20; ++e) {
        Wide weight = 1;
        for (int m = 0; m < 20; ++m) {
            if (m != e) {
                weight *= (time - (m - Wide(9.5))) / Wide(e - m);
            }
        }
        sum += weight * Wide(t.points[e].*field);
    }
    return sum;
}

// The general path over the sine bank: every interval holds the exact
// moments of the vibrato sine within the tolerance.
TEST(CompletionCandidates, AVibratoSineMeetsTheToleranceOnStablePanels) {
    const auto bank = sine_bank();
    pr::PhaseMixtureWork work;
    const auto result =
        pr::MixtureIntegrator::integrate({}, vibrato(440.0, 30.0, 0.9), *bank, work);
    ASSERT_TRUE(result) << pr::message(result.error());
    // These two counts show that the result came from evaluated components on stable panels and
    // not from hulls alone.
    EXPECT_GT(work.stable_panels, 0u);
    EXPECT_GT(work.component_attempts, 0u);
    for (std::size_t i = 0; i < 32; ++i) {
        const pr::IntervalMoments& m = result->intervals[i];
        EXPECT_GE(m.panels, 1u) << i;
        for (std::size_t j = 0; j < 8; ++j) {
            // The radius is held to the default tolerance, and the enclosure must contain its own
            // midpoint; the exact moments are compared separately below.
            EXPECT_LE(m.radii[j], 3.75e-7) << i << " lane " << j;
            EXPECT_LE(m.lanes.lanes[j].lower, m.midpoints[j]);
            EXPECT_GE(m.lanes.lanes[j].upper, m.midpoints[j]);
        }
    }
    using validated_reference::Wide;
    const pr::MixtureTrajectory t = vibrato(440.0, 30.0, 0.9);
    // The series the template stands for (its frame's samples rounded).
    const auto sine =
        wavetable_mixture_testing::built({wavetable_mixture_testing::render(64, {{1, 1.0, 0.0}})});
    // Takes intervals 0, 5, 10 and so on up to 30, which covers the sample from near its start to
    // near its end.
    for (std::uint64_t i = 0; i < 32; i += 5) {
        const std::array<Wide, 8> exact = completion_testing::lane_moments(0.0, 1.0, [&](Wide tau) {
            // Maps the local coordinate of interval i to sample time, so the 32 intervals together
            // span -0.5 to 0.5, the stretch between points 9 and 10. For i = 5 and tau = 0.5 this
            // is 5.5 / 32 - 0.5 = -0.328125.
            const Wide time = (Wide(i) + tau) / 32 - Wide(0.5);
            const Wide phase = lagrange(t, &pr::TrajectoryPoint::phase, time);
            return lagrange(t, &pr::TrajectoryPoint::amplitude, time) *
                   wavetable_mixture_testing::series_value(sine->series(0), phase);
        });
        for (std::size_t j = 0; j < 8; ++j) {
            EXPECT_TRUE(
                validated_reference::contains(result->intervals[i].lanes.lanes[j], exact[j]))
                << i << " lane " << j;
        }
    }
    // The integration is repeated after the bank is built and a first run is done, so what is
    // counted is the cost of one more sample, which must not touch the heap.
    const auto allocations = base_core::testing::allocations_in([&] {
        pr::PhaseMixtureWork again;
        EXPECT_TRUE(pr::MixtureIntegrator::integrate({}, vibrato(440.0, 30.0, 0.9), *bank, again));
    });
    EXPECT_EQ(allocations, 0u);
}

TEST(CompletionCandidates, AZeroToleranceShareFailsTheFirstIntervalWhole) {
    struct Case {
        const char* what;
        double tolerance;
        double boundary_fraction;
    };
    // The tolerance is split between boundary panels and stable ones. A tolerance of 0 leaves
    // nothing for either, a fraction of 0 nothing for the boundary and a fraction of 1 nothing for
    // the stable part. NaN fails too, although it is not less than or equal to zero.
    const std::vector<Case> cases{
        {"tolerance 0", 0.0, 0.25},
        {"boundary fraction 0", 3.75e-7, 0.0},
        {"boundary fraction 1", 3.75e-7, 1.0},
        {"NaN tolerance", nan, 0.25},
    };
    BoxGeometry bank;
    bank.classify_silent(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pr::IntegrationSettings settings;
        settings.tolerance = c.tolerance;
        settings.boundary_fraction = c.boundary_fraction;
        const pr::PhaseMixtureIntegrationError e = failure_of(settings, vibrato(), bank);
        EXPECT_EQ(e.failure, PhaseMixtureFailure::AccuracyNotMet);
        EXPECT_EQ(e.interval_index, 0u);
        EXPECT_EQ(e.begin, 0.0);
        EXPECT_EQ(e.end, 1.0);
        // The shares are judged before the first panel is taken, so no candidate has been counted
        // even though the error names the whole interval.
        EXPECT_EQ(e.work.candidate_panels, 0u);
    }
}

TEST(CompletionCandidates, SilentComponentsAreCountedAndCompleteWithTheAllowance) {
    BoxGeometry bank;
    bank.classify_silent(3);
    pr::PhaseMixtureWork work;
    const auto result = pr::MixtureIntegrator::integrate({}, vibrato(), bank, work);
    ASSERT_TRUE(result);
    // Three silent components on one panel in each of 32 intervals make 96. They are counted apart
    // and not as attempts, because nothing has to be evaluated for them.
    EXPECT_EQ(work.zero_components, 3u * 32u);
    EXPECT_EQ(work.candidate_panels, 32u);
    EXPECT_EQ(work.stable_panels, 32u);
    EXPECT_EQ(work.component_attempts, 0u);
    EXPECT_EQ(work.boundary_panels, 0u);
    for (const pr::IntervalMoments& m : result->intervals) {
        // One root panel each, plus the share of the panels before (none).
        EXPECT_EQ(m.panels, 1u);
        for (const Enclosure& lane : m.lanes.lanes) {
            // The components add exactly zero, so what is left is the allowance, laid evenly on
            // both sides of zero. It must be above zero, or the error of the trajectory would be
            // lost.
            EXPECT_EQ(lane.lower, -lane.upper);
            EXPECT_GT(lane.upper, 0.0);
        }
    }
}

// Panels that never classify fall to the hull: admitted against the
// boundary budget, halved, or failed at the depth limit.
TEST(CompletionCandidates, BoundaryPanelsFailAtTheDepthLimitByTheirCause) {
    struct Case {
        const char* what;
        std::optional<Enclosure> hull;
        PhaseMixtureFailure failure;
        std::uint32_t admitted;
    };
    // The per-panel share is about 1.46e-9. At the deepest width of 2^-32 a hull of radius 1 adds
    // about 2.3e-10 before the amplitude is applied, so such panels are admitted until 64 are
    // used. A radius of 1e6 still adds about 2.3e-4 there and never fits. A missing or infinite
    // hull gives nothing to compare, which is a failure of its own.
    const std::vector<Case> cases{
        {"the budget's 64 panels used", Enclosure{-1.0, 1.0},
         PhaseMixtureFailure::BoundaryBudgetExceeded, 64},
        {"a hull too wide at any depth", Enclosure{-1e6, 1e6}, PhaseMixtureFailure::DepthLimit, 0},
        {"no hull", std::nullopt, PhaseMixtureFailure::NonfiniteEnclosure, 0},
        {"a hull that is not finite", Enclosure{-inf, 1.0}, PhaseMixtureFailure::NonfiniteEnclosure,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxGeometry bank;
        bank.hull_value = c.hull;
        const pr::PhaseMixtureIntegrationError e = failure_of({}, vibrato(), bank);
        EXPECT_EQ(e.failure, c.failure);
        EXPECT_EQ(e.interval_index, 0u);
        // The panel named is always at the depth limit: the unit interval halved 32 times. The
        // cause differs, but none of these cases gives up while halving is still possible.
        EXPECT_EQ(e.end - e.begin, 0x1p-32);
        EXPECT_EQ(e.work.boundary_admitted_panels, c.admitted);
        // Nothing classifies in this bank, so each panel taken is a boundary panel and costs one
        // hull read.
        EXPECT_EQ(e.work.boundary_panels, e.work.candidate_panels);
        EXPECT_EQ(e.work.reader_hull_calls, e.work.candidate_panels);
        if (c.admitted == 0) {
            // The left edge, reached by 32 halvings.
            EXPECT_EQ(e.begin, 0.0);
            // The root and one panel for each of the 32 halvings make 33; with nothing admitted,
            // the right halves are never reached.
            EXPECT_EQ(e.work.candidate_panels, 33u);
        }
    }
}

TEST(CompletionCandidates, ThePanelBudgetFailsThePanelBeingTaken) {
    BoxGeometry bank;
    bank.hull_value = Enclosure{-1e6, 1e6};
    // Through the integrator: the sixth panel is refused.
    pr::IntegrationSettings settings;
    // Five panels are taken, with widths 1, 1/2, 1/4, 1/8 and 1/16. The sixth, of width 1/32, is
    // refused and named in the error, but it is not counted.
    settings.candidate_budget = 5;
    const pr::PhaseMixtureIntegrationError e = failure_of(settings, vibrato(), bank);
    EXPECT_EQ(e.failure, PhaseMixtureFailure::WorkBudgetExceeded);
    EXPECT_EQ(e.begin, 0.0);
    EXPECT_EQ(e.end, 0x1p-5);
    EXPECT_EQ(e.work.candidate_panels, 5u);

    // The default budget of 16384, reached within the sample.
    GeneralSample sample(vibrato());
    pr::PhaseMixtureWork work;
    // The builder is called directly because the integrator would reset this count. One panel is
    // left: the root of interval 7 takes it as number 16384 and is halved, and its left half [0,
    // 0.5] is refused.
    work.candidate_panels = 16383;
    pr::SampleCandidateCache cache = pr::SampleCandidateCache::for_sample(*sample.channels);
    const pr::IntervalOutcome out =
        pr::completion::build_candidates(sample.context(bank), sample.trajectory, 7, work, cache);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().failure, PhaseMixtureFailure::WorkBudgetExceeded);
    EXPECT_EQ(out.error().interval_index, 7u);
    EXPECT_EQ(out.error().begin, 0.0);
    EXPECT_EQ(out.error().end, 0.5);
    EXPECT_EQ(out.error().work.candidate_panels, 16384u);
    EXPECT_EQ(pr::message(out.error()),
              "moving wavetable integration WorkBudgetExceeded at interval 7, [0, 0.5] after "
              "16384 candidates");
}

TEST(CompletionCandidates, TheComponentBudgetCountsHullReads) {
    BoxGeometry bank;
    bank.hull_value = Enclosure{-1e6, 1e6};
    pr::IntegrationSettings settings;
    settings.component_budget = 3;
    const pr::PhaseMixtureIntegrationError e = failure_of(settings, vibrato(), bank);
    EXPECT_EQ(e.failure, PhaseMixtureFailure::ComponentBudgetExceeded);
    EXPECT_EQ(e.work.reader_hull_calls, 3u);
    // The reads for widths 1, 1/2 and 1/4 use up the budget of three, so the panel of width 1/8 is
    // the one that fails.
    EXPECT_EQ(e.end, 0x1p-3);
}

TEST(CompletionCandidates, AnAdmittedHullIsOnePanelPerInterval) {
    BoxGeometry bank;
    // A hull of exactly zero has no width to charge against the share, so the root panel is
    // admitted at once and no halving is needed.
    bank.hull_value = Enclosure{0.0, 0.0};
    pr::PhaseMixtureWork work;
    const auto result = pr::MixtureIntegrator::integrate({}, vibrato(), bank, work);
    ASSERT_TRUE(result);
    EXPECT_EQ(work.boundary_admitted_panels, 32u);
    for (const pr::IntervalMoments& m : result->intervals) {
        EXPECT_EQ(m.panels, 1u);
        // A zero hull times the amplitude, stepped outward.
        for (const Enclosure& lane : m.lanes.lanes) {
            EXPECT_LE(lane.lower, 0.0);
            EXPECT_GE(lane.upper, 0.0);
            EXPECT_LE(lane.upper - lane.lower, 1e-300);
        }
    }
}

TEST(BoundaryBudget, AdmitsWithinBothSharesAndTheCount) {
    // The lanes are centred on 0.5 and not on zero, so a budget that charged the size of the
    // values instead of their radius would refuse each of them.
    const auto lanes_of = [](double radius) {
        pr::LaneEnclosures l;
        for (Enclosure& e : l.lanes) {
            e = {0.5 - radius, 0.5 + radius};
        }
        return l;
    };
    struct Case {
        const char* what;
        std::uint32_t count;
        double used;
        double radius;
        double bad_bound;
        bool admitted;
    };
    // The share case has 9.37e-8 used and adds 1e-10, which makes 9.38e-8 and passes the limit of
    // 9.375e-8 although the panel alone is small enough. The radius of 2e-9 exceeds the per-panel
    // limit of about 1.46e-9 with nothing used yet.
    const std::vector<Case> cases{
        {"within", 0, 0.0, 1e-10, 0.0, true},
        {"at the count limit", 64, 0.0, 1e-10, 0.0, false},
        {"above the per-panel share", 0, 0.0, 2e-9, 0.0, false},
        {"past the interval's share", 10, 9.37e-8, 1e-10, 0.0, false},
        {"an infinite bound", 0, 0.0, 1e-10, inf, false},
        {"a NaN bound", 0, 0.0, 1e-10, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pr::BoundaryBudget budget;
        budget.share = 9.375e-8;
        budget.per_panel = 1.46484375e-9;
        budget.limit = 64;
        budget.count = c.count;
        budget.used.fill(c.used);
        pr::LaneEnclosures lanes = lanes_of(c.radius);
        // Zero means that no bound is replaced. NaN differs from zero in this comparison, so its
        // case does reach the assignment. One bad lane out of eight must be enough to refuse the
        // panel.
        if (c.bad_bound != 0.0) {
            lanes.lanes[6].upper = c.bad_bound;
        }
        const pr::BoundaryBudget before = budget;
        EXPECT_EQ(budget.admit(lanes), c.admitted);
        if (c.admitted) {
            EXPECT_EQ(budget.count, c.count + 1);
            for (const double u : budget.used) {
                // The charge may be rounded up but never down, so the sum is at least the radius
                // and at most a little above it.
                EXPECT_GE(u, c.used + 1e-10);
                EXPECT_LE(u, c.used + 1.1e-10);
            }
        } else {
            // A refused panel must leave the budget as it was, because the builder halves it and
            // offers the smaller panels to the same budget.
            EXPECT_EQ(budget.count, before.count);
            EXPECT_EQ(budget.used, before.used);
        }
    }
}

TEST(WidenLanes, AllowancesMustBeFiniteAndNotNegative) {
    pr::LaneEnclosures sums;
    // Lane 2 has a value but no allowance and lane 5 gets the allowance, so one call shows that an
    // unwidened lane keeps its range and that the allowance goes to its own lane.
    sums.lanes[2] = {1.0, 2.0};
    struct Case {
        const char* what;
        double allowance;
        bool widened;
    };
    const std::vector<Case> cases{
        {"positive", 1e-9, true}, {"minus zero", -0.0, true}, {"negative", -1e-300, false},
        {"infinite", inf, false}, {"NaN", nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pr::LaneValues e{};
        e[5] = c.allowance;
        const std::optional<pr::LaneEnclosures> out = pr::completion::widen_lanes(sums, e);
        ASSERT_EQ(out.has_value(), c.widened);
        if (out) {
            EXPECT_LE(out->lanes[2].lower, 1.0);
            EXPECT_GE(out->lanes[2].upper, 2.0);
            EXPECT_LE(out->lanes[5].lower, -e[5]);
            EXPECT_GE(out->lanes[5].upper, e[5]);
        }
    }
    pr::LaneEnclosures huge;
    // The inputs are finite here, but the largest double added to itself overflows to infinity, so
    // the result has to be checked and not just the allowance.
    huge.lanes[0] = {0.0, std::numeric_limits<double>::max()};
    pr::LaneValues e{};
    e[0] = std::numeric_limits<double>::max();
    EXPECT_FALSE(pr::completion::widen_lanes(huge, e));
}

TEST(PanelStack, HalvingPutsTheLeftHalfOnTop) {
    // A new stack holds the whole interval at depth 0. Halving replaces the top by its two halves,
    // each one level deeper, and the left one comes off first, so panels are handled from left to
    // right.
    pr::PanelStack stack;
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.top(), (pr::CandidatePanel{0.0, 1.0, 0}));
    ASSERT_TRUE(stack.halve());
    EXPECT_EQ(stack.top(), (pr::CandidatePanel{0.0, 0.5, 1}));
    ASSERT_TRUE(stack.halve());
    EXPECT_EQ(stack.top(), (pr::CandidatePanel{0.0, 0.25, 2}));
    stack.pop();
    // After the left quarter is done, its sibling comes next at the same depth 2, and then the
    // right half of the root, which still has depth 1.
    EXPECT_EQ(stack.top(), (pr::CandidatePanel{0.25, 0.5, 2}));
    stack.pop();
    EXPECT_EQ(stack.top(), (pr::CandidatePanel{0.5, 1.0, 1}));
    stack.pop();
    EXPECT_TRUE(stack.empty());
}

TEST(PanelExpansion, RefusesPanelsOutsideTheInterval) {
    GeneralSample sample(vibrato());
    struct Case {
        const char* what;
        std::uint64_t i;
        double begin;
        double end;
        bool built;
    };
    // A panel must have begin below end, both within [0, 1], and an interval index from 0 to 31.
    // Equal ends are refused as well, since such a panel would have no half width to scale by.
    const std::vector<Case> cases{
        {"the whole interval", 3, 0.0, 1.0, true},
        {"a proper panel", 31, 0.25, 0.375, true},
        {"interval 32", 32, 0.0, 1.0, false},
        {"reversed", 3, 0.5, 0.25, false},
        {"empty", 3, 0.5, 0.5, false},
        {"past the end", 3, 0.5, 1.5, false},
        {"before the start", 3, -0.25, 0.5, false},
        {"NaN", 3, nan, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The integrals are those of the whole interval whatever the case's panel is, because the
        // builder just has to hand on what it is given.
        const pr::LaneEnclosures integrals = pr::bernstein::panel_integrals(0.0, 1.0);
        const pr::PanelExpansion e = pr::partition::build_expansion(
            *sample.channels, &sample.basis_cell, c.i, c.begin, c.end, false, integrals);
        EXPECT_EQ(e.state,
                  c.built ? pr::PanelExpansionState::Portable : pr::PanelExpansionState::Failed);
        if (c.built) {
            // Both values are compared exactly, so the formulas have to be the same as in the
            // builder. For the panel from 0.25 to 0.375 they give 0.3125 and 0.0625.
            EXPECT_EQ(e.midpoint, 0.5 * c.end + 0.5 * c.begin);
            EXPECT_EQ(e.half_width, 0.5 * (c.end - c.begin));
            EXPECT_TRUE(e.views.has_value());
            // The panel's ends map to -1 and 1 in its local coordinate, and the enclosures must
            // reach at least that far, so that rounding cannot cut off an edge.
            EXPECT_LE(e.begin_coordinate.lower, -1.0);
            EXPECT_GE(e.end_coordinate.upper, 1.0);
            EXPECT_EQ(e.integrals, integrals);
        }
    }
    const pr::PanelExpansion vector =
        pr::partition::build_expansion(*sample.channels, &sample.basis_cell, 3, 0.0, 1.0, true, {});
    // The flag alone selects the state here; the other arguments describe a panel that the
    // portable form accepts too.
    EXPECT_EQ(vector.state, pr::PanelExpansionState::Vector);
}

TEST(EvaluateCandidates, OneToFourComponentsGiveTheirBlocks) {
    BoxGeometry bank;
    bank.classify_silent(4);
    // The keys are borrowed pointers into the bank's classification, so the bank has to outlive
    // them. Places past the fourth stay null and are never within the count used below.
    std::array<const pr::PanelComponent*, pr::panel_components> keys{};
    for (std::size_t k = 0; k < 4; ++k) {
        keys[k] = &bank.classification->components[k];
    }
    // A count of zero is valid and gives no blocks. With n = 2, blocks 0 and 1 are present and 2
    // and 3 are empty, although all four keys are set.
    for (std::size_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const pr::CandidateBlocks blocks =
            pr::completion::evaluate_candidates(keys, n, Enclosure{0.25, 0.25});
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(blocks[k].has_value(), k < n);
            if (blocks[k]) {
                for (const Enclosure& term : *blocks[k]) {
                    // The components are silent, so their terms must be exactly zero and not a
                    // narrow range around it.
                    EXPECT_TRUE(dsp_core::interval::is_exact_zero(term));
                }
            }
        }
    }
}

TEST(EvaluateCandidatesDeathTest, AMissingKeyIsAProgramFault) {
    // The keys are all null while the count claims two, which breaks the rule that each counted
    // key is set. The call must stop the program instead of returning an empty block.
    std::array<const pr::PanelComponent*, pr::panel_components> keys{};
    EXPECT_DEATH((void)pr::completion::evaluate_candidates(keys, 2, Enclosure{0.0, 0.0}),
                 "every component of a Taylor batch is present");
}

TEST(SeedTablesDeathTest, ACellSetTwiceIsAProgramFault) {
    GeneralSample sample(vibrato());
    // The sample's tables are seeded already: seeding again sets a cell twice.
    const pr::ValueTable none{};
    EXPECT_DEATH(pr::controls::seed_tables(sample.general, sample.controls, none),
                 "a general table cell is seeded once");
}

TEST(SeedTables, HandsOnTheDerivativesAndTheCarriersAmplitudeCells) {
    GeneralSample sample(vibrato());
    // Fresh tables are needed because the sample's own are already seeded, and seeding those again
    // would end the program.
    pr::GeneralTables general{};
    pr::ValueTable amplitude{};
    amplitude[0] = {true, {0.5, 0.5}};
    amplitude[3] = {true, {0.25, 0.25}};
    pr::controls::seed_tables(general, sample.controls, amplitude);
    for (std::size_t j = 0; j < 4; ++j) {
        const pr::ValidatedChannel& channel = sample.controls.channels[j];
        for (std::size_t n = 1; n <= channel.degree; ++n) {
            // The table is a triangle stored row by row, with row n starting at n * (n + 1) / 2.
            // The derivatives go to column 1, so n = 1, 2 and 3 land in cells 2, 4 and 7.
            EXPECT_EQ(general[j][1 + n * (n + 1) / 2], channel.derivative[n - 1]) << j << " " << n;
        }
    }
    EXPECT_EQ(general[1][0], amplitude[0]);
    // The carrier's cells go to column 0 of channel 1: amplitude cell 3 lands at the start of row
    // 3, which is 3 * 4 / 2 = 6.
    EXPECT_EQ(general[1][6], amplitude[3]);
}

} // namespace phase_reconstruction_integrator_test
} // namespace
