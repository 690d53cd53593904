// The small members of the patch document's records.
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <algorithm>

namespace synth_core::modular {

// Answers small questions about patch records: the first three methods read which alternative a
// variant holds, to give a length or a type text, and find_node scans the nodes in order.
std::size_t AuthoredParameters::size() const noexcept {
    return std::visit([](const auto& list) { return list.size(); }, entries);
}

std::string_view ScaleInterval::type_text() const noexcept {
    return value.index() == 0 ? "ratio" : "cents";
}

std::string_view PatchTuning::type_text() const noexcept {
    switch (value.index()) {
    case 0:
        return "equal_temperament";
    case 1:
        return "scale";
    default:
        return "key_frequencies";
    }
}

// Returns the first match, or null when no node has the id. The pointer goes into nodes, so a
// change that reallocates that vector invalidates it.
const PatchNode* ModularPatch::find_node(NodeId id) const noexcept {
    const auto found = std::find_if(nodes.begin(), nodes.end(),
                                    [id](const PatchNode& node) { return node.id == id; });
    return found == nodes.end() ? nullptr : &*found;
}

} // namespace synth_core::modular
