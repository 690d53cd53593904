// Affine-moment cells: the Gauss rows table, case A by composition and the
// moment table, case B by the enclosed 8-point rule.
#include <dsp_core/moments/affine_moments.hpp>

#include "moments/affine_terms.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>
#include <dsp_core/moments/gauss_rule.hpp>

#include <base_core/invariant.hpp>

#include <cmath>

namespace dsp_core::affine_moments {

namespace {

using interval::finite_within_unit;

using interval::add_exact_zero;
using interval::mul_exact_zero;
using interval::point;

// 8·9···(8+m) for m = 1..7.
constexpr std::array<double, 8> monomial_denominators{1.0,     72.0,      720.0,      7920.0,
                                                      95040.0, 1235520.0, 17297280.0, 259459200.0};

// Called by cell() before either case, so composition and Horner evaluation start from finite
// coefficients.
bool finite_coefficients(const FrameCell& cell) noexcept {
    for (const double c : cell.coefficients) {
        if (!std::isfinite(c)) {
            return false;
        }
    }
    return true;
}

// f(x0 + D·t) as a polynomial in t: g := [c7]; g := g·(x0 + D·t) + [c_k] for
// k = 6 down to 0, every coefficient product and sum an exact-zero operation.
std::array<Enclosure, 8> compose(const FrameCell& cell, Enclosure x0, Enclosure d) noexcept {
    const auto& c = cell.coefficients;
    std::array<Enclosure, 8> g{};
    g[0] = point(c[7]);
    for (std::size_t round = 1; round <= 7; ++round) {
        for (std::size_t j = round; j >= 1; --j) {
            g[j] = add_exact_zero(mul_exact_zero(g[j], x0), mul_exact_zero(g[j - 1], d));
        }
        g[0] = add_exact_zero(mul_exact_zero(g[0], x0), point(c[7 - round]));
    }
    return g;
}

// Handles a cell that covers the whole output interval. Composition makes f a polynomial in t, and
// moment k is then the sum over m of g[m] times the monomial entry (k, m). The vector path adds up
// column by column, the scalar path row by row.
std::optional<MomentSet> case_a(const GaussRows& rows, const FrameCell& cell, bool use_vector,
                                Enclosure x0, Enclosure x1) noexcept {
    // Both ends lie in [0, 1] but x may run backwards, hence the lower bound of -1.
    const Enclosure d = interval::clamp(interval::sub(x1, x0), -1.0, 1.0);
    const std::array<Enclosure, 8> g = compose(cell, x0, d);
    MomentSet moments{};
    if (use_vector) {
        for (std::size_t m = 0; m < g.size(); ++m) {
            // An exact zero coefficient adds nothing to any moment, so its column is skipped.
            if (interval::is_exact_zero(g[m])) {
                continue;
            }
            std::array<Enclosure, 8> column;
            for (std::size_t k = 0; k < column.size(); ++k) {
                column[k] = rows.monomial[k * 8 + m];
            }
            packed::accumulate_scaled(true, column, moments, g[m]);
        }
    } else {
        for (std::size_t k = 0; k < moments.size(); ++k) {
            moments[k] = row_dot(rows, g, k);
        }
    }
    return moment_tree::finite_moments(moments);
}

Powers powers_of(Enclosure x) noexcept {
    Powers p;
    p[0] = {1.0, 1.0};
    for (std::size_t j = 1; j < p.size(); ++j) {
        p[j] = mul_exact_zero(p[j - 1], x);
    }
    return p;
}

// Integrates by the 8-point rule: x and y move together along the cell, f is evaluated at x, and
// the weighted value is spread over the eight moments through the powers of y and 1 - y. The
// result is for a unit-length interval; cell() applies the width afterwards.
std::optional<MomentSet> case_b_scalar(const GaussRows& rows, const FrameCell& cell, Enclosure x0,
                                       Enclosure delta, Enclosure y0, Enclosure width) noexcept {
    const auto& c = cell.coefficients;
    MomentSet moments{};
    for (std::size_t i = 0; i < gauss_rule::points; ++i) {
        const Enclosure x = gauss_rule::node_point(x0, delta, rows.nodes[i]);
        const Enclosure y = gauss_rule::node_point(y0, width, rows.nodes[i]);
        const Enclosure p = gauss_rule::node_complement(y);
        Enclosure f = point(c[7]);
        // The test comes before the decrement, so the body sees k = 6 down to 0 and the unsigned
        // counter is not used after it wraps.
        for (std::size_t k = 7; k-- > 0;) {
            f = add_exact_zero(mul_exact_zero(f, x), point(c[k]));
        }
        if (!interval::has_finite_bounds(f)) {
            return std::nullopt;
        }
        accumulate_terms(moments, mul_exact_zero(rows.weights[i], f), powers_of(y), powers_of(p));
    }
    return moments;
}

} // namespace

// Entry m is the integral over [0, 1] of t^m times the degree-7 Bernstein polynomial k, which
// equals (k+1)···(k+m) / (8·9···(8+m)). For k = 2 and m = 2 the loop builds 3·4 = 12 and divides
// by 720, giving 1/60. Both operands are exact integers, so rounding enters only at the division.
std::array<Enclosure, 8> monomial_moment_row(std::size_t k) noexcept {
    LUTMORA_INVARIANT(k < 8, "a monomial moment row is one of the eight Bernstein indices");
    std::array<Enclosure, 8> row;
    row[0] = interval::outward(0.125, 0.125);
    double rising = 1.0;
    for (std::size_t m = 1; m < row.size(); ++m) {
        rising *= static_cast<double>(k + m); // exact: at most 14!/7!
        row[m] = interval::div(point(rising), point(monomial_denominators[m]));
    }
    return row;
}

// Monomial rows are stored one after another, with entry (k, m) at k * 8 + m, the layout that
// row_dot() and case_a() index by.
GaussRows build_gauss_rows() noexcept {
    GaussRows rows;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::array<Enclosure, 8> row = monomial_moment_row(k);
        std::copy(row.begin(), row.end(),
                  rows.monomial.begin() + static_cast<std::ptrdiff_t>(k * 8));
    }
    rows.nodes = gauss_rule::load_enclosures(gauss_rule::node_constants());
    rows.weights = gauss_rule::load_enclosures(gauss_rule::weight_constants());
    for (std::size_t n = 1; n <= rows.reciprocals.size(); ++n) {
        // Most of these quotients round, as 1/3 does, so the value is widened outward. Slot n - 1
        // holds 1/n.
        const double r = 1.0 / static_cast<double>(n);
        rows.reciprocals[n - 1] = interval::outward(r, r);
    }
    return rows;
}

// Built on the first call and then shared; initialisation of a local static is thread-safe.
const GaussRows& shared_gauss_rows() noexcept {
    static const GaussRows rows = build_gauss_rows();
    return rows;
}

Enclosure row_dot(const GaussRows& rows, const std::array<Enclosure, 8>& g,
                  std::size_t k) noexcept {
    Enclosure sum{0.0, 0.0};
    for (std::size_t m = 0; m < g.size(); ++m) {
        sum = add_exact_zero(sum, mul_exact_zero(g[m], rows.monomial[k * 8 + m]));
    }
    return sum;
}

void detail::accumulate_term(MomentSet& moments, Enclosure v, const Powers& y_powers,
                             const Powers& p_powers, std::size_t k) noexcept {
    // This is the Bernstein polynomial k of degree 7 at y, with p standing for 1 - y. At y = 0.5
    // and k = 3 it is 35/128, about 0.273.
    const Enclosure basis =
        mul_exact_zero(mul_exact_zero(y_powers[k], p_powers[7 - k]), point(binomials[k]));
    moments[k] = add_exact_zero(moments[k], mul_exact_zero(v, basis));
}

void accumulate_terms(MomentSet& moments, Enclosure v, const Powers& y_powers,
                      const Powers& p_powers) noexcept {
    for (std::size_t k = 0; k < moments.size(); ++k) {
        detail::accumulate_term(moments, v, y_powers, p_powers, k);
    }
}

// Does the work of case_b_scalar() with the loops turned round: each array holds one quantity for
// all nodes, so a Horner step advances every node at once. The finite check therefore comes after
// the whole polynomial instead of node by node.
std::optional<MomentSet> cell_lanes(const GaussRows& rows, const FrameCell& cell, Enclosure x0,
                                    Enclosure delta, Enclosure y0, Enclosure width) noexcept {
    constexpr std::size_t n = gauss_rule::points;
    const auto& c = cell.coefficients;
    std::array<Enclosure, n> xs;
    std::array<Enclosure, n> ys;
    std::array<Enclosure, n> ps;
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = gauss_rule::node_point(x0, delta, rows.nodes[i]);
        ys[i] = gauss_rule::node_point(y0, width, rows.nodes[i]);
        ps[i] = gauss_rule::node_complement(ys[i]);
    }
    std::array<Enclosure, n> f;
    f.fill(point(c[7]));
    std::array<Enclosure, n> coefficient;
    for (std::size_t k = 7; k-- > 0;) {
        coefficient.fill(point(c[k]));
        packed::horner_step_lanes(xs, coefficient, f);
    }
    for (const Enclosure& value : f) {
        if (!interval::has_finite_bounds(value)) {
            return std::nullopt;
        }
    }
    // Powers by lane-wise steps with zero coefficients: acc := 0 ⊕ (y ⊗ acc).
    const std::array<Enclosure, n> zeros{};
    std::array<std::array<Enclosure, n>, 8> y_powers;
    std::array<std::array<Enclosure, n>, 8> p_powers;
    y_powers[0].fill({1.0, 1.0});
    p_powers[0].fill({1.0, 1.0});
    for (std::size_t j = 1; j < 8; ++j) {
        y_powers[j] = y_powers[j - 1];
        packed::horner_step_lanes(ys, zeros, y_powers[j]);
        p_powers[j] = p_powers[j - 1];
        packed::horner_step_lanes(ps, zeros, p_powers[j]);
    }
    // The same zero-coefficient step multiplies each f by its weight.
    std::array<Enclosure, n> v = f;
    packed::horner_step_lanes(rows.weights, zeros, v);

    MomentSet moments{};
    // The powers are stored by exponent and then node, while the accumulation wants all exponents
    // of one node, so they are regrouped here.
    for (std::size_t i = 0; i < n; ++i) {
        Powers y;
        Powers p;
        for (std::size_t j = 0; j < 8; ++j) {
            y[j] = y_powers[j][i];
            p[j] = p_powers[j][i];
        }
        accumulate_terms_avx2(moments, v[i], y, p);
    }
    return moments;
}

// Entry point for one cell. It refuses non-finite coefficients and ends outside [0, 1], then picks
// the closed form for the full output interval or quadrature for a part of it. Asking for vectors
// has an effect only where the kernels are available.
std::optional<MomentSet> cell(const GaussRows& rows, const FrameCell& cell, bool use_vector,
                              Enclosure x0, Enclosure x1, Enclosure y0, Enclosure y1) noexcept {
    if (!finite_coefficients(cell) || !finite_within_unit(x0) || !finite_within_unit(x1)) {
        return std::nullopt;
    }
    const bool vector = use_vector && packed::vector_kernels_available();
    // Only the exact enclosures [0, 0] and [1, 1] select case A; ends that are merely close to
    // them go through quadrature.
    if (y0.lower == 0.0 && y0.upper == 0.0 && y1.lower == 1.0 && y1.upper == 1.0) {
        return case_a(rows, cell, vector, x0, x1);
    }
    // Refuses only ends that are certainly in the wrong order; overlapping enclosures go on, and
    // the clamp below keeps their width from going negative.
    if (!finite_within_unit(y0) || !finite_within_unit(y1) || !(y0.lower <= y1.upper)) {
        return std::nullopt;
    }
    const Enclosure width = interval::clamp(interval::sub(y1, y0), 0.0, 1.0);
    const Enclosure delta = interval::clamp(interval::sub(x1, x0), -1.0, 1.0);
    const std::optional<MomentSet> moments = vector
                                                 ? cell_lanes(rows, cell, x0, delta, y0, width)
                                                 : case_b_scalar(rows, cell, x0, delta, y0, width);
    if (!moments) {
        return std::nullopt;
    }
    // Quadrature ran over a unit parameter, so the sum still needs the interval length: y from
    // 0.25 to 0.5 scales it by 0.25. Case A has length 1 and skips this.
    return moment_tree::finite_moments(moment_tree::scale_moments(*moments, width));
}

} // namespace dsp_core::affine_moments
