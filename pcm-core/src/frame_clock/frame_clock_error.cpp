// Display sentences of the frame clock's refusals.
#include <pcm_core/frame_clock/frame_clock_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace pcm_core {
namespace {

// Keeps one fixed sentence for each kind of frame clock refusal and returns the one that belongs
// to an error's kind. The texts are finished as they stand, with nothing filled in at run time.
constexpr std::array<base_core::MessageRow<FrameClockErrorKind>, 13> frame_clock_sentences{{
    {FrameClockErrorKind::NonPositiveSampleRate, "frame clock requires a positive sample rate"},
    {FrameClockErrorKind::InvalidBounds,
     "frame clock bounds must be positive and at most 60 seconds"},
    {FrameClockErrorKind::NoAnchor, "frame clock has not received a callback anchor"},
    {FrameClockErrorKind::Disconnected, "frame clock publisher is disconnected"},
    {FrameClockErrorKind::SnapshotChanged,
     "frame clock snapshot changed during bounded observation"},
    {FrameClockErrorKind::AnchorInvalid, "frame clock anchor is invalid or regressed"},
    {FrameClockErrorKind::CounterExhausted, "frame clock publication counter is exhausted"},
    {FrameClockErrorKind::DriverEstimateUnavailable, "driver playback estimate is unavailable"},
    {FrameClockErrorKind::Stale, "frame clock observation is stale"},
    {FrameClockErrorKind::LaterThanCurrentTime,
     "frame clock observation is later than the supplied current time"},
    {FrameClockErrorKind::HorizonExceeded, "frame clock extrapolation horizon exceeded"},
    {FrameClockErrorKind::FrameOutOfRange, "mapped frame is outside the u64 stream timeline"},
    {FrameClockErrorKind::HostInstantOutOfRange, "mapped host instant is out of range"},
}};
// Stops the build if rows_in_order rejects the table, so a new or moved kind needs its row changed
// with it. The array size must follow as well: an extra row does not compile, while a missing one
// leaves a value-initialized row at the end.
static_assert(base_core::rows_in_order(frame_clock_sentences));

} // namespace

// The kind alone selects the text.
std::string_view FrameClockError::message() const noexcept {
    return base_core::sentence_of(kind, frame_clock_sentences);
}

} // namespace pcm_core
