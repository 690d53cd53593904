// A smoothstep crossfade between an old and a new delay when a delay time
// jumps.
//
// Sliding a read position to a new delay glides the pitch; jumping there
// clicks. Instead the old and the new read are both taken and blended with
// w = (3 - 2u) u^2, u = counter / length: a smoothstep whose slope is 0 at
// both ends, so the blend starts and ends without a kink. A change that
// arrives while a fade runs waits until it has ended. The value may be a
// delay in frames, a tap number, or a pair of delays that fade together.
#pragma once

#include <base_core/invariant.hpp>

#include <cstdint>

namespace fx_core {

// What a read blends: the previous and the current value, and the weight of
// the current one (1 when no fade runs).
template <typename Value>
struct Crossfade {
    Value previous{};
    Value current{};
    double weight = 1.0;

    friend bool operator==(const Crossfade&, const Crossfade&) = default;
};

// Two delays that fade together (a base delay and a spread).
struct DelayPair {
    double first = 0.0;
    double second = 0.0;

    friend bool operator==(const DelayPair&, const DelayPair&) = default;
};

template <typename Value>
class DelayCrossfade {
public:
    // Fades over `length` frames (at least 1), settled on a zero value.
    explicit DelayCrossfade(std::uint64_t length) noexcept : length_(length), counter_(length) {
        LUTMORA_INVARIANT(length > 0, "a delay crossfade lasts at least one frame");
    }

    // Settled on `value`: previous and current equal, no fade running.
    void settle(Value value) noexcept {
        previous_ = value;
        current_ = value;
        counter_ = length_;
    }

    // The blend for this frame towards `wanted`. Idle on `wanted`: (wanted,
    // wanted, 1). Idle elsewhere: a fade from the current value to `wanted`
    // starts. While a fade runs `wanted` is ignored and each call returns
    // (previous, current, w) and advances the fade by a frame.
    [[nodiscard]] Crossfade<Value> step(Value wanted) noexcept {
        if (counter_ == length_) {
            if (wanted == current_) {
                return {wanted, wanted, 1.0};
            }
            previous_ = current_;
            current_ = wanted;
            counter_ = 0;
        }
        const double u = static_cast<double>(counter_) / static_cast<double>(length_);
        ++counter_;
        return {previous_, current_, (3.0 - 2.0 * u) * (u * u)};
    }

    [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
    [[nodiscard]] std::uint64_t counter() const noexcept { return counter_; }
    [[nodiscard]] bool fading() const noexcept { return counter_ != length_; }

private:
    Value previous_{};
    Value current_{};
    std::uint64_t length_;
    std::uint64_t counter_;
};

} // namespace fx_core
