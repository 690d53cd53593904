// Node parameter identities: their text and diagnostic forms, the bounds of
// the indexed banks, equality, and the diagnostic form of a parameter key.
#include <synth_core/synth/modular/patch/node_parameter.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace modular_node_parameter_test {
namespace {

using synth_core::modular::NodeId;
using synth_core::modular::NodeParameter;
using synth_core::modular::ParameterId;
using synth_core::modular::ParameterKey;
using synth_core::modular::PatchWriteError;

// Casts the bytes without any check, so the tests can build identities with stray or too large
// indices.
[[nodiscard]] NodeParameter raw(std::uint8_t id, std::uint8_t index) {
    return NodeParameter{static_cast<ParameterId>(id), index};
}

// Text forms count from 1 with at least two digits, while diagnostic forms show the stored index
// from 0: index 63 is partial_ratio_64 and PartialRatio(63). Bands, centers and steps carry their
// number in the id itself, so id 35 is band01 and id 48, thirteen further, is band14.
TEST(NodeParameter, TextFormsOfPlainAndIndexedIdentities) {
    struct Case {
        std::uint8_t id;
        std::uint8_t index;
        std::string text;
        std::string diagnostic;
    };
    const Case cases[] = {
        {0, 0, "ratio", "Ratio"},
        {3, 5, "level", "Level"}, // a plain id's stray index byte is not written
        {6, 0, "phase_mod_depth", "PhaseModDepth"},
        {35, 0, "band01", "Band01"},
        {48, 0, "band14", "Band14"},
        {55, 0, "center07", "Center07"},
        {104, 0, "step32", "Step32"},
        {170, 0, "sync_strength", "SyncStrength"},
        {171, 0, "partial_ratio_01", "PartialRatio(0)"},
        {171, 63, "partial_ratio_64", "PartialRatio(63)"},
        {185, 15, "unison_ratio_16", "UnisonRatio(15)"},
        {194, 15, "channel_gain_16", "ChannelGain(15)"},
        {195, 0, "stage_value1_01", "StageValue1(0)"},
        {201, 2, "trigger_delay_03", "TriggerDelayMs(2)"},
        {202, 0, "trigger_width_01", "TriggerWidthMs(0)"},
        {212, 31, "capture_reset_value_32", "CaptureResetValue(31)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NodeParameter parameter = raw(c.id, c.index);
        // Stops the test before an absent text would be dereferenced below.
        ASSERT_TRUE(parameter.text_form().has_value());
        EXPECT_EQ(*parameter.text_form(), c.text);
        EXPECT_EQ(parameter.diagnostic_form(), c.diagnostic);
    }
}

// The bound is exclusive. For 64 the index 63 still has a text and 64 is refused with an error,
// not cut to the last entry.
TEST(NodeParameter, AnIndexAtItsBoundIsRefused) {
    struct Case {
        std::uint8_t id;
        std::uint8_t bound;
    };
    // Every bank: its first and last id, and the single switch gain.
    const Case cases[] = {{171, 64}, {184, 64}, {185, 16}, {190, 16}, {191, 64},
                          {193, 64}, {194, 16}, {195, 32}, {212, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        EXPECT_EQ(raw(c.id, 0).bound(), c.bound);
        EXPECT_TRUE(raw(c.id, static_cast<std::uint8_t>(c.bound - 1)).text_form().has_value());
        const auto refused = raw(c.id, c.bound).text_form();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), PatchWriteError::IndexedParameterBound);
        EXPECT_EQ(message(refused.error()), "indexed parameter exceeds its bound");
    }
    // A plain id has no bound, so even index 255 counts as within it.
    EXPECT_FALSE(raw(170, 255).bound().has_value());
    EXPECT_TRUE(raw(170, 255).within_bound());
}

TEST(NodeParameter, EqualityIgnoresOnlyAPlainIdsIndex) {
    EXPECT_EQ(raw(3, 5), raw(3, 0));
    EXPECT_NE(raw(171, 1), raw(171, 2));
    EXPECT_EQ(raw(171, 2), raw(171, 2));
    EXPECT_NE(raw(3, 0), raw(4, 0));
    // Ids 170 and 171 lie on either side of the border between plain and indexed, and an equal
    // index does not make them equal.
    EXPECT_NE(raw(170, 0), raw(171, 0));
}

TEST(ParameterKey, DiagnosticFormNamesTheNodeAndTheParameter) {
    EXPECT_EQ((ParameterKey{NodeId{3}, NodeParameter{ParameterId::Ratio}}).diagnostic_form(),
              "ParameterKey { node: NodeId(3), parameter: Ratio }");
    // The largest 32-bit node id prints in full, and index 0 of an indexed parameter is still
    // written.
    EXPECT_EQ((ParameterKey{NodeId{4294967295U}, NodeParameter{ParameterId::PartialRatio, 0}})
                  .diagnostic_form(),
              "ParameterKey { node: NodeId(4294967295), parameter: PartialRatio(0) }");
    // Key equality follows parameter equality, so a plain id's stray index does not make a second
    // key.
    EXPECT_EQ((ParameterKey{NodeId{1}, raw(3, 5)}), (ParameterKey{NodeId{1}, raw(3, 0)}));
    EXPECT_NE((ParameterKey{NodeId{1}, raw(3, 0)}), (ParameterKey{NodeId{2}, raw(3, 0)}));
}

} // namespace
} // namespace modular_node_parameter_test
