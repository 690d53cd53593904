// Exact least-cost path over the layered step graph.
//
// Each step of the order is a layer with one entry per allowed position. A
// linear phrase needs one forward pass:
//   best(i, j) = node(i, j) + min over k of (best(i-1, k) + edge(k, j))
// A cyclic phrase fixes the anchor's position per pass (one pass per anchor
// position) and closes each pass with the edge back to that position, so the
// loop is optimized exactly without guessing where it starts. Costs are exact
// integers; every comparison keeps the earlier entry on ties, so the answer
// is deterministic.
#include <fret_core/phrase/search/solver.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fret_core::phrase::solver {
namespace {

namespace e = arrangement_error;

struct LayerEntry {
    std::optional<std::uint64_t> cost;
    std::size_t back = 0;
};

using Layer = std::vector<LayerEntry>;

void check_shapes(std::span<const std::vector<std::uint64_t>> node_costs,
                  std::span<const EdgeTable> edges, const Ordering& ordering) {
    const std::size_t n = node_costs.size();
    LUTMORA_INVARIANT(ordering.order.size() == n, "the ordering covers every step");
    LUTMORA_INVARIANT(edges.size() == ordering.transitions, "there is one edge table per move");
    for (std::size_t i = 1; i < n; ++i) {
        LUTMORA_INVARIANT(ordering.order[i] == (ordering.order[i - 1] + 1) % n,
                          "the order visits neighbouring steps");
    }
    for (std::size_t s = 0; s < edges.size(); ++s) {
        const EdgeTable& table = edges[s];
        LUTMORA_INVARIANT(table.rows == node_costs[s].size() &&
                              table.columns == node_costs[(s + 1) % n].size() &&
                              table.costs.size() == table.rows * table.columns,
                          "an edge table matches the positions of its two steps");
    }
}

// Counts one examined pair against the budget, after asking for cancellation.
class PathCounter {
public:
    PathCounter(std::uint64_t budget, CancellationTest cancel) : budget_(budget), cancel_(cancel) {}

    [[nodiscard]] std::optional<ArrangementError> count() {
        if (cancel_.is_cancelled()) {
            return ArrangementError{e::Cancelled{}};
        }
        if (evaluations_ == budget_) {
            return ArrangementError{
                e::BudgetReached{ArrangementStage::PathSearch, budget_, budget_}};
        }
        ++evaluations_;
        return std::nullopt;
    }

    // Counts `pairs` examined pairs at once when the budget admits them all
    // and nothing is asked per pair; otherwise counts nothing and returns
    // false, and the caller counts each pair.
    [[nodiscard]] bool count_unasked(std::uint64_t pairs) {
        if (!cancel_.never_cancels() || pairs > budget_ - evaluations_) {
            return false;
        }
        evaluations_ += pairs;
        return true;
    }

    [[nodiscard]] bool cancelled() const { return cancel_.is_cancelled(); }
    [[nodiscard]] std::uint64_t evaluations() const noexcept { return evaluations_; }

private:
    std::uint64_t budget_;
    CancellationTest cancel_;
    std::uint64_t evaluations_ = 0;
};

// The end of one pass: the final position and the path's whole cost.
struct Closing {
    std::size_t position = 0;
    std::uint64_t cost = 0;
};

// A whole layer from the previous one, each entry j the cheapest open entry
// k plus the edge k -> j plus the node cost, the earliest k on ties, nothing
// when no open entry has an edge to j: the same answer as taking each j in
// turn, found row by row of the edge table (k ascending, a later k kept only
// when strictly cheaper) so the table is read in storage order.
void fill_layer(const Layer& previous, const EdgeTable& edge,
                std::span<const std::uint64_t> node_costs, Layer& layer) {
    for (LayerEntry& entry : layer) {
        entry = {};
    }
    for (std::size_t k = 0; k < previous.size(); ++k) {
        if (!previous[k].cost) {
            continue;
        }
        const std::uint64_t from = *previous[k].cost;
        const std::uint64_t* row = edge.costs.data() + k * edge.columns;
        for (std::size_t j = 0; j < layer.size(); ++j) {
            const std::uint64_t step_cost = row[j];
            if (step_cost == EdgeTable::absent) {
                continue;
            }
            const std::uint64_t cost = base_core::saturating_add(
                base_core::saturating_add(from, step_cost), node_costs[j]);
            if (!layer[j].cost || cost < *layer[j].cost) {
                layer[j] = {cost, k};
            }
        }
    }
}

// Path costs in 32-bit lanes. When the largest node cost of every step and
// the largest present edge of every move sum below `narrow_absent`, every
// partial path costs less, no sum saturates, and an absent edge stored as
// `narrow_absent` loses every comparison: the layers come out as
// `fill_layer`'s. The node cost of an entry is added after its cheapest
// predecessor is found, which picks the same predecessor since it is the
// same for every candidate of the entry.
constexpr std::int32_t narrow_absent = std::int32_t{1} << 30;

using NarrowTable = std::vector<std::int32_t>;

// The edge tables as 32-bit costs when the paths' costs allow it.
std::optional<std::vector<NarrowTable>>
narrow_tables(std::span<const std::vector<std::uint64_t>> node_costs,
              std::span<const EdgeTable> edges) {
    std::uint64_t bound = 0;
    for (const std::vector<std::uint64_t>& costs : node_costs) {
        bound =
            base_core::saturating_add(bound, costs.empty() ? 0 : *std::ranges::max_element(costs));
    }
    for (const EdgeTable& table : edges) {
        std::uint64_t largest = 0;
        for (const std::uint64_t cost : table.costs) {
            largest = cost == EdgeTable::absent ? largest : std::max(largest, cost);
        }
        bound = base_core::saturating_add(bound, largest);
    }
    if (bound >= static_cast<std::uint64_t>(narrow_absent)) {
        return std::nullopt;
    }
    std::vector<NarrowTable> tables(edges.size());
    for (std::size_t s = 0; s < edges.size(); ++s) {
        tables[s].reserve(edges[s].costs.size());
        for (const std::uint64_t cost : edges[s].costs) {
            tables[s].push_back(cost == EdgeTable::absent ? narrow_absent
                                                          : static_cast<std::int32_t>(cost));
        }
    }
    return tables;
}

#if defined(__SSE2__)
__m128i load(const std::int32_t* values) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}
void store(std::int32_t* values, __m128i lanes) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), lanes);
}
#endif

// `fill_layer` over a narrow table, four entries at a time (SSE2, which every
// x86-64 processor has). `cheapest` and `back` are scratch of at least the
// layer's size.
void fill_layer_narrow(const Layer& previous, const NarrowTable& edge,
                       std::span<const std::uint64_t> node_costs, Layer& layer,
                       std::span<std::int32_t> cheapest, std::span<std::int32_t> back) {
    const std::size_t columns = layer.size();
    std::fill_n(cheapest.begin(), columns, narrow_absent);
    std::fill_n(back.begin(), columns, 0);
    for (std::size_t k = 0; k < previous.size(); ++k) {
        if (!previous[k].cost) {
            continue;
        }
        const auto from = static_cast<std::int32_t>(*previous[k].cost);
        const auto predecessor = static_cast<std::int32_t>(k);
        const std::int32_t* row = edge.data() + k * columns;
        std::size_t j = 0;
#if defined(__SSE2__)
        const __m128i from_lanes = _mm_set1_epi32(from);
        const __m128i predecessor_lanes = _mm_set1_epi32(predecessor);
        for (; j + 4 <= columns; j += 4) {
            const __m128i cost = _mm_add_epi32(from_lanes, load(row + j));
            const __m128i current = load(cheapest.data() + j);
            const __m128i cheaper = _mm_cmpgt_epi32(current, cost);
            store(cheapest.data() + j,
                  _mm_or_si128(_mm_and_si128(cheaper, cost), _mm_andnot_si128(cheaper, current)));
            store(back.data() + j, _mm_or_si128(_mm_and_si128(cheaper, predecessor_lanes),
                                                _mm_andnot_si128(cheaper, load(back.data() + j))));
        }
#endif
        for (; j < columns; ++j) {
            const std::int32_t cost = from + row[j];
            if (cost < cheapest[j]) {
                cheapest[j] = cost;
                back[j] = predecessor;
            }
        }
    }
    for (std::size_t j = 0; j < columns; ++j) {
        layer[j] = cheapest[j] < narrow_absent
                       ? LayerEntry{static_cast<std::uint64_t>(cheapest[j]) + node_costs[j],
                                    static_cast<std::size_t>(back[j])}
                       : LayerEntry{};
    }
}

} // namespace

std::expected<SolvedPath, ArrangementError>
solve_costs(std::span<const std::vector<std::uint64_t>> node_costs,
            std::span<const EdgeTable> edges, const Ordering& ordering, std::uint64_t path_budget,
            CancellationTest cancel) {
    check_shapes(node_costs, edges, ordering);
    const std::size_t n = node_costs.size();
    if (n == 0) {
        return std::unexpected(ArrangementError{e::NoRoute{}});
    }
    const bool cyclic = ordering.cyclic();
    const std::vector<std::size_t>& order = ordering.order;
    const std::size_t anchor_count = node_costs[order[0]].size();
    const std::size_t passes = cyclic ? anchor_count : 1;

    std::vector<Layer> layers(n);
    for (std::size_t i = 0; i < n; ++i) {
        layers[i].resize(node_costs[order[i]].size());
    }
    PathCounter counter(path_budget, cancel);
    std::optional<SolvedPath> best;
    // Narrow tables serve only layers filled whole, which a test that may
    // cancel never fills.
    const std::optional<std::vector<NarrowTable>> narrow =
        cancel.never_cancels() ? narrow_tables(node_costs, edges) : std::nullopt;
    std::size_t widest = 0;
    for (const Layer& layer : layers) {
        widest = std::max(widest, layer.size());
    }
    std::vector<std::int32_t> cheapest(narrow ? widest : 0);
    std::vector<std::int32_t> predecessors(narrow ? widest : 0);

    for (std::size_t pass = 0; pass < passes; ++pass) {
        if (counter.cancelled()) {
            return std::unexpected(ArrangementError{e::Cancelled{}});
        }
        const std::vector<std::uint64_t>& anchor_costs = node_costs[order[0]];
        for (std::size_t p = 0; p < anchor_count; ++p) {
            const bool open = !cyclic || p == pass;
            layers[0][p] = {open ? std::optional(anchor_costs[p]) : std::nullopt, 0};
        }
        for (std::size_t i = 1; i < n; ++i) {
            const Layer& previous = layers[i - 1];
            Layer& layer = layers[i];
            const std::vector<std::uint64_t>& costs = node_costs[order[i]];
            const EdgeTable& edge = edges[order[i - 1]];
            std::uint64_t open_entries = 0;
            for (const LayerEntry& entry : previous) {
                open_entries += entry.cost ? 1 : 0;
            }
            if (counter.count_unasked(
                    base_core::saturating_multiply(open_entries, std::uint64_t{layer.size()}))) {
                if (narrow) {
                    fill_layer_narrow(previous, (*narrow)[order[i - 1]], costs, layer, cheapest,
                                      predecessors);
                } else {
                    fill_layer(previous, edge, costs, layer);
                }
                continue;
            }
            for (std::size_t j = 0; j < layer.size(); ++j) {
                layer[j] = {};
                for (std::size_t k = 0; k < previous.size(); ++k) {
                    if (!previous[k].cost) {
                        continue;
                    }
                    if (auto refused = counter.count()) {
                        return std::unexpected(*refused);
                    }
                    const std::optional<std::uint64_t> step_cost = edge.at(k, j);
                    if (!step_cost) {
                        continue;
                    }
                    const std::uint64_t cost = base_core::saturating_add(
                        base_core::saturating_add(*previous[k].cost, *step_cost), costs[j]);
                    if (!layer[j].cost || cost < *layer[j].cost) {
                        layer[j] = {cost, k};
                    }
                }
            }
        }

        const Layer& last = layers[n - 1];
        std::optional<Closing> closing;
        for (std::size_t g = 0; g < last.size(); ++g) {
            if (!last[g].cost) {
                continue;
            }
            std::uint64_t cost = *last[g].cost;
            if (cyclic) {
                if (auto refused = counter.count()) {
                    return std::unexpected(*refused);
                }
                const std::optional<std::uint64_t> back = edges[order[n - 1]].at(g, pass);
                if (!back) {
                    continue;
                }
                cost = base_core::saturating_add(cost, *back);
            }
            if (!closing || cost < closing->cost) {
                closing = Closing{g, cost};
            }
        }

        if (!closing || (best && closing->cost >= best->cost)) {
            continue;
        }
        SolvedPath path;
        path.cost = closing->cost;
        path.choices.assign(n, 0);
        std::size_t position = closing->position;
        for (std::size_t i = n; i-- > 0;) {
            path.choices[order[i]] = position;
            position = layers[i][position].back;
        }
        best = std::move(path);
    }

    if (!best) {
        return std::unexpected(ArrangementError{e::NoRoute{}});
    }
    best->evaluations = counter.evaluations();
    return std::move(*best);
}

std::expected<SolvedPath, ArrangementError>
solve(std::span<const CandidateTable> candidates, std::span<const EdgeTable> edges,
      const Ordering& ordering, const ArrangementConfig& config, CancellationTest cancel) {
    std::vector<std::vector<std::uint64_t>> node_costs(candidates.size());
    for (std::size_t s = 0; s < candidates.size(); ++s) {
        for (const std::size_t index : candidates[s].allowed) {
            node_costs[s].push_back(candidates[s].profiles[index].static_cost);
        }
    }
    auto path = solve_costs(node_costs, edges, ordering, config.path_search_budget, cancel);
    if (!path) {
        return path;
    }
    for (std::size_t s = 0; s < candidates.size(); ++s) {
        path->choices[s] = candidates[s].allowed[path->choices[s]];
    }
    return path;
}

} // namespace fret_core::phrase::solver
