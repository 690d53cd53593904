// ResourcePlan::build: the needs of a program's prepared resources.
#include <synth_core/synth/modular/nodes/resources/plan.hpp>

#include <synth_core/synth/modular/comb_memory/comb_memory.hpp>
#include <synth_core/synth/modular/storage/storage_size.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace synth_core::modular {
namespace {
namespace resource_plan_detail {

// A running amount whose every step is checked; the first overflow, or a
// byte count past what an allocation can address, sticks.
class CheckedNeed {
public:
    // Once total_ is empty, later parts are ignored, so a caller can add part after part and look
    // at the result once. A sum of exactly largest_byte_count is still kept.
    void add(const StorageSize& part) noexcept {
        if (!total_) {
            return;
        }
        const auto sum = add_storage(*total_, part);
        total_ = sum && sum->bytes <= largest_byte_count ? std::optional(*sum) : std::nullopt;
    }
    // Adds count × element_size + extra bytes, with both the product and the sum checked. For
    // example, 100 elements of 8 bytes with 32 extra come to 832 bytes.
    void add_bytes(std::uint64_t count, std::uint64_t element_size, std::uint64_t extra,
                   std::uint64_t allocations) noexcept {
        const auto bytes = checked_bytes(count, element_size);
        std::uint64_t sum = 0;
        if (!bytes || __builtin_add_overflow(*bytes, extra, &sum)) {
            total_.reset();
            return;
        }
        add(StorageSize{sum, allocations});
    }
    // Empty means that some step failed; a need of nothing is a zero StorageSize, the starting
    // value.
    [[nodiscard]] std::optional<StorageSize> result() const noexcept { return total_; }

private:
    std::optional<StorageSize> total_ = StorageSize{};
};

// Every spectral morph's slot: the spectrum of its asset, prepared once per
// asset with as many partials in each frame as the largest of its readers
// plays (the compiler names only assets the patch holds).
void spectrum_slots(const CompiledPatch& patch, std::vector<ResourceSlot>& slots) {
    const std::vector<CompiledNode>& nodes = patch.program.nodes;
    const std::vector<SpectrumAsset>& assets = patch.document.spectra;
    std::vector<std::size_t> partials(assets.size(), 0);
    const auto reads_spectrum = [](const CompiledNode& node) {
        return node.storage_kind == StorageKind::SpectralMorph && node.resource.has_value();
    };
    // This pass has to finish before anything is prepared, because a later node may ask for more
    // partials than an earlier one. If two nodes read the same asset with 16 and 64 partials, both
    // get the one spectrum prepared with 64.
    for (const CompiledNode& node : nodes) {
        if (reads_spectrum(node)) {
            LUTMORA_INVARIANT(*node.resource < assets.size(),
                              "a spectral morph reads a spectrum of its patch");
            partials[*node.resource] = std::max<std::size_t>(partials[*node.resource], node.kind.a);
        }
    }
    // Indexed by asset and null until the first reader is met, so an asset without readers is
    // never prepared.
    std::vector<std::shared_ptr<const NodeResource>> prepared(assets.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!reads_spectrum(nodes[k])) {
            continue;
        }
        auto& resource = prepared[*nodes[k].resource];
        if (resource == nullptr) {
            resource = std::make_shared<const NodeResource>(
                NodeResource{std::make_shared<const PreparedSpectrum>(PreparedSpectrum::prepare(
                    assets[*nodes[k].resource], partials[*nodes[k].resource]))});
        }
        // Slots are written by node index, so the caller must have sized them to the node count.
        slots[k] = ResourceSlot::plain(resource);
    }
}

} // namespace resource_plan_detail
} // namespace

// One node is enough to switch a table on for the whole program. Moment20 also differs from
// LegacyPoint, so prefilter never comes without reconstruction.
SourceTables ResourcePlan::source_tables(const CompiledProgram& program) noexcept {
    SourceTables sources;
    for (const CompiledNode& node : program.nodes) {
        if (node.laws.phase_source != PhaseSourceLaw::LegacyPoint) {
            sources.reconstruction = true;
        }
        if (node.laws.phase_source == PhaseSourceLaw::Moment20) {
            sources.prefilter = true;
        }
    }
    return sources;
}

// The shared header counts even when no node needs a table.
StorageSize ResourcePlan::source_table_need(const SourceTables& sources) noexcept {
    StorageSize need = shared_header;
    if (sources.reconstruction) {
        need.bytes += reconstruction_tables.bytes + generator_return.bytes;
        need.allocations += reconstruction_tables.allocations + generator_return.allocations;
    }
    if (sources.prefilter) {
        need.bytes += prefilter_kernels.bytes;
        need.allocations += prefilter_kernels.allocations;
    }
    return need;
}

// Gives out one frame budget in node order, so the order of the nodes decides who goes short. With
// a budget of 1000, three different requests of 600 would get 600, 400 and nothing, while a repeat
// of the first would share its window and cost no frames.
std::array<GrainWindowSlot, ResourcePlan::maximum_nodes> ResourcePlan::grain_window_slots(
    std::span<const std::optional<GrainWindowRequest>> requests) noexcept {
    LUTMORA_INVARIANT(requests.size() <= maximum_nodes,
                      "grain-window requests fit the 128 node slots");
    std::array<GrainWindowSlot, maximum_nodes> slots{};
    std::uint64_t remaining = grain_frame_budget;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        if (!requests[k]) {
            continue;
        }
        const GrainWindowRequest& request = *requests[k];
        // The search covers the slots before k and matches only new windows. A shared slot
        // therefore always names the node that owns the table, never another shared slot.
        const auto earlier =
            std::find_if(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(k),
                         [&](const GrainWindowSlot& slot) {
                             const auto* window = std::get_if<NewGrainWindow>(&slot);
                             return window != nullptr && window->request == request;
                         });
        if (earlier != slots.begin() + static_cast<std::ptrdiff_t>(k)) {
            slots[k] = SharedGrainWindow{static_cast<std::size_t>(earlier - slots.begin())};
            continue;
        }
        // The last window to fit may be cut short. Its slot keeps the full request beside the
        // granted frames, so an equal request later still matches and shares the shortened table.
        const std::uint64_t frames = std::min(remaining, request.length);
        // With the budget spent, or a length of 0, the slot stays at its default value and the
        // remaining nodes are still looked at, since they may share an earlier window.
        if (frames == 0) {
            continue;
        }
        slots[k] = NewGrainWindow{frames, request};
        remaining -= frames;
    }
    return slots;
}

// Builds the plan in numbered steps that depend on each other: the voice recipe gives the graph
// rate, the rates feed the wavetable, grain and comb steps, and the needs are summed last. A
// refusal returns the error alone, never a half-filled plan.
std::expected<ResourcePlan, StorageLayoutError>
ResourcePlan::build(const CompiledPatch& patch, const StorageArguments& arguments,
                    float sample_rate, const ResourceInputs& inputs) {
    using Refusal = std::unexpected<StorageLayoutError>;
    const CompiledProgram& program = patch.program;
    ResourcePlan plan;
    // 1. The voice storage plan.
    auto recipe = VoiceStorage::build(patch, arguments.voices, arguments.topology, sample_rate,
                                      arguments.records);
    if (!recipe) {
        return Refusal(recipe.error());
    }
    plan.recipe = std::move(*recipe);
    // 2. The macro row.
    plan.macros = patch.initial_macros();
    // 3. The limits.
    if (program.nodes.size() > maximum_nodes ||
        patch.document.wavetables.size() > maximum_wavetables ||
        inputs.wavetables.size() > patch.document.wavetables.size()) {
        // Fewer wavetable inputs than the document has tables are accepted, but more are refused,
        // since the loop below writes plan.wavetables by input index.
        return Refusal(StorageLayoutError::InvalidShape);
    }
    plan.node_count = program.nodes.size();
    plan.wavetable_count = patch.document.wavetables.size();
    // 4. The rates.
    plan.internal_rate = static_cast<double>(plan.recipe.graph_rate);
    // Only the wavetable mixtures use this rate; grain windows and comb layouts take the internal
    // rate.
    plan.lookup_rate = lookup_factor * plan.internal_rate;
    // 5. The source tables.
    resource_plan_detail::CheckedNeed need;
    plan.sources = source_tables(program);
    need.add(source_table_need(plan.sources));
    // 6. The wavetable mixtures.
    plan.wavetables.resize(patch.document.wavetables.size());
    for (std::size_t w = 0; w < inputs.wavetables.size(); ++w) {
        // A missing input leaves the default request in its slot and adds nothing to the need.
        if (!inputs.wavetables[w]) {
            continue;
        }
        auto geometry = wavetable::MixtureGeometry::prepare(inputs.wavetables[w], plan.lookup_rate);
        // A geometry that could not be prepared adds no bytes but is still stored in the request,
        // so it does not make the build fail here.
        if (geometry) {
            const std::uint64_t payload = geometry->entry_bytes;
            // The header block is one allocation and a payload that is not empty is a second one.
            need.add_bytes(payload, 1, block_header.bytes, payload > 0 ? 2 : 1);
        }
        plan.wavetables[w] = WavetableRequest{std::move(geometry)};
    }
    // 7. The grain windows.
    std::vector<std::optional<GrainWindowRequest>> requests(program.nodes.size());
    // The callback is optional; without it there are no requests and each grain window slot stays
    // at its default. It is asked about Granular nodes only.
    if (inputs.grain_windows != nullptr) {
        for (std::size_t k = 0; k < program.nodes.size(); ++k) {
            if (program.nodes[k].tag() == NodeKindTag::Granular) {
                requests[k] = inputs.grain_windows(program.nodes[k], plan.internal_rate);
            }
        }
    }
    plan.grain_windows = grain_window_slots(requests);
    for (const GrainWindowSlot& slot : plan.grain_windows) {
        if (const auto* window = std::get_if<NewGrainWindow>(&slot)) {
            // Shared windows are skipped, so a table counts once however many nodes read it. A
            // window of 100 frames adds 800 bytes plus the block header, in 2 allocations.
            need.add_bytes(window->frames, sizeof(double), block_header.bytes, 2);
        }
    }
    // The per-node entries and slots.
    plan.entries.reserve(program.nodes.size());
    // Must come before spectrum_slots, which writes into this vector by node index.
    plan.slots.resize(program.nodes.size());
    // Each node gets an entry, whatever its kind, so an entry's index is its node's index.
    for (const CompiledNode& node : program.nodes) {
        const auto layout = CombMemory::layout(node.kind, plan.internal_rate);
        LUTMORA_INVARIANT(layout.has_value(),
                          "prepared comb construction and bounded internal sample rate");
        plan.entries.push_back(*layout);
    }
    resource_plan_detail::spectrum_slots(patch, plan.slots);
    // 8. and 9. The totals, every addition checked.
    const auto tables = need.result();
    if (!tables) {
        return Refusal(StorageLayoutError::CapacityOverflow);
    }
    plan.tables = *tables;
    need.add(plan.recipe.total);
    const auto total = need.result();
    if (!total) {
        return Refusal(StorageLayoutError::CapacityOverflow);
    }
    plan.total = *total;
    return plan;
}

} // namespace synth_core::modular
