// The periodic Taylor batch: one disc per harmonic for all lanes.
#include <dsp_core/taylor/batch.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::taylor {

namespace {

using interval::add_exact_zero;
using interval::mul_exact_zero;
using interval::neg;
using interval::point;

// Evaluates the Taylor terms of up to four harmonic sums over one angle interval, sharing the
// trigonometric work between lanes. trig_center encloses the phasor of the interval in a disc,
// batch_evaluate combines that disc with itself to reach each further harmonic, and
// accumulate_harmonic adds a lane's rotated coefficient to its terms. A coefficient past the end
// of a lane's list counts as zero, so lanes may differ in length. Lanes flagged zero get zero
// terms, and others with non-finite terms come back empty.
bool takes_part(const TaylorLane& lane, std::size_t j) noexcept {
    if (j >= lane.coefficients.size()) {
        return false;
    }
    const std::complex<double> c = lane.coefficients[j];
    return c.real() != 0.0 || c.imag() != 0.0;
}

// One harmonic of one lane into its accumulator.
void accumulate_harmonic(TaylorTerms& acc, std::complex<double> c, const ComplexBox& phasor,
                         const HarmonicRow& row) noexcept {
    const ComplexBox rotated = pair_step(c.real(), c.imag(), phasor.re, phasor.im);
    TaylorTerms t;
    t[0] = interval::scale_exact_zero(rotated.re, 2.0);
    t[1] = neg(mul_exact_zero(interval::scale_exact_zero(rotated.im, 2.0), row.ratios[0]));
    // Each order follows from the one two below with its sign flipped, as differentiating a sine
    // or cosine twice negates it. Order 2 uses t[0] and ratios[1], order 3 uses t[1] and
    // ratios[2], so orders 0 and 1 must be set first.
    for (std::size_t k = 2; k < orders; ++k) {
        t[k] = neg(mul_exact_zero(t[k - 2], row.ratios[k - 1]));
    }
    for (std::size_t k = 0; k < orders; ++k) {
        acc[k] = add_exact_zero(acc[k], t[k]);
    }
}

} // namespace

std::optional<TaylorTerms> batch_init(const TaylorLane& lane) noexcept {
    if (lane.zero) {
        return TaylorTerms{};
    }
    return std::nullopt;
}

std::optional<TaylorTerms> batch_terms(const TaylorLane& lane,
                                       const TaylorTerms& accumulator) noexcept {
    // Tested before the accumulator, because a lane flagged zero may still have gathered terms
    // from its coefficients.
    if (lane.zero) {
        return TaylorTerms{};
    }
    for (const Enclosure& e : accumulator) {
        if (!interval::has_finite_bounds(e)) {
            return std::nullopt;
        }
    }
    return accumulator;
}

// Takes sine and cosine at the midpoint only, then enlarges the disc to cover the rest of the
// interval. From 0.2 to 0.4 the midpoint is 0.3 and the half-width about 0.1.
std::optional<PhasorDisc> trig_center(Enclosure angle_scale, double lo, double hi) noexcept {
    const double f = 0.5 * hi + 0.5 * lo;
    if (!std::isfinite(f)) {
        return std::nullopt;
    }
    const double radius = std::max(interval::magnitude(interval::sub(point(f), point(lo))),
                                   interval::magnitude(interval::sub(point(hi), point(f))));
    const std::optional<trig::SinCos> sc = trig::sin_cos_turns(f, f);
    if (!sc) {
        return std::nullopt;
    }
    const interval::BoxMidpointRadius box = interval::box_midpoint_radius(sc->cosine, sc->sine);
    // Stays at the largest radius when the half-width cannot be used, which keeps the disc valid
    // but wide.
    double beta = largest_disc_radius;
    const double p = angle_scale.lower * radius;
    const double q = angle_scale.upper * radius;
    if (std::isfinite(radius) && !std::isnan(p) && !std::isnan(q)) {
        // Two points on the unit circle are no further apart than the angle between them, so
        // half-width times angle_scale bounds the distance. The larger product covers the whole
        // scale enclosure, and the step up covers its rounding.
        beta = std::min(largest_disc_radius, interval::next_up(std::max(p, q)));
    }
    // Joins the error of the sine and cosine with the spread of the interval.
    const double r =
        std::min(largest_disc_radius, interval::add(point(box.radius), point(beta)).upper);
    return PhasorDisc{box.x, box.y, r};
}

template <std::size_t N>
BatchResult<N> batch_evaluate(const LaneRefs<N>& lanes, double lo, double hi) noexcept {
    static_assert(N >= 1 && N <= 4, "a batch holds one to four lanes");
    BatchResult<N> results{};
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return results;
    }
    const auto flagged_zero = [](const TaylorLane& lane) {
        return lane.zero;
    };
    // Handling this case first guarantees that lead and table are set below.
    if (std::all_of(lanes.begin(), lanes.end(), flagged_zero)) {
        results.fill(TaylorTerms{});
        return results;
    }
    const TaylorLane* lead = nullptr;
    const TaylorLane* table = nullptr;
    std::size_t harmonics = 0;
    for (const TaylorLane& lane : lanes) {
        if (lane.zero) {
            continue;
        }
        if (lead == nullptr) {
            lead = &lane;
        }
        // The longest lane supplies the harmonic table, and on equal lengths the later one wins:
        // sizes 3, 5, 5 pick the third. Its rows, like the lead lane's angle_scale, serve all
        // lanes, so a batch must hold lanes that agree on both.
        if (table == nullptr || lane.coefficients.size() >= harmonics) {
            table = &lane;
            harmonics = lane.coefficients.size();
        }
    }
    const std::optional<PhasorDisc> centre = trig_center(lead->angle_scale, lo, hi);
    if (!centre) {
        // Without a centre only the lanes flagged zero have a result.
        for (std::size_t i = 0; i < N; ++i) {
            results[i] = batch_init(lanes[i]);
        }
        return results;
    }

    std::array<TaylorTerms, N> accumulators{};
    PhasorDisc disc = *centre;
    for (std::size_t j = 0; j < harmonics; ++j) {
        // The disc advances before the skip below, even for a harmonic without coefficients;
        // otherwise later harmonics would use the wrong power. Index 0 uses the centre itself.
        if (j > 0) {
            disc = pair_combine(disc, *centre);
        }
        if (std::none_of(lanes.begin(), lanes.end(),
                         [j](const TaylorLane& lane) { return takes_part(lane, j); })) {
            continue;
        }
        LUTMORA_INVARIANT(j < table->harmonics.size(),
                          "the harmonic table has a row for every harmonic in use");
        const HarmonicRow& row = table->harmonics[j];
        const ComplexBox phasor = pair_enclosure(disc);
        for (std::size_t i = 0; i < N; ++i) {
            const TaylorLane& lane = lanes[i];
            if (takes_part(lane, j)) {
                accumulate_harmonic(accumulators[i], lane.coefficients[j], phasor, row);
            }
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        results[i] = batch_terms(lanes[i], accumulators[i]);
    }
    return results;
}

// The template body is visible only in this source file, so the four permitted lane counts are
// instantiated here for other callers to link against.
template BatchResult<1> batch_evaluate<1>(const LaneRefs<1>&, double, double) noexcept;
template BatchResult<2> batch_evaluate<2>(const LaneRefs<2>&, double, double) noexcept;
template BatchResult<3> batch_evaluate<3>(const LaneRefs<3>&, double, double) noexcept;
template BatchResult<4> batch_evaluate<4>(const LaneRefs<4>&, double, double) noexcept;

} // namespace dsp_core::taylor
