// Prepared radix-2 FFT plans and their sliced transform.
#include <fft_core/prepared/fft.hpp>

#include "prepared/kernels.hpp"

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace fft_core {

namespace {

// binary32 2*pi, as the twiddle angles are formed in binary32 throughout.
constexpr float two_pi = 6.2831855F;

// log2 n after the two size checks every entry point shares.
std::uint32_t checked_log2(std::uint64_t n) noexcept {
    LUTMORA_INVARIANT(n >= 2 && std::has_single_bit(n), "FFT size must be a power of two >= 2");
    const auto d = static_cast<std::uint32_t>(std::countr_zero(n));
    LUTMORA_INVARIANT(d <= maximum_fft_log2, "FFT size must fit the bit-reversal table");
    return d;
}

std::uint64_t swap_pair_count(std::uint64_t n, std::uint32_t d) noexcept {
    return (n - (std::uint64_t{1} << ((d + 1) / 2))) / 2;
}

void check_buffer_length(std::size_t length, std::uint64_t n) noexcept {
    if (length == n) {
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "FFT buffers have the plan's length (left: %zu, right: %" PRIu64 ")", length, n);
    base_core::program_fault(text, __FILE__, __LINE__);
}

// A cursor some transform of size n can reach: the fresh all-zero cursor;
// while swaps remain, half-span 1 (every call sets it, even when the budget
// ends among the swaps) and no butterfly; after the swaps, a half-span that
// is a power of two up to n and a butterfly count within the stage (0 once
// the transform is done). Anything else would index outside the buffers or
// redo or skip work and give a wrong spectrum.
bool is_reachable(const FftCursor& cursor, std::uint64_t n, std::uint64_t pairs) noexcept {
    if (cursor.swap_position > pairs) {
        return false;
    }
    if (cursor.half_span == 0) {
        return cursor.swap_position == 0 && cursor.butterfly == 0;
    }
    if (cursor.swap_position < pairs) {
        return cursor.half_span == 1 && cursor.butterfly == 0;
    }
    if (!std::has_single_bit(cursor.half_span) || cursor.half_span > n) {
        return false;
    }
    return cursor.half_span == n ? cursor.butterfly == 0 : cursor.butterfly < n / 2;
}

} // namespace

FftStorageShape PreparedFft::storage_shape(std::uint64_t n) noexcept {
    const std::uint32_t d = checked_log2(n);
    return FftStorageShape{n - 1, n - 1, swap_pair_count(n, d)};
}

PreparedFft prepare_fft(std::uint64_t n) noexcept {
    const std::uint32_t d = checked_log2(n);
    PreparedFft plan;
    plan.size_ = n;
    plan.cos_.resize(n - 1);
    plan.sin_.resize(n - 1);

    // Block 0 (half-span n/2) at index 0, evaluated in binary32.
    const std::uint64_t half = n / 2;
    for (std::uint64_t i = 0; i < half; ++i) {
        const float angle = static_cast<float>(i) * two_pi / static_cast<float>(n);
        ::sincosf(angle, &plan.sin_[i], &plan.cos_[i]);
    }
    // Block j (half-span h = n / 2^(j+1)) starts at n - 2h and copies every
    // 2^j-th entry of block 0.
    for (std::uint64_t h = half / 2, stride = 2; h >= 1; h /= 2, stride *= 2) {
        const std::uint64_t start = n - 2 * h;
        for (std::uint64_t v = 0; v < h; ++v) {
            plan.cos_[start + v] = plan.cos_[v * stride];
            plan.sin_[start + v] = plan.sin_[v * stride];
        }
    }

    plan.swaps_.reserve(swap_pair_count(n, d));
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const std::uint32_t r = detail::reverse_bits(index, d);
        if (index < r) {
            plan.swaps_.emplace_back(index, r);
        }
    }
    return plan;
}

bool PreparedFft::transform(std::span<float> re, std::span<float> im, FftCursor& cursor,
                            std::uint64_t budget) const noexcept {
    check_buffer_length(re.size(), size_);
    check_buffer_length(im.size(), size_);
    const std::uint64_t n = size_;
    const std::uint64_t pairs = swaps_.size();
    LUTMORA_INVARIANT(is_reachable(cursor, n, pairs),
                      "an FFT cursor belongs to a transform of its plan's size");

    // 1. Bit-reversal swaps. A reachable cursor has swap_position <= pairs,
    // so end >= swap_position.
    const std::uint64_t limit = base_core::saturating_add(cursor.swap_position, budget);
    const std::uint64_t end = std::min(limit, pairs);
    // A call that does every swap may do them in any order (the pairs are
    // disjoint), and does them tile by tile; the list order is kept for
    // slices, as the cursor counts pairs of the list.
    const detail::StageForm& form = detail::chosen_form();
    std::uint64_t k = cursor.swap_position;
    if (k == 0 && end == pairs && n >= detail::reversal_tile * detail::reversal_tile) {
        form.reverse(re.data(), n);
        form.reverse(im.data(), n);
        k = end;
    }
    for (; k < end; ++k) {
        const auto [i, j] = swaps_[k];
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }
    cursor.swap_position = end;
    std::uint64_t left = limit - end;

    // 2. The butterflies start with half-span 1.
    if (cursor.half_span == 0) {
        cursor.half_span = 1;
    }
    // 4. Butterflies, stage after stage, by the widest loops this processor
    // runs (each gives the same bits). Whole stages the budget covers may
    // share passes over the data; a stage the budget ends in, or one begun
    // by an earlier call, is run butterfly by butterfly.
    const std::uint64_t stage_units = n / 2;
    while (left > 0 && cursor.half_span < n) {
        const std::uint64_t h = cursor.half_span;
        if (cursor.butterfly == 0 && left >= stage_units) {
            const auto stages_left =
                static_cast<std::uint64_t>(std::countr_zero(n) - std::countr_zero(h));
            const std::uint64_t stages = std::min(left / stage_units, stages_left);
            const std::uint64_t done =
                form.whole(re.data(), im.data(), cos_.data(), sin_.data(), n, h, stages);
            cursor.half_span = h << done;
            left -= done * stage_units;
            continue;
        }
        const std::uint64_t first = cursor.butterfly;
        const std::uint64_t stop = std::min(stage_units, base_core::saturating_add(first, left));
        form.run(re.data(), im.data(), cos_.data() + (n - 2 * h), sin_.data() + (n - 2 * h), h,
                 first, stop);
        cursor.butterfly = stop;
        if (stop == stage_units) {
            cursor.half_span = 2 * h;
            cursor.butterfly = 0;
        }
        left -= stop - first;
    }
    return cursor.half_span == n;
}

} // namespace fft_core
