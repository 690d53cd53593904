// Error-free sums and products and the double-double accumulator.
#include <synth_core/synth/modular/numeric/double_double.hpp>

#include <cmath>

namespace synth_core::modular {
namespace {

// A value and its exact rounding error: a + b = sum + error exactly.
struct ExactSum {
    double sum = 0.0;
    double error = 0.0;
};

[[nodiscard]] ExactSum two_sum(double a, double b) noexcept {
    if (a == 0.0 && b == 0.0) {
        return ExactSum{a + b, 0.0};
    }
    const double s = a + b;
    const double b_rounded = s - a;
    const double a_rounded = s - b_rounded;
    return ExactSum{s, (a - a_rounded) + (b - b_rounded)};
}

[[nodiscard]] ExactSum two_product(double a, double b) noexcept {
    const double p = a * b;
    if (a == 0.0 || b == 0.0) {
        return ExactSum{p, 0.0};
    }
    return ExactSum{p, std::fma(a, b, -p)};
}

} // namespace

void DoubleDouble::add(double x, double y) noexcept {
    const auto add_one = [this](double addend) {
        const ExactSum first = two_sum(high, addend);
        const ExactSum second = two_sum(low, first.error);
        const ExactSum result = two_sum(first.sum, second.sum);
        high = result.sum;
        low = result.error + second.error;
    };
    if (y != 0.0) {
        const ExactSum addend = two_sum(x, y);
        add_one(addend.sum);
        add_one(addend.error);
        return;
    }
    add_one(x);
}

void DoubleDouble::add_product(double a, double b) noexcept {
    const ExactSum product = two_product(a, b);
    const ExactSum normalised = two_sum(product.sum, product.error);
    add(normalised.sum, normalised.error);
}

DoubleDouble DoubleDouble::exact_product(double a, double b) noexcept {
    const ExactSum product = two_product(a, b);
    return DoubleDouble{product.sum, product.error};
}

} // namespace synth_core::modular
