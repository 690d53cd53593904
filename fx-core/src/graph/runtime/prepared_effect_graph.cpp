// Preparation of effect graphs: bound parameters, layouts and the storage of
// the runtime to be built.
#include <fx_core/graph/runtime/prepared_effect_graph.hpp>

#include <fx_core/graph/plan/history_storage.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/graph/runtime/effect_runtime_node.hpp>

#include <algorithm>
#include <optional>

namespace fx_core {
namespace {

// A running sum of storage in which every step is checked; an overflow
// sticks and becomes Layout CapacityOverflow.
class StorageTally {
public:
    // A buffer of `count` elements: one allocation, unless it is empty.
    void add_buffer(std::uint64_t count, std::uint64_t element_bytes) noexcept {
        if (count == 0) {
            return;
        }
        std::uint64_t bytes = 0;
        // The product is checked before it reaches the sum: 2^61 elements of 8 bytes need 2^64
        // bytes, one more than 64 bits can hold, so the tally is marked instead of taking in a
        // wrapped 0.
        if (__builtin_mul_overflow(count, element_bytes, &bytes)) {
            overflowed_ = true;
            return;
        }
        add({bytes, 1});
    }

    // A failed sum leaves total_ at its last good value and sets the flag. Nothing clears the
    // flag, so a later addition that fits cannot hide the failure.
    void add(const dsp_core::StorageSize& size) noexcept {
        const auto sum = dsp_core::checked_add(total_, size);
        if (!sum) {
            overflowed_ = true;
            return;
        }
        total_ = *sum;
    }

    // Lets callers add without testing each step and ask once at the end.
    [[nodiscard]] std::expected<dsp_core::StorageSize, EffectGraphError> total() const {
        if (overflowed_) {
            return std::unexpected(
                EffectGraphError::layout(dsp_core::StorageLayoutError::CapacityOverflow));
        }
        return total_;
    }

private:
    dsp_core::StorageSize total_;
    bool overflowed_ = false;
};

// The runtime's own arrays: node records, output frames, the block pieces'
// output and input frames, the order, and the connection lists, each of its
// planned length.
std::expected<dsp_core::StorageSize, EffectGraphError>
array_storage(const CompiledEffectGraph& compiled) {
    // The outer list of inputs stands for the node count: node records, output frames and
    // connection lists are all sized by it.
    const std::uint64_t count = compiled.inputs.size();
    StorageTally tally;
    tally.add_buffer(count, sizeof(EffectRuntimeNode));
    tally.add_buffer(count, sizeof(StereoFrame));
    // The block outputs take a whole piece for each node, so 3 nodes need three pieces of frames;
    // the input piece below is counted once for the whole graph.
    tally.add_buffer(count * EffectGraphRuntime::block_piece_frames, sizeof(StereoFrame));
    tally.add_buffer(EffectGraphRuntime::block_piece_frames, sizeof(StereoFrame));
    tally.add_buffer(compiled.order.size(), sizeof(std::size_t));
    tally.add_buffer(count, sizeof(std::vector<EffectConnection>));
    // The buffer counted above holds only the vector objects. Each list that is not empty owns a
    // further buffer for its connections, and a node without inputs adds nothing here.
    for (const auto& inputs : compiled.inputs) {
        tally.add_buffer(inputs.size(), sizeof(EffectConnection));
    }
    return tally.total();
}

// A node's parameter slots, its delay records and lines, and the histories
// of its layout.
std::expected<dsp_core::StorageSize, EffectGraphError> node_storage(const EffectNodePlan& plan) {
    StorageTally tally;
    tally.add_buffer(plan.parameters.size(), sizeof(SmoothedParameter));
    tally.add_buffer(plan.compensations.size(), sizeof(ConnectionDelay));
    // Each compensation is a length in frames. A length of 0 adds no allocation, though its
    // ConnectionDelay record is already counted above.
    for (const std::uint64_t frames : plan.compensations) {
        tally.add_buffer(frames, sizeof(StereoFrame));
    }
    tally.add(layout_storage(plan.layout));
    return tally.total();
}

// Walks the kind's descriptors, not the document's parameters, so the result has one entry for
// each descriptor in descriptor order, whatever the document sets. A document key that no
// descriptor names is not looked at here.
std::expected<std::vector<BoundParameter>, EffectGraphError>
bind_parameters(const EffectNodeDocument& node, float sample_rate) {
    std::vector<BoundParameter> bound;
    const auto descriptors = node.kind.parameter_descriptors();
    bound.reserve(descriptors.size());
    for (const EffectParameterDescriptor& descriptor : descriptors) {
        const auto set = node.parameters.find(descriptor.key);
        // A default goes through resolve just as a set value does, so both are subject to the same
        // errors and the same sample rate.
        const double value = set != node.parameters.end() ? set->second : descriptor.default_value;
        auto resolved = descriptor.resolve(value, sample_rate);
        if (!resolved) {
            return std::unexpected(std::move(resolved.error()));
        }
        bound.push_back({resolved->descriptor, resolved->value});
    }
    return bound;
}

// Gathers parameters and layout first and then measures the plan made from them. The first step
// that fails ends the work with its own error.
std::expected<EffectNodePlan, EffectGraphError> plan_node(const EffectNodeDocument& node,
                                                          std::vector<std::uint64_t> compensations,
                                                          float sample_rate) {
    auto parameters = bind_parameters(node, sample_rate);
    if (!parameters) {
        return std::unexpected(std::move(parameters.error()));
    }
    auto layout = plan_processor_layout(node.kind, sample_rate);
    if (!layout) {
        return std::unexpected(std::move(layout.error()));
    }
    // The storage starts empty because node_storage needs the otherwise finished plan to measure;
    // it is filled in below.
    EffectNodePlan plan{node.id, node.kind, std::move(*parameters), std::move(compensations),
                        *layout, {}};
    auto storage = node_storage(plan);
    if (!storage) {
        return std::unexpected(std::move(storage.error()));
    }
    plan.storage = *storage;
    return plan;
}

} // namespace

// Compiles the document, plans its latency, sizes the histories and then plans each node in
// document order while summing the storage. A failure returns at once, and the partly filled
// result is dropped.
std::expected<PreparedEffectGraph, EffectGraphError> prepare(const EffectGraphDocument& document,
                                                             float sample_rate) {
    auto compiled = compile(document);
    if (!compiled) {
        return std::unexpected(std::move(compiled.error()));
    }
    EffectLatencyPlan latency = compiled->plan_latency(document);
    // This has to come before the node loop, which moves the compensation lists out of the latency
    // plan.
    auto compensation = compensation_bytes(latency);
    if (!compensation) {
        return std::unexpected(std::move(compensation.error()));
    }
    auto history = node_history_bytes(document.nodes, *compensation, sample_rate);
    if (!history) {
        return std::unexpected(std::move(history.error()));
    }
    auto arrays = array_storage(*compiled);
    if (!arrays) {
        return std::unexpected(std::move(arrays.error()));
    }

    PreparedEffectGraph prepared;
    prepared.nodes.reserve(document.nodes.size());
    StorageTally total;
    total.add(*arrays);
    for (std::size_t n = 0; n < document.nodes.size(); ++n) {
        std::vector<std::uint64_t> compensations;
        // An empty outer list leaves every node without compensations; a filled one is indexed by
        // document position and so needs an entry for each node.
        if (!latency.compensations.empty()) {
            compensations = std::move(latency.compensations[n]);
        }
        auto plan = plan_node(document.nodes[n], std::move(compensations), sample_rate);
        if (!plan) {
            return std::unexpected(std::move(plan.error()));
        }
        // The storage is read before the next line moves the plan away.
        total.add(plan->storage);
        prepared.nodes.push_back(std::move(*plan));
    }
    auto storage = total.total();
    if (!storage) {
        return std::unexpected(std::move(storage.error()));
    }
    prepared.compiled = std::move(*compiled);
    prepared.latency = latency.total;
    prepared.sample_rate = sample_rate;
    prepared.history_bytes = *history;
    prepared.schema_version = document.schema_version;
    prepared.storage = *storage;
    return prepared;
}

} // namespace fx_core
