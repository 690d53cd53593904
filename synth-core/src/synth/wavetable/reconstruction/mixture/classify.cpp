// Weight rows, the classification of a mixture interval and its segment bound.
#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>

#include "synth/phase_reconstruction/enclosure_constants.hpp"

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::wavetable {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using phase_reconstruction::magnitude_enclosure;

using phase_reconstruction::enclosure_constants::one;
using phase_reconstruction::enclosure_constants::zero;
// Half the gap between 1 and the next double: the largest relative error of one operation rounded
// to nearest, underflow aside.
constexpr double unit_roundoff = 0x1p-53;
// Covers the absolute error near zero, where a relative bound says too little.
constexpr Enclosure tiny{interval::smallest_subnormal, interval::smallest_subnormal};
// An enclosure of the unit roundoff 2^-53, the rounding of a band weight.
constexpr Enclosure weight_rounding{1.1102230246251564e-16, 1.1102230246251568e-16};
constexpr double largest_frame_index = 255.0;

Enclosure unit(Enclosure e) noexcept {
    // Outward rounding can push a weight's enclosure slightly past 0 or 1, which the true weight
    // never leaves.
    return interval::clamp(e, 0.0, 1.0);
}

// a / b, exactly zero for an exactly zero a.
Enclosure quotient(Enclosure a, Enclosure b) noexcept {
    // Keeping zero exact lets later exact-zero tests still recognise it.
    return interval::is_exact_zero(a) ? zero : interval::div(a, b);
}

// The pair of `low` and `high` at a fraction: one entry of weight [1, 1]
// when the indices are equal or the fraction is exactly 0 (low) or exactly 1
// (high), else 1 - fraction and fraction, outward, both tagged.
WeightRow pair_row(std::uint64_t low, std::uint64_t high, WeightFlag tag,
                   Enclosure fraction) noexcept {
    // Equal indices are tested first: at the last frame or level both neighbours are the same, and
    // splitting the weight would list it twice.
    if (low == high || interval::is_exact_zero(fraction)) {
        return WeightRow::single(low, tag);
    }
    if (fraction.lower == 1.0 && fraction.upper == 1.0) {
        return WeightRow::single(high, tag);
    }
    WeightRow row;
    // Both slopes are zero, so the weights are constants held in the intercepts: a fraction of
    // 0.25 gives 0.75 to low and 0.25 to high.
    row.entries[0] = {low, {-0.0, -0.0}, interval::sub(one, fraction), tag};
    row.entries[1] = {high, zero, fraction, tag};
    return row;
}

// True when index × q (index <= 255, q in [0, 1]) is a binary64 value: with
// q = M 2^E, M odd, when the odd part of index × M is below 2^53.
bool product_is_exact(std::uint64_t index, double q) noexcept {
    // Zero has to leave here, since its trailing-zero count is 64 and shifting a 64-bit value that
    // far is undefined.
    if (index == 0 || q == 0.0) {
        return true;
    }
    int exponent = 0;
    const double fraction = std::frexp(q, &exponent);
    // frexp returns a fraction in [0.5, 1), so scaling by 2^53 gives an integer without rounding;
    // dropping its trailing zeros leaves the odd M.
    auto product = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    product >>= std::countr_zero(product);
    // M < 2^53 and index <= 255 keep the product below 2^61, so it cannot overflow. For index 3, q
    // = 0.5 has M = 1 and passes, while the double nearest 1/3 gives 2^54 - 1 and fails.
    product *= index;
    product >>= std::countr_zero(product);
    return product < (std::uint64_t{1} << 53);
}

// The frame row of a point position: frames k and k + 1 of x = L q with
// constant weights. None when x is not a binary64 value and lies within one
// unit of a frame, where its frame cell is not known.
std::optional<WeightRow> point_frame_row(double position, std::uint64_t last) noexcept {
    const double q = std::clamp(position, 0.0, 1.0);
    const double x = static_cast<double>(last) * q;
    if (product_is_exact(last, q)) {
        // x is exact here, so truncation finds the true frame. With last = 4 and q = 0.625, x =
        // 2.5 and frames 2 and 3 get 0.5 each; with q = 1, both indices are 4 and one entry
        // remains.
        const auto k = static_cast<std::uint64_t>(std::clamp(x, 0.0, largest_frame_index));
        const double fraction = x - static_cast<double>(k); // exact
        return WeightRow::from_fraction(k, std::min(last, k + 1), WeightFlag::Point,
                                        fraction == 0.0 ? zero : Enclosure{fraction, fraction});
    }
    // x was rounded, so the true product lies somewhere between its two neighbours. Only when both
    // have the same floor is the frame certain.
    const Enclosure around = interval::outward(x, x);
    if (std::floor(around.lower) != std::floor(around.upper)) {
        return std::nullopt;
    }
    const double k = std::clamp(std::floor(around.lower), 0.0, largest_frame_index);
    // In frame 0 there is nothing to subtract, and skipping the subtraction avoids widening the
    // enclosure once more.
    const Enclosure fraction = unit(k == 0.0 ? around : interval::sub(around, {k, k}));
    const auto index = static_cast<std::uint64_t>(k);
    return WeightRow::from_fraction(index, std::min(last, index + 1), WeightFlag::Point, fraction);
}

// Gives the frame weights as lines in the morph position q, valid over the whole range: (k + 1) -
// L q for frame k and L q - k for the next, with L = last. For L = 4 and q in [0.3, 0.45], k = 1,
// and at q = 0.3 the weights are 0.8 and 0.2. A range that does not fit one frame cell has no such
// pair and gives none.
std::optional<WeightRow> interval_frame_row(Enclosure morph, std::size_t frames) noexcept {
    const double c = morph.lower;
    const double d = morph.upper;
    const std::uint64_t last = frames - 1;
    // A single frame must return here as well, because last - 1 below would wrap around.
    if (d <= 0.0 || frames == 1) {
        return WeightRow::single(0, WeightFlag::Interval);
    }
    if (c >= 1.0) {
        return WeightRow::single(last, WeightFlag::Interval);
    }
    // Beyond the ends the weight stays flat, so a range that straddles 0 or 1 has a kink and no
    // single line fits it.
    if (c < 0.0 || d > 1.0) {
        return std::nullopt;
    }
    const auto scale = static_cast<double>(last);
    // Each product may be off by a rounding, so both ends step outward by one double before the
    // cell is chosen.
    const double lo = interval::next_down(c * scale);
    const double hi = interval::next_up(d * scale);
    // The cap keeps k + 1 a valid frame when the range reaches the last one.
    const auto k = std::min(static_cast<std::uint64_t>(std::clamp(lo, 0.0, scale)), last - 1);
    // Because of the widening, a range that merely touches an inner frame is refused too: with L =
    // 4, [0.3, 0.5] reaches just past 2. At the last frame hi is cut to scale, so touching it is
    // accepted.
    if (std::min(scale, std::max(0.0, hi)) > static_cast<double>(k + 1)) {
        return std::nullopt;
    }
    const auto low = static_cast<double>(k);
    WeightRow row;
    row.entries[0] = {k, {-scale, -scale}, {low + 1.0, low + 1.0}, WeightFlag::Interval};
    // Subtracting from 0.0 gives +0.0 for k = 0, where a plain negation would give -0.0.
    row.entries[1] = {k + 1, {scale, scale}, {0.0 - low, 0.0 - low}, WeightFlag::Interval};
    return row;
}

// The first level alias-free at |f| (Λ >= H |f|), the last when none is.
std::uint64_t first_level(std::span<const MixturePlanEntry> entries, double limit,
                          double f) noexcept {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (limit >= static_cast<double>(entries[i].harmonics) * f) {
            return i;
        }
    }
    // The span must hold at least one entry, or this index would wrap.
    return entries.size() - 1;
}

WeightRow point_level_row(std::span<const MixturePlanEntry> entries, double limit, double frequency,
                          std::uint64_t& level) noexcept {
    const double a = std::abs(frequency);
    const std::uint64_t i = first_level(entries, limit, a);
    level = i;
    const std::uint64_t n = entries.size();
    Enclosure fraction = zero;
    const MixturePlanEntry& entry = entries[i];
    // Blending into the next level starts above band_start and needs a next level to exist. With a
    // start of 100 and a width of 50, a frequency of 120 gives that level 0.4 and this one 0.6.
    if (i + 1 < n && entry.band_width > 0.0 && a > entry.band_start) {
        const Enclosure w = interval::div(interval::sub({a, a}, interval::point(entry.band_start)),
                                          interval::point(entry.band_width));
        // A weight proven to be at least 1 becomes exactly one, which lets pair_row return the
        // next level alone.
        fraction = w.lower >= 1.0 ? one : unit(w);
    }
    return WeightRow::from_fraction(i, std::min(n - 1, i + 1), WeightFlag::Point, fraction);
}

// The interval form of point_level_row: its weights are lines in |f|, and it gives none whenever
// one level and one line cannot cover the range.
std::optional<WeightRow> interval_level_row(std::span<const MixturePlanEntry> entries, double limit,
                                            Enclosure f1, Enclosure f2,
                                            std::uint64_t& level) noexcept {
    const Enclosure g1 = magnitude_enclosure(f1);
    const Enclosure g2 = magnitude_enclosure(f2);
    // first_level never falls as f grows, so equal answers at the smallest and largest magnitudes
    // of both enclosures settle it for everything between.
    const std::uint64_t i = first_level(entries, limit, std::min(g1.lower, g2.lower));
    if (i != first_level(entries, limit, std::max(g1.upper, g2.upper))) {
        return std::nullopt;
    }
    level = i;
    const MixturePlanEntry& entry = entries[i];
    const Enclosure start = interval::point(entry.band_start);
    const Enclosure width = interval::point(entry.band_width);
    // Only the plain enclosure is compared with the band; the widened one took part in choosing
    // the level. The negated test also sends a NaN width to the single entry.
    if (i + 1 == entries.size() || !(entry.band_width > 0.0) || g1.upper <= entry.band_start) {
        return WeightRow::single(i, WeightFlag::Interval);
    }
    // Past the band end the weight of level i + 1 is exactly 1; inside the
    // band it is (|f| - start) / width.
    if (interval::sub({g1.lower, g1.lower}, start).lower >= entry.band_width) {
        return WeightRow::single(i + 1, WeightFlag::Interval);
    }
    // Inside the band, level i weighs 1 + start / width - |f| / width and the next one |f| / width
    // - start / width. For start 100, width 50 and |f| = 120 these are 3 - 2.4 = 0.6 and 2.4 - 2 =
    // 0.4.
    if (g1.lower >= entry.band_start &&
        interval::sub({g1.upper, g1.upper}, start).upper <= entry.band_width) {
        const Enclosure slope = interval::div(one, width);
        const Enclosure offset = interval::div(start, width);
        WeightRow row;
        row.entries[0] = {i, interval::neg(slope), interval::add(one, offset),
                          WeightFlag::Interval};
        row.entries[1] = {i + 1, slope, interval::neg(offset), WeightFlag::Interval};
        for (const WeightEntry& e : row.entries) {
            // Dividing by a very small width can overflow, and an infinite slope would bound
            // nothing.
            if (!interval::is_finite(e.slope) || !interval::is_finite(e.intercept)) {
                return std::nullopt;
            }
        }
        return row;
    }
    // The range crosses an edge of the band, where the weight bends.
    return std::nullopt;
}

} // namespace

// Adds to pair_row the clamp of both intercepts to [0, 1]. It suits rows whose slopes are zero,
// because there the intercept is the whole weight.
WeightRow WeightRow::from_fraction(std::uint64_t low, std::uint64_t high, WeightFlag flag,
                                   Enclosure fraction) noexcept {
    WeightRow row = pair_row(low, high, flag, fraction);
    for (WeightEntry& entry : row.entries) {
        entry.intercept = unit(entry.intercept);
    }
    return row;
}

// Takes x as it is: a fraction outside [0, 1] is not clamped here, unlike in from_fraction.
WeightRow WavetableClassify::interpolate(std::uint64_t a, std::uint64_t b, WeightFlag tag,
                                         double x) noexcept {
    return pair_row(a, b, tag, interval::point(x));
}

// Bounds the rounding error of a value of magnitude x, which should not be negative: x 2^-53 plus
// the smallest subnormal. For x = 4 that is 2^-51 and the tiny term.
Enclosure WavetableClassify::rounding_bound(double x) noexcept {
    return interval::add_exact_zero(
        interval::mul_exact_zero(interval::point(x), {unit_roundoff, unit_roundoff}), tiny);
}

// Bounds the rounding error of a band weight for magnitudes in [a, b], with the band starting at c
// and d wide. It is zero where the whole range lies at or below the start or past the end, since
// the weight is constant there. Otherwise the error of the subtraction is divided by the width,
// and the rounding of the weight itself is added.
Enclosure WavetableClassify::bounds(double a, double b, double c, double d) noexcept {
    const Enclosure e = interval::sub({a, b}, interval::point(c));
    if (b <= c || d <= e.lower) {
        return zero;
    }
    const double m = interval::magnitude(e);
    return unit(interval::add_exact_zero(quotient(rounding_bound(m), interval::point(d)),
                                         interval::add(weight_rounding, tiny)));
}

std::optional<ReflectedRow> WavetableClassify::prepare_row(Enclosure range, Enclosure weight,
                                                           WeightFlag tag) noexcept {
    // Written as a negation so that unordered bounds fail as well.
    if (!interval::has_finite_bounds(range) || !(range.upper >= range.lower)) {
        return std::nullopt;
    }
    // Negating a range swaps its ends: [0.2, 0.5] becomes [-0.5, -0.2]. The weight turns into its
    // complement, 0.25 into 0.75, and an exact zero into an exact one.
    const Enclosure reflected{-range.upper, -range.lower};
    return ReflectedRow{reflected,
                        interval::is_exact_zero(weight) ? one : interval::sub(one, weight), tag};
}

WeightRow WeightRow::single(std::uint64_t index, WeightFlag flag) noexcept {
    WeightRow row;
    row.entries[0] = {index, zero, one, flag};
    return row;
}

std::size_t WeightRow::count() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const WeightEntry& e) { return e.flag != WeightFlag::Absent; }));
}

// Builds the frame row and the level row separately, each by its point or its interval method, and
// then pairs them. Every early return leaves kind at its initial value, so kind is set only after
// both rows exist.
MixtureClassification WavetableClassify::components(const BoundMixturePlan& plan,
                                                    bool point_position, FrequencyMode mode,
                                                    Enclosure morph, Enclosure frequency,
                                                    Enclosure widened_frequency, double position,
                                                    double frequency_point) noexcept {
    MixtureClassification out;
    // Stamped before any check, because segment compares it to refuse a classification made with
    // another plan.
    out.plan = plan.identity();
    out.point_position = point_position;
    if (!interval::has_finite_bounds(morph) || !interval::has_finite_bounds(frequency) ||
        !interval::has_finite_bounds(widened_frequency)) {
        return out;
    }
    const std::size_t frames = plan.wavetable().frame_count();
    std::optional<WeightRow> frame_row;
    if (point_position) {
        // The point has to agree with its enclosure, or weights and bounds would describe
        // different positions.
        if (!std::isfinite(position) || !(morph.lower <= position && position <= morph.upper)) {
            return out;
        }
        frame_row = point_frame_row(position, frames - 1);
    } else {
        frame_row = interval_frame_row(morph, frames);
    }
    if (!frame_row) {
        return out;
    }
    std::optional<WeightRow> level_row;
    std::uint64_t level = 0;
    if (mode == FrequencyMode::Point) {
        const auto within = [frequency_point](Enclosure e) {
            return e.lower <= frequency_point && frequency_point <= e.upper;
        };
        if (!std::isfinite(frequency_point) || !within(frequency) || !within(widened_frequency)) {
            return out;
        }
        level_row = point_level_row(plan.entries(), plan.limit(), frequency_point, level);
    } else {
        level_row =
            interval_level_row(plan.entries(), plan.limit(), frequency, widened_frequency, level);
    }
    if (!level_row) {
        return out;
    }
    // Each present frame entry meets each present level entry, so two full rows give four
    // components. The weights stay separate factors, as one is a line in position and the other in
    // frequency.
    for (const WeightEntry& f : frame_row->entries) {
        for (const WeightEntry& l : level_row->entries) {
            if (f.flag == WeightFlag::Absent || l.flag == WeightFlag::Absent) {
                continue;
            }
            out.components[out.count++] = {l.index, f.index, f.slope,     f.intercept,
                                           f.flag,  l.slope, l.intercept, l.flag};
        }
    }
    // Taken from the widened enclosure, so the band term in segment covers the wider range.
    out.frequency_magnitude = magnitude_enclosure(widened_frequency);
    out.level = level;
    out.kind =
        mode == FrequencyMode::Point ? MixtureKind::PointFrequency : MixtureKind::FrequencyInterval;
    return out;
}

// Adds up how far the value can move over the given spans: a base error, a phase term, a frame
// term and a level term. The sums are enclosures and the upper end is returned, so rounding can
// only loosen the bound.
std::optional<double> WavetableClassify::segment(const BoundMixturePlan& plan,
                                                 const MixtureClassification& classification,
                                                 double phase_span, double morph_span,
                                                 double frequency_span) noexcept {
    const auto is_span = [](double s) {
        return std::isfinite(s) && s >= 0.0;
    };
    // classification.level indexes the entries of the plan that made it, so another plan's
    // classification gives none.
    if (classification.plan != plan.identity() || !is_span(phase_span) || !is_span(morph_span) ||
        !is_span(frequency_span)) {
        return std::nullopt;
    }
    const WavetableTemplate& t = plan.wavetable();
    Enclosure bound =
        interval::add_exact_zero(interval::point(t.base_error()),
                                 interval::mul_exact_zero(interval::point(t.phase_slope_bound()),
                                                          interval::point(phase_span)));
    const std::size_t frames = t.frame_count();
    // A point position has constant frame weights and needs no term. Otherwise the span is turned
    // into frame steps: with five frames, a morph span of 0.1 moves 0.4 of a step, plus rounding.
    if (frames > 1 && !classification.point_position) {
        const auto steps = static_cast<double>(frames - 1);
        const Enclosure moved = interval::add_exact_zero(
            interval::mul_exact_zero({steps, steps}, interval::point(morph_span)),
            WavetableClassify::rounding_bound(steps));
        bound = interval::add_exact_zero(
            bound, interval::mul_exact_zero(interval::point(t.frame_step_bound()), moved));
    }
    const std::span<const MixturePlanEntry> entries = plan.entries();
    const std::uint64_t i = classification.level;
    // Only a varying frequency changes the level weight, and only where a next level and a band
    // exist to blend with.
    if (classification.kind == MixtureKind::FrequencyInterval && i + 1 < entries.size() &&
        entries[i].band_width > 0.0) {
        const MixturePlanEntry& entry = entries[i];
        const Enclosure g = classification.frequency_magnitude;
        const Enclosure rho = bounds(g.lower, g.upper, entry.band_start, entry.band_width);
        // The share is how much weight can pass between the two levels: a span of 10 in a band 50
        // wide gives 0.2 plus rho. It is capped at 1 because no more than the whole weight can
        // move.
        const Enclosure share = unit(interval::add_exact_zero(
            quotient(interval::point(frequency_span), interval::point(entry.band_width)), rho));
        bound = interval::add_exact_zero(
            bound, interval::mul_exact_zero(interval::point(entry.level_bound), share));
    }
    // An overflowed or NaN sum gives no bound at all, not an infinite one.
    if (!std::isfinite(bound.upper) || !(bound.upper >= 0.0)) {
        return std::nullopt;
    }
    return bound.upper;
}

} // namespace synth_core::wavetable
