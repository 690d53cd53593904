// The replacement recorder, its channel and the output's set-up order.
#include <synth_core/synth/output/recording/recording_identity.hpp>
#include <synth_core/synth/output/recording/replacement_recorder.hpp>

#include <limits>

namespace synth_core::output {
namespace {

using RKind = ReplacementRecordingErrorKind;
using PKind = PerformanceRecordingErrorKind;

// Both limits are inclusive and zero is refused: unlike a channel capacity of 0, it does not
// select a default.
bool budget_in_range(std::uint64_t snapshot_capacity, std::uint64_t byte_budget) noexcept {
    return snapshot_capacity >= 1 && snapshot_capacity <= ReplacementRecorder::max_snapshots &&
           byte_budget >= 1 && byte_budget <= ReplacementRecorder::max_byte_budget;
}

} // namespace

ReplacementChannel::ReplacementChannel(std::uint64_t ring_capacity, std::uint64_t identity,
                                       std::uint64_t recorder)
    : ring_(sync_core::SpscRing<SnapshotRecord>::with_capacity(ring_capacity)), identity_(identity),
      recorder_(recorder) {}

// Returns the flag bits for the caller to raise, or 0 once the snapshot is stored; the channel
// itself has no access to the recorder's flags.
std::uint32_t ReplacementChannel::publish(std::uint64_t frame, std::uint64_t command_count,
                                          std::uint64_t recorder, std::uint64_t snapshot) noexcept {
    // Refused before counting, so a snapshot from another recorder uses up no number.
    if (recorder != recorder_) {
        return bits(RecorderFlag::Fault);
    }
    // The separate load and store suit a single publishing thread, which the single-producer ring
    // needs anyway. Two publishers could draw the same number.
    const std::uint64_t offered = offered_.load(std::memory_order_relaxed);
    if (offered == std::numeric_limits<std::uint64_t>::max()) {
        return bits(RecorderFlag::SequenceExhausted);
    }
    // Counted before the enabled and ring checks, so losses show as gaps: if snapshot 1 is
    // dropped, the ring holds 0 and 2, with offered at 3 and stored at 2.
    offered_.store(offered + 1, std::memory_order_relaxed);
    if (enabled_.load(std::memory_order_acquire) == 0) {
        return bits(RecorderFlag::Disabled);
    }
    const SnapshotRecord record{recorder_, snapshot, frame, offered, command_count};
    if (!ring_.push_all(std::span<const SnapshotRecord>(&record, 1))) {
        return bits(RecorderFlag::CommandLost);
    }
    stored_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

std::expected<ReplacementRecorder, ReplacementRecordingError>
ReplacementRecorder::create(std::uint32_t sample_rate, std::uint64_t snapshot_capacity,
                            std::uint64_t byte_budget) {
    if (sample_rate < PerformanceRecorder::min_sample_rate ||
        sample_rate > PerformanceRecorder::max_sample_rate) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::SampleRate));
    }
    if (!budget_in_range(snapshot_capacity, byte_budget)) {
        return std::unexpected(ReplacementRecordingError::of(RKind::SnapshotBudget));
    }
    // Taken only after the arguments have passed, so a refused request consumes no identity.
    const std::optional<std::uint64_t> identity = take_recording_identity();
    if (!identity) {
        return std::unexpected(ReplacementRecordingError::of(RKind::IdentitiesExhausted));
    }
    return ReplacementRecorder(*identity, sample_rate, snapshot_capacity, byte_budget);
}

// All checks come before the first change, so a refusal leaves both recorders as they were. After
// success the recorder holds a channel and no longer counts as untouched, which rules out a second
// attach.
std::expected<void, ReplacementRecordingError>
ReplacementRecorder::attach(PerformanceRecorder& recorder, std::uint64_t channel_capacity) {
    if (!recorder.is_untouched()) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::InvalidTake));
    }
    if (recorder.sample_rate() != sample_rate_) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::ReplayRateMismatch));
    }
    if (channel_capacity > PerformanceRecorder::max_capacity) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::CapacityExceeded));
    }
    // The channel gets an identity of its own, so a complete set-up draws two from the shared
    // counter.
    const std::optional<std::uint64_t> identity = take_recording_identity();
    if (!identity) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::PortableLimit));
    }
    // Argument order matters: first the channel's own identity, then the recorder's, which
    // `publish` compares against.
    channel_ = std::make_shared<ReplacementChannel>(
        channel_capacity == 0 ? PerformanceRecorder::default_capacity : channel_capacity, *identity,
        identity_);
    recorder.channel_ = channel_;
    return {};
}

std::expected<ReplacementRecorder, ReplacementRecordingError>
set_up_replacement_recording(PerformanceRecorder* recorder, std::uint32_t sample_rate,
                             std::uint64_t snapshot_capacity, std::uint64_t byte_budget,
                             std::uint64_t channel_capacity) {
    // Repeats checks made further down so that budget and channel errors come first and are found
    // before any identity is drawn.
    if (!budget_in_range(snapshot_capacity, byte_budget)) {
        return std::unexpected(ReplacementRecordingError::of(RKind::SnapshotBudget));
    }
    if (channel_capacity > PerformanceRecorder::max_capacity) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::CapacityExceeded));
    }
    auto replacement = ReplacementRecorder::create(sample_rate, snapshot_capacity, byte_budget);
    if (!replacement) {
        return std::unexpected(replacement.error());
    }
    // Tested after `create`, so a sample rate outside the limits is reported as such even when
    // there is no recorder.
    if (recorder == nullptr) {
        return std::unexpected(ReplacementRecordingError::performance(PKind::InvalidTake));
    }
    if (auto attached = replacement->attach(*recorder, channel_capacity); !attached) {
        return std::unexpected(attached.error());
    }
    return replacement;
}

} // namespace synth_core::output
