// What the compile gives back: the notes of every string, the chokes, the
// ordered applied commands and their timeline, finite or looping.
#pragma once

#include <sequencer_core/string_performance/entry/applied.hpp>
#include <sequencer_core/string_performance/entry/plan.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sequencer_core {

// One compiled note on one string, from the stroke that started it.
struct StringEvent {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    float detune_cents = 0.0f;
    float velocity = 0.0f;
    std::uint8_t string = 0;
    std::uint8_t pitch = 0;
    StringSource source{};
    // The 1-based place of its stroke among all strokes of the performance,
    // pass by pass, step by step, in each step's stroke order.
    std::uint32_t attack_ordinal = 0;
    // Started by a return tie on the first step of the first pass.
    bool return_tie_seed = false;

    friend bool operator==(const StringEvent&, const StringEvent&) = default;
};

struct ChokeCommand {
    std::uint8_t string = 0;
    std::uint64_t frame = 0;

    friend bool operator==(const ChokeCommand&, const ChokeCommand&) = default;
};

// One tied step of one string: the note it continues.
struct TieContinuation {
    std::uint32_t attack_ordinal = 0;
    std::size_t pass = 0;
    std::size_t step = 0;
    std::uint8_t string = 0;

    friend bool operator==(const TieContinuation&, const TieContinuation&) = default;
};

using StringEvents = std::array<std::vector<StringEvent>, string_count>;

struct CompiledPerformance {
    StringEvents events{}; // per string, in creation order
    std::vector<ChokeCommand> chokes{};
    std::vector<AppliedCommand> commands{}; // ordered by frame
    std::vector<TieContinuation> ties{};
    // Per string, the source of the note still active at the end.
    std::array<std::optional<StringSource>, string_count> final_sources{};
    PhysicalContext context{};
    CompileTimeline timeline; // the applied commands, played once
};

struct LoopPerformance {
    PhysicalContext context{};
    std::vector<AppliedCommand> prologue{}; // the first cycle
    std::vector<AppliedCommand> cycle{};    // frames relative to the cycle start
    // For each return-tied string, the release of its note where the loop
    // ends within the cycle, ordered by frame.
    std::vector<AppliedCommand> endings{};
    // Releases due exactly at the end of a cycle (heard at the next cycle's
    // start) that no ending already plays.
    std::vector<AppliedCommand> boundary_releases{};
    std::uint64_t seed_count = 0; // notes started by a return tie
    CompileTimeline timeline;     // looping, one cycle long
};

} // namespace sequencer_core
