// Live control of the engine's effect graphs, and the channel through
// which whole new chains replace the running ones.
//
// Both are prepared on other threads against the engine's effect identity
// (its track count, budget and rate, and the generation of the last
// committed handoff) and only checked and applied by the render thread
// between blocks.
#pragma once

#include <synth_core/synth/engine/effects/effect_control_batch.hpp>
#include <synth_core/synth/engine/effects/insert_chain.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>
#include <fx_core/graph/effect_graph_document.hpp>

#include <dsp_core/memory/resources.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace synth_core {

class SynthEngine;

// New chains prepared off the render thread. After a commit it holds the
// engine's previous runtimes, chain and reservation, which are freed when
// the handoff is dropped on the preparing side.
struct EffectHandoff {
    std::shared_ptr<const EffectIdentity> identity;
    // By track index, identity->track_count entries; null: no chain.
    std::vector<std::unique_ptr<fx_core::EffectGraphRuntime>> tracks;
    std::optional<InsertChain> chain;
    InsertChain::Reservation reservation;
    std::optional<EffectRecordingOwner> recording;
    // The generation it was committed with, or the refusal.
    std::optional<std::uint64_t> committed_generation;
    std::optional<EffectHandoffRefusal> refusal;

    // Prepares `buses` for the identity's tracks and rate (InsertChain::
    // prepare), reserves their storage from the identity's budget when it
    // has one (the Storage error) and builds every runtime. Empty buses
    // give a handoff that removes every chain.
    [[nodiscard]] static std::expected<EffectHandoff, fx_core::EffectGraphError>
    prepare(std::shared_ptr<const EffectIdentity> identity, const fx_core::EffectBuses& buses);

    // The next generation, or why the engine refuses the handoff: no
    // channel or another identity (WrongEngine); a generation that cannot
    // grow (GenerationExhausted); a master or track runtime whose state the
    // running one cannot hand over (IncompatibleRetainedState).
    [[nodiscard]] static std::expected<std::uint64_t, EffectHandoffRefusal>
    preflight(const SynthEngine& engine, const EffectHandoff& handoff) noexcept;

    // Exchanges the handoff's runtimes and chain with the engine's, the
    // matching node states and delay lines carried over; cannot fail and
    // allocates nothing. Activates the recording owner and returns its
    // identifiers when there is one.
    static std::optional<ReplacementSnapshot> commit(SynthEngine& engine, EffectHandoff& handoff,
                                                     std::uint64_t generation) noexcept;
};

} // namespace synth_core
