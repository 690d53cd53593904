// Latency alignment: the common target every source is delayed to, and the
// planning of each source's delay towards it.
//
// Sources report a processing latency in frames, possibly fractional. To
// keep all tracks sample-aligned each source is delayed by target - latency.
// With whole-frame differences the target is the largest latency. As soon as
// one difference has a fractional part every source is delayed 32 frames
// more, which gives each fractional delay the 32 whole frames its 64-tap
// interpolator needs on either side of the centre.
#pragma once

#include <synth_core/synth/latency/alignment_delay.hpp>

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/storage.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace synth_core::latency {

// A valid latency is finite and within 0 ..= 65536 frames.
inline constexpr float maximum_latency_frames = 65536.0F;
// The extra delay that gives a fractional delay its whole-frame margin, and
// the smallest whole part a fractional delay may have.
inline constexpr std::uint64_t fractional_margin_frames = 32;
// A line must hold fewer frames than this.
inline constexpr std::uint64_t capacity_limit_frames = std::uint64_t{1} << 60;
inline constexpr std::uint64_t bytes_per_frame = sizeof(StereoFrame);

class LatencyAlignment {
public:
    LatencyAlignment() = delete;

    // True when `latency` is finite and within 0 ..= maximum_latency_frames.
    [[nodiscard]] static bool is_valid_latency(float latency) noexcept;

    // Returns `latency` when it is valid. An invalid latency is a program
    // fault, "invalid instrument latency: <value>".
    static float check_latency(float latency) noexcept;

    // `latency` + fractional_margin_frames, or the next float above the sum
    // when that addition rounds short, so that a delay to it from anything
    // up to `latency` keeps the margin's whole frames. A sum that is not
    // finite is returned as it is.
    [[nodiscard]] static float with_fractional_margin(float latency) noexcept;

    // The alignment target over the sources' latencies, in order: the largest
    // latency, raised by with_fractional_margin when any source's difference
    // to it has a fractional part. 0 for no sources. Every latency is checked
    // as by check_latency first.
    [[nodiscard]] static float alignment_target(std::span<const float> latencies) noexcept;

    // The plan of the delay from `latency` to `target`. Refused with
    // InvalidShape when the latency is invalid, the target not finite, the
    // latency above the target, or a fractional delay shorter than
    // fractional_margin_frames whole frames; with CapacityOverflow when the
    // line would need capacity_limit_frames frames or more.
    [[nodiscard]] static std::expected<LatencyPlan, dsp_core::StorageLayoutError>
    design(float latency, float target) noexcept;

    // The delay from `latency` to `target`, with its line paid from `budget`
    // when one is given (the line's bytes and one allocation; a delay without
    // a line reserves nothing). A design refusal is returned as the layout
    // error, a budget refusal as it is; a line that cannot be allocated is
    // the layout error CapacityOverflow.
    [[nodiscard]] static std::expected<AlignmentDelay, dsp_core::StorageError>
    plan(const std::optional<dsp_core::MemoryBudget>& budget, float latency, float target) noexcept;

    // plan without a budget, for callers whose latencies were already
    // checked; a refusal is the program fault "valid addressable track
    // alignment".
    [[nodiscard]] static AlignmentDelay plan_unlimited(float latency, float target) noexcept;
};

} // namespace synth_core::latency
