// The soft clipper node: its four curves, the pre-clamp, the output level
// and the bitwise cache of its drive and level.
#include <fx_core/graph/nodes/soft_clipper_node.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace graph_soft_clipper_node_test {
namespace {

using fx_core::ParameterSlots;
using fx_core::SoftClipperMode;
using fx_core::SoftClipperNode;
using fx_core::StereoFrame;
using M = SoftClipperMode;

// Packs the two values as set_parameters reads them: the drive in dB in slot 0, the level as a
// plain factor in slot 1, and a count of 2.
ParameterSlots slots(double drive_db, double level) {
    ParameterSlots s;
    s.values[0] = drive_db;
    s.values[1] = level;
    s.count = 2;
    return s;
}

TEST(SoftClipperNode, CurvesMapSamplesAsTheyShould) {
    struct Case {
        const char* name;
        M mode;
        double drive_db;
        double level;
        float in;
        double out;
        double tolerance;
    };
    // This is 1/e, about 0.368, and not e itself, so 1.0 - e in the table is about 0.632.
    const double e = std::exp(-1.0);
    // Three rows traced: cubic is x - x^3/3 with x held to 1, so 0.5 gives 0.4583. Hard at 6 dB
    // turns 0.7 into 0.7 x 1.995 = 1.397 and clips it to exactly 1.0, hence the tolerance of 0.
    // Tanh at 24 dB would see 15.8 but is held at 3.
    const Case cases[] = {
        {"cubic 1.0 gives 2/3", M::Cubic, 0.0, 1.0, 1.0F, 2.0 / 3.0, 1e-7},
        {"cubic 0.5 gives 0.5 - 0.125/3", M::Cubic, 0.0, 1.0, 0.5F, 0.5 - 0.125 / 3.0, 1e-7},
        {"cubic saturates at 2/3", M::Cubic, 0.0, 1.0, 2.5F, 2.0 / 3.0, 1e-7},
        {"cubic is odd", M::Cubic, 0.0, 1.0, -0.5F, -(0.5 - 0.125 / 3.0), 1e-7},
        {"hard at 6 dB clips 0.7", M::Hard, 6.0, 1.0, 0.7F, 1.0, 0.0},
        {"hard at 6 dB doubles -0.2", M::Hard, 6.0, 1.0, -0.2F, -0.2 * std::pow(10.0, 0.3), 1e-6},
        {"tanh never goes beyond tanh(3)", M::Tanh, 24.0, 1.0, 1.0F, std::tanh(3.0), 1e-7},
        {"tanh of 0.5", M::Tanh, 0.0, 1.0, 0.5F, std::tanh(0.5), 1e-7},
        {"asymmetric 0.5 gives 1 - 1/e", M::Asymmetric, 0.0, 1.0, 0.5F, 1.0 - e, 1e-7},
        {"asymmetric -0.5 gives 1/e - 1", M::Asymmetric, 0.0, 1.0, -0.5F, e - 1.0, 1e-7},
        {"asymmetric holds at 1 - e^-6", M::Asymmetric, 40.0, 1.0, 1.0F, 1.0 - std::exp(-6.0),
         1e-7},
        {"the level scales the curve", M::Hard, 0.0, 0.5, 0.8F, 0.4, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double values[] = {c.drive_db, c.level};
        const SoftClipperNode node(c.mode, values);
        // The right channel gets the mirrored input; only the left output is compared with the
        // table.
        const auto out = node.process_frame(StereoFrame{c.in, -c.in});
        EXPECT_NEAR(out.left, c.out, c.tolerance);
        // Both channels run the same record.
        EXPECT_EQ(node.channels()[0], node.channels()[1]);
    }
}

TEST(SoftClipperNode, LevelZeroSilencesWhateverTheDrive) {
    for (const M mode : {M::Cubic, M::Tanh, M::Hard, M::Asymmetric}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // 60 dB is a gain of 1000, so -1e6 becomes -1e9. The curve's result must stay finite for
        // its product with a level of 0 to be 0 and not NaN.
        const double values[] = {60.0, 0.0};
        const SoftClipperNode node(mode, values);
        for (const float x : {-1e6F, -0.3F, 0.0F, 0.7F, 2.0F}) {
            const auto out = node.process_frame(StereoFrame{x, x});
            // A negative zero passes as well, since it compares equal to 0.0.
            EXPECT_EQ(out.left, 0.0);
            EXPECT_EQ(out.right, 0.0);
        }
    }
}

TEST(SoftClipperNode, TheSameDriveAndLevelRecomputeNothing) {
    const double values[] = {6.0, 1.0};
    SoftClipperNode node(M::Hard, values);
    const float gain = node.channels()[0].drive_gain;
    EXPECT_EQ(gain, std::pow(10.0F, 6.0F / 20.0F));
    EXPECT_FALSE(node.set_parameters(slots(6.0, 1.0)));
    // A value equal as binary32 counts as the same.
    EXPECT_FALSE(node.set_parameters(slots(std::nextafter(6.0, 7.0), 1.0)));
    // True reports a change. Only the level moved, so the drive gain read below must still be the
    // old one, bit for bit.
    EXPECT_TRUE(node.set_parameters(slots(6.0, 2.0)));
    EXPECT_EQ(node.channels()[1].level, 2.0F);
    EXPECT_EQ(node.channels()[1].drive_gain, gain);
    EXPECT_TRUE(node.set_parameters(slots(-24.0, 2.0)));
    EXPECT_EQ(node.channels()[0].drive_gain, std::pow(10.0F, -24.0F / 20.0F));
}

TEST(SoftClipperNode, SilentWhileItsGainsAreFinite) {
    const double values[] = {0.0, 1.0};
    SoftClipperNode node(M::Tanh, values);
    EXPECT_TRUE(node.is_silent());
    EXPECT_TRUE(node.runs(M::Tanh));
    EXPECT_FALSE(node.runs(M::Cubic));
    (void)node.set_parameters(slots(1e9, 1.0)); // a drive gain of +inf
    // 10^(5e7) overflows a float to infinity, and infinity times a zero sample is NaN, so zeros in
    // no longer promise zeros out.
    EXPECT_FALSE(node.is_silent());
}

TEST(SoftClipperNodeDeathTest, FewerThanTwoValuesIsAProgramFault) {
    // One value where the constructor needs two. The death test runs it in a child process and
    // matches the message it prints.
    const double values[] = {0.0};
    EXPECT_DEATH(SoftClipperNode(M::Cubic, values),
                 "a soft clipper node is handed its drive and level");
}

} // namespace
} // namespace graph_soft_clipper_node_test
