// Exact millisecond-to-frame conversion on 256-bit fixed-point numbers.
#include <synth_core/synth/trigger_delay/clock/fraction.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace synth_core::trigger_delay {
namespace {

constexpr int fraction_bits = 160;

// A finite non-negative binary32 value as m × 2^q with m an integer below
// 2^24.
struct Binary32Parts {
    std::uint64_t m = 0;
    int q = 0;
};

[[nodiscard]] Binary32Parts parts_of(float value) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value) & 0x7FFF'FFFFU;
    const std::uint32_t exponent = bits >> 23U;
    const std::uint32_t mantissa = bits & 0x7F'FFFFU;
    if (exponent == 0) {
        return {mantissa, -149};
    }
    return {mantissa | 0x80'0000U, static_cast<int>(exponent) - 150};
}

// value × 2^shift for a shift that keeps the result within 256 bits.
[[nodiscard]] Wide256 shifted(std::uint64_t value, int shift) noexcept {
    LUTMORA_INVARIANT(shift >= 0 && shift < 256, "a clock fraction keeps its 160 fraction bits");
    Wide256 result{};
    const auto word = static_cast<std::size_t>(shift / 64);
    const auto bit = static_cast<unsigned>(shift % 64);
    result[word] = value << bit;
    if (bit != 0 && word + 1 < result.size()) {
        result[word + 1] = value >> (64U - bit);
    }
    return result;
}

// a × b × 2^160 for the parts of two values whose product fits.
[[nodiscard]] Wide256 product(Binary32Parts a, Binary32Parts b) noexcept {
    if (a.m == 0 || b.m == 0) {
        return {};
    }
    return shifted(a.m * b.m, fraction_bits + a.q + b.q);
}

[[nodiscard]] bool less(const Wide256& a, const Wide256& b) noexcept {
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

[[nodiscard]] Wide256 add(const Wide256& a, const Wide256& b) noexcept {
    Wide256 sum{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t partial = a[i] + carry;
        const std::uint64_t carry_a = partial < carry ? 1 : 0;
        sum[i] = partial + b[i];
        carry = carry_a + (sum[i] < b[i] ? 1 : 0);
    }
    return sum;
}

// a − b for a ≥ b.
[[nodiscard]] Wide256 subtract(const Wide256& a, const Wide256& b) noexcept {
    Wide256 difference{};
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t partial = a[i] - b[i];
        const std::uint64_t borrow_b = a[i] < b[i] ? 1 : 0;
        difference[i] = partial - borrow;
        borrow = borrow_b + (partial < borrow ? 1 : 0);
    }
    return difference;
}

} // namespace

ClockFraction::ClockFraction(float sample_rate) noexcept
    : rate_(sanitize_node_sample_rate(sample_rate)) {
    sixty_seconds_ = product(parts_of(rate_), parts_of(longest_ms));
}

std::uint64_t ClockFraction::frames(float delay_ms, float offset_ms) const noexcept {
    // 1. The offset, and a delay within what the cap allows (a longer one
    // would be capped to the same frames).
    const float offset =
        std::isfinite(offset_ms) ? std::clamp(offset_ms, -longest_ms, longest_ms) : 0.0f;
    const float delay = std::isnan(delay_ms) ? 0.0f : std::min(std::fabs(delay_ms), longest_ms);
    // 2. and 3. The exact sum of the two products.
    const Binary32Parts rate = parts_of(rate_);
    const Wide256 x = product(parts_of(delay), rate);
    const Wide256 y = product(parts_of(std::fabs(offset)), rate);
    Wide256 sum{};
    if (offset >= 0.0f) {
        sum = add(x, y);
    } else {
        if (less(x, y)) {
            return 0;
        }
        sum = subtract(x, y);
    }
    // 4. Sixty seconds at most.
    if (less(sixty_seconds_, sum)) {
        sum = sixty_seconds_;
    }
    // 5. ceil(sum / (1000 × 2^160)): the integer part lies in words 2 and 3.
    const std::uint64_t integer = (sum[2] >> 32U) | (sum[3] << 32U);
    const bool fraction = sum[0] != 0 || sum[1] != 0 || (sum[2] & 0xFFFF'FFFFU) != 0;
    return integer / 1000 + ((integer % 1000 != 0 || fraction) ? 1 : 0);
}

} // namespace synth_core::trigger_delay
