// The expander's gain computer: the soft knee, the hysteresis, the hold and
// the smoothing of its reduction.
#include <fx_core/gate/expander_gain_computer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gate_expander_gain_computer_test {
namespace {

using fx_core::ExpanderGainComputer;
using fx_core::GateSettings;

// Threshold -40 dB, hysteresis 4, ratio 3, no knee, range 30, no smoothing.
GateSettings plain() {
    GateSettings s;
    s.threshold_db = -40.0;
    s.hysteresis_db = 4.0;
    s.ratio = 3.0;
    s.knee_db = 0.0;
    s.range_db = 30.0;
    s.opening = 1.0;
    s.closing = 1.0;
    s.hold_frames = 0;
    return s;
}

TEST(ExpanderGainComputer, ARatioOfOneNeverAttenuates) {
    GateSettings s = plain();
    s.ratio = 1.0;
    ExpanderGainComputer computer;
    for (const double level : {-200.0, -60.0, -41.0, -40.0, -10.0, 0.0, -90.0}) {
        EXPECT_EQ(computer.step(s, level), 0.0) << level;
    }
}

TEST(ExpanderGainComputer, TheKneeRoundsTheCorner) {
    // With the level at the reference (e = 0) a 6 dB knee gives 0.75 dB of
    // excess; ratio 2 passes it on unchanged.
    struct Case {
        const char* name;
        double knee;
        double level;
        double reduction;
    };
    const Case cases[] = {
        {"knee 6 at the reference", 6.0, -40.0, 0.75},
        {"knee 6, 3 dB below: the knee's end", 6.0, -43.0, 3.0},
        {"knee 6, 3 dB above: no excess", 6.0, -37.0, 0.0},
        {"knee 6, 1 dB below", 6.0, -41.0, 16.0 / 12.0},
        {"no knee, at the reference", 0.0, -40.0, 0.0},
        {"no knee, 5 dB below", 0.0, -45.0, 5.0},
        {"capped by the range", 0.0, -100.0, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateSettings s = plain();
        s.hysteresis_db = 0.0;
        s.ratio = 2.0;
        s.knee_db = c.knee;
        ExpanderGainComputer computer;
        EXPECT_DOUBLE_EQ(computer.step(s, c.level), c.reduction);
    }
}

TEST(ExpanderGainComputer, OpenItHoldsThenClosesBelowTheCloseLevel) {
    GateSettings s = plain();
    s.hold_frames = 3;
    ExpanderGainComputer computer;
    // Closed and measured against the threshold: 10 dB below, ratio 3.
    EXPECT_EQ(computer.step(s, -50.0), 20.0);
    EXPECT_FALSE(computer.is_open());
    // Reaching the threshold opens it; it measures against -44 dB.
    EXPECT_EQ(computer.step(s, -40.0), 0.0);
    EXPECT_TRUE(computer.is_open());
    // Between the close level and the threshold it stays open.
    EXPECT_EQ(computer.step(s, -43.0), 0.0);
    EXPECT_EQ(computer.hold_counter(), 3U);
    // Below the close level it keeps its reduction for 3 frames ...
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(computer.step(s, -60.0), 0.0) << n;
        EXPECT_TRUE(computer.is_open());
    }
    // ... then closes and measures against the threshold again.
    EXPECT_EQ(computer.step(s, -60.0), 30.0); // (3 - 1) x 20, capped at 30
    EXPECT_FALSE(computer.is_open());
    EXPECT_EQ(computer.step(s, -45.0), 10.0);
}

TEST(ExpanderGainComputer, TheReductionGlidesByItsTwoCoefficients) {
    GateSettings s = plain();
    s.closing = 0.5;  // while the reduction rises
    s.opening = 0.25; // while it falls
    ExpanderGainComputer computer;
    EXPECT_EQ(computer.step(s, -50.0), 10.0); // target 20, half way
    EXPECT_EQ(computer.step(s, -50.0), 15.0);
    EXPECT_EQ(computer.step(s, -30.0), 11.25); // open: target 0, a quarter way
    EXPECT_EQ(computer.target_db(), 0.0);
    computer.reset();
    EXPECT_EQ(computer.reduction_db(), 0.0);
    EXPECT_FALSE(computer.is_open());
}

TEST(ExpanderGainComputer, AnUndefinedTargetTakesTheRange) {
    GateSettings s = plain();
    s.ratio = std::numeric_limits<double>::infinity();
    ExpanderGainComputer computer;
    // inf x 0 excess is NaN: the range stands in for it.
    EXPECT_EQ(computer.step(s, -30.0), 30.0);
}

} // namespace
} // namespace gate_expander_gain_computer_test
