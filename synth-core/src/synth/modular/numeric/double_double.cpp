// The double-double accumulator over the error-free sums and products.
#include <synth_core/synth/modular/numeric/double_double.hpp>

#include <synth_core/synth/common/exact_pair.hpp>

namespace synth_core::modular {

// Keeps a running sum as a high and a low part, so that the rounding error of an addition is
// carried along instead of lost. add splits its pair into a rounded sum and an error and adds them
// in turn, and add_product sends a product and its rounding error through add.
void DoubleDouble::add(double x, double y) noexcept {
    const auto add_one = [this](double addend) {
        const exact::Pair first = exact::two_sum(high, addend);
        const exact::Pair second = exact::two_sum(low, first.low);
        const exact::Pair result = exact::two_sum(first.high, second.high);
        high = result.high;
        low = result.low + second.low;
    };
    if (y != 0.0) {
        const exact::Pair addend = exact::two_sum(x, y);
        add_one(addend.high);
        add_one(addend.low);
        return;
    }
    add_one(x);
}

void DoubleDouble::add_product(double a, double b) noexcept {
    const exact::Pair product = exact::two_product(a, b);
    const exact::Pair normalised = exact::two_sum(product.high, product.low);
    add(normalised.high, normalised.low);
}

// Starts a new sum from one product, with its rounding error as the low part.
DoubleDouble DoubleDouble::exact_product(double a, double b) noexcept {
    const exact::Pair product = exact::two_product(a, b);
    return DoubleDouble{product.high, product.low};
}

} // namespace synth_core::modular
