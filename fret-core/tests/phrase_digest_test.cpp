// A full-size phrase (64 steps of 48 candidates) pinned by digests of every
// measured edge cost and of the plans drawn from them, so a faster planner
// is held to exactly the costs, choices and work counts it had before.
#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/optimizer/drive.hpp>
#include <fret_core/phrase/tables/candidate_tables.hpp>
#include <fret_core/phrase/tables/edge_tables.hpp>

#include "phrase_shapes.hpp"

#include <base_core/digest/sha256.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace phrase_digest_test {

using namespace fret_core::phrase;
using fret_core::CancellationTest;
using fret_core::StringState;
using fret_core::StringStates;

constexpr std::size_t step_count = 64;
constexpr std::size_t candidates_per_step = 48;

// Shapes around a hand position, so neighbouring steps share held strings,
// kept presses and unisons as real progressions do. The raw mt19937 output is
// fixed by the standard, so the phrase is the same everywhere.
std::vector<PhraseStep> full_phrase() {
    std::mt19937 engine(20261217);
    const auto below = [&](std::uint32_t bound) {
        return engine() % bound;
    };
    std::vector<PhraseStep> steps(step_count);
    for (PhraseStep& step : steps) {
        for (std::size_t c = 0; c < candidates_per_step; ++c) {
            // Some shapes repeat within a step, so equal costs are common
            // and the plans show which of them the search prefers.
            if (c > 0 && below(4) == 0) {
                step.candidates.push_back(step.candidates[below(static_cast<std::uint32_t>(c))]);
                continue;
            }
            const std::uint32_t position = 1 + below(10);
            StringStates states{};
            for (StringState& state : states) {
                const std::uint32_t kind = below(6);
                state = kind == 0 ? StringState::muted()
                        : kind == 1
                            ? StringState::open()
                            : StringState::fretted(static_cast<std::uint8_t>(position + below(4)));
            }
            step.candidates.push_back(fret_core::sounding(states));
        }
    }
    return steps;
}

// Everything the planner measured and chose, one value a line.
struct Record {
    std::string text;
    void add(std::string_view name, std::uint64_t value) {
        text += fmt::format("{} {}\n", name, value);
    }
};

void record_edges(const std::vector<PhraseStep>& steps, const ArrangementConfig& config,
                  Record& record) {
    const auto candidates = tables::profile_steps(steps, config.weights, CancellationTest::never());
    ASSERT_TRUE(candidates.has_value()) << candidates.error().message();
    std::vector<std::size_t> counts;
    for (const CandidateTable& table : *candidates) {
        counts.push_back(table.allowed.size());
    }
    const Ordering ordering = layout::order_steps(counts, config.cyclic);
    const auto edges =
        tables::build_edges(*candidates, ordering, config, CancellationTest::never());
    ASSERT_TRUE(edges.has_value()) << edges.error().message();
    record.add("edge evaluations", edges->evaluations);
    for (const EdgeTable& table : edges->moves) {
        record.add("rows", table.rows);
        record.add("columns", table.columns);
        for (const std::uint64_t cost : table.costs) {
            record.add("edge", cost);
        }
    }
}

void record_plan(const ArrangementPlan& plan, Record& record) {
    record.add("total", plan.total_cost);
    record.add("edge work", plan.edge_evaluations);
    record.add("path work", plan.path_evaluations);
    for (std::size_t s = 0; s < plan.chosen.size(); ++s) {
        record.add("chosen", plan.chosen[s]);
        record.add("static", plan.static_costs[s]);
    }
    for (const PhraseTransition& move : plan.transitions) {
        for (const std::uint64_t term : move.terms) {
            record.add("term", term);
        }
    }
}

TEST(PhraseDigest, AFullPhraseKeepsEveryEdgeCostPlanAndWorkCount) {
    ArrangementConfig linear;
    ArrangementConfig cyclic;
    cyclic.cyclic = true;
    // Steps too large for the 16-bit lanes: the one-move recurrence costs
    // every edge.
    ArrangementConfig heavy = cyclic;
    heavy.weights.voice_entry_exit = 1500;
    heavy.weights.bass_semitone = 700;
    struct Case {
        std::string_view name;
        ArrangementConfig config;
        std::string_view digest;
    };
    const Case cases[] = {
        {"linear", linear, "b8dca742ad9b518aa55fc35f70f798e84410712f65dd06a1a823467b18aaf6ff"},
        {"cyclic", cyclic, "20c107c30a2e433bb791dddbe1c08a67e7d1162bd2ea367a187901d0eb773cc8"},
        {"cyclic, heavy weights", heavy,
         "048a4f9c9478456392d56f38b6556bbb3747b3ff36f9fefa701be8a117512bab"},
    };
    const std::vector<PhraseStep> steps = full_phrase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        record_edges(steps, c.config, record);
        const auto plan =
            optimizer::drive(steps, c.config, CancellationTest::never(), max_phrase_steps);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        record_plan(*plan, record);
        EXPECT_EQ(base_core::sha256_hex(record.text), c.digest)
            << "total " << plan->total_cost << ", path work " << plan->path_evaluations;
    }
}

} // namespace phrase_digest_test
} // namespace
