// Enabling track replacement during cold construction: the latency
// reservation, the re-alignment of every track and the old-tail slots.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/latency/latency_alignment.hpp>

namespace synth_core {

std::expected<void, ReplacementError>
SynthEngine::enable_replacement(std::uint64_t tail_capacity, float latency_reservation) noexcept {
    if (!ReplacementOptions{tail_capacity, latency_reservation}.is_valid()) {
        return std::unexpected(ReplacementError{ReplacementError::InvalidParameters{}});
    }
    if (rendering_started_ || !is_silent() || replacement_context_ != nullptr ||
        telemetry_.use_count() != 1) {
        return std::unexpected(ReplacementError{ReplacementError::EnabledTooLate{}});
    }
    for (const EngineTrack& track : tracks_) {
        if (track.latency > latency_reservation) {
            return std::unexpected(ReplacementError{
                ReplacementError::LatencyAboveCeiling{track.latency, latency_reservation}});
        }
    }
    // Every instrument within the reservation keeps the whole frames a
    // fractional delay needs.
    const float target = latency::LatencyAlignment::with_fractional_margin(latency_reservation);
    std::vector<latency::AlignmentDelay> delays;
    delays.reserve(tracks_.size());
    for (const EngineTrack& track : tracks_) {
        auto delay = latency::LatencyAlignment::plan(resource_budget_, track.latency, target);
        if (!delay) {
            return std::unexpected(ReplacementError{
                ReplacementError::Admission{AdmissionError::from_storage(delay.error())}});
        }
        delays.push_back(std::move(*delay));
    }
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        tracks_[i].alignment = std::move(delays[i]);
        tracks_[i].old_tails = std::vector<OldTailSlot>(tail_capacity);
    }
    staged_views_.assign(tracks_.size() * (1 + tail_capacity), StagedViewPlace{});
    telemetry_->set_latency(target);

    auto context = std::make_shared<PreparationContext>();
    context->track_count = tracks_.size();
    context->tail_capacity = tail_capacity;
    // Only the MIDI input host marks tracks that take MPE input, and an
    // engine without modular tracks has none.
    context->mpe_tracks.assign(tracks_.size(), false);
    context->latency_ceiling = latency_reservation;
    context->limits = resource_budget_;
    context->sample_rate = sample_rate_;
    context->target = target;
    context->admit = resource_budget_ ? 1 : 0;
    replacement_context_ = std::move(context);
    auto mailbox = ReplacementMailbox::create(tail_capacity);
    replacement_consumer_.emplace(std::move(mailbox.consumer));
    replacement_submitter_ = std::make_shared<ReplacementSubmitter>(std::move(mailbox.publisher));
    return {};
}

} // namespace synth_core
