// Effect handoffs: new chains prepared off the render thread, checked and
// exchanged with the running ones between blocks, the old ones travelling
// back inside the handoff.
#include <synth_core/synth/engine/effects/effect_controls.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace synth_core {

// Replaces the running effect chains in three steps: prepare() builds the new ones with their own
// reservation, preflight() checks them against the engine without changing it and returns the next
// generation, and commit() swaps them in and stores that generation. commit() repeats none of the
// checks, so it must follow a successful preflight of the same pair with no change in between.
// Afterwards the handoff owns the old chains and their reservation, which live until it is
// destroyed.
std::expected<EffectHandoff, fx_core::EffectGraphError>
EffectHandoff::prepare(std::shared_ptr<const EffectIdentity> identity,
                       const fx_core::EffectBuses& buses) {
    LUTMORA_INVARIANT(identity != nullptr, "an effect handoff is prepared for an engine");
    auto prepared = InsertChain::prepare(buses, identity->track_count, identity->sample_rate);
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    EffectHandoff handoff;
    // Sized even when there are no buses: committing such a handoff swaps a null into each track
    // and an empty chain into the engine, which removes the running effects.
    handoff.tracks.resize(identity->track_count);
    if (!buses.empty()) {
        // The budget is charged before the runtimes are built. If the build then fails, the
        // reservation goes away with the local handoff.
        if (identity->resource_budget) {
            auto reserved = identity->resource_budget->reserve(prepared->storage.bytes,
                                                               prepared->storage.allocations);
            if (!reserved) {
                return std::unexpected(fx_core::EffectGraphError{
                    fx_core::EffectGraphError::Storage{reserved.error()}});
            }
            handoff.reservation.emplace(std::move(*reserved));
        }
        auto built = build_bus_runtimes(*prepared, identity->track_count);
        if (!built) {
            return std::unexpected(std::move(built.error()));
        }
        handoff.tracks = std::move(built->tracks);
        handoff.chain.emplace(InsertChain::assemble(std::move(built->master), *prepared));
    }
    // Moved last because the steps above still read the track count, budget and sample rate
    // through it.
    handoff.identity = std::move(identity);
    return handoff;
}

std::expected<std::uint64_t, EffectHandoffRefusal>
EffectHandoff::preflight(const SynthEngine& engine, const EffectHandoff& handoff) noexcept {
    const std::shared_ptr<EffectIdentity>& own = engine.effect_identity_;
    if (own == nullptr || handoff.identity != own) {
        return std::unexpected(EffectHandoffRefusal::WrongEngine);
    }
    const std::uint64_t generation = own->generation.load();
    // At the largest value the next generation would wrap to 0, so the handoff is refused instead.
    if (generation == std::numeric_limits<std::uint64_t>::max()) {
        return std::unexpected(EffectHandoffRefusal::GenerationExhausted);
    }
    // Compatibility is asked only where both sides have a runtime, the same pairs for which
    // commit() inherits state. A bus that is being added or removed has no counterpart.
    if (handoff.chain && handoff.chain->master && engine.insert_chain_ &&
        engine.insert_chain_->master &&
        !fx_core::EffectGraphRuntime::state_compatible(*handoff.chain->master,
                                                       *engine.insert_chain_->master)) {
        return std::unexpected(EffectHandoffRefusal::IncompatibleRetainedState);
    }
    const std::size_t count = std::min(handoff.tracks.size(), engine.tracks_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& next = handoff.tracks[i];
        const auto& current = engine.tracks_[i].insert_chain;
        if (next != nullptr && current != nullptr &&
            !fx_core::EffectGraphRuntime::state_compatible(*next, *current)) {
            return std::unexpected(EffectHandoffRefusal::IncompatibleRetainedState);
        }
    }
    return generation + 1;
}

std::optional<ReplacementSnapshot> EffectHandoff::commit(SynthEngine& engine,
                                                         EffectHandoff& handoff,
                                                         std::uint64_t generation) noexcept {
    // State and matching delays must move across before the chains are swapped; after the swap the
    // two names stand for the opposite chains.
    if (handoff.chain && engine.insert_chain_) {
        InsertChain::swap_matching_delays(*handoff.chain, *engine.insert_chain_);
        if (handoff.chain->master && engine.insert_chain_->master) {
            (void)fx_core::EffectGraphRuntime::inherit_state(*handoff.chain->master,
                                                             *engine.insert_chain_->master);
        }
    }
    const std::size_t count = std::min(handoff.tracks.size(), engine.tracks_.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto& next = handoff.tracks[i];
        auto& current = engine.tracks_[i].insert_chain;
        if (next != nullptr && current != nullptr) {
            (void)fx_core::EffectGraphRuntime::inherit_state(*next, *current);
        }
        // Runs also when one side is null, which is how a track gains or loses its insert.
        std::swap(next, current);
    }
    std::swap(handoff.chain, engine.insert_chain_);
    std::swap(handoff.reservation, engine.insert_chain_reservation_);
    // Read after the swap, so this is the new chain's latency, or 0 when the engine is left
    // without one.
    engine.telemetry_->set_effects_latency(engine.insert_chain_ ? engine.insert_chain_->latency
                                                                : 0);
    LUTMORA_INVARIANT(engine.effect_identity_ != nullptr, "preflight admitted effect channel");
    // From here on, control batches that carry the earlier generation are refused as stale.
    engine.effect_identity_->generation.store(generation);
    handoff.committed_generation = generation;
    if (handoff.recording) {
        handoff.recording->active = true;
        return handoff.recording->identifiers();
    }
    return std::nullopt;
}

} // namespace synth_core
