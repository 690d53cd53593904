// The granular node on its own: a cloud of grains of a held sine.
#include "node_sample_player.hpp"

#include <synth_core/synth/modular/nodes/granular/granular_node.hpp>
#include <synth_core/synth/sample/grains/layout.hpp>

#include <array>

namespace render_string {
namespace {
namespace grain_cloud_script {

// Renders a held tone through a single granular node, calling its tick once per output frame. The
// tone comes from prepared_tone; the grain storage layout, controls and optional bound table are
// then settled before the node is built. After that only the gate input changes: high for the held
// part, low until the node's active output falls to zero, and still low for a short tail. The same
// input, control and output arrays serve every tick, so each phase carries on from the state the
// previous one left.
constexpr std::uint64_t capacity = 64;
constexpr std::uint32_t base_seed = 1;
constexpr double held_seconds = 2.0;
constexpr double silence_after_seconds = 0.1;
// Every grain ends within its 100 ms once the gate falls.
constexpr double longest_release_seconds = 1.0;

enum Lane : std::size_t {
    Ratio = 0,
    Level = 3,
    Speed = 4,
    Position = 5,
    SampleEnd = 7,
    Rate = 8,
    GrainSize = 9,
    GrainPositionSpread = 10,
    GrainWindowWidth = 19,
    GrainWindowSkew = 20,
};

enum Port : std::size_t {
    PitchIn = 0,
    GateIn = 7,
    AmplitudeIn = 11,
    ActiveOut = 2,
};

} // namespace grain_cloud_script
} // namespace

std::expected<StereoRender, std::string> render_grain_cloud(std::uint32_t sample_rate) {
    using namespace grain_cloud_script;
    const auto prepared = prepared_tone();
    if (!prepared) {
        return std::unexpected(prepared.error());
    }
    const auto layout = synth_core::GrainStorageLayout::for_capacity(capacity);
    if (!layout) {
        return std::unexpected(std::string(synth_core::message(layout.error())));
    }
    // Value-initialized, so each control not assigned below stays at zero.
    std::array<float, synth_core::modular::GranularNode::control_count> controls{};
    controls[Ratio] = 1.0f;
    controls[Level] = 1.0f;
    controls[Speed] = 1.0f;
    controls[Position] = 0.5f;
    controls[SampleEnd] = 1.0f;
    // 40 grains a second of 100 ms each overlap about 4 deep (40 * 0.1), well under the capacity
    // of 64.
    controls[Rate] = 40.0f;
    controls[GrainSize] = 100.0f;
    controls[GrainPositionSpread] = 0.2f;
    controls[GrainWindowWidth] = 0.5f;
    controls[GrainWindowSkew] = 0.5f;
    // The node's own birth-bound decision, as the resource plan takes it.
    const auto key =
        synth_core::GrainCloud::prepare(capacity, controls, static_cast<float>(sample_rate));
    // The table stays null when prepare yields no key. The selector handed to the node is chosen
    // from this pointer, so First always comes with a table and None with a null one.
    std::shared_ptr<const synth_core::GrainBirthBoundTable> table;
    if (key) {
        table = std::make_shared<const synth_core::GrainBirthBoundTable>(
            synth_core::GrainBirthBoundTable::make(*key));
    }
    synth_core::modular::GranularNode node(
        synth_core::modular::GranularResource{*prepared, tone_frequency}, *layout, base_seed,
        table ? synth_core::GrainBoundSelector::First : synth_core::GrainBoundSelector::None, table,
        static_cast<float>(sample_rate));

    std::array<float, synth_core::modular::GranularNode::input_count> inputs{};
    inputs[PitchIn] = static_cast<float>(tone_frequency);
    inputs[AmplitudeIn] = 1.0f;
    std::array<float, synth_core::modular::GranularNode::output_count> outputs{};
    StereoRender out;
    // Captures by reference, so a gate value written between the loops reaches the node on the
    // next tick.
    const auto frame = [&] {
        node.tick(inputs, controls, outputs);
        out.left.push_back(outputs[0]);
        out.right.push_back(outputs[1]);
    };

    inputs[GateIn] = 1.0f;
    const auto held_frames = static_cast<std::size_t>(held_seconds * sample_rate);
    for (std::size_t i = 0; i < held_frames; ++i) {
        frame();
    }
    inputs[GateIn] = 0.0f;
    const auto longest_frames = static_cast<std::size_t>(longest_release_seconds * sample_rate);
    // The active output tested here is the one left by the previous tick, beginning with the last
    // held frame. The frame limit keeps a node that stays active from looping forever; at 48000 Hz
    // it allows 48000 frames.
    for (std::size_t i = 0; i < longest_frames && outputs[ActiveOut] != 0.0f; ++i) {
        frame();
    }
    // The loop can also stop at its frame limit, and only this test tells that apart from grains
    // that ended.
    if (outputs[ActiveOut] != 0.0f) {
        return std::unexpected(std::string("the grains did not end"));
    }
    const auto silence_frames = static_cast<std::size_t>(silence_after_seconds * sample_rate);
    for (std::size_t i = 0; i < silence_frames; ++i) {
        frame();
    }
    return out;
}

} // namespace render_string
