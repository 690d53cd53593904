// The evaluation order of a compiled graph: Kahn's topological sort with
// the lowest ready node index first. Nodes are sorted by id, so the lowest
// index is the lowest id and equal patches give equal orders.
#include "compile_patch_parts.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace synth_core::modular::compile_parts {
namespace {

// A cycle among the nodes that never became ready. Each of them still has
// a predecessor among them, so walking to the lowest such predecessor from
// the lowest of them must come back to a node it passed: the nodes from
// there on, turned to signal order and rotated to start at the lowest id,
// are the cycle named.
[[nodiscard]] CompileRefusal cycle_refusal(const CompiledProgram& program,
                                           const std::vector<Edge>& edges,
                                           const std::vector<std::uint32_t>& waiting) {
    const std::size_t n = program.nodes.size();
    const auto stuck = [&](std::uint32_t index) {
        return waiting[index] != 0;
    };
    std::uint32_t at = 0;
    while (!stuck(at)) {
        ++at;
    }
    std::vector<std::uint32_t> walk;
    std::vector<bool> visited(n, false);
    while (!visited[at]) {
        visited[at] = true;
        walk.push_back(at);
        std::uint32_t predecessor = static_cast<std::uint32_t>(n);
        for (const Edge& edge : edges) {
            if (edge.to == at && stuck(edge.from)) {
                predecessor = std::min(predecessor, edge.from);
            }
        }
        at = predecessor;
    }
    std::vector<std::uint32_t> cycle(std::find(walk.begin(), walk.end(), at), walk.end());
    std::reverse(cycle.begin(), cycle.end());
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
    CompileRefusal refusal{.rule = CompileRule::Cycle};
    for (const std::uint32_t index : cycle) {
        refusal.cycle.push_back(std::to_underlying(program.nodes[index].id));
    }
    return refusal;
}

} // namespace

std::expected<std::vector<std::uint32_t>, CompileRefusal>
evaluation_order(const CompiledProgram& program, const std::vector<Edge>& edges) {
    const std::size_t n = program.nodes.size();
    std::vector<Edge> kept;
    for (const Edge& edge : edges) {
        if (program.nodes[edge.from].tag() != NodeKindTag::UnitDelay) {
            kept.push_back(edge);
        }
    }
    std::vector<std::uint32_t> waiting(n, 0); // unfinished predecessors, per edge
    std::vector<std::vector<std::uint32_t>> readers(n);
    for (const Edge& edge : kept) {
        ++waiting[edge.to];
        readers[edge.from].push_back(edge.to);
    }
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
    for (std::uint32_t index = 0; index < n; ++index) {
        if (waiting[index] == 0) {
            ready.push(index);
        }
    }
    std::vector<std::uint32_t> order;
    order.reserve(n);
    while (!ready.empty()) {
        const std::uint32_t next = ready.top();
        ready.pop();
        order.push_back(next);
        for (const std::uint32_t reader : readers[next]) {
            if (--waiting[reader] == 0) {
                ready.push(reader);
            }
        }
    }
    if (order.size() != n) {
        return std::unexpected(cycle_refusal(program, kept, waiting));
    }
    return order;
}

} // namespace synth_core::modular::compile_parts
