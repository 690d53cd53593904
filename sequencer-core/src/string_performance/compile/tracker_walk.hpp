// The tracker rules both the validation and the event building follow: per
// string, the source of the note a Tie would continue. The validation walks
// them alone; the event building hangs its notes on the same walk, so the
// two can never disagree on what a tie continues.
#pragma once

#include <sequencer_core/string_performance/entry/performance_error.hpp>
#include <sequencer_core/string_performance/entry/plan.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace sequencer_core::detail {

using TrackedSources = std::array<std::optional<StringSource>, string_count>;

// One string of one step, as the walk hands it to its hooks. The step's
// strokes have the ordinals ordinal_base + 1, ordinal_base + 2, ….
struct StringTurn {
    std::size_t pass = 0;
    std::size_t step = 0;
    std::uint8_t string = 0;
    const StepPlan* plan = nullptr;
    std::uint32_t ordinal_base = 0;
};

// Hooks that only follow the rules.
struct NoHooks {
    void replucked(const StringTurn&) noexcept {}
    void seeded(const StringTurn&, std::size_t) noexcept {}
    void tied(const StringTurn&) noexcept {}
    void choked(const StringTurn&) noexcept {}
};

[[nodiscard]] inline std::optional<std::size_t> first_stroke_on(const StepPlan& step,
                                                                std::uint8_t string) noexcept {
    for (std::size_t i = 0; i < step.strokes.size(); ++i) {
        if (step.strokes[i].string == string) {
            return i;
        }
    }
    return std::nullopt;
}

// Walks every pass, step and string in order: trackers of strings without a
// return tie are cleared at each later pass; a Repluck tracks the slot's
// source when the string is struck in the step (and nothing otherwise); a
// Tie needs a tracked source equal to its slot's, except that on the first
// step of the first pass a return-tied string with a stroke seeds one; a
// Choke clears the tracker. Under fresh entry a Tie on the first step of a
// pass is a Repluck. After each pass every return-tied string must carry
// into the first step's Tie with the same source. Gives the final trackers.
template <typename Hooks>
[[nodiscard]] std::expected<TrackedSources, StringPerformanceError>
walk_trackers(std::span<const Pass> passes, const CompileOptions& options, Hooks& hooks) {
    TrackedSources tracked{};
    std::uint32_t ordinal_base = 0;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const Pass& pass = passes[p];
        if (p > 0) {
            for (std::size_t s = 0; s < string_count; ++s) {
                if (!options.return_ties[s]) {
                    tracked[s].reset();
                }
            }
        }
        for (std::size_t k = 0; k < pass.size(); ++k) {
            const StepPlan& step = pass[k];
            for (std::uint8_t s = 0; s < string_count; ++s) {
                const StringSlot& slot = step.slots[s];
                const StringTurn turn{p, k, s, &step, ordinal_base};
                const std::optional<std::size_t> first = first_stroke_on(step, s);
                StringConnection connection = slot.connection;
                if (options.fresh_entry && k == 0 && connection == StringConnection::Tie) {
                    connection = StringConnection::Repluck;
                }
                switch (connection) {
                case StringConnection::Repluck:
                    if (first && !slot.source) {
                        return std::unexpected(StringPerformanceError::plain(
                            StringPerformanceErrorKind::InvalidSource));
                    }
                    tracked[s] = first ? slot.source : std::nullopt;
                    hooks.replucked(turn);
                    break;
                case StringConnection::Tie:
                    if (!tracked[s]) {
                        if (p != 0 || k != 0 || !options.return_ties[s] || !first || !slot.source) {
                            return std::unexpected(
                                StringPerformanceError::tie_without_attack(p, k, s));
                        }
                        tracked[s] = slot.source;
                        hooks.seeded(turn, *first);
                    }
                    if (tracked[s] != slot.source) {
                        return std::unexpected(StringPerformanceError::tie_without_attack(p, k, s));
                    }
                    hooks.tied(turn);
                    break;
                case StringConnection::Choke:
                    tracked[s].reset();
                    hooks.choked(turn);
                    break;
                }
            }
            ordinal_base += static_cast<std::uint32_t>(step.strokes.size());
        }
        if (pass.empty()) {
            continue;
        }
        const StepPlan& first_step = pass.front();
        for (std::size_t s = 0; s < string_count; ++s) {
            if (!options.return_ties[s]) {
                continue;
            }
            const StringSlot& entry = first_step.slots[s];
            if (entry.connection != StringConnection::Tie || !tracked[s] ||
                tracked[s] != entry.source) {
                return std::unexpected(StringPerformanceError::return_tie_without_source(s));
            }
        }
    }
    return tracked;
}

} // namespace sequencer_core::detail
