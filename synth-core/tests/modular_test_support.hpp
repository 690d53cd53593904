// Patches for the modular compiler's tests: small builders, and random
// patches of the kinds that read no assets, acyclic unless asked otherwise.
#pragma once

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/nodes/state/voice_context.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace modular_test_support {

namespace m = synth_core::modular;

[[nodiscard]] m::PatchNode node(std::uint32_t id, m::ModularNodeKind kind);
[[nodiscard]] m::Cable cable(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                             std::uint8_t input);
[[nodiscard]] m::Modulation modulation(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                                       m::NodeParameter parameter, float scale = 1.0f);

// A sine oscillator (node 1) into both inputs of an output (node 2), at
// the newest schema.
[[nodiscard]] m::ModularPatch oscillator_patch();

// The oscillator patch with binary64 signals, parameters and saved
// parameter maps (empty) and precise controls.
[[nodiscard]] m::ModularPatch binary64_patch();

// The compiled patch, or an empty one after a test failure naming the
// refusal.
[[nodiscard]] m::CompiledPatch compile_or_fail(const m::ModularPatch& patch);

// The id of the output node `voice_patch` adds.
inline constexpr std::uint32_t voice_output_id = 99;

// A patch of `nodes` and `cables` with an output node (`voice_output_id`)
// that the cables may feed.
[[nodiscard]] m::ModularPatch voice_patch(std::vector<m::PatchNode> nodes,
                                          std::vector<m::Cable> cables);

// The index of node `id` in the voice's patch (a test failure when it has
// none) and its storage in the voice.
[[nodiscard]] std::size_t node_index(const m::ModularVoice& voice, std::uint32_t id);
[[nodiscard]] m::NodeStorage& node_storage(m::ModularVoice& voice, std::uint32_t id);

// A standalone voice of the compiled patch at `rate`, or none after a test
// failure naming the refusal.
[[nodiscard]] std::optional<m::ModularVoice> standalone_voice(const m::ModularPatch& patch,
                                                              float rate = 48000.0f);
[[nodiscard]] std::optional<m::ModularVoice>
standalone_voice(std::shared_ptr<const m::CompiledPatch> compiled, float rate = 48000.0f);

// A standalone voice of `patch` at `rate` playing `key` (velocity 0.8):
// held for `held_frames`, released, rendered on to `total_frames` in
// blocks whose lengths cycle through `block_lengths` (a block that would
// cross the release ends there). The sha256 of both channels' bytes, block
// by block, left before right, and the largest magnitude.
struct RenderedDigest {
    std::string digest;
    float peak = 0.0f;
};
[[nodiscard]] RenderedDigest render_digest(const m::ModularPatch& patch, std::uint8_t key,
                                           float rate, std::size_t held_frames,
                                           std::size_t total_frames,
                                           std::span<const std::size_t> block_lengths);

// Voices built from one compiled patch and one set of prepared resources
// (planned for `voices` voices at `rate`): every voice made at one rate is
// a checkpoint twin of every other.
struct TwinSource {
    std::shared_ptr<const m::CompiledPatch> compiled;
    std::shared_ptr<const m::PreparedResources> resources;
    m::StorageRecipe recipe;
    m::ReturnResources returns;

    [[nodiscard]] m::ModularVoice voice(std::uint32_t index = 0, float rate = 48000.0f) const;
};
[[nodiscard]] TwinSource twin_source(const m::ModularPatch& patch, float rate = 48000.0f,
                                     std::uint64_t voices = 1);
// The frequency of a signal sampled at `rate` from its rising crossings of
// `level`, each placed between its two samples (0 with fewer than two).
[[nodiscard]] double measured_frequency(const std::vector<float>& signal, float level, double rate);

// Binary64 signals and parameters.
void binary64_graph(m::ModularPatch& patch);

// A timing plan for a patch of node 1 into both inputs of output node 2
// (the oscillator patch's shape): two regions of eight values, node 1's
// history at 0 and the gate's at 8; the output's right input reads node 1
// one graph sample back, its left input reads it now.
void add_timing(m::CompiledPatch& compiled);

// The compiled node of a node of `kind` (id 10) added to the oscillator
// patch, after `change` (which may reach the new node as the patch's last).
[[nodiscard]] m::CompiledNode
compiled_node(m::ModularNodeKind kind, const std::function<void(m::ModularPatch&)>& change = {});

// What an unconnected input of NodeBlocks reads: `gate` for the gate and
// the constant-one defaults, the voice context's frequency for the voice
// frequency default when `voice_frequency`, else 0.
struct NodeBlockDefaults {
    float gate = 1.0f;
    bool voice_frequency = true;
};

// A compiled patch's node storage evaluated node after node as the voice
// runtime will: a block at a time, each node over the whole block in
// evaluation order, its inputs gathered from its cables (each cable's
// source slot × gain + offset), an unconnected input from its default
// source. Slots hold up to `most_frames` frames of a block. When
// `clocked`, the voice context carries `transport`, moved to `start` + the
// frame before each frame, each node is told whether it has a clock input,
// and `start` moves on by the block. Nothing allocates while blocks run.
struct NodeBlocks {
    using Defaults = NodeBlockDefaults;

    NodeBlocks(m::CompiledPatch patch, std::vector<m::NodeStorage> nodes, float sample_rate,
               std::size_t frames_per_block, m::VoiceContext<float> context,
               Defaults unconnected = {});

    // Every node's storage built on its own planned row at `sample_rate`
    // with seed 1, no prepared resources and the given phase tables.
    [[nodiscard]] static std::vector<m::NodeStorage>
    plain_storage(const m::CompiledPatch& patch, float sample_rate,
                  const synth_core::phase_reconstruction::PhaseTablesHandle* tables = nullptr);

    // The compiled node of `id` (a test failure when there is none, then
    // the first node).
    [[nodiscard]] const m::CompiledNode& node(std::uint32_t id) const;
    // The slot of output `port` of node `id`.
    [[nodiscard]] std::uint32_t output_slot(std::uint32_t id, std::uint32_t port = 0) const;
    // Slot `slot` at frame `frame` of the last block.
    [[nodiscard]] float& slot(std::uint32_t slot, std::size_t frame);

    // One block of `frames` ≤ `most_frames` frames.
    void block(std::size_t frames);

    m::CompiledPatch compiled;
    std::vector<m::NodeStorage> storage;
    float rate;
    std::size_t most_frames;
    m::VoiceContext<float> voice;
    Defaults defaults;
    bool clocked = false;
    synth_core::TransportClock transport{};
    std::uint64_t start = 0;
    std::vector<float> slots;
    std::vector<float> inputs;
};

struct RandomPatchShape {
    std::size_t nodes = 12;
    std::size_t cables = 18;
    std::size_t modulations = 4;
    std::size_t macros = 3;
    // Allow cables and modulations between any two nodes, so that cycles
    // without a unit delay may form.
    bool allow_cycles = false;
};

// A random patch of `shape`: random kinds with random authored parameters,
// unique ids in random order, cables and modulations into random ports and
// parameters, macros with random routes, and an output node. Unless cycles
// are allowed, every cable and modulation runs from a node earlier in a
// hidden order to a later one, or out of a unit delay.
[[nodiscard]] m::ModularPatch random_patch(std::mt19937& random, const RandomPatchShape& shape);

} // namespace modular_test_support
