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

// GCC notes, for every function that takes or gives a lane value, that the
// two builds pass it differently; lane values never cross between them (see
// above), so the note says nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

struct Lanes {
    using Raw = float __attribute__((vector_size(lane_count * sizeof(float))));

    Raw v;

    [[gnu::always_inline]] Lanes() noexcept : v{} {}
    // Every lane `x`, so that constants in a shared formula broadcast.
    [[gnu::always_inline]] Lanes(float x) noexcept
        : v{x, x, x, x, x, x, x, x} {} // NOLINT(google-explicit-constructor)
    [[gnu::always_inline]] explicit Lanes(Raw raw) noexcept : v(raw) {}

    // Eight consecutive values from `from`, and back to `to` (any alignment).
    [[nodiscard, gnu::always_inline]] static Lanes load(const float* from) noexcept {
        Lanes lanes;
        __builtin_memcpy(&lanes.v, from, sizeof(Raw));
        return lanes;
    }
    [[gnu::always_inline]] void store(float* to) const noexcept {
        __builtin_memcpy(to, &v, sizeof(Raw));
    }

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

// Whether every lane lies within [low, high] (false for a NaN).
// Tested four lanes at a time, the width every x86-64 processor compares
// in one step.
[[nodiscard, gnu::always_inline]] inline bool all_within(Lanes x, float low, float high) noexcept {
    using Quad = float __attribute__((vector_size(4 * sizeof(float))));
    Quad first;
    Quad second;
    __builtin_memcpy(&first, &x.v, sizeof(Quad));
    __builtin_memcpy(&second, reinterpret_cast<const char*>(&x.v) + sizeof(Quad), sizeof(Quad));
    const auto inside = (first >= low) & (first <= high) & (second >= low) & (second <= high);
    return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
}

// The 8 × 8 block of values transposed in place: lane c of rows[r] becomes
// lane r of rows[c]. Pure data movement, in three rounds of two-row
// shuffles (pairs, then quads, then halves).
[[gnu::always_inline]] inline void transpose(Lanes (&rows)[lane_count]) noexcept {
    using Raw = Lanes::Raw;
    Raw pairs[lane_count];
    for (std::size_t r = 0; r < lane_count; r += 2) {
        pairs[r] = __builtin_shufflevector(rows[r].v, rows[r + 1].v, 0, 8, 1, 9, 4, 12, 5, 13);
        pairs[r + 1] =
            __builtin_shufflevector(rows[r].v, rows[r + 1].v, 2, 10, 3, 11, 6, 14, 7, 15);
    }
    Raw quads[lane_count];
    for (std::size_t r = 0; r < lane_count; r += 4) {
        quads[r] = __builtin_shufflevector(pairs[r], pairs[r + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        quads[r + 1] = __builtin_shufflevector(pairs[r], pairs[r + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        quads[r + 2] =
            __builtin_shufflevector(pairs[r + 1], pairs[r + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        quads[r + 3] =
            __builtin_shufflevector(pairs[r + 1], pairs[r + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (std::size_t c = 0; c < lane_count / 2; ++c) {
        rows[c].v = __builtin_shufflevector(quads[c], quads[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        rows[c + 4].v = __builtin_shufflevector(quads[c], quads[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// std::min(a, b), and the same lane by lane: b where b < a, else a.
[[nodiscard, gnu::always_inline]] inline float lane_min(float a, float b) noexcept {
    return std::min(a, b);
}
[[nodiscard, gnu::always_inline]] inline Lanes lane_min(Lanes a, Lanes b) noexcept {
    return Lanes(b.v < a.v ? b.v : a.v);
}

#pragma GCC diagnostic pop

} // namespace synth_core::generation
