// The generator return's stored filters: the effect graph's designs,
// widened exactly and filling both arrays.
#include <synth_core/synth/generator_return/plan.hpp>

#include <fx_core/oversample/kaiser_sinc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace generator_return_plan_test {
namespace {

using synth_core::generator_return::GeneratorReturnPlan;

TEST(GeneratorReturnPlan, EveryStoredValueIsItsBinary32Design) {
    const GeneratorReturnPlan plan = GeneratorReturnPlan::design();
    const auto halfband = fx_core::oversample::design_halfband_fir();
    const auto fir = fx_core::oversample::design_kaiser_fir(79);
    ASSERT_EQ(plan.halfband.size(), 24U);
    ASSERT_EQ(plan.fir.size(), 79U);
    for (std::size_t j = 0; j < plan.halfband.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(plan.halfband[j], static_cast<double>(halfband[j]));
        // Narrowing back loses nothing: the value is a binary32 one.
        EXPECT_EQ(static_cast<double>(static_cast<float>(plan.halfband[j])), plan.halfband[j]);
        EXPECT_NE(plan.halfband[j], 0.0);
    }
    for (std::size_t n = 0; n < plan.fir.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(plan.fir[n], static_cast<double>(fir.taps()[n]));
        EXPECT_EQ(static_cast<double>(static_cast<float>(plan.fir[n])), plan.fir[n]);
        EXPECT_TRUE(std::isfinite(plan.fir[n]));
    }
    // Every tap of the final filter was written: its centre is the cutoff,
    // its ends the window's end value, none left at the array's zero.
    EXPECT_EQ(plan.fir[39], static_cast<double>(0.435F));
    EXPECT_NE(plan.fir[0], 0.0);
    EXPECT_NE(plan.fir[78], 0.0);
    EXPECT_EQ(GeneratorReturnPlan::design(), plan);
}

TEST(GeneratorReturnPlanDeathTest, AFinalDesignOfAnotherLengthIsAProgramFault) {
    const auto halfband = fx_core::oversample::design_halfband_fir();
    for (const std::size_t taps : {std::size_t{0}, std::size_t{78}, std::size_t{80}}) {
        SCOPED_TRACE(taps);
        EXPECT_DEATH((void)GeneratorReturnPlan::widen(halfband,
                                                      fx_core::oversample::design_kaiser_fir(taps)),
                     "complete stored host return");
    }
}

} // namespace
} // namespace generator_return_plan_test
