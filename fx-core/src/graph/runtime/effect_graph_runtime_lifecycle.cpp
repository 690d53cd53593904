// Reset, silence and the hand-over of signal state between effect graph
// runtimes.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>
#include <base_core/same_bits.hpp>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <utility>

namespace fx_core {
namespace {

using base_core::same_bits;

// An old node has at most one delay per connection.
constexpr std::size_t max_node_delays = max_effect_graph_connections;

// The kinds whose states are exchanged without a shape check.
[[nodiscard]] bool exchanged_unchecked(EffectKindTag kind) noexcept {
    using T = EffectKindTag;
    // For these kinds node_state_shape_matches returns true at once. state_compatible still
    // compares their sample rates, stored shapes and parameters.
    return kind == T::Input || kind == T::Gain || kind == T::Mixer || kind == T::Equalizer ||
           kind == T::Echo || kind == T::Reverb;
}

// The first node of `nodes` with `node`'s id and a structurally equal kind.
template <typename Node>
Node* counterpart(std::span<Node> nodes, const EffectRuntimeNode& node) noexcept {
    // The id alone is not enough: if it now belongs to a node of another structure, there is no
    // counterpart, and the new node keeps its fresh state.
    const auto found = std::ranges::find_if(nodes, [&node](const EffectRuntimeNode& other) {
        return other.id == node.id && EffectKind::same_structure(other.kind, node.kind);
    });
    return found == nodes.end() ? nullptr : std::to_address(found);
}

// A difference in any of these fields, the label included, makes state_compatible refuse the whole
// hand-over.
[[nodiscard]] bool same_descriptor(const EffectParameterDescriptor& a,
                                   const EffectParameterDescriptor& b) noexcept {
    return a.key == b.key && a.label == b.label && a.unit == b.unit &&
           same_bits(a.minimum, b.minimum) && same_bits(a.maximum, b.maximum) &&
           same_bits(a.default_value, b.default_value) &&
           same_bits(a.smoothing_ms, b.smoothing_ms) && a.integer == b.integer;
}

[[nodiscard]] bool same_parameters(std::span<const SmoothedParameter> a,
                                   std::span<const SmoothedParameter> b) noexcept {
    // The lists must agree in length and order. The document values are not compared, as
    // exchange_parameters handles a change in those.
    return std::ranges::equal(a, b, [](const SmoothedParameter& x, const SmoothedParameter& y) {
        return same_descriptor(x.descriptor, y.descriptor) &&
               same_bits(x.smoothing_ms, y.smoothing_ms);
    });
}

// The new node continues the old one's alignment lines: each of its lines
// takes the first untaken old line of the same source and length.
void exchange_delays(EffectRuntimeNode& next, EffectRuntimeNode& old) noexcept {
    // `taken` has one bit for each possible old line, so an index past its size must not occur.
    LUTMORA_INVARIANT(old.delays.size() <= max_node_delays,
                      "a node has at most one alignment line per connection");
    std::bitset<max_node_delays> taken;
    for (ConnectionDelay& line : next.delays) {
        if (!line.has_buffer()) {
            continue;
        }
        for (std::size_t i = 0; i < old.delays.size(); ++i) {
            ConnectionDelay& candidate = old.delays[i];
            // The taken mark is needed because a swapped position now holds the new node's line,
            // which has the same source and length and would match again. With two lines from
            // source 7 of length 64, the second would otherwise swap back what the first had just
            // received.
            if (!taken[i] && candidate.has_buffer() && candidate.source_id() == line.source_id() &&
                candidate.length() == line.length()) {
                std::swap(line, candidate);
                taken[i] = true;
                break;
            }
        }
    }
}

// The new values glide from where the old ones stood.
void exchange_parameters(EffectRuntimeNode& next, EffectRuntimeNode& old) noexcept {
    for (SmoothedParameter& parameter : next.parameters) {
        const auto found = std::ranges::find_if(old.parameters, [&](const SmoothedParameter& p) {
            return p.descriptor.key == parameter.descriptor.key;
        });
        if (found != old.parameters.end()) {
            // The swap must come before set_target. If the old value stood at 0.2 and the document
            // asks for 0.8, the new node receives the smoother at 0.2 and then aims it at 0.8. In
            // the other order, the new target would go to the old node.
            std::swap(parameter.smoother, found->smoother);
        }
        if (std::isfinite(parameter.document_value)) {
            (void)parameter.smoother.set_target(parameter.document_value);
        }
    }
}

} // namespace

// Clears the alignment lines, the processors and the last output frames. The parameter smoothers
// are left alone, so a glide under way goes on afterwards.
void EffectGraphRuntime::reset() noexcept {
    for (EffectRuntimeNode& node : nodes_) {
        for (ConnectionDelay& line : node.delays) {
            line.reset();
        }
        std::visit(base_core::Overloaded{
                       [](NoProcessor&) {},
                       [](auto& processor) { processor.reset(); },
                   },
                   node.state);
        // A processor's reset may clear what it was handed.
        node.parameters_at_rest = false;
    }
    std::ranges::fill(outputs_, StereoFrame{});
}

// Silent means that nothing is left to ring out: no alignment line counts a nonzero frame and each
// processor reports silence. A studio node also needs the node's parameters to decide, so it has a
// handler of its own.
bool EffectGraphRuntime::is_silent() const noexcept {
    return std::ranges::all_of(nodes_, [](const EffectRuntimeNode& node) {
        const bool lines_empty = std::ranges::all_of(node.delays, [](const ConnectionDelay& line) {
            return !line.has_buffer() || line.nonzero_frames() == 0;
        });
        return lines_empty &&
               std::visit(base_core::Overloaded{
                              [](const NoProcessor&) { return true; },
                              [&node](const StudioNode& studio) {
                                  return studio.is_silent(node.parameters);
                              },
                              [](const auto& processor) { return processor.is_silent(); },
                          },
                          node.state);
    });
}

bool EffectGraphRuntime::node_state_shape_matches(const EffectRuntimeNode& node) noexcept {
    if (exchanged_unchecked(node.kind.tag())) {
        return true;
    }
    // Comes before the clipper test, so that a SoftClipperNode is only asked for when the tag
    // agrees with the kind.
    if (node.tag != runtime_tag_of(node.kind.tag())) {
        return false;
    }
    // A clipper's records must still run the curve its kind names.
    if (node.kind.tag() == EffectKindTag::SoftClipper &&
        !processor_of<SoftClipperNode>(node).runs(node.kind.clipper_mode())) {
        return false;
    }
    // Compares what the processor has now with the shape recorded by build_node. A node for which
    // no live shape can be given counts as a mismatch.
    const auto live = live_state_shape(node);
    return live.has_value() && *live == node.shape;
}

// One mismatched pair refuses the whole exchange. Nodes without a counterpart do not count against
// it: a new one starts fresh, and an old one is not looked at.
bool EffectGraphRuntime::state_compatible(const EffectGraphRuntime& next,
                                          const EffectGraphRuntime& old) noexcept {
    if (!same_bits(next.sample_rate_, old.sample_rate_)) {
        return false;
    }
    const std::span<const EffectRuntimeNode> old_nodes = old.nodes_;
    return std::ranges::all_of(next.nodes_, [old_nodes](const EffectRuntimeNode& node) {
        const EffectRuntimeNode* match = counterpart(old_nodes, node);
        return match == nullptr ||
               (node_state_shape_matches(node) && node_state_shape_matches(*match) &&
                same_bits(node.sample_rate, match->sample_rate) && node.shape == match->shape &&
                same_parameters(node.parameters, match->parameters));
    });
}

// Every pair is checked before the first swap, so a false result leaves both runtimes as they
// were. States are swapped, not copied: the old runtime receives the fresh state of the new one.
bool EffectGraphRuntime::inherit_state(EffectGraphRuntime& next, EffectGraphRuntime& old) noexcept {
    if (!state_compatible(next, old)) {
        return false;
    }
    const std::span<EffectRuntimeNode> old_nodes = old.nodes_;
    for (EffectRuntimeNode& node : next.nodes_) {
        EffectRuntimeNode* match = counterpart(old_nodes, node);
        if (match == nullptr) {
            continue;
        }
        // The tag has to move with the state, since with_frame_routine chooses the processor type
        // by the tag. The shape stays in place because state_compatible has already found both
        // equal.
        std::swap(node.tag, match->tag);
        std::swap(node.state, match->state);
        exchange_delays(node, *match);
        exchange_parameters(node, *match);
        // The smoothers may have new targets and the processors have changed owner, so both nodes
        // must be stepped again before run_piece may treat them as resting.
        node.parameters_at_rest = false;
        match->parameters_at_rest = false;
    }
    next.tempo_ = old.tempo_;
    return true;
}

} // namespace fx_core
