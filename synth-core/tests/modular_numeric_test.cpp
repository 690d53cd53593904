// Double-double accumulation: the error-free sum and product, the
// accumulator, and the precise affine sum over a node input's cables.
#include <synth_core/synth/modular/numeric/affine_sum.hpp>
#include <synth_core/synth/modular/numeric/double_double.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace modular_numeric_test {
namespace {

namespace m = synth_core::modular;
using m::DoubleDouble;

TEST(DoubleDouble, KeepsWhatBinary64Loses) {
    DoubleDouble sum;
    // Near 1e16 neighbouring doubles are 2 apart, so adding 1 cannot change the high part. The low
    // part holds the 1 until -1e16 cancels the high part.
    sum.add(1e16);
    sum.add(1.0);
    sum.add(-1e16);
    EXPECT_EQ(sum.value(), 1.0);
    EXPECT_EQ(sum.high, 1.0);
    EXPECT_EQ(sum.low, 0.0);
    // In binary64 alone the 1 is gone.
    volatile double plain = 1e16;
    plain = plain + 1.0;
    EXPECT_EQ(plain - 1e16, 0.0);
}

TEST(DoubleDouble, AnExactProduct) {
    DoubleDouble product;
    product.add_product(0.1, 0.1);
    EXPECT_EQ(product.high, 0.1 * 0.1);
    // The fused multiply-add rounds once, so it yields exactly the rounding error of 0.1 × 0.1.
    EXPECT_EQ(product.low, std::fma(0.1, 0.1, -product.high));
    EXPECT_NE(product.low, 0.0);

    DoubleDouble zero;
    zero.add_product(0.0, 0.1);
    zero.add(0.0, 0.0);
    EXPECT_EQ(zero, DoubleDouble{});
}

TEST(DoubleDouble, AddsADoubleDoubleAddend) {
    const DoubleDouble exact = DoubleDouble::exact_product(0.1, 0.1);
    EXPECT_EQ(exact.high, 0.1 * 0.1);
    EXPECT_EQ(exact.low, std::fma(0.1, 0.1, -exact.high));
    DoubleDouble sum;
    sum.add(exact.high, exact.low);
    EXPECT_EQ(sum, exact);
    // An addend whose parts overlap is renormalised first.
    DoubleDouble overlapping;
    // 1e-17 is less than half the spacing of doubles at 1, so it survives only in the low part.
    overlapping.add(1.0, 1e-17);
    EXPECT_EQ(overlapping.high, 1.0);
    EXPECT_EQ(overlapping.low, 1e-17);
    overlapping.add(-1.0);
    EXPECT_EQ(overlapping.value(), 1e-17);
}

TEST(AffineSum, GainTimesSourcePlusOffsetOverTheCables) {
    // An input without cables sums to zero.
    EXPECT_EQ(m::AffineSum::evaluate_precise({}, {}), DoubleDouble{});
    const std::array<double, 3> sources{0.1, 1e16, -1e16};
    // Each cable holds a gain, an offset and the index of its source. The second gives 1e16 + 1
    // and the third cancels the 1e16, so a plain binary64 sum would lose the small terms. Binary32
    // and binary64 parameters may be mixed in one sum.
    const std::array<m::InputCable, 3> cables{{
        {m::ParameterValue::binary64(0.1), m::ParameterValue::binary64(0.0), 0},
        {m::ParameterValue::binary32(1.0f), m::ParameterValue::binary32(1.0f), 1},
        {m::ParameterValue::binary32(1.0f), m::ParameterValue::binary32(0.0f), 2},
    }};
    const DoubleDouble total = m::AffineSum::evaluate_precise(cables, sources);
    // 0.1 × 0.1 exactly, plus 1e16 + 1, minus 1e16.
    DoubleDouble expected;
    expected.add_product(0.1, 0.1);
    expected.add(1.0);
    EXPECT_EQ(total.value(), expected.value());
    EXPECT_NEAR(total.value(), 1.01, 1e-15);
}

} // namespace
} // namespace modular_numeric_test
