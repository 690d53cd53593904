// The delay line that pads one source's latency up to the engine's common
// alignment target, and the plan it is built from.
//
// A whole-frame delay is a ring of `capacity` stereo frames whose output is
// the frame written `capacity` calls earlier. A delay with a fractional part
// m + f (m >= 32) reads 64 consecutive stored frames at delays m - 31 to
// m + 32 through a windowed-sinc kernel centred at 31 + f, so the output is
// the input band-limited-interpolated m + f frames back; the ring then holds
// m + 33 frames. The sums run in binary64 so that 64 products of unit-scale
// samples lose nothing before the final rounding.
#pragma once

#include <dsp_core/delay/fractional_delay.hpp>
#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/storage.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace synth_core::latency {

class LatencyAlignment;

enum class DelayKind : std::uint8_t { Integer = 0, Fractional = 1, None = 2 };

// The plan of one delay, as LatencyAlignment::design works it out.
struct LatencyPlan {
    DelayKind kind = DelayKind::None;
    float fraction = 0.0F;         // the delay's fractional part (Fractional only)
    std::uint64_t capacity = 0;    // frames held by the line
    std::uint64_t bytes = 0;       // storage of the line, 8 bytes a frame
    std::uint64_t read_offset = 0; // Fractional: newest frame to the first tap
    float latency = 0.0F;          // the source's own latency
    float delay = 0.0F;            // target - latency

    friend bool operator==(const LatencyPlan&, const LatencyPlan&) = default;
};

struct StereoFrame {
    float left = 0.0F;
    float right = 0.0F;

    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};
static_assert(sizeof(StereoFrame) == 8, "a stored frame is two binary32 samples");

// One delay line, owned by the track, old-tail slot or bus it delays. Built
// with all its storage; moved, never copied; processing never allocates.
class AlignmentDelay {
public:
    // The line `plan` describes, all zero, paid for by `reservation` when the
    // caller reserved its storage itself (the reservation is kept until the
    // delay is dropped). A plan that LatencyAlignment::design could not have
    // produced is a program fault, and so is a line that cannot be
    // allocated.
    [[nodiscard]] static AlignmentDelay
    from_plan(const LatencyPlan& plan, std::optional<dsp_core::Reservation> reservation) noexcept;

    AlignmentDelay(const AlignmentDelay&) = delete;
    AlignmentDelay& operator=(const AlignmentDelay&) = delete;
    AlignmentDelay(AlignmentDelay&&) noexcept = default;
    AlignmentDelay& operator=(AlignmentDelay&&) noexcept = default;
    ~AlignmentDelay() = default;

    // Stores one stereo frame and returns the delayed frame: the frame of
    // exactly `capacity` calls earlier (Integer), or the 64-tap interpolation
    // around `delay` frames earlier (Fractional). A delay of kind None holds
    // no line and returns the frame unchanged. Allocates nothing.
    StereoFrame process(float left, float right) noexcept;

    [[nodiscard]] DelayKind kind() const noexcept { return kind_; }
    [[nodiscard]] float latency() const noexcept { return latency_; }
    [[nodiscard]] float delay() const noexcept { return delay_; }
    [[nodiscard]] std::uint64_t capacity() const noexcept { return line_.size(); }
    [[nodiscard]] std::uint64_t read_offset() const noexcept { return read_offset_; }

    // How many stored frames have a non-zero left or right sample.
    [[nodiscard]] std::uint64_t nonzero_frames() const noexcept { return nonzero_frames_; }

    // True when every stored frame is zero: nothing the delay still holds
    // can reach the output.
    [[nodiscard]] bool is_at_rest() const noexcept { return nonzero_frames_ == 0; }

    // The reservation that pays for the line, when one was made.
    [[nodiscard]] const std::optional<dsp_core::Reservation>& reservation() const noexcept {
        return reservation_;
    }

private:
    friend class LatencyAlignment;

    AlignmentDelay() = default;

    // from_plan without the fault: an allocation failure is the layout
    // refusal CapacityOverflow, which LatencyAlignment::plan returns.
    [[nodiscard]] static std::expected<AlignmentDelay, dsp_core::StorageError>
    build(const LatencyPlan& plan, std::optional<dsp_core::Reservation> reservation) noexcept;

    std::vector<StereoFrame> line_;
    std::uint64_t write_index_ = 0;
    std::uint64_t nonzero_frames_ = 0;
    std::uint64_t read_offset_ = 0;
    bool fractional_ = false;
    dsp_core::fractional_delay::Taps kernel_{};
    DelayKind kind_ = DelayKind::None;
    float latency_ = 0.0F;
    float delay_ = 0.0F;
    std::optional<dsp_core::Reservation> reservation_;
};

} // namespace synth_core::latency
