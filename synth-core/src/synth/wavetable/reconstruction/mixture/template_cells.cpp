// The cell tables of a template's components and what is proven of them.
//
// Cell k of n covers the phases [k/n, (k + 1)/n); in its coordinate u in
// [0, 1] the series is s(k/n + u/n) = Σ_{m<8} τ_km u^m + R with
//   τ_km = s^(m)(k/n) / (m! n^m) = 2 Re Σ_j c_j (2πi j/n)^m / m! e^(2πi jk/n)
// and, by Taylor's theorem, |R| <= d_8 n^-8. For each m the τ_km of all k are
// one inverse transform of length n of the Hermitian spectrum built from
// a_jm = c_j (2πi j/n)^m / m!, two orders at a time (one in the real part,
// the next in the imaginary part), in enclosure arithmetic; a cell keeps the
// midpoints, and the radii summed over m bound what that loses.
#include "synth/wavetable/reconstruction/mixture/template_build.hpp"

#include "synth/phase_reconstruction/trajectory/upward.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::wavetable::detail {

namespace {

namespace interval = dsp_core::interval;
namespace upward = phase_reconstruction::upward;
using detail::sub_exact_zero;
using dsp_core::ComplexBox;
using dsp_core::Enclosure;
using dsp_core::FrameCell;

constexpr std::size_t cell_terms = 8;
constexpr std::size_t order_pairs = cell_terms / 2;

// i^m z.
ComplexBox rotate_quarters(const ComplexBox& z, std::size_t m) noexcept {
    switch (m % 4) {
    case 0:
        return z;
    case 1:
        return {interval::neg(z.im), z.re};
    case 2:
        return {interval::neg(z.re), interval::neg(z.im)};
    default:
        return {z.im, interval::neg(z.re)};
    }
}

void add_into(ComplexBox& bin, Enclosure re, Enclosure im) noexcept {
    bin.re = interval::add_exact_zero(bin.re, re);
    bin.im = interval::add_exact_zero(bin.im, im);
}

// C(i, m) / C(7, m): the weight of the power-basis coefficient m in the
// Bernstein coefficient i of a degree-7 polynomial.
std::array<std::array<Enclosure, cell_terms>, cell_terms> bernstein_weights() noexcept {
    constexpr std::array<double, cell_terms> seven{1, 7, 21, 35, 35, 21, 7, 1};
    std::array<std::array<Enclosure, cell_terms>, cell_terms> out{};
    for (std::size_t i = 0; i < cell_terms; ++i) {
        double choose = 1.0; // C(i, m)
        for (std::size_t m = 0; m <= i; ++m) {
            out[i][m] = interval::div({choose, choose}, {seven[m], seven[m]});
            choose = choose * static_cast<double>(i - m) / static_cast<double>(m + 1);
        }
    }
    return out;
}

// The range of a cell over [0, 1]: the hull of its Bernstein coefficients.
Enclosure
cell_range(const FrameCell& cell,
           const std::array<std::array<Enclosure, cell_terms>, cell_terms>& weights) noexcept {
    Enclosure hull{interval::infinity, -interval::infinity};
    for (std::size_t i = 0; i < cell_terms; ++i) {
        Enclosure b{0.0, 0.0};
        for (std::size_t m = 0; m <= i; ++m) {
            b = interval::add_exact_zero(
                b, interval::mul_exact_zero(weights[i][m], interval::point(cell.coefficients[m])));
        }
        hull = {std::min(hull.lower, b.lower), std::max(hull.upper, b.upper)};
    }
    return hull;
}

} // namespace

std::uint64_t cell_count(const CoefficientBounds& bounds) noexcept {
    const double target = cell_error_target * bounds[0];
    if (bounds[0] == 0.0) {
        return fewest_cells;
    }
    for (std::uint64_t n = fewest_cells; n < most_cells; n *= 2) {
        const double shrink = std::ldexp(1.0, -8 * std::countr_zero(n));
        if (upward::mul(bounds[8], shrink) <= target) {
            return n;
        }
    }
    return most_cells;
}

std::optional<CellTable> cell_table(const EnclosureFft& fft,
                                    std::span<const std::complex<double>> harmonics,
                                    const CoefficientBounds& bounds, std::uint64_t n,
                                    Enclosure two_pi) {
    const auto size = static_cast<std::size_t>(n);
    const double h = 1.0 / static_cast<double>(n);

    // The spectra of the four order pairs.
    std::array<std::vector<ComplexBox>, order_pairs> spectra;
    for (std::vector<ComplexBox>& spectrum : spectra) {
        spectrum.assign(size, ComplexBox{});
    }
    for (std::size_t j = 1; j <= harmonics.size(); ++j) {
        const std::complex<double> c = harmonics[j - 1];
        if (c.real() == 0.0 && c.imag() == 0.0) {
            continue;
        }
        const Enclosure step = interval::mul(two_pi, interval::point(static_cast<double>(j) * h));
        const ComplexBox coefficient{interval::point(c.real()), interval::point(c.imag())};
        std::array<ComplexBox, cell_terms> a{};
        Enclosure power{1.0, 1.0};
        for (std::size_t m = 0; m < cell_terms; ++m) {
            if (m > 0) {
                const auto order = static_cast<double>(m);
                power = interval::div(interval::mul(power, step), {order, order});
            }
            a[m] = rotate_quarters({interval::mul_exact_zero(coefficient.re, power),
                                    interval::mul_exact_zero(coefficient.im, power)},
                                   m);
        }
        const std::size_t up = j % size;
        const std::size_t down = (size - up) % size;
        for (std::size_t p = 0; p < order_pairs; ++p) {
            const ComplexBox& even = a[2 * p];
            const ComplexBox& odd = a[2 * p + 1];
            // a_m + i a_(m+1) at +j, conj(a_m) + i conj(a_(m+1)) at -j.
            add_into(spectra[p][up], sub_exact_zero(even.re, odd.im),
                     interval::add_exact_zero(even.im, odd.re));
            add_into(spectra[p][down], interval::add_exact_zero(even.re, odd.im),
                     sub_exact_zero(odd.re, even.im));
        }
    }

    CellTable table;
    table.cells.resize(size);
    std::vector<double> radius(size, 0.0);
    for (std::size_t p = 0; p < order_pairs; ++p) {
        fft.inverse(spectra[p]);
        for (std::size_t k = 0; k < size; ++k) {
            const std::array<Enclosure, 2> tau{spectra[p][k].re, spectra[p][k].im};
            for (std::size_t q = 0; q < 2; ++q) {
                if (!interval::is_finite(tau[q])) {
                    return std::nullopt;
                }
                const interval::MidpointRadius mr = interval::midpoint_radius(tau[q]);
                table.cells[k].coefficients[2 * p + q] = mr.midpoint;
                radius[k] = upward::add(radius[k], mr.radius);
            }
        }
    }

    const double truncation = upward::mul(bounds[8], std::ldexp(1.0, -8 * std::countr_zero(n)));
    table.error = upward::add(*std::max_element(radius.begin(), radius.end()), truncation);

    const auto weights = bernstein_weights();
    Enclosure hull{interval::infinity, -interval::infinity};
    double value_scale = 0.0;
    double slope_scale = 0.0;
    for (const FrameCell& cell : table.cells) {
        const Enclosure range = cell_range(cell, weights);
        hull = {std::min(hull.lower, range.lower), std::max(hull.upper, range.upper)};
        double v = 0.0;
        double s = 0.0;
        for (std::size_t m = 0; m < cell_terms; ++m) {
            const double magnitude = std::abs(cell.coefficients[m]);
            if (magnitude != 0.0) {
                v = upward::add(v, magnitude);
                s = m == 0 ? s : upward::add(s, upward::mul(static_cast<double>(m), magnitude));
            }
        }
        value_scale = std::max(value_scale, v);
        slope_scale = std::max(slope_scale, s);
    }
    const Enclosure error{table.error, table.error};
    table.value_bounds = {interval::sub(interval::point(hull.lower), error).lower,
                          interval::add(interval::point(hull.upper), error).upper};
    table.weighted = {value_scale, slope_scale};
    if (!std::isfinite(table.error) || !interval::is_finite(table.value_bounds) ||
        !std::isfinite(value_scale) || !std::isfinite(slope_scale)) {
        return std::nullopt;
    }
    return table;
}

} // namespace synth_core::wavetable::detail
