// The schema version an effect node needs.
#include <fx_core/graph/effect_graph_document.hpp>

#include "graph/kind_registry.hpp"

#include <algorithm>

namespace fx_core {

// Starts from the base schema of the node's kind and raises it when the parameters contain one of
// the kind's raise keys: an echo that sets Width needs 5, otherwise 1.
std::uint32_t EffectNodeDocument::minimum_schema() const noexcept {
    const KindRow& row = kind_row(kind.tag());
    const bool raised = std::ranges::any_of(
        row.raise.keys, [this](EffectParameterKey key) { return parameters.contains(key); });
    return raised ? std::max(row.base_schema, row.raise.version) : row.base_schema;
}

} // namespace fx_core
