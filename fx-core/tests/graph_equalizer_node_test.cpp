// The equalizer node: its design requests, its per-channel step and its
// silence.
#include <fx_core/graph/nodes/equalizer_node.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {
namespace graph_equalizer_node_test {

using filter_core::BiquadKind;
using filter_core::BiquadParams;
using fx_core::EqualizerNode;
using fx_core::FilterBandShape;
using fx_core::ParameterSlots;
using fx_core::StereoFrame;
using fx_core::StereoSample;

// Fills the slots from the front in the order given and counts them, starting from the zero count
// of a fresh object. The list must fit the storage of `values`.
ParameterSlots slots(std::initializer_list<double> values) {
    ParameterSlots s;
    for (const double value : values) {
        s.values[s.count++] = value;
    }
    return s;
}

TEST(EqualizerNode, RequestsFollowTheShape) {
    struct Case {
        FilterBandShape shape;
        std::array<double, 3> values;
        // How many of the three values reach the node. The closing 0.0 of the cutoff shapes is
        // padding for the array and is cut off by `first`, so their second value, the q, has to
        // land in the third field of the parameters.
        std::size_t count;
        BiquadParams params;
    };
    const Case cases[] = {
        {FilterBandShape::Peak, {800.0, 3.0, 1.5}, 3, {800.0, 3.0, 1.5, BiquadKind::Peaking}},
        {FilterBandShape::LowShelf,
         {200.0, -4.0, 0.7},
         3,
         {200.0, -4.0, 0.7, BiquadKind::LowShelf}},
        {FilterBandShape::HighShelf,
         {6000.0, 2.0, 0.9},
         3,
         {6000.0, 2.0, 0.9, BiquadKind::HighShelf}},
        // The cutoff shapes have no gain: frequency and q, designed at 0 dB.
        {FilterBandShape::Lowpass, {1200.0, 0.5, 0.0}, 2, {1200.0, 0.0, 0.5, BiquadKind::LowPass}},
        {FilterBandShape::Highpass, {90.0, 2.0, 0.0}, 2, {90.0, 0.0, 2.0, BiquadKind::HighPass}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fx_core::shape_name(c.shape));
        EqualizerNode node(c.shape, std::span(c.values).first(c.count), 48000.0F);
        EXPECT_EQ(node.stage().params, c.params);
        EXPECT_EQ(node.stage().coefficients, filter_core::biquad::design(c.params, 48000.0));
        EXPECT_TRUE(node.is_silent());
    }
}

TEST(EqualizerNode, UnitCoefficientsPassTheInput) {
    const std::array values{1000.0, 0.0, 0.707};
    EqualizerNode node(FilterBandShape::Peak, values, 48000.0F);
    // Replaces the designed section by one whose output is its current input, with no share of
    // earlier frames. The repeated `set_parameters` below must leave these numbers in place, and
    // the comparison can then be exact.
    node.stage().coefficients = {1.0, 0.0, 0.0, 0.0, 0.0};
    const StereoFrame frames[] = {{0.5F, -0.25F}, {1e-30F, 3.0F}, {-7.0F, 0.0F}, {0.1F, 0.2F}};
    for (const StereoFrame& frame : frames) {
        SCOPED_TRACE(frame.left);
        // Unchanged parameters do not redesign the section.
        node.set_parameters(slots({1000.0, 0.0, 0.707}));
        EXPECT_EQ(node.process_frame(frame), (StereoSample{frame.left, frame.right}));
    }
}

TEST(EqualizerNode, OutputIsRoundedToBinary32AndResetClearsTheHistory) {
    const std::array values{1000.0, 12.0, 4.0};
    EqualizerNode node(FilterBandShape::Peak, values, 48000.0F);
    const StereoSample out = node.process_frame({0.3F, -0.3F});
    // Going through binary32 and back changes a double unless it already is a binary32 value, so
    // equality proves the rounding.
    EXPECT_EQ(out.left, static_cast<double>(static_cast<float>(out.left)));
    // Opposite inputs must give exactly opposite outputs, which holds when both channels share the
    // coefficients but keep separate histories.
    EXPECT_EQ(out.left, -out.right);
    EXPECT_FALSE(node.is_silent());
    const auto design = node.stage().coefficients;
    node.reset();
    EXPECT_TRUE(node.is_silent());
    // Reset clears what the section remembers of the sound and keeps its design, so the node can
    // go on without new parameters.
    EXPECT_EQ(node.stage().coefficients, design);
}

TEST(EqualizerNode, ChangedParametersRedesign) {
    // Frequency and q, as a lowpass takes them. Q is 0 both here and in the later call, so the
    // frequency is the value that changes.
    const std::array values{1000.0, 0.0};
    EqualizerNode node(FilterBandShape::Lowpass, values, 48000.0F);
    node.set_parameters(slots({2000.0, 0.0}));
    // Q is sanitised to its smallest value by the section.
    EXPECT_EQ(node.stage().params, (BiquadParams{2000.0, 0.0, 0.1, BiquadKind::LowPass}));
}

} // namespace graph_equalizer_node_test
} // namespace
