// Copies of prepared resources and the node storage of one voice.
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>

#include <synth_core/synth/modular/nodes/state/node_storage.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {
namespace {
namespace prepared_resources_detail {

// Makes further copies of prepared resources and turns them into the node storage of one voice. A
// copy clones the handles and does not build the blocks again. For a voice, the compiled nodes are
// walked in order and each is paired by index with its entry and slot, so those vectors must run
// parallel to the program. Wavetable nodes also get a moment bank or a set of level banks,
// depending on their phase source law. Level banks are cached per wavetable for the length of one
// collection, and the first node that fails to build ends it.
template <class T>
[[nodiscard]] std::vector<PreparedHandle<T>>
cloned(const std::vector<PreparedHandle<T>>& handles) noexcept {
    std::vector<PreparedHandle<T>> copies;
    copies.reserve(handles.size());
    for (const PreparedHandle<T>& handle : handles) {
        copies.push_back(handle.clone());
    }
    return copies;
}

} // namespace prepared_resources_detail
} // namespace

// The caller's counts must match what the resources hold, since the twin will be indexed by the
// same nodes and wavetables. The storage share is not carried over: it was split off the one
// reservation that prepare used up, and the twin has no claim on it.
PreparedResources PreparedResources::copy(const PreparedResources& resources,
                                          const ResourceCounts& counts) noexcept {
    using prepared_resources_detail::cloned;
    const ResourceCounts own = resources.counts();
    LUTMORA_INVARIANT(counts.grain_windows == own.grain_windows,
                      "a twin plans as many grain windows as its resources hold");
    LUTMORA_INVARIANT(counts.slots == own.slots,
                      "a twin plans as many resource slots as its resources hold");
    LUTMORA_INVARIANT(counts.wavetables == own.wavetables,
                      "a twin plans as many wavetable entries as its resources hold");
    PreparedResources twin(resources.header_.clone());
    twin.reconstruction_ = resources.reconstruction_.clone();
    twin.generator_return_ = resources.generator_return_.clone();
    twin.prefilter_ = resources.prefilter_.clone();
    twin.grain_windows_ = cloned(resources.grain_windows_);
    twin.slots_ = cloned(resources.slots_);
    twin.wavetables_ = cloned(resources.wavetables_);
    twin.entries_ = resources.entries_;
    return twin;
}

PreparedResources PreparedResources::build(const PreparedResources& resources,
                                           const ResourceCounts& counts) noexcept {
    return copy(resources, counts);
}

// Gives null for a node of another kind, without a resource, or with an index past the entries. A
// non-null entry may still be a refusal, so callers have to ask for that before they use its
// block.
const PreparedWavetableEntry*
PreparedResources::wavetable_of(const CompiledNode& node) const noexcept {
    // The order of the tests matters: the optional is known to be set before it is dereferenced
    // for the range check.
    if (node.tag() != NodeKindTag::Wavetable || !node.resource ||
        *node.resource >= wavetables_.size()) {
        return nullptr;
    }
    const PreparedWavetableEntry& entry = wavetables_[*node.resource];
    return entry.is_absent() ? nullptr : &entry;
}

// Moment20 nodes get the prefilter kernel and either a bank or the reason there is none. Nodes
// under the other laws get mip levels from the voice's cache. A missing resource leaves the
// matching field empty, and the node's constructor is where that is judged.
WavetableSourceResources PreparedResources::wavetable_resources(
    const CompiledPatch& patch, const CompiledNode& node, const PreparedResources& resources,
    std::vector<std::shared_ptr<const WavetableLevels>>& levels) {
    WavetableSourceResources out;
    const PreparedWavetableEntry* entry = resources.wavetable_of(node);
    if (node.laws.phase_source == PhaseSourceLaw::Moment20) {
        out.kernel = resources.prefilter_.shared();
        if (entry != nullptr) {
            if (const std::optional<std::uint8_t> refusal = entry->refusal()) {
                // The code goes back to the enum that prepared_mixture narrowed to a byte, so its
                // values must keep fitting in eight bits.
                out.bank_failure =
                    moment_bank_failure(static_cast<WavetableMixtureError>(*refusal));
            } else {
                out.bank = share_moment_bank(entry->shared());
            }
        }
        return out;
    }
    if (!node.resource || *node.resource >= levels.size()) {
        return out;
    }
    // This is a reference into the caller's vector, so filling it fills the cache. If two nodes
    // read wavetable 2, the first builds the banks and the second takes the same pointer.
    std::shared_ptr<const WavetableLevels>& cached = levels[*node.resource];
    if (cached == nullptr) {
        // The bound mixture is preferred. A wavetable without one, refused or absent, falls back
        // to the patch's own template, and with neither the levels stay null.
        const wavetable::WavetableTemplate* source =
            entry != nullptr && entry->get() != nullptr
                ? &entry->get()->wavetable()
                : patch.wavetables[*node.resource].mixture.get();
        if (source != nullptr) {
            cached = std::make_shared<const WavetableLevels>(wavetable::mip_banks(*source));
        }
    }
    out.levels = cached;
    return out;
}

std::expected<std::vector<NodeStorage>, StorageLayoutError>
PreparedResources::collect_for_voice(const CompiledPatch& patch, std::uint32_t voice,
                                     const PreparedResources& resources,
                                     const StorageRecipe& recipe, float sample_rate) {
    const std::vector<CompiledNode>& nodes = patch.program.nodes;
    std::vector<NodeStorage> storages;
    storages.reserve(nodes.size());
    // One share of the reconstruction tables for the voice's FM operators.
    std::optional<phase_reconstruction::PhaseTablesHandle> tables;
    // The handle is emplaced only when tables were prepared. Otherwise tables stays empty and the
    // nodes below are given a null pointer.
    if (auto shared = resources.reconstruction_.shared()) {
        tables.emplace(std::move(shared));
    }
    // The level banks of each wavetable a point-sampled source reads, built
    // once for the voice.
    std::vector<std::shared_ptr<const WavetableLevels>> levels(patch.wavetables.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        LUTMORA_INVARIANT(k < resources.entries_.size() && k < resources.slots_.size() &&
                              k < resources.grain_windows_.size(),
                          "prepared resources hold an entry for every compiled node");
        const CompiledNode& node = nodes[k];
        const NodeResource* slot = resources.slots_[k].get();
        // The spectrum comes from the node's slot, and a node with an empty slot passes null.
        NodeResources prepared(resources.entries_[k], slot != nullptr ? slot->spectrum : nullptr);
        if (node.tag() == NodeKindTag::Wavetable) {
            prepared.wavetable = wavetable_resources(patch, node, resources, levels);
        }
        auto storage = NodeStorage::build(node, voice_node_seed(voice, node.seed), node.parameters,
                                          recipe.node_row(k), sample_rate, prepared,
                                          tables ? &*tables : nullptr);
        // The first failure returns at once and drops the storages built so far, so a caller sees
        // either the whole voice or an error.
        if (!storage) {
            return std::unexpected(storage.error());
        }
        storages.push_back(std::move(*storage));
    }
    return storages;
}

} // namespace synth_core::modular
