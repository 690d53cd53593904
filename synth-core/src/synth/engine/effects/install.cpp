// Installing the engine's insert chains during cold construction.
#include <synth_core/synth/engine/synth_engine.hpp>

namespace synth_core {
namespace install_detail {

// Gives an engine its first insert chains and the channel through which they are replaced later.
// Both setup calls are refused once rendering has started, and enabling the channel works only
// once. take_effect_handoff() then handles at most one waiting handoff per call, checking it
// before it is committed. The identity created with the channel is also what effect control
// batches are matched against.
constexpr const char* install_once = "effects must be installed once during cold construction";
constexpr const char* enable_before = "effect handoff must be enabled before rendering";

} // namespace install_detail

std::expected<void, fx_core::EffectGraphError>
SynthEngine::install_insert_chains(const fx_core::EffectBuses& buses) noexcept {
    // `insert_chain_` is set only by a non-empty install, so installing empty buses does not use
    // up the one chance.
    if (rendering_started_ || insert_chain_) {
        return std::unexpected(fx_core::EffectGraphError::invalid(install_detail::install_once));
    }
    // Runs ahead of the empty test, so even an empty set of buses is validated; it then returns
    // without reserving or installing.
    auto prepared = InsertChain::prepare(buses, tracks_.size(), sample_rate_);
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    if (buses.empty()) {
        return {};
    }
    InsertChain::Reservation reservation;
    if (resource_budget_) {
        auto reserved =
            resource_budget_->reserve(prepared->storage.bytes, prepared->storage.allocations);
        if (!reserved) {
            return std::unexpected(
                fx_core::EffectGraphError{fx_core::EffectGraphError::Storage{reserved.error()}});
        }
        reservation.emplace(std::move(*reserved));
    }
    // A failed build drops the reservation with everything built so far.
    auto built = build_bus_runtimes(*prepared, tracks_.size());
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    // The engine's members are changed only from here on, after the last step that can return an
    // error, so a refused install leaves the engine as it was.
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (built->tracks[i] != nullptr) {
            tracks_[i].insert_chain = std::move(built->tracks[i]);
        }
    }
    insert_chain_.emplace(InsertChain::assemble(std::move(built->master), *prepared));
    insert_chain_reservation_ = std::move(reservation);
    telemetry_->set_effects_latency(insert_chain_->latency);
    return {};
}

std::expected<EffectHandoffChannel, fx_core::EffectGraphError>
SynthEngine::enable_effect_handoff(std::uint64_t capacity) noexcept {
    if (rendering_started_ || effect_identity_ != nullptr) {
        return std::unexpected(fx_core::EffectGraphError::invalid(install_detail::enable_before));
    }
    auto mailbox = sync_core::OwnedMailbox<EffectHandoff>::create(capacity);
    auto identity = std::make_shared<EffectIdentity>();
    identity->track_count = tracks_.size();
    identity->resource_budget = resource_budget_;
    identity->sample_rate = sample_rate_;
    // The engine and the channel must share this one object, since preflight compares pointers and
    // not contents.
    effect_identity_ = identity;
    effect_consumer_.emplace(std::move(mailbox.consumer));
    return EffectHandoffChannel{std::move(identity), std::move(mailbox.publisher)};
}

std::optional<HandoffRecord> SynthEngine::take_effect_handoff() noexcept {
    if (!effect_consumer_) {
        return std::nullopt;
    }
    // Set before the mailbox is read, so a call that finds nothing waiting counts as well.
    effect_handoff_serviced_ = true;
    auto lease = effect_consumer_->take_lease();
    if (!lease) {
        return std::nullopt;
    }
    // Dropping the lease hands the handoff back, refused or holding the
    // chains it replaced: nothing is freed here.
    EffectHandoff& handoff = lease->value();
    const auto next = EffectHandoff::preflight(*this, handoff);
    if (!next) {
        // Written into the handoff before the lease is dropped, so the reason travels back with
        // it.
        handoff.refusal = next.error();
        return std::nullopt;
    }
    // A returned record means that the exchange took place, even if the snapshot inside it is
    // empty because the handoff carried no recording.
    return HandoffRecord{EffectHandoff::commit(*this, handoff, *next)};
}

} // namespace synth_core
