// The observation publisher and its selector.
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/observation/observation_publisher.hpp>

#include <base_core/saturating.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core::output {
namespace {

// ⌈rate × µs ÷ 10⁶⌉ in integers: both factors are small enough that the
// product fits.
std::uint64_t frames_of(std::uint32_t sample_rate, std::uint64_t interval_us) noexcept {
    const std::uint64_t product = std::uint64_t{sample_rate} * interval_us;
    // Adding 999999 before dividing rounds up: 44100 Hz over 25 microseconds is 1102500, which
    // gives 2 frames and not 1. With a nonzero rate and interval the result is at least 1, so the
    // due frame moves forward.
    return (product + 999999) / 1000000;
}

// The engine's rate as an unsigned 32-bit value, saturating.
std::uint32_t rate_of(const SynthEngine& engine) noexcept {
    const double rate = engine.sample_rate();
    // Written as a negated comparison so that NaN is caught along with zero and negative rates;
    // converting NaN to an integer would be undefined.
    if (!(rate > 0.0)) {
        return 0;
    }
    const double most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::min(rate, most));
}

} // namespace

ObservationShared::ObservationShared(std::uint64_t packets)
    : packets_(sync_core::SpscRing<ObservationPacket>::with_capacity(packets)) {}

std::expected<std::uint64_t, ObservationError>
ObservationSelector::publish(std::optional<std::uint8_t> track, std::uint64_t generation,
                             ProbeRequest probe) {
    // The largest value is held back as the end mark, so the increment below cannot wrap and hand
    // out a request number twice.
    if (next_request_ == std::numeric_limits<std::uint64_t>::max()) {
        return std::unexpected(ObservationError::of(ObservationErrorKind::IdentitiesExhausted));
    }
    const std::uint64_t request = next_request_;
    auto published = mailbox_.publish(std::make_unique<ObservationSelection>(
        ObservationSelection{request, track, generation, probe}));
    if (!published) {
        return std::unexpected(ObservationError::of(ObservationErrorKind::SourceStopped));
    }
    // The number advances only after the mailbox has accepted the selection, so a failed publish
    // does not use one up.
    ++next_request_;
    return request;
}

std::expected<std::uint64_t, ObservationError>
ObservationSelector::select(std::uint8_t track, std::uint64_t generation, ProbeRequest probe) {
    return publish(track, generation, probe);
}

// Sends a selection without a track. It still has a request number of its own, and the publisher
// then stops sending packets until a track is selected.
std::expected<std::uint64_t, ObservationError> ObservationSelector::select_none() {
    return publish(std::nullopt, 0, ProbeRequest{});
}

std::uint64_t ObservationSelector::reclaim() {
    // The callback takes ownership by value and lets go of it, so old selections are freed on the
    // caller's side and not while a block is rendered.
    return mailbox_.reclaim([](std::unique_ptr<ObservationSelection>) {});
}

std::expected<ObservationChannel, ObservationError>
ObservationPublisher::create(std::uint32_t sample_rate, std::uint64_t packets,
                             std::uint64_t interval_us, std::uint64_t start_frame) {
    if (sample_rate < min_sample_rate || sample_rate > max_sample_rate) {
        return std::unexpected(ObservationError::of(ObservationErrorKind::SampleRate));
    }
    if (packets < 1 || packets > max_packets || interval_us < 1 || interval_us > max_interval_us) {
        return std::unexpected(ObservationError::of(ObservationErrorKind::InvalidPolicy));
    }
    auto shared = std::make_shared<ObservationShared>(packets);
    auto mailbox = sync_core::OwnedMailbox<ObservationSelection>::create(0);
    // Both ends share one ObservationShared, which carries packets, flags and counters between
    // them; selections travel the other way through the mailbox.
    return ObservationChannel{ObservationPublisher(std::move(mailbox.consumer), shared, sample_rate,
                                                   frames_of(sample_rate, interval_us),
                                                   start_frame),
                              ObservationSelector(std::move(mailbox.publisher), shared)};
}

ObservationPublisher::ObservationPublisher(sync_core::MailboxConsumer<ObservationSelection> mailbox,
                                           std::shared_ptr<ObservationShared> shared,
                                           std::uint32_t sample_rate, std::uint64_t interval,
                                           std::uint64_t start_frame) noexcept
    : mailbox_(std::move(mailbox)), shared_(std::move(shared)), latest_(start_frame),
      due_(start_frame), interval_(interval), sample_rate_(sample_rate) {}

// Checks go from the general to the particular: rate, track index, then generation. The selection
// must hold a track, which publish ensures before calling. A changed generation means the track is
// no longer the one that was selected, so the error names the current one.
std::variant<ProbeResult, ObservationError>
ObservationPublisher::snapshot(SynthEngine& engine,
                               const ObservationSelection& selection) const noexcept {
    if (rate_of(engine) != sample_rate_) {
        return ObservationError::rate_mismatch(sample_rate_, rate_of(engine));
    }
    const std::span<const EngineTrack> tracks = engine.tracks();
    if (*selection.track >= tracks.size()) {
        return ObservationError::of(ObservationErrorKind::TrackUnavailable);
    }
    const EngineTrack& track = tracks[*selection.track];
    if (track.generation != selection.generation) {
        return ObservationError::graph_changed(track.generation);
    }
    // The engine hands its tracks out read-only; observing is the one
    // operation an observer may ask of the instrument itself.
    auto observed = track.source->observe(selection.probe);
    if (!observed) {
        return ObservationError::probe(observed.error());
    }
    return *observed;
}

void ObservationPublisher::send(const SynthEngine& engine, const ObservationSelection& selection,
                                std::variant<ProbeResult, ObservationError> content) noexcept {
    ObservationPacket packet;
    packet.content = content;
    packet.track = *selection.track;
    // The track may be out of range when an error is being reported, and then the packet keeps its
    // default generation.
    if (*selection.track < engine.tracks().size()) {
        packet.generation = engine.tracks()[*selection.track].generation;
    }
    packet.request = selection.request;
    // latest_ is the position after the block, so the packet names the last frame rendered: 512
    // becomes 511, and 0 stays 0.
    packet.frame = latest_ == 0 ? 0 : latest_ - 1;
    packet.sample_rate = sample_rate_;
    // A full ring drops this new packet and counts it; rendering does not wait for the reader.
    if (shared_->packets_.push(std::span<const ObservationPacket>(&packet, 1)) == 0) {
        dropped_ = base_core::saturating_add(dropped_, std::uint64_t{1});
        shared_->dropped_.store(dropped_, std::memory_order_relaxed);
    }
}

// Called once after a block, with the position it reached. It sends at most one packet, and none
// without a selected track.
void ObservationPublisher::publish(SynthEngine& engine, std::uint64_t frame,
                                   ObservedBlock block) noexcept {
    shared_->active_.store(1, std::memory_order_release);
    // Turning observation off forgets the selection, so a new one must arrive after it is turned
    // on again before packets resume.
    if (!shared_->enabled()) {
        selection_.reset();
        return;
    }
    if (auto taken = mailbox_.take_lease()) {
        selection_.reset();
        selection_.emplace(std::move(*taken));
        // Makes a new selection due at once instead of leaving it to wait out the interval of the
        // one it replaces.
        due_ = latest_;
        shared_->request_.store((*selection_)->request, std::memory_order_release);
    }
    const std::uint64_t previous = latest_;
    // A position that goes back is noted as an error, while latest_ keeps the highest value: from
    // 1000, a frame of 900 leaves it at 1000.
    if (frame < latest_) {
        pending_error_ = ObservationError::of(ObservationErrorKind::ClockBackwards);
    }
    latest_ = std::max(latest_, frame);
    if (!selection_ || !(*selection_)->track) {
        return;
    }
    const ObservationSelection& selection = selection_->value();
    const bool completed = block == ObservedBlock::Completed;
    // A completed block that did not advance the position has nothing new to show. Incomplete
    // blocks go on, as their failure is reported even without progress.
    if (completed && frame == previous) {
        return;
    }
    // A clock error takes precedence over the probe, and over the UnsafeSample report of an
    // incomplete block.
    if (pending_error_) {
        if (completed) {
            due_ = base_core::saturating_add(frame, interval_);
        }
        send(engine, selection, *pending_error_);
        return;
    }
    // Sent without regard to the interval, and the instrument is not probed after a block that did
    // not finish.
    if (!completed) {
        send(engine, selection, ObservationError::of(ObservationErrorKind::UnsafeSample));
        return;
    }
    if (exhausted_ || frame < due_) {
        return;
    }
    const auto content = snapshot(engine, selection);
    // The next due frame is counted from the last due frame, not from the current one, so the pace
    // does not drift with block size. With an interval of 480 and blocks of 256, packets go out at
    // 256, 512 and 1024, while 768 is skipped because 960 is due. If the sum would overflow, this
    // snapshot is still sent and exhausted_ stops later ones.
    if (due_ > std::numeric_limits<std::uint64_t>::max() - interval_) {
        exhausted_ = true;
    } else {
        due_ += interval_;
    }
    send(engine, selection, content);
}

} // namespace synth_core::output
