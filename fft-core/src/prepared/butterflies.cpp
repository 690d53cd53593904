// Butterfly loops: portable, SSE2 (every x86-64 processor) and AVX2 (chosen
// at run time), all with one butterfly's operations in the same order.
#include "prepared/butterflies.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fft_core::detail {
namespace {

// t = w * bottom; bottom = top - t; top = top + t, with w = c - i s.
inline void butterfly(float* re, float* im, const float* cos_block, const float* sin_block,
                      std::uint64_t h, std::uint64_t m) noexcept {
    // h is a power of two, so the mask gives m's place within its block of 2h elements. The block
    // starts at 2(m - v), which makes the top index 2m - v. With h = 4 and m = 6, v is 2, top is
    // 10 and bottom is 14, inside the block 8..15.
    const std::uint64_t v = m & (h - 1);
    const std::uint64_t top = 2 * m - v;
    const std::uint64_t bottom = top + h;
    const float c = cos_block[v];
    const float s = sin_block[v];
    // (c - is)(x + iy) = (cx + sy) + i(cy - sx). Both parts are computed before anything is
    // stored, since each needs the old real and imaginary bottom.
    const float t_re = c * re[bottom] + s * im[bottom];
    const float t_im = c * im[bottom] - s * re[bottom];
    // The bottoms are written first because they need the old tops; updating a top earlier would
    // feed the sum into the difference.
    re[bottom] = re[top] - t_re;
    im[bottom] = im[top] - t_im;
    re[top] = re[top] + t_re;
    im[top] = im[top] + t_im;
}

void portable_loop(float* re, float* im, const float* cos_block, const float* sin_block,
                   std::uint64_t h, std::uint64_t first, std::uint64_t stop) noexcept {
    // The range is half open and counts butterflies within one stage, so a slice may begin and end
    // anywhere. Butterflies of one stage touch separate element pairs, which is why handling
    // several together gives the same values.
    for (std::uint64_t m = first; m < stop; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
}

// The shape every vector form shares: single butterflies up to a multiple of
// the lane count, whole groups of `Lanes` butterflies, single ones after.
template <std::uint64_t Lanes, typename Group>
inline void grouped(float* re, float* im, const float* cos_block, const float* sin_block,
                    std::uint64_t h, std::uint64_t first, std::uint64_t stop,
                    Group group) noexcept {
    std::uint64_t m = first;
    // Once m is a multiple of the lane count, a group cannot run past the end of a twiddle block
    // when h >= Lanes, and for smaller h it starts on a whole block. With 4 lanes, first = 3 and
    // stop = 14, butterfly 3 runs alone, groups start at 4 and 8, and 12 and 13 run alone.
    for (; m < stop && m % Lanes != 0; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
    // A group runs only if it fits completely before stop; going further would exceed the
    // requested work and could leave the buffers.
    for (; m + Lanes <= stop; m += Lanes) {
        group(m);
    }
    for (; m < stop; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
}

#if defined(__x86_64__)

// Lanes of tops and bottoms with their twiddles: the same operations as
// `butterfly`, lane by lane.
struct Sse2 {
    static void apply(__m128& tr, __m128& ti, __m128& br, __m128& bi, __m128 c, __m128 s) noexcept {
        // All four vectors are updated in place, so both products are finished before the bottoms
        // are overwritten, and the bottoms before the tops.
        const __m128 t_re = _mm_add_ps(_mm_mul_ps(c, br), _mm_mul_ps(s, bi));
        const __m128 t_im = _mm_sub_ps(_mm_mul_ps(c, bi), _mm_mul_ps(s, br));
        br = _mm_sub_ps(tr, t_re);
        bi = _mm_sub_ps(ti, t_im);
        tr = _mm_add_ps(tr, t_re);
        ti = _mm_add_ps(ti, t_im);
    }
};

void sse2_loop(float* re, float* im, const float* cos_block, const float* sin_block,
               std::uint64_t h, std::uint64_t first, std::uint64_t stop) noexcept {
    // From h = 4 on, four consecutive butterflies have adjacent tops, adjacent bottoms and
    // adjacent twiddles, so plain loads suffice and the top and bottom groups do not overlap.
    if (h >= 4) {
        grouped<4>(re, im, cos_block, sin_block, h, first, stop, [&](std::uint64_t m) {
            // m and h are both multiples of 4 here, so v + 3 stays below h. With h = 4 and m = 4
            // the tops are elements 8..11 and the bottoms 12..15.
            const std::uint64_t v = m & (h - 1);
            float* top_re = re + (2 * m - v);
            float* top_im = im + (2 * m - v);
            // The loads are the unaligned kind because the pointers come with no promise of
            // 16-byte alignment.
            __m128 tr = _mm_loadu_ps(top_re);
            __m128 ti = _mm_loadu_ps(top_im);
            __m128 br = _mm_loadu_ps(top_re + h);
            __m128 bi = _mm_loadu_ps(top_im + h);
            Sse2::apply(tr, ti, br, bi, _mm_loadu_ps(cos_block + v), _mm_loadu_ps(sin_block + v));
            _mm_storeu_ps(top_re, tr);
            _mm_storeu_ps(top_im, ti);
            _mm_storeu_ps(top_re + h, br);
            _mm_storeu_ps(top_im + h, bi);
        });
        return;
    }
    // Four butterflies over eight elements: x = elements 0..3, y = 4..7.
    const bool pairs = h == 2;
    // A group starts at a multiple of 4, so its twiddle indices are 0, 1, 0, 1 for h = 2 and 0
    // throughout for h = 1. They repeat for each group and can be set once.
    const __m128 c = pairs ? _mm_setr_ps(cos_block[0], cos_block[1], cos_block[0], cos_block[1])
                           : _mm_set1_ps(cos_block[0]);
    const __m128 s = pairs ? _mm_setr_ps(sin_block[0], sin_block[1], sin_block[0], sin_block[1])
                           : _mm_set1_ps(sin_block[0]);
    const auto split = [pairs](__m128 x, __m128 y, __m128& top, __m128& bottom) {
        if (pairs) {
            top = _mm_movelh_ps(x, y);    // x0 x1 y0 y1
            // movehl places the high half of its second operand first, hence the swapped
            // arguments.
            bottom = _mm_movehl_ps(y, x); // x2 x3 y2 y3
        } else {
            top = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));    // x0 x2 y0 y2
            bottom = _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)); // x1 x3 y1 y3
        }
    };
    // This undoes split. For h = 1, interleaving x0 x2 y0 y2 with x1 x3 y1 y3 restores x0 x1 x2 x3
    // and then y0 y1 y2 y3; for h = 2, the low halves and then the high halves are joined.
    const auto join = [pairs](__m128 top, __m128 bottom, float* out) {
        if (pairs) {
            _mm_storeu_ps(out, _mm_movelh_ps(top, bottom));
            _mm_storeu_ps(out + 4, _mm_movehl_ps(bottom, top));
        } else {
            _mm_storeu_ps(out, _mm_unpacklo_ps(top, bottom));
            _mm_storeu_ps(out + 4, _mm_unpackhi_ps(top, bottom));
        }
    };
    grouped<4>(re, im, cos_block, sin_block, h, first, stop, [&](std::uint64_t m) {
        // m is a multiple of 4, so element 2m is a multiple of 8 and begins a block for both h = 1
        // and h = 2. The eight elements hold exactly four butterflies.
        float* block_re = re + 2 * m;
        float* block_im = im + 2 * m;
        __m128 tr;
        __m128 br;
        __m128 ti;
        __m128 bi;
        split(_mm_loadu_ps(block_re), _mm_loadu_ps(block_re + 4), tr, br);
        split(_mm_loadu_ps(block_im), _mm_loadu_ps(block_im + 4), ti, bi);
        Sse2::apply(tr, ti, br, bi, c, s);
        join(tr, br, block_re);
        join(ti, bi, block_im);
    });
}

// The attribute lets single functions use AVX2 while the rest of the file keeps the baseline
// instruction set. Such a function may run only after the processor check in stage_forms.
#define LUTMORA_AVX2 __attribute__((target("avx2")))

LUTMORA_AVX2 inline void avx2_apply(__m256& tr, __m256& ti, __m256& br, __m256& bi, __m256 c,
                                    __m256 s) noexcept {
    const __m256 t_re = _mm256_add_ps(_mm256_mul_ps(c, br), _mm256_mul_ps(s, bi));
    const __m256 t_im = _mm256_sub_ps(_mm256_mul_ps(c, bi), _mm256_mul_ps(s, br));
    br = _mm256_sub_ps(tr, t_re);
    bi = _mm256_sub_ps(ti, t_im);
    tr = _mm256_add_ps(tr, t_re);
    ti = _mm256_add_ps(ti, t_im);
}

// Eight butterflies of a stage with h >= 8: contiguous tops, bottoms and
// twiddles.
LUTMORA_AVX2 void avx2_wide(float* re, float* im, const float* cos_block, const float* sin_block,
                            std::uint64_t h, std::uint64_t first, std::uint64_t stop) noexcept {
    // Singles bring m to a multiple of 8. With h a power of two of at least 8, the eight twiddles
    // from v on then stay inside the stage's block.
    std::uint64_t m = first;
    for (; m < stop && m % 8 != 0; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
    for (; m + 8 <= stop; m += 8) {
        const std::uint64_t v = m & (h - 1);
        float* top_re = re + (2 * m - v);
        float* top_im = im + (2 * m - v);
        __m256 tr = _mm256_loadu_ps(top_re);
        __m256 ti = _mm256_loadu_ps(top_im);
        __m256 br = _mm256_loadu_ps(top_re + h);
        __m256 bi = _mm256_loadu_ps(top_im + h);
        avx2_apply(tr, ti, br, bi, _mm256_loadu_ps(cos_block + v), _mm256_loadu_ps(sin_block + v));
        _mm256_storeu_ps(top_re, tr);
        _mm256_storeu_ps(top_im, ti);
        _mm256_storeu_ps(top_re + h, br);
        _mm256_storeu_ps(top_im + h, bi);
    }
    for (; m < stop; ++m) {
        butterfly(re, im, cos_block, sin_block, h, m);
    }
}

// Eight butterflies over sixteen elements for h = 1, 2 or 4: x = elements
// 0..7, y = 8..15, regrouped into tops and bottoms and back.
template <std::uint64_t H>
LUTMORA_AVX2 void avx2_narrow(float* re, float* im, const float* cos_block, const float* sin_block,
                              std::uint64_t first, std::uint64_t stop) noexcept {
    std::array<float, 8> cos_lanes{};
    std::array<float, 8> sin_lanes{};
    // The block holds just H entries, so the index wraps: H = 4 gives 0 1 2 3 0 1 2 3. Lane
    // numbers match m modulo H because groups start at multiples of 8.
    for (std::uint64_t lane = 0; lane < 8; ++lane) {
        cos_lanes[lane] = cos_block[lane % H];
        sin_lanes[lane] = sin_block[lane % H];
    }
    const __m256 c = _mm256_loadu_ps(cos_lanes.data());
    const __m256 s = _mm256_loadu_ps(sin_lanes.data());
    std::uint64_t m = first;
    for (; m < stop && m % 8 != 0; ++m) {
        butterfly(re, im, cos_block, sin_block, H, m);
    }
    for (; m + 8 <= stop; m += 8) {
        __m256 tops[2];
        __m256 bottoms[2];
        float* blocks[2] = {re + 2 * m, im + 2 * m};
        // Real and imaginary parts are regrouped the same way before the arithmetic, since each
        // twiddle product needs both.
        for (int part = 0; part < 2; ++part) {
            const __m256 x = _mm256_loadu_ps(blocks[part]);
            const __m256 y = _mm256_loadu_ps(blocks[part] + 8);
            // These shuffles work within each 128-bit half, so for H = 1 and 2 the lanes hold
            // butterflies 0 1 4 5 2 3 6 7. The twiddles still fit: for H = 2 that order keeps the
            // pattern 0 1 0 1. For H = 4 whole halves move and the order stays natural.
            if constexpr (H == 1) {
                // x0 x2 y0 y2 | x4 x6 y4 y6 and x1 x3 y1 y3 | x5 x7 y5 y7
                tops[part] = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
                bottoms[part] = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
            } else if constexpr (H == 2) {
                // x0 x1 y0 y1 | x4 x5 y4 y5 and x2 x3 y2 y3 | x6 x7 y6 y7
                tops[part] = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(1, 0, 1, 0));
                bottoms[part] = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 2, 3, 2));
            } else {
                // x0..x3 | y0..y3 and x4..x7 | y4..y7
                tops[part] = _mm256_permute2f128_ps(x, y, 0x20);
                bottoms[part] = _mm256_permute2f128_ps(x, y, 0x31);
            }
        }
        avx2_apply(tops[0], tops[1], bottoms[0], bottoms[1], c, s);
        for (int part = 0; part < 2; ++part) {
            const __m256 t = tops[part];
            const __m256 b = bottoms[part];
            __m256 x;
            __m256 y;
            // Each branch reverses the regrouping above, so results return to the elements they
            // came from. For H = 2 and H = 4 the same shuffle is its own inverse; for H = 1 it
            // takes an interleave.
            if constexpr (H == 1) {
                x = _mm256_unpacklo_ps(t, b);
                y = _mm256_unpackhi_ps(t, b);
            } else if constexpr (H == 2) {
                x = _mm256_shuffle_ps(t, b, _MM_SHUFFLE(1, 0, 1, 0));
                y = _mm256_shuffle_ps(t, b, _MM_SHUFFLE(3, 2, 3, 2));
            } else {
                x = _mm256_permute2f128_ps(t, b, 0x20);
                y = _mm256_permute2f128_ps(t, b, 0x31);
            }
            _mm256_storeu_ps(blocks[part], x);
            _mm256_storeu_ps(blocks[part] + 8, y);
        }
    }
    for (; m < stop; ++m) {
        butterfly(re, im, cos_block, sin_block, H, m);
    }
}

LUTMORA_AVX2 void avx2_loop(float* re, float* im, const float* cos_block, const float* sin_block,
                            std::uint64_t h, std::uint64_t first, std::uint64_t stop) noexcept {
    // Below h = 8 the tops of eight butterflies are not contiguous, so those stages need the
    // regrouping form. The default relies on h being at least 8.
    switch (h) {
    case 1:
        avx2_narrow<1>(re, im, cos_block, sin_block, first, stop);
        return;
    case 2:
        avx2_narrow<2>(re, im, cos_block, sin_block, first, stop);
        return;
    case 4:
        avx2_narrow<4>(re, im, cos_block, sin_block, first, stop);
        return;
    default:
        avx2_wide(re, im, cos_block, sin_block, h, first, stop);
        return;
    }
}

#undef LUTMORA_AVX2

#endif

} // namespace

std::span<const StageForm> stage_forms() noexcept {
#if defined(__x86_64__)
    // The order matters: the form that needs a processor check stands last, so shortening the span
    // to two entries removes exactly that one. The array is static, which keeps the returned span
    // valid after the call.
    static const std::array<StageForm, 3> all = {
        {{"portable", &portable_loop}, {"sse2", &sse2_loop}, {"avx2", &avx2_loop}}};
    // The processor is asked once and the answer kept, so later calls return the same list.
    static const std::size_t usable = __builtin_cpu_supports("avx2") ? 3 : 2;
    return {all.data(), usable};
#else
    static const std::array<StageForm, 1> all = {{{"portable", &portable_loop}}};
    return all;
#endif
}

StageLoop chosen_stage_loop() noexcept {
    // The last usable form is the widest. It is fixed on the first call, so a transform spread
    // over many calls uses one loop throughout.
    static const StageLoop chosen = stage_forms().back().run;
    return chosen;
}

} // namespace fft_core::detail
