// The 8-point Gauss-Legendre constants and node helpers.
#include <dsp_core/moments/gauss_rule.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <cmath>

namespace dsp_core::gauss_rule {

namespace {

// nodes[i] moved eight units in the last place down and up; computed from the
// rule in 113-bit arithmetic and checked against it by the tests.
constexpr std::array<Enclosure, points> node_table{{
    {0.019855071751231856, 0.019855071751231912},
    {0.10166676129318652, 0.10166676129318675},
    {0.23723379504183528, 0.23723379504183573},
    {0.40828267875217467, 0.40828267875217555},
    {0.59171732124782406, 0.59171732124782583},
    {0.76276620495816361, 0.76276620495816538},
    {0.89833323870681248, 0.89833323870681425},
    {0.9801449282487672, 0.98014492824876898},
}};

// weights[i] moved sixty-four units in the last place down and up.
constexpr std::array<Enclosure, points> weight_table{{
    {0.050614268145187685, 0.050614268145188573},
    {0.11119051722668635, 0.11119051722668813},
    {0.15685332293894186, 0.15685332293894541},
    {0.18134189168917922, 0.18134189168918277},
    {0.18134189168917922, 0.18134189168918277},
    {0.15685332293894186, 0.15685332293894541},
    {0.11119051722668635, 0.11119051722668813},
    {0.050614268145187685, 0.050614268145188573},
}};

} // namespace

Enclosure checked_enclosure(Enclosure e) noexcept {
    LUTMORA_INVARIANT(std::isfinite(e.lower) && e.lower <= e.upper && std::isfinite(e.upper),
                      "a Gauss rule constant is a finite ordered enclosure");
    return e;
}

std::array<Enclosure, points>
load_enclosures(const std::array<Enclosure, points>& constants) noexcept {
    std::array<Enclosure, points> out;
    for (std::size_t i = 0; i < points; ++i) {
        out[i] = checked_enclosure(constants[i]);
    }
    return out;
}

const std::array<Enclosure, points>& node_constants() noexcept {
    return node_table;
}

const std::array<Enclosure, points>& weight_constants() noexcept {
    return weight_table;
}

Enclosure node_point(Enclosure base, Enclosure delta, Enclosure node) noexcept {
    return interval::clamp(interval::add_exact_zero(base, interval::mul_exact_zero(delta, node)),
                           0.0, 1.0);
}

Enclosure node_complement(Enclosure y) noexcept {
    return interval::clamp(interval::add_exact_zero({1.0, 1.0}, interval::neg_checked(y)), 0.0,
                           1.0);
}

} // namespace dsp_core::gauss_rule
