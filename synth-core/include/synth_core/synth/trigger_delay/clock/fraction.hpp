// Milliseconds to whole frames, exactly: a node's sample rate held as the
// fixed-point number rate × 60000 × 2^160 in four 64-bit words, so that a
// delay of d ms at rate r lasts exactly ceil(r × d / 1000) frames for every
// binary32 d and r, with no rounding of the product.
#pragma once

#include <array>
#include <cstdint>

namespace synth_core::trigger_delay {

// A 256-bit unsigned number, least significant word first.
using Wide256 = std::array<std::uint64_t, 4>;

class ClockFraction {
public:
    // The longest span a conversion gives, and the bound of an offset.
    static constexpr float longest_ms = 60000.0f;

    // The rate 48000 when not finite, else clamped to 8000 … 1536000.
    explicit ClockFraction(float sample_rate) noexcept;

    // ceil(rate × (|delay| ± |offset|) / 1000) frames, at least 0 and at
    // most sixty seconds of frames. The offset is 0 when not finite and
    // clamped to ±60000; a negative offset larger than the delay gives 0. A
    // delay that is NaN counts as 0.
    [[nodiscard]] std::uint64_t frames(float delay_ms, float offset_ms) const noexcept;

    [[nodiscard]] float rate() const noexcept { return rate_; }
    // rate × 60000 × 2^160: sixty seconds of frames, with 160 fraction bits.
    [[nodiscard]] const Wide256& sixty_seconds() const noexcept { return sixty_seconds_; }

    friend constexpr bool operator==(const ClockFraction&, const ClockFraction&) = default;

private:
    Wide256 sixty_seconds_{};
    float rate_ = 48000.0f;
};

} // namespace synth_core::trigger_delay
