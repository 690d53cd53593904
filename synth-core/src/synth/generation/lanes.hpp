// Eight binary32 values stepped together: the strings of a chord as the lanes
// of one loop. Every operator is the lane-wise IEEE operation of its scalar
// twin, so a formula written once for `T` gives each lane exactly the bits
// the scalar code gives that string (the build never contracts a multiply
// and an add).
//
// The lane loops are built for two processors (baseline and AVX2), which
// pass a lane value by value differently; so everything that takes or gives
// one is always inlined (`always_inline`, also in unoptimised builds), and
// a lane value never crosses a call between the two builds.
#pragma once

#include <algorithm>
#include <cstddef>

namespace synth_core::generation {

inline constexpr std::size_t lane_count = 8;

struct Lanes {
    using Raw = float __attribute__((vector_size(lane_count * sizeof(float))));

    Raw v;

    [[gnu::always_inline]] Lanes() noexcept : v{} {}
    // Every lane `x`, so that constants in a shared formula broadcast.
    [[gnu::always_inline]] Lanes(float x) noexcept
        : v{x, x, x, x, x, x, x, x} {} // NOLINT(google-explicit-constructor)
    [[gnu::always_inline]] explicit Lanes(Raw raw) noexcept : v(raw) {}

    [[nodiscard, gnu::always_inline]] float operator[](std::size_t lane) const noexcept {
        return v[lane];
    }
    [[gnu::always_inline]] void set(std::size_t lane, float x) noexcept { v[lane] = x; }

    [[gnu::always_inline]] friend Lanes operator+(Lanes a, Lanes b) noexcept {
        return Lanes(a.v + b.v);
    }
    [[gnu::always_inline]] friend Lanes operator-(Lanes a, Lanes b) noexcept {
        return Lanes(a.v - b.v);
    }
    [[gnu::always_inline]] friend Lanes operator*(Lanes a, Lanes b) noexcept {
        return Lanes(a.v * b.v);
    }
    [[gnu::always_inline]] friend Lanes operator/(Lanes a, Lanes b) noexcept {
        return Lanes(a.v / b.v);
    }
    [[gnu::always_inline]] Lanes& operator+=(Lanes b) noexcept {
        v = v + b.v;
        return *this;
    }
};

// std::min(a, b), and the same lane by lane: b where b < a, else a.
[[nodiscard, gnu::always_inline]] inline float lane_min(float a, float b) noexcept {
    return std::min(a, b);
}
[[nodiscard, gnu::always_inline]] inline Lanes lane_min(Lanes a, Lanes b) noexcept {
    return Lanes(b.v < a.v ? b.v : a.v);
}

} // namespace synth_core::generation
