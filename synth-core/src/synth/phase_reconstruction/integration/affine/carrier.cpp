// The affine carrier of a stable sample.
#include "synth/phase_reconstruction/integration/affine/carrier.hpp"

#include "synth/phase_reconstruction/enclosure_constants.hpp"

#include "synth/phase_reconstruction/work_growth.hpp"

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"
#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::phase_reconstruction {

namespace {

using work::grow;

namespace interval = dsp_core::interval;
using dsp_core::ComplexEnclosure;
using dsp_core::Enclosure;

using phase_reconstruction::enclosure_constants::one;
using phase_reconstruction::enclosure_constants::zero;
// Encloses the lane values of the dense intervals [first, end) of a sample whose controls stay
// constant while its phase advances evenly. carrier_enclosure checks that the sample qualifies,
// charges the work counters and turns the classified entries into coefficients. It then asks the
// geometry's affine cells for an answer, and if they decline it sums the harmonics in
// harmonic_series and passes the sums to admit_intervals. Each path ends in moments, a
// not-applicable answer or an error. Counters already charged in `work` stay charged when a later
// step declines.
constexpr double two_pi_constant = 6.283185307179586;
// The true point lies on the unit circle and the midpoint has both coordinates in [-1, 1], so they
// are at most 1 + sqrt(2), about 2.42, apart. Cutting a larger radius to 4 therefore still gives a
// valid bound.
constexpr double rotation_radius_cap = 4.0;
constexpr std::uint32_t carrier_counter_max = std::numeric_limits<std::uint32_t>::max();

PhaseMixtureIntegrationError carrier_failure(PhaseMixtureFailure kind, std::uint64_t index,
                                             const PhaseMixtureWork& work) noexcept {
    return {kind, index, 0.0, 1.0, work};
}

CarrierOutcome carrier_failed(PhaseMixtureFailure kind, std::uint64_t index,
                              const PhaseMixtureWork& work) noexcept {
    return {carrier_failure(kind, index, work)};
}

constexpr CarrierOutcome not_applicable{CarrierOutcome::NotApplicable{}};

bool carrier_radius_ok(double x) noexcept {
    return std::isfinite(x) && x >= 0.0;
}

// Every field of every point finite, the increment constant and finite, and
// the four controls of points 1 … 19 those of point 0.
bool stable_trajectory(const MixtureTrajectory& t) noexcept {
    if (!t.constant_increment || !std::isfinite(t.increment)) {
        return false;
    }
    const TrajectoryPoint& first = t.points[0];
    for (const TrajectoryPoint& p : t.points) {
        if (!std::isfinite(p.phase) || !std::isfinite(p.phase_modulation) ||
            !std::isfinite(p.amplitude) || !std::isfinite(p.position) ||
            !std::isfinite(p.frequency)) {
            return false;
        }
        // The phase is left out because it is the one field that may differ from point to point.
        // The comparison is exact, so a control that moves by a single bit makes the sample
        // unstable.
        if (p.phase_modulation != first.phase_modulation || p.amplitude != first.amplitude ||
            p.position != first.position || p.frequency != first.frequency) {
            return false;
        }
    }
    return true;
}

// n × x, both bounds by n, ordered and stepped outward; exactly zero for an
// exactly zero x.
Enclosure harmonic_multiple(Enclosure x, std::uint64_t n) noexcept {
    return interval::scale_exact_zero(x, static_cast<double>(n));
}

// A point on the unit circle known only approximately: the midpoint (cosine, sine) and a bound on
// the true point's distance from it.
struct Rotation {
    double cosine = 0.0;
    double sine = 0.0;
    double radius = 0.0;
};

// e^(2πi x) over the turns x as midpoints and a radius capped at 4.
std::optional<Rotation> carrier_rotation(Enclosure turns) noexcept {
    const std::optional<dsp_core::trig::SinCos> sc = dsp_core::trig::sin_cos_turns(turns);
    if (!sc) {
        return std::nullopt;
    }
    const double mc = 0.5 * sc->cosine.lower + 0.5 * sc->cosine.upper;
    const double ms = 0.5 * sc->sine.lower + 0.5 * sc->sine.upper;
    // The cap on the radius rests on both midpoints lying in [-1, 1], so a midpoint outside that
    // range is refused rather than clamped.
    if (!std::isfinite(mc) || !std::isfinite(ms) || std::abs(mc) > 1.0 || std::abs(ms) > 1.0) {
        return std::nullopt;
    }
    const complex_enclosure::Deviation d =
        complex_enclosure::deviation({sc->cosine, sc->sine}, mc, ms);
    if (!d.ok) {
        return std::nullopt;
    }
    return Rotation{mc, ms, std::min(d.radius, rotation_radius_cap)};
}

} // namespace

namespace complex_enclosure {

ComplexEnclosure mul(const ComplexEnclosure& u, const ComplexEnclosure& v) noexcept {
    const Enclosure ax = interval::mul_exact_zero(u.re, v.re);
    const Enclosure by = interval::mul_exact_zero(u.im, v.im);
    const Enclosure ay = interval::mul_exact_zero(u.re, v.im);
    const Enclosure bx = interval::mul_exact_zero(u.im, v.re);
    // The real part is ax - by. When by is exactly zero, ax is passed on as it stands and does not
    // go through another interval operation.
    return {interval::is_exact_zero(by) ? ax : interval::sub(ax, by),
            interval::add_exact_zero(ay, bx)};
}

// Adds the largest error of each coordinate and takes the upper end of the sum, which is never
// below the straight distance: errors of 0.3 and 0.4 give about 0.7, where the distance is 0.5.
// `ok` is false when the sum is not finite, and callers must test it before they use the radius.
Deviation deviation(const ComplexEnclosure& z, double m_re, double m_im) noexcept {
    const double d_re = interval::magnitude(interval::sub(z.re, interval::point(m_re)));
    const double d_im = interval::magnitude(interval::sub(z.im, interval::point(m_im)));
    const double r = interval::add({d_re, d_re}, {d_im, d_im}).upper;
    return {carrier_radius_ok(r), r};
}

} // namespace complex_enclosure

namespace affine {

// Maps the part [begin, end] of interval i to the channel's time and reads the amplitude
// polynomial there through the `cells` table. It gives nothing when the time cannot be formed or
// the value has a bound that is not finite.
std::optional<Enclosure> amplitude_enclosure(ValidatedControls& controls, ValueTable& cells,
                                             std::uint64_t i, double begin, double end) noexcept {
    const std::optional<Enclosure> u = completion::centered_panel_time(i, begin, end);
    if (!u) {
        return std::nullopt;
    }
    ValidatedChannel& amplitude = controls.channels[amplitude_channel];
    ChannelView view(amplitude.coefficients, cells, amplitude.degree);
    Enclosure v = view.value(*u);
    if (!interval::is_exact_zero(v)) {
        v = interval::mul(v, one);
    }
    if (!interval::has_finite_bounds(v)) {
        return std::nullopt;
    }
    return v;
}

// Gives one component per audible entry, whose coefficient is the sample's amplitude times the
// entry's two values. It returns an error when a budget or counter runs out, and the empty
// alternative when a coefficient is not finite, which the caller turns into not applicable.
ComponentsOutcome carrier_components(const PanelContext& context,
                                     const StableClassification& classification,
                                     std::uint64_t first, PhaseMixtureWork& work,
                                     double amplitude) noexcept {
    const std::uint64_t hull_calls = work.reader_hull_calls;
    const Enclosure g = interval::point(amplitude);
    CarrierComponents out;
    for (const StableEntry& entry : classification.classified()) {
        // An entry of zero amplitude is only counted. It takes no component slot and uses none of
        // the component budget.
        if (entry.amplitude == 0.0) {
            if (work.zero_components == std::numeric_limits<std::uint64_t>::max()) {
                return carrier_failure(PhaseMixtureFailure::WorkBudgetExceeded, first, work);
            }
            ++work.zero_components;
            continue;
        }
        // Hull calls and attempts draw on one budget. With a budget of 10 and 3 hull calls, the
        // attempt count may reach 7, and the next audible entry fails because 3 + 7 is not below
        // 10.
        if (work.component_attempts == carrier_counter_max ||
            hull_calls + work.component_attempts >= context.settings.component_budget) {
            return carrier_failure(PhaseMixtureFailure::ComponentBudgetExceeded, first, work);
        }
        ++work.component_attempts;
        if (!grow(work.affine_component_attempts, 1)) {
            return carrier_failure(PhaseMixtureFailure::ComponentBudgetExceeded, first, work);
        }
        const Enclosure coefficient =
            interval::mul_exact_zero(interval::mul_exact_zero(g, entry.value_a), entry.value_b);
        if (!interval::has_finite_bounds(coefficient)) {
            return std::monostate{};
        }
        // The component keeps the entry's address, so the classification must outlive the
        // components. carrier_enclosure holds it in a local until harmonic_series has returned.
        out.components[out.count++] = {&entry, coefficient};
    }
    return out;
}

Allowance carrier_allowance(const PanelContext& context, double position,
                            double frequency) noexcept {
    ValidatedControls& controls = *context.controls;
    const std::optional<double> w = context.geometry->segment(
        position, frequency, controls.allowances[total_phase_channel].upper,
        controls.allowances[position_channel].upper, controls.allowances[frequency_channel].upper);
    if (!w) {
        return {};
    }
    // One interval is read on behalf of all, since stable_trajectory has already required the same
    // amplitude at every point.
    const std::optional<Enclosure> e =
        amplitude_enclosure(controls, *context.amplitude_values, 0, 0.0, 1.0);
    if (!e) {
        return {};
    }
    const ModelAllowance x =
        mixture::model_allowance(0.0, 0.0, controls.allowances[amplitude_channel], *e,
                                 context.geometry->geometry_bound(), *w, 0.0);
    return {x.ok, x.x};
}

// For each harmonic n it forms the summed coefficient, the lane moments over one interval and the
// rotation at the start, then steps that rotation from interval to interval and adds the
// harmonic's share to every lane. Any bound or radius that stops being finite declines the whole
// run, and an exhausted counter is an error.
SeriesOutcome harmonic_series(const PanelContext& context, const CarrierRecord& record,
                              const CarrierComponents& components, std::uint64_t first,
                              std::uint64_t end, PhaseMixtureWork& work) noexcept {
    const CarrierOutcome::NotApplicable declined;
    CarrierSlots slots{};
    const double g = context.geometry->geometry_bound();
    const Enclosure amplitude = magnitude_enclosure(interval::point(record.amplitude));
    const double a = (interval::is_exact_zero(amplitude) || g == 0.0)
                         ? 0.0
                         : interval::mul(amplitude, interval::point(g)).upper;
    if (!std::isfinite(a)) {
        return declined;
    }
    const double sixteenth = context.settings.tolerance * 0.0625;
    const Enclosure t{interval::next_down(sixteenth), interval::next_up(sixteenth)};
    const double scale = std::max(a, 1.0);
    // The error allowed to the moment series is a sixteenth of the tolerance divided by the larger
    // of `a` and 1, rounded down. With a tolerance of 0.001 and a = 5 it is just under 0.0000625 /
    // 5 = 0.0000125. The floor of 1 keeps a quiet sample from loosening it. A tolerance so small
    // that nothing positive is left is declined below.
    const double rho = interval::div(t, {scale, scale}).lower;
    if (!std::isfinite(rho) || !(rho > 0.0)) {
        return declined;
    }
    const std::optional<Enclosure> two_pi = dsp_core::trig::two_pi_bounds();
    if (!two_pi) {
        return declined;
    }
    // The increment covers 32 dense intervals, so one interval advances by a 32nd of it. An
    // increment of 0.01 turns gives a step of 0.0003125 turns and an omega of about 0.00196
    // radians.
    const Enclosure step = record.increment == 0.0
                               ? zero
                               : interval::div(interval::point(record.increment), {32.0, 32.0});
    const Enclosure omega = interval::mul_exact_zero(*two_pi, step);
    if (!interval::has_finite_bounds(omega)) {
        return declined;
    }
    const Enclosure start{record.start_lower, record.start_upper};
    std::uint64_t harmonics = 0;
    for (std::size_t c = 0; c < components.count; ++c) {
        harmonics =
            std::max<std::uint64_t>(harmonics, components.components[c].entry->harmonics.size());
    }
    for (std::uint64_t n = 1; n <= harmonics; ++n) {
        ComplexEnclosure coefficient{zero, zero};
        for (std::size_t c = 0; c < components.count; ++c) {
            const CarrierComponent& component = components.components[c];
            // Entries may have harmonic lists of different lengths, and one that ends before n
            // adds nothing. Harmonic n sits at index n - 1, so the lists hold no constant term.
            if (component.entry->harmonics.size() < n) {
                continue;
            }
            const std::complex<double> h = component.entry->harmonics[n - 1];
            coefficient.re = interval::add_exact_zero(
                coefficient.re,
                interval::mul_exact_zero(component.coefficient, interval::point(h.real())));
            coefficient.im = interval::add_exact_zero(
                coefficient.im,
                interval::mul_exact_zero(component.coefficient, interval::point(h.imag())));
        }
        if (!interval::has_finite_bounds(coefficient.re) ||
            !interval::has_finite_bounds(coefficient.im)) {
            return declined;
        }
        // A harmonic whose contributions are exactly zero is passed over before it is charged, so
        // affine_harmonics counts only those that go on to the moments.
        if (interval::is_exact_zero(coefficient.re) && interval::is_exact_zero(coefficient.im)) {
            continue;
        }
        if (!grow(work.affine_harmonics, 1)) {
            return carrier_failure(PhaseMixtureFailure::WorkBudgetExceeded, first, work);
        }
        // The moments depend on the phase advance over one interval and not on where the interval
        // starts, so one set serves every interval of this harmonic.
        const dsp_core::CellMoments moments =
            dsp_core::periodic::phase_cell_moments(harmonic_multiple(omega, n), rho);
        if (!moments.moments) {
            return declined;
        }
        if (!grow(work.affine_series_terms, moments.terms)) {
            return carrier_failure(PhaseMixtureFailure::WorkBudgetExceeded, first, work);
        }
        // Both rotations are taken afresh from n times the start and the step, so the radius grown
        // along one harmonic does not carry into the next.
        const std::optional<Rotation> at_start = carrier_rotation(harmonic_multiple(start, n));
        const std::optional<Rotation> per_step = carrier_rotation(harmonic_multiple(step, n));
        if (!at_start || !per_step) {
            return declined;
        }
        double mc = at_start->cosine;
        double ms = at_start->sine;
        double r = at_start->radius;
        const double wc = per_step->cosine;
        const double ws = per_step->sine;
        const double rw = per_step->radius;
        // Stepping starts at interval 0 even when `first` is later, and the earlier intervals only
        // turn the rotation. Interval i therefore gets the same numbers whatever range was asked
        // for.
        for (std::uint64_t i = 0; i < end; ++i) {
            if (i >= first) {
                if (!carrier_radius_ok(r)) {
                    return declined;
                }
                // The radius bounds the distance in the plane, so it also bounds the error of the
                // cosine and of the sine taken singly.
                const Enclosure x = midpoint_radius::clamped({-r, r}, mc);
                const Enclosure y = midpoint_radius::clamped({-r, r}, ms);
                const ComplexEnclosure pq = complex_enclosure::mul(coefficient, {x, y});
                LaneEnclosures& slot = slots[i];
                for (std::size_t j = 0; j < lane_count; ++j) {
                    // The difference pm - qm is the real part of pq times the lane's moment. It is
                    // doubled because a harmonic and its conjugate together add twice their real
                    // part.
                    const Enclosure pm = interval::mul_exact_zero(pq.re, (*moments.moments)[j].re);
                    const Enclosure qm = interval::mul_exact_zero(pq.im, (*moments.moments)[j].im);
                    const Enclosure real = interval::is_exact_zero(qm) ? pm : interval::sub(pm, qm);
                    slot.lanes[j] = interval::add_exact_zero(
                        slot.lanes[j], interval::mul_exact_zero({2.0, 2.0}, real));
                    if (!interval::has_finite_bounds(slot.lanes[j])) {
                        return declined;
                    }
                }
            }
            // No step follows the last interval, where its result would go unused and a failure
            // would decline a finished run.
            if (i + 1 < end) {
                // z encloses the exact product of the two midpoints. The rounded product computed
                // below becomes the next midpoint, and its distance from z is the error of this
                // step.
                const ComplexEnclosure z =
                    complex_enclosure::mul({interval::point(mc), interval::point(ms)},
                                           {interval::point(wc), interval::point(ws)});
                if (!interval::has_finite_bounds(z.re) || !interval::has_finite_bounds(z.im)) {
                    return declined;
                }
                double next_c = wc * mc - ws * ms;
                double next_s = ms * wc + mc * ws;
                if (!std::isfinite(next_c) || !std::isfinite(next_s)) {
                    return declined;
                }
                // The clamp comes before the error is measured, so `e` also covers what the clamp
                // moved. It keeps the midpoints in [-1, 1], as the radius cap requires.
                next_c = std::clamp(next_c, -1.0, 1.0);
                next_s = std::clamp(next_s, -1.0, 1.0);
                const double d_re =
                    interval::magnitude(interval::sub(z.re, interval::point(next_c)));
                const double d_im =
                    interval::magnitude(interval::sub(z.im, interval::point(next_s)));
                const double e = interval::add({d_re, d_re}, {d_im, d_im}).upper;
                if (!carrier_radius_ok(e)) {
                    return declined;
                }
                const double product = r * rw;
                // For two true points of length 1, the product of their midpoints is off by at
                // most r + rw + r × rw, and `e` adds the rounding of this step. With r = 1e-15, rw
                // = 2e-15 and e = 1e-16 the new radius is about 3.1e-15. All the sums are rounded
                // outward, so the bound is not lost to rounding.
                const double grown = interval::add(interval::add(interval::add({r, r}, {rw, rw}),
                                                                 {interval::next_down(product),
                                                                  interval::next_up(product)}),
                                                   {e, e})
                                         .upper;
                if (!carrier_radius_ok(grown)) {
                    return declined;
                }
                r = std::min(grown, rotation_radius_cap);
                mc = next_c;
                ms = next_s;
            }
        }
    }
    return slots;
}

// Admits the run as a whole: one lane that is not finite or is wider than the tolerance declines
// every interval, and no partial result is returned.
CarrierOutcome admit_intervals(const CarrierSlots& slots, std::uint64_t first, std::uint64_t end,
                               PhaseMixtureWork& work, double tolerance,
                               Enclosure allowance) noexcept {
    PanelMoments out;
    for (std::uint64_t i = first; i < end; ++i) {
        const LaneEnclosures lanes = slots[i].offset(allowance);
        for (const Enclosure& lane : lanes.lanes) {
            if (!interval::has_finite_bounds(lane)) {
                return not_applicable;
            }
        }
        const LaneValues radii = lanes.radii();
        for (double r : radii) {
            // The negated comparison also refuses a tolerance that is NaN, which `r > tolerance`
            // would let through.
            if (!std::isfinite(r) || !(r <= tolerance)) {
                return not_applicable;
            }
        }
        const std::optional<LaneValues> midpoints =
            LaneEnclosures::finite_or_none(lanes.midpoints());
        if (!midpoints) {
            return not_applicable;
        }
        out.intervals[i] = {lanes, *midpoints, radii, 1};
    }
    // Counted only after every interval has passed, so a declined run adds nothing to the admitted
    // total.
    if (!grow(work.affine_admitted_intervals, end - first)) {
        return carrier_failed(PhaseMixtureFailure::WorkBudgetExceeded, first, work);
    }
    out.candidate_panels = work.candidate_panels;
    return {out};
}

CarrierOutcome carrier_enclosure(const PanelContext& context, const MixtureTrajectory& trajectory,
                                 std::uint64_t first, std::uint64_t end,
                                 PhaseMixtureWork& work) noexcept {
    // An empty range is an error here and not an empty result, and `end` may not go beyond the
    // slots that hold the dense intervals.
    if (!(first < end && end <= dense_points)) {
        return carrier_failed(PhaseMixtureFailure::InvalidInterval, first, work);
    }
    const IntegrationSettings& settings = context.settings;
    if (!mixture::enclose_positive_scales(settings.tolerance, settings.boundary_fraction,
                                          settings.boundary_panel_limit)) {
        return not_applicable;
    }
    if (!stable_trajectory(trajectory)) {
        return not_applicable;
    }
    const TrajectoryPoint& common = trajectory.points[0];
    const double phase9 = trajectory.points[9].phase;
    // The modulation is in radians and the phase in turns, so it is divided by 2π before the two
    // are added: 1.5707963 becomes about 0.25 turns. The sum, taken from point 9, is the phase at
    // which interval 0 starts.
    const Enclosure modulation = common.phase_modulation == 0.0
                                     ? zero
                                     : interval::div(interval::point(common.phase_modulation),
                                                     {two_pi_constant, two_pi_constant});
    const Enclosure start = interval::add_exact_zero(interval::point(phase9), modulation);
    if (!interval::has_finite_bounds(start)) {
        return not_applicable;
    }
    const CarrierRecord record{start.lower,      start.upper,     trajectory.increment,
                               common.amplitude, common.position, common.frequency};

    const std::optional<StableClassification> classification =
        context.geometry->classify(common.position, common.frequency);
    if (!classification) {
        return not_applicable;
    }
    bool audible = false;
    for (const StableEntry& entry : classification->classified()) {
        // The coefficients are treated as constant over the run, so an entry with any rate other
        // than exact zero rules the method out. This holds for silent entries too.
        if (!interval::is_exact_zero(entry.rate_a) || !interval::is_exact_zero(entry.rate_b) ||
            !interval::has_finite_bounds(entry.value_a) ||
            !interval::has_finite_bounds(entry.value_b)) {
            return not_applicable;
        }
        audible = audible || entry.amplitude != 0.0;
    }
    // A sample with no audible entry is declined and not answered with zeros.
    if (!audible) {
        return not_applicable;
    }

    // Charging begins here. The declines above leave `work` unchanged, while those below keep what
    // has been charged.
    if (!grow(work.affine_attempts, 1)) {
        return carrier_failed(PhaseMixtureFailure::WorkBudgetExceeded, first, work);
    }
    // Each interval is charged as one candidate panel before any of them is computed, and the
    // error names the interval that could not be paid for. With first = 4 and room for three
    // panels, intervals 4, 5 and 6 are charged and the error reports 7.
    for (std::uint64_t k = 0; k < end - first; ++k) {
        if (work.candidate_panels >= settings.candidate_budget) {
            return carrier_failed(PhaseMixtureFailure::WorkBudgetExceeded, first + k, work);
        }
        ++work.candidate_panels;
        if (!grow(work.stable_panels, 1)) {
            return carrier_failed(PhaseMixtureFailure::WorkBudgetExceeded, first + k, work);
        }
    }

    // The components are formed before the geometry is asked, so an exhausted component budget
    // ends the call even where affine_cells would have had an answer.
    const ComponentsOutcome components =
        carrier_components(context, *classification, first, work, common.amplitude);
    if (const auto* error = std::get_if<PhaseMixtureIntegrationError>(&components)) {
        return {*error};
    }
    const auto* carried = std::get_if<CarrierComponents>(&components);
    if (carried == nullptr) {
        return not_applicable;
    }
    const Allowance allowance = carrier_allowance(context, common.position, common.frequency);
    if (!allowance.ok) {
        return not_applicable;
    }

    CarrierOutcome offered = context.geometry->affine_cells(settings.tolerance, settings.avx2,
                                                            record, first, end, allowance.x, work);
    // An error from the cells is returned just like a result; only a not-applicable answer leads
    // on to the harmonic series.
    if (!offered.not_applicable()) {
        return offered;
    }

    // Each lane is later widened by [-h, h], where h is an eighth of the allowance rounded up:
    // 0.004 gives about 0.0005. A zero allowance stays exactly zero and so skips the rounding.
    const double h = allowance.x == 0.0
                         ? 0.0
                         : interval::mul({0.125, 0.125}, interval::point(allowance.x)).upper;
    if (!std::isfinite(h) || h < 0.0) {
        return not_applicable;
    }
    SeriesOutcome series = harmonic_series(context, record, *carried, first, end, work);
    if (const auto* error = std::get_if<PhaseMixtureIntegrationError>(&series)) {
        return {*error};
    }
    const auto* slots = std::get_if<CarrierSlots>(&series);
    if (slots == nullptr) {
        return not_applicable;
    }
    return admit_intervals(*slots, first, end, work, settings.tolerance, {-h, h});
}

} // namespace affine

} // namespace synth_core::phase_reconstruction
