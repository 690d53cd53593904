// Display sentences of the frame clock's refusals.
#include <pcm_core/frame_clock/frame_clock_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace pcm_core {
namespace {

using Kind = FrameClockErrorKind;

constexpr std::array<base_core::MessageRow<Kind>, 13> frame_clock_sentences{{
    {Kind::NonPositiveSampleRate, "frame clock requires a positive sample rate"},
    {Kind::InvalidBounds, "frame clock bounds must be positive and at most 60 seconds"},
    {Kind::NoAnchor, "frame clock has not received a callback anchor"},
    {Kind::Disconnected, "frame clock publisher is disconnected"},
    {Kind::SnapshotChanged, "frame clock snapshot changed during bounded observation"},
    {Kind::AnchorInvalid, "frame clock anchor is invalid or regressed"},
    {Kind::CounterExhausted, "frame clock publication counter is exhausted"},
    {Kind::DriverEstimateUnavailable, "driver playback estimate is unavailable"},
    {Kind::Stale, "frame clock observation is stale"},
    {Kind::LaterThanCurrentTime, "frame clock observation is later than the supplied current time"},
    {Kind::HorizonExceeded, "frame clock extrapolation horizon exceeded"},
    {Kind::FrameOutOfRange, "mapped frame is outside the u64 stream timeline"},
    {Kind::HostInstantOutOfRange, "mapped host instant is out of range"},
}};
static_assert(base_core::rows_in_order(frame_clock_sentences));

} // namespace

std::string_view FrameClockError::message() const noexcept {
    return base_core::sentence_of(kind, frame_clock_sentences);
}

} // namespace pcm_core
