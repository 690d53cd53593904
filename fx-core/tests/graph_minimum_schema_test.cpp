// The schema version each effect node needs.
#include <fx_core/graph/effect_graph_document.hpp>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {
namespace graph_minimum_schema_test {

using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::EffectNodeDocument;
using K = fx_core::EffectParameterKey;
using T = EffectKindTag;

// Each key is stored with the value 0.0 because these tests look at which keys are present, not at
// what they are set to. The kind is passed in complete, with its own settings such as an echo
// capacity.
EffectNodeDocument node_with(EffectKind kind, std::initializer_list<K> keys) {
    EffectNodeDocument node{1, kind, {}, {}};
    for (const K key : keys) {
        node.parameters.emplace(key, 0.0);
    }
    return node;
}

// The nodes carry no parameters, so the result comes from the kind alone. The table has the first
// version of each listed kind; these numbers decide which documents are accepted, so a changed row
// means a changed file format.
TEST(MinimumSchema, KindsStartAtTheirFirstVersion) {
    struct Case {
        EffectKind kind;
        std::uint32_t schema;
    };
    const Case cases[] = {
        {EffectKind::of(T::Input), 1},
        {EffectKind::equalizer(fx_core::FilterBandShape::Highpass), 1},
        {EffectKind::echo(350.0F), 1},
        {EffectKind::of(T::Reverb), 1},
        {EffectKind::of(T::StereoWidth), 2},
        {EffectKind::phaser(4), 2},
        {EffectKind::of(T::Compressor), 3},
        {EffectKind::of(T::StereoDelay), 5},
        {EffectKind::of(T::DynamicEqualizer), 5},
        {EffectKind::of(T::MultibandCompressor), 6},
        {EffectKind::expander(fx_core::ExpanderLookahead::Long), 7},
        {EffectKind::of(T::RotarySpeaker), 8},
        {EffectKind::of(T::AcousticRoom), 10},
        {EffectKind::of(T::OctaveSynth), 14},
        {EffectKind::of(T::EnvelopeFilter), 17},
    };
    for (const Case& c : cases) {
        // The trace names the kind, since a bare mismatch of two version numbers would not show
        // which row failed.
        SCOPED_TRACE(fx_core::kind_name(c.kind.tag()));
        EXPECT_EQ(node_with(c.kind, {}).minimum_schema(), c.schema);
    }
}

// A node needs the highest version among its kind and the keys it carries. Stereo width starts at
// 2; adding ImageMonitor next to Width lifts the node to 18, while Width alone leaves it at 2.
TEST(MinimumSchema, KeysThatCameLaterRaiseIt) {
    struct Case {
        const char* name;
        EffectNodeDocument node;
        std::uint32_t schema;
    };
    // Rows come mostly in pairs, one with a later key and one with original keys, so that a rule
    // raising the version for any key at all would fail. In the last row Width belongs to stereo
    // width, which starts at 2, yet the gain node stays at 1.
    const Case cases[] = {
        {"stereo width with gain_db", node_with(EffectKind::of(T::StereoWidth), {K::GainDb}), 18},
        {"stereo width with an image key",
         node_with(EffectKind::of(T::StereoWidth), {K::Width, K::ImageMonitor}), 18},
        {"stereo width with its first keys only",
         node_with(EffectKind::of(T::StereoWidth), {K::Width}), 2},
        {"echo with stereo_offset_ms",
         node_with(EffectKind::echo(350.0F), {K::DelayMs, K::StereoOffsetMs}), 5},
        {"echo with its first keys", node_with(EffectKind::echo(350.0F), {K::DelayMs, K::Mix}), 1},
        {"reverb with tank_diffusion", node_with(EffectKind::of(T::Reverb), {K::TankDiffusion}), 5},
        {"compressor with program_release",
         node_with(EffectKind::of(T::Compressor), {K::ProgramRelease}), 5},
        {"compressor with its first keys",
         node_with(EffectKind::of(T::Compressor), {K::ThresholdDb, K::Mix}), 3},
        // A key the kind does not own raises nothing; compilation refuses it.
        {"gain with width", node_with(EffectKind::of(T::Gain), {K::Width}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is asked directly, without compiling a graph, which is why the row with a
        // foreign key can still give a version.
        EXPECT_EQ(c.node.minimum_schema(), c.schema);
    }
}

} // namespace graph_minimum_schema_test
} // namespace
