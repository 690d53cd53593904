// Enabling track replacement during cold construction: the latency
// reservation, the re-alignment of every track and the old-tail slots.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/latency/latency_alignment.hpp>

#include <cmath>
#include <limits>

namespace synth_core {
namespace {

// reservation + 32, raised to the next float when the addition rounded
// short, so every instrument within the reservation keeps the 32 whole
// frames a fractional delay needs.
float replacement_target(float reservation) noexcept {
    constexpr auto margin = static_cast<float>(latency::fractional_margin_frames);
    const float target = reservation + margin;
    if (std::isfinite(target) && target - reservation < margin) {
        return std::nextafter(target, std::numeric_limits<float>::infinity());
    }
    return target;
}

} // namespace

std::expected<void, ReplacementError>
SynthEngine::enable_replacement(std::uint64_t tail_capacity, float latency_reservation) noexcept {
    const bool reservation_valid = std::isfinite(latency_reservation) &&
                                   latency_reservation >= 0.0f &&
                                   latency_reservation <= most_latency_reservation;
    if (!reservation_valid || tail_capacity < 1 || tail_capacity > most_tail_slots) {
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
    const float target = replacement_target(latency_reservation);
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
    telemetry_->set_latency(target);

    auto context = std::make_shared<PreparationContext>();
    context->track_count = tracks_.size();
    // Only the MIDI input host marks tracks that take MPE input, and an
    // engine without modular tracks has none.
    context->mpe_tracks.assign(tracks_.size(), false);
    context->latency_ceiling = latency_reservation;
    context->limits = resource_budget_;
    context->sample_rate = sample_rate_;
    context->target = target;
    context->admit = resource_budget_ ? 1 : 0;
    replacement_context_ = std::move(context);
    return {};
}

} // namespace synth_core
