// Compilation of an effect graph document: every rule it must meet, the
// order its nodes are processed in, and the latency plan that lines up
// inputs arriving with different delays.
//
// Compilation is the gate in front of everything else: preparation, the
// runtime build, the latency evaluation and the storage estimate all compile
// first and stop on the first error. It only reads the document, and a
// document that compiles once compiles again with the same result.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace fx_core {

// The limits a graph document is held to.
inline constexpr std::size_t max_effect_graph_nodes = 64;
inline constexpr std::size_t max_effect_graph_connections = 256;

// One resolved connection into a node: the source as a node index.
struct EffectConnection {
    std::size_t source = 0;
    double gain = 1.0;

    friend bool operator==(const EffectConnection&, const EffectConnection&) = default;
};

// How long each input of each node must be delayed so that all inputs of a
// node arrive aligned, and the latency at the output node.
struct EffectLatencyPlan {
    // Per node in document order, per input in input order, the delay in
    // frames; a node whose inputs arrive aligned has an empty list. Empty
    // altogether when no node adds latency.
    std::vector<std::vector<std::uint64_t>> compensations;
    std::uint64_t total = 0;

    friend bool operator==(const EffectLatencyPlan&, const EffectLatencyPlan&) = default;
};

// A compiled graph refers to nodes by their position in the document it was
// compiled from, and means something only together with that document.
struct CompiledEffectGraph {
    std::vector<std::size_t> order; // every node once, sources before the nodes they feed
    std::vector<std::vector<EffectConnection>> inputs; // per node, in its inputs' order
    std::size_t output = 0;

    // Visits the nodes in processing order: a node's arrival is the latest
    // arrival among its inputs' sources plus its own latency; inputs that
    // arrive earlier get the difference as their compensation. Nodes off the
    // way to the output get compensations too, but their latency does not
    // count in the total. Never fails on a compiled graph.
    [[nodiscard]] EffectLatencyPlan plan_latency(const EffectGraphDocument& document) const;

    friend bool operator==(const CompiledEffectGraph&, const CompiledEffectGraph&) = default;
};

// Checks, in this order, returning the first failure: the schema (1 ..= 3 or
// 5 ..= 18, UnsupportedSchema); the node count (1 ..= 64, Limit); per node in
// document order its minimum schema, a unique id, the echo's capacity and
// the phaser's stages, its parameters against its kind's descriptors, and
// its connections (at most 256 in all, counted before any gain is looked at:
// Limit); exactly one input node; the output id; every connection's gain
// (-4 ..= 4) and source; no cycle. The processing order is Kahn's, taking
// the ready node with the smallest id first.
[[nodiscard]] std::expected<CompiledEffectGraph, EffectGraphError>
compile(const EffectGraphDocument& document);

// Compiles and keeps nothing.
[[nodiscard]] std::expected<void, EffectGraphError> validate(const EffectGraphDocument& document);

// The graph's latency in frames: the total of its latency plan.
[[nodiscard]] std::expected<std::uint64_t, EffectGraphError>
latency(const EffectGraphDocument& document);

} // namespace fx_core
