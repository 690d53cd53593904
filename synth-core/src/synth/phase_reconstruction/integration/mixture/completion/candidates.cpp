/*
 * Integrates a sample's intervals into lane enclosures by adaptive subdivision. integrate_sample
 * runs build_candidates for each dense interval with one shared cache, and build_candidates works
 * through a stack of panels. A classified panel goes to stable_path, which tries a reader
 * polynomial, then shifted anchors, then a fresh Taylor batch; a panel it does not accept is
 * bounded by a hull and admitted against the boundary budget, or halved. The work counters run on
 * across intervals and are what the candidate and component budgets are compared with, so the
 * order of increments and checks matters.
 */
#include "synth/phase_reconstruction/integration/mixture/completion/candidates.hpp"

#include "synth/phase_reconstruction/integration/mixture/components.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"
#include "synth/phase_reconstruction/integration/mixture/partition/panel.hpp"
#include "synth/phase_reconstruction/integration/mixture/reader_polynomial/completion.hpp"

#include <base_core/invariant.hpp>
#include <dsp_core/cauchy/phase_plan_cache.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <cmath>
#include <functional>
#include <span>

namespace synth_core::phase_reconstruction {

namespace {
namespace candidates_detail {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// [x, x], the whole line for a NaN.
Enclosure candidate_point(double x) noexcept {
    return interval::point(x);
}

// Degree 0 is not enough, as the constant term may itself be a proper interval. A NaN bound
// compares unequal and so gives false.
bool exact_constant(const ChannelView& channel) noexcept {
    const Enclosure c = channel.coefficients()[0];
    return channel.degree() == 0 && c.lower == c.upper;
}

// A weight of a classified entry as a factor row: its selector moved past
// the amplitude block (0 the position, 1 the frequency).
FactorRow row_of(const PolynomialWeight& weight) noexcept {
    return {weight.rate, weight.value, static_cast<std::uint8_t>(weight.selector + 1)};
}

// The error takes the counters as they stand at the call, so those belonging to the failure must
// be raised beforehand.
PhaseMixtureIntegrationError failure(PhaseMixtureFailure kind, std::uint64_t i, double begin,
                                     double end, const PhaseMixtureWork& work) noexcept {
    return {kind, i, begin, end, work};
}

// One solved component of a stable panel.
struct SolvedComponent {
    // Points into the panel's classification, which must outlive the solved components.
    const PanelComponent* key = nullptr;
    AmplitudeComponent component;
    TaylorRemainder remainder;
};

// How a stable panel ended.
enum class StableEnd : std::uint8_t { Accepted, Hull, Failed };

struct StableResult {
    // Hull is not an error: the caller bounds the panel by a hull and may halve it. It is the
    // default, so a panel that was never classified takes the same route. Failed carries an error
    // that ends the whole interval.
    StableEnd end = StableEnd::Hull;
    LaneEnclosures candidate;
    PhaseMixtureIntegrationError error;
};

// The interval's fixed inputs and per-panel working state.
struct PanelRun {
    const CompletionContext& context;
    const MixtureTrajectory& trajectory;
    std::uint64_t i;
    PhaseMixtureWork& work;
    SampleCandidateCache& cache;
};

LaneEnclosures add_lanes(const LaneEnclosures& a, const LaneEnclosures& b) noexcept {
    LaneEnclosures out;
    for (std::size_t j = 0; j < lane_count; ++j) {
        out.lanes[j] = interval::add(a.lanes[j], b.lanes[j]);
    }
    return out;
}

// Steps 9.4 of the stable path: the components' derivative anchors shifted
// to the panel's expansion point. None falls back to the Taylor batch.
std::optional<LaneEnclosures>
anchored_candidate(PanelRun& run, const PanelExpansion& expansion, const PowerTable& powers,
                   std::span<SolvedComponent> solved, const LaneValues& allowances,
                   const LaneValues& tolerances, const CompletionChannels& channels) noexcept {
    PhaseMixtureWork& work = run.work;
    DerivativeAnchors& anchors = run.cache.anchors;
    const std::size_t n = solved.size();
    const auto present = [&](const SolvedComponent& s) {
        for (const DerivativeAnchor& entry : anchors.entries) {
            if (entry.component == s.key->bounds) {
                return true;
            }
        }
        return false;
    };
    bool missing = false;
    // One missing component rebuilds the whole set. After a panel with A and B, a panel with B
    // alone only shifts, while one with B and C expands both afresh and drops A.
    for (const SolvedComponent& s : solved) {
        missing = missing || !present(s);
    }
    if (missing) {
        work.derivative_anchor_builds += static_cast<std::uint32_t>(n);
        std::array<const PanelComponent*, panel_components> keys{};
        for (std::size_t k = 0; k < n; ++k) {
            keys[k] = solved[k].key;
        }
        // The caller must have checked that the sample has an anchor; it is dereferenced without a
        // test.
        const Enclosure at = *run.cache.anchor;
        const CandidateBlocks blocks = completion::evaluate_candidates(keys, n, at);
        // Starting from an empty table gives each of the at most four components a slot of its
        // own, so no insert of this build displaces another.
        anchors.reset();
        for (std::size_t k = 0; k < n; ++k) {
            if (blocks[k]) {
                (void)anchors::insert(anchors, *solved[k].key->bounds, *blocks[k], at.lower,
                                      at.upper);
            }
        }
        // Stands in for the discarded insert results: an empty block or a refused insert shows up
        // here as an absent component, and the caller falls back to the batch.
        for (const SolvedComponent& s : solved) {
            if (!present(s)) {
                return std::nullopt;
            }
        }
    }
    const Enclosure x = expansion.expansion_point();
    LaneEnclosures sums;
    for (std::size_t k = 0; k < n; ++k) {
        ++work.derivative_anchor_shifts;
        const std::optional<dsp_core::TaylorTerms> shifted =
            anchors::build_derivatives(anchors, *solved[k].key->bounds, x.lower, x.upper);
        if (!shifted) {
            return std::nullopt;
        }
        ++work.derivative_anchor_completion_attempts;
        const std::optional<TaylorLaneMoments> lanes = completion::taylor_moments(
            channels, solved[k].remainder, solved[k].component, powers, shifted);
        if (!lanes) {
            return std::nullopt;
        }
        sums = add_lanes(sums, lanes->lanes);
    }
    // A result that is too wide does not reject the panel. Returning none sends it to the batch,
    // which expands at the panel's own point and needs no shift.
    const std::optional<LaneEnclosures> candidate = completion::widen_lanes(sums, allowances);
    if (!candidate || !candidate->within_tolerances(tolerances)) {
        return std::nullopt;
    }
    // Counted only on success, because the fallback batch counts its own attempts; adding n
    // earlier would count these components twice.
    work.taylor_completion_attempts += static_cast<std::uint32_t>(n);
    return candidate;
}

StableResult stable_path(PanelRun& run, const CandidatePanel& panel, const PanelQuery& query,
                         const PanelClassification& classification, const LaneEnclosures& integrals,
                         const LaneValues& tolerances) noexcept {
    const CompletionContext& context = run.context;
    const MomentMixtureGeometry& bank = *context.bank;
    MixtureChannels& channels = *context.channels;
    PhaseMixtureWork& work = run.work;
    const IntegrationSettings& settings = context.settings;
    const double begin = panel.begin;
    const double end = panel.end;
    StableResult hull;

    ++work.stable_panels;
    const std::optional<double> w =
        bank.panel_segment(query, channels.allowances[0].upper, channels.allowances[3].upper,
                           channels.allowances[2].upper);
    if (!w) {
        return hull;
    }
    const std::optional<Enclosure> a = controls::amplitude_enclosure(channels, run.i, begin, end);
    if (!a) {
        return hull;
    }
    const ModelAllowance s = mixture::model_allowance(0.0, 0.0, channels.allowances[1], *a,
                                                      bank.geometry_bound(), *w, 0.0);
    if (!s.ok) {
        return hull;
    }
    // The model error in each lane. It seeds the preflight sum below and is the amount by which
    // the finished lane sums are widened.
    const LaneValues e = integrals.upper_products(s.x);
    LaneEnclosures accumulator = LaneEnclosures::from_points(e);
    PanelExpansion expansion;
    std::optional<dsp_core::PhasePlanCache> phase_plan;
    std::array<SolvedComponent, panel_components> solved{};
    std::size_t n = 0;
    // The cached powers serve only the undivided interval from +0.0 to 1.0. The sign test keeps
    // out -0.0, which compares equal to 0.0.
    const bool whole = std::signbit(begin) == false && begin == 0.0 && end == 1.0;
    dsp_core::PowerCache* whole_interval = whole ? &run.cache.whole_interval : nullptr;
    const CompletionChannels completion_channels{&channels, context.basis_cell};
    const bool vector = settings.avx2;

    LUTMORA_INVARIANT(classification.count <= panel_components,
                      "a panel classification holds at most four components");
    for (std::size_t c = 0; c < classification.count; ++c) {
        const PanelComponent& entry = classification.components[c];
        LUTMORA_INVARIANT(entry.bounds != nullptr, "a classified component names its bounds");
        // Silent components are skipped before the budget check, so they cost no attempt and can't
        // exhaust the budget. The expansion is built on the first audible one, so a wholly silent
        // panel never needs it.
        if (entry.amplitude() == 0.0) {
            ++work.zero_components;
            continue;
        }
        // Component attempts and hull calls draw on one budget, added in 64 bits so that the sum
        // can't wrap at 32. The n components already solved but not completed are recorded as
        // refinements before the error takes its counters.
        if (static_cast<std::uint64_t>(work.component_attempts) + work.reader_hull_calls >=
            settings.component_budget) {
            work.taylor_preflight_refinements += static_cast<std::uint32_t>(n);
            return {StableEnd::Failed,
                    {},
                    failure(PhaseMixtureFailure::ComponentBudgetExceeded, run.i, begin, end, work)};
        }
        ++work.component_attempts;
        if (expansion.state == PanelExpansionState::Empty) {
            expansion = partition::build_expansion(channels, context.basis_cell, run.i, begin, end,
                                                   vector, integrals);
        }
        if (expansion.state == PanelExpansionState::Failed) {
            ++work.taylor_preparation_failures;
            work.taylor_preflight_refinements += static_cast<std::uint32_t>(n);
            return hull;
        }
        // Needs the built expansion, whose channel 0 it reads, and is then shared by the panel's
        // remaining components.
        if (!phase_plan) {
            phase_plan.emplace(std::span<const Enclosure>(expansion.channels[0]));
        }
        SolvedComponent& slot = solved[n];
        // The slot is filled before the remainder is known, but n rises only at the end of the
        // pass, so a failure here leaves the slot outside the solved range.
        slot.key = &entry;
        slot.component = AmplitudeComponent{entry.harmonics, *entry.bounds};
        const std::array<FactorRow, 2> rows{row_of(entry.entry.a), row_of(entry.entry.b)};
        const TaylorRemainderOutcome remainder = amplitude::taylor_remainder(
            completion_channels, expansion, slot.component, rows, whole_interval, *phase_plan);
        if (!remainder) {
            ++work.taylor_preparation_failures;
            work.taylor_preflight_refinements += static_cast<std::uint32_t>(n);
            return hull;
        }
        slot.remainder = *remainder;
        for (std::size_t j = 0; j < lane_count; ++j) {
            accumulator.lanes[j] =
                interval::add(accumulator.lanes[j], candidate_point(remainder->bounds[j]));
        }
        ++n;
    }
    for (std::size_t j = 0; j < lane_count; ++j) {
        // Compares the lower end, so the panel is given up early only when the error surely
        // exceeds the tolerance. With a tolerance of 1, a sum of [0.9, 1.1] goes on and [1.1, 1.2]
        // stops before any completion work.
        if (accumulator.lanes[j].lower > tolerances[j]) {
            work.taylor_preflight_refinements += static_cast<std::uint32_t>(n);
            return hull;
        }
    }

    std::optional<LaneEnclosures> candidate;
    // With no audible component the lanes are zero, widened by the model error alone.
    if (n == 0) {
        candidate = completion::widen_lanes(LaneEnclosures{}, e);
        if (!candidate) {
            return hull;
        }
    } else {
        std::array<PolynomialEntry, panel_components> entries{};
        for (std::size_t k = 0; k < n; ++k) {
            entries[k] = solved[k].key->entry;
        }
        // Has three outcomes: admitted lanes become the candidate, a failure ends the interval,
        // and anything else falls through to the Taylor routes with the candidate still empty.
        const ReaderPolynomialOutcome polynomial = reader_polynomial::complete_panel(
            bank, expansion, std::span<const PolynomialEntry>(entries.data(), n), integrals,
            tolerances, s.x, *a, work, whole_interval);
        if (const LaneEnclosures* lanes = polynomial.admitted()) {
            work.taylor_completion_attempts += static_cast<std::uint32_t>(n);
            candidate = *lanes;
        } else if (const PhaseMixtureFailure* failed = polynomial.failed()) {
            work.taylor_preflight_refinements += static_cast<std::uint32_t>(n);
            return {StableEnd::Failed, {}, failure(*failed, run.i, begin, end, work)};
        } else {
            ++work.reader_polynomial_fallbacks;
        }
    }
    if (!candidate) {
        // The storage is set up once per sample and then handed to every later panel that gets
        // this far.
        if (!run.cache.basis_prepared) {
            run.cache.basis_area = CompletionPowerStorage{};
            run.cache.basis_prepared = true;
        }
        const PowerTableOutcome powers =
            completion::prepare_powers(expansion, run.cache.basis_area);
        const std::span<SolvedComponent> components(solved.data(), n);
        // Both conditions are needed: the shift starts from the sample's anchor, and the
        // completion reads the power table. When either is absent the route is skipped and not
        // counted as an anchor fallback.
        if (run.cache.anchor && powers) {
            candidate = anchored_candidate(run, expansion, *powers, components, e, tolerances,
                                           completion_channels);
            if (!candidate) {
                ++work.derivative_anchor_fallbacks;
            }
        }
        if (!candidate) {
            std::array<const PanelComponent*, panel_components> keys{};
            for (std::size_t k = 0; k < n; ++k) {
                keys[k] = solved[k].key;
            }
            const CandidateBlocks blocks =
                completion::evaluate_candidates(keys, n, expansion.expansion_point());
            // Attempts and refinements together account for all n components. With n = 3, a failed
            // power table counts one attempt and two refinements; a failure at the second
            // component in the loop below counts two attempts and one refinement.
            if (!powers) {
                ++work.taylor_completion_attempts;
                ++work.taylor_completion_failures;
                work.taylor_preflight_refinements += static_cast<std::uint32_t>(n - 1);
                return hull;
            }
            LaneEnclosures sums;
            for (std::size_t k = 0; k < n; ++k) {
                ++work.taylor_completion_attempts;
                const std::optional<TaylorLaneMoments> lanes =
                    completion::taylor_moments(completion_channels, solved[k].remainder,
                                               solved[k].component, *powers, blocks[k]);
                if (!lanes) {
                    ++work.taylor_completion_failures;
                    work.taylor_preflight_refinements += static_cast<std::uint32_t>(n - (k + 1));
                    return hull;
                }
                sums = add_lanes(sums, lanes->lanes);
            }
            candidate = completion::widen_lanes(sums, e);
            if (!candidate) {
                return hull;
            }
        }
    }
    // The common gate for every route, including the silent panel and the polynomial. A finite
    // candidate that is too wide goes to the hull path and is not an error.
    if (!candidate->within_tolerances(tolerances)) {
        return hull;
    }
    return {StableEnd::Accepted, *candidate, {}};
}

} // namespace candidates_detail
} // namespace

using namespace candidates_detail;

// Fixes one expansion point for the whole sample, taken from the lower end of the first component
// value. Without that value the anchor stays empty and stable_path goes straight to the batch.
SampleCandidateCache SampleCandidateCache::for_sample(MixtureChannels& channels) noexcept {
    SampleCandidateCache cache;
    const std::optional<std::array<Enclosure, 2>> centre =
        mixture::component_values(channels, 16, 0.0, 0.0, 1.0);
    if (centre) {
        cache.anchor = candidate_point((*centre)[0].lower);
    }
    return cache;
}

namespace completion {

// The batch size is a template argument, so the run-time n has to be switched onto four instances.
// Keys 0 to n - 1 must be set. Blocks past n stay empty, and an n of 0 or above 4 leaves them all
// empty.
CandidateBlocks evaluate_candidates(const std::array<const PanelComponent*, panel_components>& keys,
                                    std::size_t n, Enclosure x) noexcept {
    CandidateBlocks out{};
    for (std::size_t k = 0; k < n && k < panel_components; ++k) {
        LUTMORA_INVARIANT(keys[k] != nullptr, "every component of a Taylor batch is present");
    }
    const auto lane = [&](std::size_t k) {
        return std::cref(keys[k]->lane);
    };
    const auto copy = [&](const auto& result) {
        for (std::size_t k = 0; k < result.size(); ++k) {
            out[k] = result[k];
        }
    };
    switch (n) {
    case 1:
        copy(dsp_core::taylor::batch_evaluate<1>({lane(0)}, x.lower, x.upper));
        break;
    case 2:
        copy(dsp_core::taylor::batch_evaluate<2>({lane(0), lane(1)}, x.lower, x.upper));
        break;
    case 3:
        copy(dsp_core::taylor::batch_evaluate<3>({lane(0), lane(1), lane(2)}, x.lower, x.upper));
        break;
    case 4:
        copy(dsp_core::taylor::batch_evaluate<4>({lane(0), lane(1), lane(2), lane(3)}, x.lower,
                                                 x.upper));
        break;
    default:
        break;
    }
    return out;
}

// Adds [-e, e] to each lane, so [1, 2] with e = 0.5 becomes [0.5, 2.5], rounded outward. A
// negative, NaN or infinite allowance, or a sum that overflows, rejects all the lanes together.
std::optional<LaneEnclosures> widen_lanes(const LaneEnclosures& sums,
                                          const LaneValues& allowances) noexcept {
    LaneEnclosures out;
    for (std::size_t j = 0; j < lane_count; ++j) {
        const double e = allowances[j];
        if (!std::isfinite(e) || e < 0.0) {
            return std::nullopt;
        }
        out.lanes[j] = interval::add(sums.lanes[j], Enclosure{-e, e});
        if (!interval::has_finite_bounds(out.lanes[j])) {
            return std::nullopt;
        }
    }
    return out;
}

IntervalOutcome build_candidates(const CompletionContext& context,
                                 const MixtureTrajectory& trajectory, std::uint64_t i,
                                 PhaseMixtureWork& work, SampleCandidateCache& cache) noexcept {
    const IntegrationSettings& settings = context.settings;
    MixtureChannels& channels = *context.channels;
    const std::optional<ToleranceShares> shares = mixture::enclose_positive_scales(
        settings.tolerance, settings.boundary_fraction, settings.boundary_panel_limit);
    if (!shares) {
        return std::unexpected(failure(PhaseMixtureFailure::AccuracyNotMet, i, 0.0, 1.0, work));
    }
    BoundaryBudget budget;
    budget.share = shares->boundary;
    budget.per_panel = shares->per_panel;
    budget.limit = settings.boundary_panel_limit;
    // The counter already holds the panels of earlier intervals; the difference at the end is this
    // interval's own number.
    const std::uint32_t panels_before = work.candidate_panels;
    PanelRun run{context, trajectory, i, work, cache};
    PanelStack stack;
    LaneEnclosures total;

    while (!stack.empty()) {
        // A copy, so begin, end and depth stay valid for the error reports after the stack is
        // popped or halved.
        const CandidatePanel panel = stack.top();
        // Checked before counting: with a budget of 100 the hundredth panel is still processed and
        // the next one fails. Earlier intervals have already used part of it.
        if (work.candidate_panels >= settings.candidate_budget) {
            return std::unexpected(
                failure(PhaseMixtureFailure::WorkBudgetExceeded, i, panel.begin, panel.end, work));
        }
        ++work.candidate_panels;
        const LaneEnclosures integrals = bernstein::panel_integrals(panel.begin, panel.end);
        // The tolerance is dealt out by the panel's own lane integrals, so it changes with each
        // halving.
        const LaneValues tolerances = integrals.tolerance_shares(shares->stable);
        const std::optional<std::array<Enclosure, 2>> fx =
            controls::frequency_position_enclosures(channels, i, panel.begin, panel.end);
        const double x = channels.allowances[2].upper;

        bool stable = false;
        StableResult result;
        // A NaN, infinite or negative frequency allowance makes the panel unclassifiable; it goes
        // on to the hull path instead of failing.
        if (fx && std::isfinite(x) && x >= 0.0) {
            PanelQuery query;
            query.position_constant = exact_constant(channels.channels[3]);
            query.frequency_constant = exact_constant(channels.channels[2]);
            query.frequency = (*fx)[0];
            query.position = (*fx)[1];
            query.widened_frequency = interval::add((*fx)[0], Enclosure{-x, x});
            // The lower end is the channel's value only when the matching constant flag is set,
            // since the two ends then agree.
            query.position_value = channels.channels[3].coefficients()[0].lower;
            query.frequency_value = channels.channels[2].coefficients()[0].lower;
            const std::optional<PanelClassification> classification =
                context.bank->classify_panel(query);
            if (classification) {
                stable = true;
                result = stable_path(run, panel, query, *classification, integrals, tolerances);
            }
        }
        // Counts panels that were never classified. One that entered stable_path and came back as
        // Hull is already in stable_panels.
        if (!stable) {
            ++work.boundary_panels;
        }
        if (result.end == StableEnd::Failed) {
            return std::unexpected(result.error);
        }
        if (result.end == StableEnd::Accepted) {
            total = add_lanes(total, result.candidate);
            stack.pop();
            continue;
        }

        // The hull path.
        if (static_cast<std::uint64_t>(work.component_attempts) + work.reader_hull_calls >=
            settings.component_budget) {
            return std::unexpected(failure(PhaseMixtureFailure::ComponentBudgetExceeded, i,
                                           panel.begin, panel.end, work));
        }
        ++work.reader_hull_calls;
        std::optional<LaneEnclosures> lanes;
        // Each step that gives no result leaves lanes empty, whether the index is out of range,
        // the trajectory or bank has no enclosure, or a product is not finite. The panel can then
        // still be halved, as a shorter one may be bounded.
        if (i < dense_points) {
            const std::optional<TrajectoryEnclosure> along =
                trajectory.panel_enclosure(i, panel.begin, panel.end);
            if (along) {
                const std::optional<Enclosure> h =
                    context.bank->hull(along->phase, along->position, along->frequency);
                if (h) {
                    const LaneEnclosures bounded =
                        integrals.mul_each(interval::mul(*h, along->amplitude));
                    bool finite = true;
                    for (const Enclosure& lane : bounded.lanes) {
                        finite = finite && interval::has_finite_bounds(lane);
                    }
                    if (finite) {
                        lanes = bounded;
                    }
                }
            }
        }
        // The budget is asked only when lanes exist. A refused panel is not lost: its halves go
        // through classification and the stable path again before another hull is tried.
        if (lanes && budget.admit(*lanes)) {
            ++work.boundary_admitted_panels;
            total = add_lanes(total, *lanes);
            stack.pop();
            continue;
        }
        if (panel.depth < settings.max_depth) {
            // Nothing here pops the panel; halve has to replace it on the stack. When it can't,
            // the interval ends with PrecisionFloor.
            if (!stack.halve()) {
                return std::unexpected(
                    failure(PhaseMixtureFailure::PrecisionFloor, i, panel.begin, panel.end, work));
            }
            continue;
        }
        // Reached only at the maximum depth. A missing enclosure is named first, then a used-up
        // panel limit, and DepthLimit covers a hull refused while panels were still left.
        const PhaseMixtureFailure kind = !lanes ? PhaseMixtureFailure::NonfiniteEnclosure
                                         : budget.count >= budget.limit
                                             ? PhaseMixtureFailure::BoundaryBudgetExceeded
                                             : PhaseMixtureFailure::DepthLimit;
        return std::unexpected(failure(kind, i, panel.begin, panel.end, work));
    }

    const LaneValues radii = total.radii();
    // The sum is held to the full tolerance once more, since the additions round outward and the
    // panels were accepted one by one. The finite test comes first because a NaN radius would pass
    // the comparison.
    for (const double r : radii) {
        if (!std::isfinite(r) || r > settings.tolerance) {
            return std::unexpected(failure(PhaseMixtureFailure::AccuracyNotMet, i, 0.0, 1.0, work));
        }
    }
    const LaneValues midpoints = total.midpoints();
    if (!LaneEnclosures::finite_or_none(midpoints)) {
        return std::unexpected(failure(PhaseMixtureFailure::NonfiniteEnclosure, i, 0.0, 1.0, work));
    }
    return IntervalMoments{total, midpoints, radii, work.candidate_panels - panels_before};
}

// `out` is assigned only after every interval has succeeded, so a failure leaves it as it was,
// while the counters in `work` keep what was spent.
SampleOutcome integrate_sample(PanelMoments& out, const CompletionContext& context,
                               const MixtureTrajectory& trajectory,
                               PhaseMixtureWork& work) noexcept {
    SampleCandidateCache cache = SampleCandidateCache::for_sample(*context.channels);
    // Spreads the panels counted before this call evenly over the intervals. It must be read
    // before the loop, which raises the counter. The integer division drops any remainder, so the
    // intervals' panels can add up to less than candidate_panels.
    const std::uint32_t share = work.candidate_panels / dense_points;
    PanelMoments moments;
    for (std::uint64_t i = 0; i < dense_points; ++i) {
        IntervalOutcome interval = build_candidates(context, trajectory, i, work, cache);
        if (!interval) {
            return std::unexpected(interval.error());
        }
        moments.intervals[i] = *interval;
        moments.intervals[i].panels += share;
    }
    moments.candidate_panels = work.candidate_panels;
    out = moments;
    return moments;
}

} // namespace completion

} // namespace synth_core::phase_reconstruction
