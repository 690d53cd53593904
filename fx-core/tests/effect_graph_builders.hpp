// Small builders of effect graph documents for the graph tests.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace fx_core::testing {

using Parameters = std::map<EffectParameterKey, double>;

inline EffectNodeDocument input_node(std::uint32_t id) {
    return {id, EffectKind::of(EffectKindTag::Input), {}, {}};
}

inline EffectNodeDocument node(std::uint32_t id, EffectKind kind, std::vector<EffectInput> inputs,
                               Parameters parameters = {}) {
    return {id, kind, std::move(parameters), std::move(inputs)};
}

inline EffectNodeDocument gain_node(std::uint32_t id, std::vector<EffectInput> inputs,
                                    Parameters parameters = {}) {
    return node(id, EffectKind::of(EffectKindTag::Gain), std::move(inputs), std::move(parameters));
}

inline EffectNodeDocument mixer_node(std::uint32_t id, std::vector<EffectInput> inputs,
                                     Parameters parameters = {}) {
    return node(id, EffectKind::of(EffectKindTag::Mixer), std::move(inputs), std::move(parameters));
}

// The kind of `tag`, with a structure where it needs one: a second of echo,
// four phaser stages, the expander's medium lookahead.
inline EffectKind kind_with_setting(EffectKindTag tag) {
    switch (tag) {
    case EffectKindTag::Echo:
        return EffectKind::echo(1000.0F);
    case EffectKindTag::Phaser:
        return EffectKind::phaser(4);
    case EffectKindTag::Expander:
        return EffectKind::expander(ExpanderLookahead::Medium);
    default:
        return EffectKind::of(tag);
    }
}

// An input with id 0 and the nodes after it; the last node is the output.
inline EffectGraphDocument graph_of(std::vector<EffectNodeDocument> nodes,
                                    std::uint32_t schema = 1) {
    nodes.insert(nodes.begin(), input_node(0));
    const std::uint32_t output = nodes.back().id;
    return {schema, std::move(nodes), output};
}

} // namespace fx_core::testing
