// Patch builders and random patches for the modular compiler's tests.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/node_ports.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/digest/sha256.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <variant>

namespace modular_test_support {
namespace {

using K = m::ModularNodeKind;

// Kinds without assets, some with members.
[[nodiscard]] K random_kind(std::mt19937& random) {
    // Both bounds are inclusive, so the enum casts below need each value from `lowest` to
    // `highest` to be an enumerator.
    const auto count = [&](int lowest, int highest) {
        return static_cast<std::uint8_t>(
            std::uniform_int_distribution<int>(lowest, highest)(random));
    };
    // Draws one of 22 values. Unit delay owns two of them (12 and 13) and so comes up twice as
    // often as any other kind; the default branch is reached by 21 alone. A new case needs the
    // upper bound raised with it.
    switch (std::uniform_int_distribution<int>(0, 21)(random)) {
    case 0:
        return {K::Oscillator{static_cast<m::OscillatorShape>(count(0, 3))}};
    case 1:
        return {K::Lfo{}};
    case 2:
        return {K::Envelope{}};
    case 3:
        return {K::Filter{static_cast<m::FilterMode>(count(0, 2))}};
    case 4:
        return {K::StateVariableFilter{}};
    case 5:
        return {K::Mixer{}};
    case 6:
        return {K::Vca{}};
    case 7:
        return {K::Math{static_cast<m::MathOperation>(count(0, 6))}};
    case 8:
        return {K::Constant{}};
    case 9:
        return {K::Noise{}};
    case 10:
        return {K::Slew{static_cast<m::CurveLaw>(count(0, 1))}};
    case 11:
        return {K::SampleHold{}};
    case 12:
    case 13:
        return {K::UnitDelay{}};
    case 14:
        return {K::Wavefolder{}};
    case 15:
        return {K::FmOperator{}};
    case 16:
        return {K::Additive{count(1, 6)}};
    case 17:
        return {K::Unison{m::OscillatorShape::Saw, count(1, 4)}};
    case 18:
        return {K::SequentialSwitch{count(1, 4)}};
    case 19:
        return {K::FunctionGenerator{count(1, 4), m::FunctionMode::Gated}};
    case 20:
        return {K::TriggerDelay{count(1, 3)}};
    default:
        return {K::MusicalClock{}};
    }
}

// `from` must not be empty, since size() - 1 would wrap to the largest index; the callers check
// this before they draw. The result refers into `from`, so it lives no longer than that vector.
template <typename T>
[[nodiscard]] const T& pick(std::mt19937& random, const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

// The kind must have at least one parameter. random_patch keeps to this by drawing its nodes from
// `targets`, which leaves out kinds with an empty catalog.
[[nodiscard]] m::NodeParameter random_parameter(std::mt19937& random, const m::PatchNode& node) {
    const m::NodeCatalog catalog = m::node_parameter_catalog(node.kind);
    return catalog[std::uniform_int_distribution<std::size_t>(0, catalog.size() - 1)(random)]
        .parameter;
}

// Port counts depend on the storage kind, so the authored kind is converted first.
[[nodiscard]] m::NodePorts ports(const m::PatchNode& node) {
    return m::ports_of(m::NodeStorageKind::of(node.kind));
}

} // namespace

// Fields other than id and kind keep their defaults; callers set parameters, precision or laws on
// the result.
m::PatchNode node(std::uint32_t id, m::ModularNodeKind kind) {
    return m::PatchNode{.id = m::NodeId{id}, .kind = kind};
}

// Ports count from 0, and the scale keeps its default unless the caller replaces it, as
// random_patch does.
m::Cable cable(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input) {
    return m::Cable{.from = {m::NodeId{from}, output}, .to = {m::NodeId{to}, input}};
}

// The scale is stored as binary32; a test of another precision has to replace it on the result.
m::Modulation modulation(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                         m::NodeParameter parameter, float scale) {
    return m::Modulation{.from = {m::NodeId{from}, output},
                         .target = {m::NodeId{to}, parameter},
                         .scale = m::MappingValue::binary32(scale)};
}

// The smallest patch with sound: sine node 1 feeds both inputs of output node 2. add_timing looks
// up these two ids and needs the cable into input 1, and compiled_node adds its own node as id 10,
// so the ids and cables here are relied on elsewhere.
m::ModularPatch oscillator_patch() {
    m::ModularPatch patch;
    patch.name = "oscillator";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Sine}}), node(2, {K::Output{}})};
    patch.cables = {cable(1, 0, 2, 0), cable(1, 0, 2, 1)};
    patch.output = m::NodeId{2};
    return patch;
}

m::ModularPatch binary64_patch() {
    m::ModularPatch patch = oscillator_patch();
    patch.control_precision = m::ControlPrecision::Precise;
    patch.signal_precision = m::NumericPrecision::Binary64;
    patch.parameter_precision = m::NumericPrecision::Binary64;
    patch.target_precision = m::NumericPrecision::Binary64;
    // The precision of authored values belongs to each node's own list, so the patch fields alone
    // are not enough; even an empty list has to be replaced by a binary64 one.
    for (m::PatchNode& patch_node : patch.nodes) {
        patch_node.parameters = m::AuthoredParameters::binary64({});
    }
    return patch;
}

// A refusal is recorded as a non-fatal failure and an empty patch is returned, so the calling test
// keeps running and must cope with a patch that has no content.
m::CompiledPatch compile_or_fail(const m::ModularPatch& patch) {
    auto compiled = m::compile_patch(patch);
    if (!compiled) {
        ADD_FAILURE() << "refused: " << compiled.error().message();
        return {};
    }
    return std::move(*compiled);
}

// Averages over whole periods between the first and the last upward crossing of `level`. Crossings
// at 10.25, 110.25 and 210.25 with a rate of 48000 give 2 * 48000 / 200 = 480 Hz.
double measured_frequency(const std::vector<float>& signal, float level, double rate) {
    std::vector<double> crossings;
    for (std::size_t n = 1; n < signal.size(); ++n) {
        const double a = signal[n - 1] - level;
        const double b = signal[n] - level;
        // A sample exactly on the level ends a crossing but cannot start one, so it is counted
        // once. It also makes a - b strictly negative, so the division is defined: a = -1 and b =
        // 3 place the crossing 0.25 samples after n - 1.
        if (a < 0.0 && b >= 0.0) {
            crossings.push_back(static_cast<double>(n - 1) + a / (a - b));
        }
    }
    // One crossing spans no period, so there is nothing to measure and 0 is returned.
    if (crossings.size() < 2) {
        return 0.0;
    }
    return static_cast<double>(crossings.size() - 1) * rate /
           (crossings.back() - crossings.front());
}

// The output node is appended here under voice_output_id. The caller's nodes must not use that id,
// while its cables may name it as their target.
m::ModularPatch voice_patch(std::vector<m::PatchNode> nodes, std::vector<m::Cable> cables) {
    m::ModularPatch patch;
    patch.name = "voice";
    patch.nodes = std::move(nodes);
    patch.nodes.push_back(node(voice_output_id, {K::Output{}}));
    patch.cables = std::move(cables);
    patch.output = m::NodeId{voice_output_id};
    return patch;
}

// An unknown id records a failure and falls back to index 0, so the caller goes on with the wrong
// node rather than stopping.
std::size_t node_index(const m::ModularVoice& voice, std::uint32_t id) {
    const std::optional<std::size_t> index = voice.patch->program.find_node(m::NodeId{id});
    EXPECT_TRUE(index.has_value()) << "no node " << id;
    return index.value_or(0);
}

// Storage lies in the order of the compiled nodes, which lets one index serve both. The reference
// points into the voice and ends with it.
m::NodeStorage& node_storage(m::ModularVoice& voice, std::uint32_t id) {
    return voice.nodes[node_index(voice, id)];
}

// Plays one note, releases it at `held_frames` and hashes the samples. The bytes go in as one left
// block, then one right block, so the digest depends on the block lengths as well as on the sound;
// compare digests only for equal lengths.
RenderedDigest render_digest(const m::ModularPatch& patch, std::uint8_t key, float rate,
                             std::size_t held_frames, std::size_t total_frames,
                             std::span<const std::size_t> block_lengths) {
    std::optional<m::ModularVoice> voice = standalone_voice(patch, rate);
    if (!voice || block_lengths.empty()) {
        return {"no voice", 0.0f};
    }
    voice->start_note(key, std::nullopt, 0.0f, 0.8f);
    const std::size_t longest = *std::max_element(block_lengths.begin(), block_lengths.end());
    std::vector<float> left(longest);
    std::vector<float> right(longest);
    base_core::Sha256 digest;
    float peak = 0.0f;
    const auto take = [&digest, &peak](std::span<const float> values) {
        for (const float value : values) {
            // std::max keeps the old peak when the new value is NaN, so a NaN shows in the digest
            // but not in the peak.
            peak = std::max(peak, std::fabs(value));
        }
        // Hashes the raw float bytes, so values that compare equal but differ in bits, such as 0
        // and -0, give different digests.
        digest.update(
            std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()));
    };
    bool released = false;
    std::size_t next_length = 0;
    for (std::size_t frame = 0; frame < total_frames;) {
        // Checked before the block is rendered, so the first block after the hold is already
        // released. If `held_frames` is not below `total_frames`, the note is never released.
        if (!released && frame >= held_frames) {
            voice->release();
            released = true;
        }
        // The lengths are used in turn and start over at the end of the list; at least one must be
        // above 0 for the loop to advance.
        std::size_t length = block_lengths[next_length++ % block_lengths.size()];
        length = std::min(length, total_frames - frame);
        // Cuts the block so that the release falls exactly on a block boundary. With 100 held
        // frames, 150 in total and a length of 64, the blocks are 64, 36, then after the release
        // 50.
        if (!released) {
            length = std::min(length, held_frames - frame);
        }
        const std::span<float> l = std::span(left).first(length);
        const std::span<float> r = std::span(right).first(length);
        // The buffers are reused for each block, so samples of the block before are cleared first.
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        voice->render(l, r);
        take(l);
        take(r);
        frame += length;
    }
    return {digest.finish_hex(), peak};
}

std::optional<m::ModularVoice> standalone_voice(const m::ModularPatch& patch, float rate) {
    return standalone_voice(std::make_shared<const m::CompiledPatch>(compile_or_fail(patch)), rate);
}

// The voice shares ownership of the compiled patch, so the caller may drop its own pointer. A
// refused plan records a failure and returns no value, which callers have to test.
std::optional<m::ModularVoice> standalone_voice(std::shared_ptr<const m::CompiledPatch> compiled,
                                                float rate) {
    auto voice = m::ModularVoice::standalone(std::move(compiled), rate);
    if (!voice) {
        ADD_FAILURE() << "the storage plan refused the patch";
        return std::nullopt;
    }
    return std::move(*voice);
}

// Voices from one source share its compiled patch, resources, recipe and returns; only the index
// and the rate can differ between them.
m::ModularVoice TwinSource::voice(std::uint32_t index, float rate) const {
    return m::ModularVoice(compiled, resources, recipe, index, rate, returns);
}

TwinSource twin_source(const m::ModularPatch& patch, float rate, std::uint64_t voices) {
    auto compiled = std::make_shared<const m::CompiledPatch>(compile_or_fail(patch));
    const m::StorageArguments arguments{voices, compiled->play_mode,
                                        m::ModularVoice::record_sizes()};
    auto plan = m::ResourcePlan::build(*compiled, arguments, rate);
    if (!plan) {
        ADD_FAILURE() << "the storage plan refused the patch";
        // There is no empty source to hand back, unlike in standalone_voice, so the failure is
        // recorded and the whole test program ends.
        std::abort();
    }
    TwinSource source{
        compiled,
        std::make_shared<const m::PreparedResources>(m::ResourcePlan::prepare(*plan, std::nullopt)),
        plan->recipe,
        {}};
    // Only a decimating output layout gets a return kernel; with any other layout the handle keeps
    // its default value.
    if (std::holds_alternative<m::DecimatingOutputLayout>(compiled->output_layout)) {
        source.returns.kernel = m::ReturnKernelHandle(
            std::make_shared<const m::ReturnKernel>(m::ReturnKernelPlan::build()));
    }
    return source;
}

// Changes the patch-level signal and parameter precision only. Control and target precision and
// the nodes' authored lists stay as they were, in contrast to binary64_patch.
void binary64_graph(m::ModularPatch& patch) {
    patch.signal_precision = m::NumericPrecision::Binary64;
    patch.parameter_precision = m::NumericPrecision::Binary64;
}

// Attaches hand-made timing to a compiled oscillator_patch. Ids 1 and 2 must exist, as value()
// throws otherwise, and node 2 needs a cable into its input 1.
void add_timing(m::CompiledPatch& compiled) {
    const std::size_t source = compiled.program.find_node(m::NodeId{1}).value();
    const std::size_t output = compiled.program.find_node(m::NodeId{2}).value();
    m::TransportMetadata timing{
        .ring_length = 16, .region_length = 8, .gate_history_base = 8, .return_ring_length = 0};
    // History and inputs run parallel to the program's nodes, so both get their full size before
    // they are indexed.
    timing.history.resize(compiled.program.nodes.size());
    timing.inputs.resize(compiled.program.nodes.size());
    for (std::size_t i = 0; i < compiled.program.nodes.size(); ++i) {
        for (const m::InputPlan& input : compiled.program.nodes[i].inputs) {
            // One timed input per input port, with one tap per cable, so taps can be addressed by
            // the same port and cable numbers as the program.
            timing.inputs[i].push_back(
                m::TimedInput{std::vector<m::CableTap>(input.cables.size()), 0});
        }
    }
    timing.history[source].push_back(
        m::HistoryEntry{compiled.program.nodes[source].outputs.base, 0});
    // Only the cable into input 1 gets a tap of its own; the one into input 0 keeps the default
    // tap, so the two inputs differ in timing.
    timing.inputs[output][1].taps[0] = m::CableTap{0, 1};
    compiled.transport = timing;
}

// Compiles the node as id 10 beside the oscillator patch, without cables unless `change` adds
// them. `change` runs before the compile and must leave id 10 in place. The node is returned as a
// copy, because the compiled patch ends with this call.
m::CompiledNode compiled_node(m::ModularNodeKind kind,
                              const std::function<void(m::ModularPatch&)>& change) {
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(10, std::move(kind)));
    if (change) {
        change(patch);
    }
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const std::optional<std::size_t> found = compiled.program.find_node(m::NodeId{10});
    if (!found) {
        ADD_FAILURE() << "the node did not compile";
        return {};
    }
    return compiled.program.nodes[*found];
}

m::ModularPatch random_patch(std::mt19937& random, const RandomPatchShape& shape) {
    m::ModularPatch patch;
    patch.name = "random";
    // Ids from a shuffled range, so that the document order is not the id
    // order; the hidden order is the document order.
    std::vector<std::uint32_t> ids(shape.nodes);
    std::iota(ids.begin(), ids.end(), 1U);
    std::shuffle(ids.begin(), ids.end(), random);
    // Leaves the last place for the output node, so `shape.nodes` must be at least 1. Multiplying
    // by 3 leaves gaps between the ids: with 4 nodes they are 3, 6, 9 and 12 in shuffled order.
    for (std::size_t i = 0; i + 1 < shape.nodes; ++i) {
        m::PatchNode next = node(ids[i] * 3, random_kind(random));
        if (std::bernoulli_distribution(0.2)(random)) {
            next.stochastic_identity = static_cast<std::uint32_t>(random());
        }
        const m::NodeCatalog catalog = m::node_parameter_catalog(next.kind);
        m::AuthoredParameters::Binary32Entries entries;
        for (const m::NodeParameterDescriptor& row : catalog) {
            // About three in ten parameters are authored, each within its catalog range; the
            // others are left to their defaults.
            if (std::bernoulli_distribution(0.3)(random)) {
                entries.push_back({row.parameter, std::uniform_real_distribution<float>(
                                                      row.minimum, row.maximum)(random)});
            }
        }
        // Mixes the entries so that the authored order differs from the catalog order.
        std::shuffle(entries.begin(), entries.end(), random);
        next.parameters = m::AuthoredParameters::binary32(std::move(entries));
        patch.nodes.push_back(std::move(next));
    }
    patch.nodes.push_back(node(ids.back() * 3, {K::Output{}}));
    patch.output = patch.nodes.back().id;

    // A source for a reader at hidden position `at`: any earlier node or any
    // unit delay, or with cycles allowed any node at all.
    const auto source_for = [&](std::size_t at) -> std::optional<std::size_t> {
        std::vector<std::size_t> sources;
        for (std::size_t i = 0; i < patch.nodes.size(); ++i) {
            const bool delay = patch.nodes[i].kind.is(m::NodeKindTag::UnitDelay);
            // With cycles off, a loop can only close through a unit delay, which may feed any
            // reader, itself included. In the order LFO, filter, unit delay, output, the filter
            // can read from the LFO or the delay.
            if (shape.allow_cycles || i < at || delay) {
                sources.push_back(i);
            }
        }
        if (sources.empty()) {
            return std::nullopt;
        }
        return pick(random, sources);
    };
    std::vector<std::size_t> readers;
    for (std::size_t i = 0; i < patch.nodes.size(); ++i) {
        // Nodes without inputs are left out, because the port draw below takes inputs - 1 as its
        // upper bound.
        if (ports(patch.nodes[i]).inputs > 0) {
            readers.push_back(i);
        }
    }
    for (std::size_t c = 0; c < shape.cables && !readers.empty(); ++c) {
        const std::size_t to = pick(random, readers);
        const std::optional<std::size_t> from = source_for(to);
        if (!from) {
            // A reader without a possible source uses up its turn, so the patch may end with fewer
            // cables than asked for. Several cables may also reach the same input.
            continue;
        }
        const m::NodePorts in = ports(patch.nodes[to]);
        const m::NodePorts out = ports(patch.nodes[*from]);
        m::Cable next =
            cable(std::to_underlying(patch.nodes[*from].id),
                  static_cast<std::uint8_t>(
                      std::uniform_int_distribution<std::size_t>(0, out.outputs - 1)(random)),
                  std::to_underlying(patch.nodes[to].id),
                  static_cast<std::uint8_t>(
                      std::uniform_int_distribution<std::size_t>(0, in.inputs - 1)(random)));
        next.scale =
            m::MappingValue::binary32(std::uniform_real_distribution<float>(-2, 2)(random));
        patch.cables.push_back(next);
    }
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < patch.nodes.size(); ++i) {
        if (!m::node_parameter_catalog(patch.nodes[i].kind).empty()) {
            targets.push_back(i);
        }
    }
    for (std::size_t c = 0; c < shape.modulations && !targets.empty(); ++c) {
        const std::size_t to = pick(random, targets);
        const std::optional<std::size_t> from = source_for(to);
        if (!from) {
            continue;
        }
        const m::NodePorts out = ports(patch.nodes[*from]);
        patch.modulations.push_back(modulation(
            std::to_underlying(patch.nodes[*from].id),
            static_cast<std::uint8_t>(
                std::uniform_int_distribution<std::size_t>(0, out.outputs - 1)(random)),
            std::to_underlying(patch.nodes[to].id), random_parameter(random, patch.nodes[to]),
            std::uniform_real_distribution<float>(-1, 1)(random)));
    }
    for (std::size_t k = 0; k < shape.macros && !targets.empty(); ++k) {
        // Ids fall as the list grows (40, 37, 34), so document order and id order are opposed.
        // With k = 13 the id is 1; a larger k would wrap below 0.
        m::PatchMacro macro{.id = static_cast<std::uint32_t>(40 - 3 * k),
                            .name = "macro",
                            .value = m::MappingValue::binary32(
                                std::uniform_real_distribution<float>(0, 1)(random))};
        // A macro may end up with no routes at all, and two of its routes may hit the same
        // parameter.
        for (int r = std::uniform_int_distribution<int>(0, 4)(random); r > 0; --r) {
            const m::PatchNode& target = patch.nodes[pick(random, targets)];
            macro.routes.push_back(
                {{target.id, random_parameter(random, target)},
                 m::MappingValue::binary32(std::uniform_real_distribution<float>(-1, 1)(random))});
        }
        patch.macros.push_back(std::move(macro));
    }
    return patch;
}

NodeBlocks::NodeBlocks(m::CompiledPatch patch, std::vector<m::NodeStorage> nodes, float sample_rate,
                       std::size_t frames_per_block, m::VoiceContext<float> context,
                       Defaults unconnected)
    : compiled(std::move(patch)), storage(std::move(nodes)), rate(sample_rate),
      most_frames(frames_per_block), voice(context), defaults(unconnected) {
    // Storage and compiled nodes are matched by index in block, so both need the same length and
    // order.
    EXPECT_EQ(storage.size(), compiled.program.nodes.size());
    // Each signal slot holds `most_frames` samples in a row, while `inputs` is a single scratch
    // area that the nodes use in turn.
    slots.assign(compiled.program.slots.signal_slots * most_frames, 0.0f);
    inputs.resize(compiled.program.slots.input_scratch);
}

std::vector<m::NodeStorage>
NodeBlocks::plain_storage(const m::CompiledPatch& patch, float sample_rate,
                          const synth_core::phase_reconstruction::PhaseTablesHandle* tables) {
    std::vector<m::NodeStorage> nodes;
    for (const m::CompiledNode& node : patch.program.nodes) {
        const auto row = m::NodeStorageRow::plan(node, false, sample_rate);
        EXPECT_TRUE(row.has_value()) << static_cast<int>(node.storage_kind);
        // A refused row has been reported by then and a default row takes its place; a failed
        // build throws from value().
        nodes.push_back(m::NodeStorage::build(node, 1, node.parameters,
                                              row.value_or(m::NodeStorageRow{}), sample_rate,
                                              std::nullopt, tables)
                            .value());
    }
    return nodes;
}

// Falls back to node 0 after recording the failure, so the program must hold at least one node.
const m::CompiledNode& NodeBlocks::node(std::uint32_t id) const {
    const auto found = compiled.program.find_node(m::NodeId{id});
    EXPECT_TRUE(found.has_value()) << "no node " << id;
    return compiled.program.nodes[found.value_or(0)];
}

// A node's outputs lie in consecutive slots from its base; the port is not checked against the
// node's output count.
std::uint32_t NodeBlocks::output_slot(std::uint32_t id, std::uint32_t port) const {
    return node(id).outputs.base + port;
}

float& NodeBlocks::slot(std::uint32_t slot, std::size_t frame) {
    // With 256 frames a block, slot 3 at frame 10 is element 778.
    return slots[slot * most_frames + frame];
}

void NodeBlocks::block(std::size_t frames) {
    EXPECT_LE(frames, most_frames);
    if (clocked) {
        // The pointer is set anew at each block, so it refers to this object's own transport even
        // after the object has been moved.
        voice.transport = &transport;
    }
    // Each node renders the whole block before the next one starts, so a cable carries the current
    // frame's value only if its source comes earlier in this order.
    for (const std::uint32_t index : compiled.program.evaluation_order) {
        const m::CompiledNode& node = compiled.program.nodes[index];
        m::NodeStorage& state = storage[index];
        // Room for 64 outputs, which is the most a node may have here. It is cleared once per node
        // and block, not per frame.
        std::array<float, 64> outputs{};
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t port = 0; port < node.inputs.size(); ++port) {
                const m::InputPlan& plan = node.inputs[port];
                float value = 0.0f;
                // An unconnected input takes its default. Gate and One share the gate setting, the
                // voice frequency is used only when that is switched on, and the rest read 0.
                if (plan.default_source == m::DefaultSource::Gate ||
                    plan.default_source == m::DefaultSource::One) {
                    value = defaults.gate;
                } else if (plan.default_source == m::DefaultSource::VoiceFrequency &&
                           defaults.voice_frequency) {
                    value = voice.frequency;
                }
                // Cables replace the default rather than add to it. Each adds its value times gain
                // plus offset: 0.5 at gain 2 and offset 0.1, with 0.25 at gain -1, gives 1.1 -
                // 0.25 = 0.85.
                if (plan.connected()) {
                    value = 0.0f;
                    for (const m::InputCable& cable : plan.cables) {
                        value += slot(cable.source, f) * static_cast<float>(cable.gain.widened()) +
                                 static_cast<float>(cable.offset.widened());
                    }
                }
                inputs[port] = value;
            }
            if (clocked) {
                // Counts across blocks: the third frame of the second block of 64 is 64 + 2 = 66.
                transport.frames_since_anchor = start + f;
            }
            // The controls step once per frame and before the evaluation, which needs to know
            // whether they changed.
            const bool changed = state.controls.advance(node.modulation, std::span<const float>{});
            const auto result = m::NodeRuntime::evaluate_native_node(
                state, std::span(inputs).first(node.inputs.size()), changed, voice, rate,
                clocked && node.clock_input, std::span(outputs).first(node.outputs.count));
            EXPECT_TRUE(result.has_value());
            for (std::uint32_t o = 0; o < node.outputs.count; ++o) {
                slot(node.outputs.base + o, f) = outputs[o];
            }
        }
    }
    // Advanced only after all the nodes have run, since each of them counts its frames from the
    // same start.
    start += frames;
}

} // namespace modular_test_support
