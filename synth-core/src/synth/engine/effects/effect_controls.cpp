// Effect control batches: their texts, their assembly and their check and
// application against the running chains.
#include <synth_core/synth/engine/effects/effect_controls.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <cmath>
#include <memory>
#include <span>

namespace synth_core {
namespace effect_controls_detail {

using E = EffectControlError;

// The key an update's parameter id names, when it names one.
std::optional<fx_core::EffectParameterKey> key_of(std::uint32_t parameter) noexcept {
    // The bound is tested before the cast, so an id equal to the key count is already refused and
    // no out-of-range enumerator is made.
    if (parameter >= fx_core::effect_parameter_key_count) {
        return std::nullopt;
    }
    return static_cast<fx_core::EffectParameterKey>(parameter);
}

// The track number counts only for targets other than Master: two Master targets match whatever
// their `track` fields hold, while tracks 3 and 4 differ.
bool same_target(const fx_core::EffectBusTarget& a, const fx_core::EffectBusTarget& b) noexcept {
    return a.kind == b.kind &&
           (a.kind == fx_core::EffectBusTarget::Kind::Master || a.track == b.track);
}

} // namespace effect_controls_detail

// Checks only what the batch can show by itself, its size and its duplicates. Values, parameter
// ids and topology wait for preflight(), which can see the running chains; the identity and
// generation are carried along for that check.
std::expected<EffectControlBatch, EffectControlError>
EffectControlBatch::assemble(std::shared_ptr<const EffectIdentity> identity,
                             std::uint64_t generation, std::vector<EffectControlTopology> topology,
                             std::vector<EffectControlUpdate> updates) {
    using namespace effect_controls_detail;
    if (updates.empty() || updates.size() > max_effect_control_updates) {
        return std::unexpected(E{E::InvalidCount{}});
    }
    // Each update is compared with those before it, so 4 updates need at most 6 comparisons and no
    // extra storage. The same node and parameter on two different buses are not duplicates.
    for (std::size_t i = 0; i < updates.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (updates[i].node == updates[j].node &&
                updates[i].parameter == updates[j].parameter &&
                same_target(updates[i].target, updates[j].target)) {
                return std::unexpected(E{E::DuplicateParameter{}});
            }
        }
    }
    return EffectControlBatch{
        std::move(identity), generation,
        std::make_shared<const EffectControlTopologyRecord>(std::move(topology)),
        std::move(updates), false};
}

// Changes nothing in the engine or the batch. The order of the checks decides which error is
// reported: a batch for another engine is refused as such before its generation or topology is
// looked at.
std::expected<void, EffectControlError>
EffectControls::preflight(const SynthEngine& engine, const EffectControlBatch& batch) noexcept {
    using namespace effect_controls_detail;
    if (batch.committed) {
        return std::unexpected(E{E::AlreadyCommitted{}});
    }
    // The shared pointers are compared by address, so a batch from another engine is refused even
    // if both have equal settings. An engine without an identity refuses every batch here.
    if (engine.effect_identity_ == nullptr || batch.identity != engine.effect_identity_) {
        return std::unexpected(E{E::WrongEngine{}});
    }
    const std::uint64_t current = engine.effect_identity_->generation.load();
    // Committing a handoff advances the engine's generation, so a batch made for 4 is stale once
    // the engine is at 5, and the error carries both numbers.
    if (batch.generation != current) {
        return std::unexpected(E{E::StaleGeneration{batch.generation, current}});
    }
    // A master and two tracks with inserts make 3 runtimes, and the topology must then have
    // exactly 3 entries.
    std::size_t runtimes = engine.insert_chain_ && engine.insert_chain_->master ? 1 : 0;
    for (const EngineTrack& track : engine.tracks_) {
        runtimes += track.insert_chain != nullptr ? 1 : 0;
    }
    const std::span<const EffectControlTopology> topology = batch.topology_entries();
    if (topology.size() != runtimes) {
        return std::unexpected(E{E::InvalidTopology{}});
    }
    for (std::size_t i = 0; i < topology.size(); ++i) {
        const EffectControlTopology& entry = topology[i];
        const fx_core::EffectGraphRuntime* runtime = engine.effect_runtime_of(entry.target);
        if (runtime == nullptr || !runtime->accepts_control_update(entry.graph)) {
            return std::unexpected(E{E::InvalidTopology{}});
        }
        // Each runtime once: with the count equal, no runtime is left out.
        for (std::size_t j = 0; j < i; ++j) {
            if (same_target(topology[j].target, entry.target)) {
                return std::unexpected(E{E::InvalidTopology{}});
            }
        }
    }
    for (const EffectControlUpdate& update : batch.updates) {
        if (!std::isfinite(update.value)) {
            return std::unexpected(E{E::InvalidValue{}});
        }
        const fx_core::EffectGraphRuntime* runtime = engine.effect_runtime_of(update.target);
        const auto key = key_of(update.parameter);
        // The order matters: the null and key tests stop the evaluation before either is
        // dereferenced. A target without a runtime is therefore reported as an unknown parameter
        // too.
        if (runtime == nullptr || !key ||
            !runtime->resolve_parameter(update.node, *key, update.value).accepted) {
            return std::unexpected(E{E::UnknownParameter{}});
        }
    }
    return {};
}

// The whole batch is checked before the first target is set, so a refused batch leaves the running
// effects as they were. Nothing may change the chains between the check and the loop, since the
// invariants below rely on its result.
std::expected<void, EffectControlError> EffectControls::apply(SynthEngine& engine,
                                                              EffectControlBatch& batch) noexcept {
    using namespace effect_controls_detail;
    if (auto checked = preflight(engine, batch); !checked) {
        return checked;
    }
    for (const EffectControlUpdate& update : batch.updates) {
        fx_core::EffectGraphRuntime* runtime = engine.effect_runtime(update.target);
        LUTMORA_INVARIANT(runtime != nullptr, "preflighted effect bus");
        const bool applied =
            runtime->set_parameter_target(update.node, *key_of(update.parameter), update.value)
                .accepted;
        LUTMORA_INVARIANT(applied, "preflighted authoritative effect control");
    }
    // Set only after the last update, this makes a second apply() of the same batch fail with
    // AlreadyCommitted.
    batch.committed = true;
    return {};
}

} // namespace synth_core
