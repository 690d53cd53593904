// The transform's inner loops for each vector unit: portable (one float a
// lane), SSE2 (every x86-64 processor) and AVX2 (chosen at run time). One
// body of loops (vector_kernels.hpp) serves all three; each unit brings its
// loads, stores and lane shuffles; the butterfly is written once for all.
#include "prepared/kernels.hpp"

#include <array>
#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fft_core::detail {
namespace {

// 4-bit reversals, the row order of a reversal tile.
constexpr std::array<std::uint64_t, reversal_tile> tile_flip = [] {
    std::array<std::uint64_t, reversal_tile> flip{};
    for (std::uint64_t k = 0; k < reversal_tile; ++k) {
        flip[k] = reverse_bits(static_cast<std::uint32_t>(k), reversal_bits);
    }
    return flip;
}();

struct ScalarOps {
    using V = float;
    static constexpr std::uint64_t lanes = 1;
    static V load(const float* p) noexcept { return *p; }
    static void store(float* p, V v) noexcept { *p = v; }
    static V spread(const float* block, std::uint64_t) noexcept { return block[0]; }
    static void transpose(V (&)[1]) noexcept {}
};

namespace portable {
using Ops = ScalarOps;
#define LUTMORA_FFT_TARGET
#include "prepared/vector_kernels.hpp"
#undef LUTMORA_FFT_TARGET
} // namespace portable

#if defined(__x86_64__)

struct Sse2Ops {
    using V = __m128;
    static constexpr std::uint64_t lanes = 4;
    static V load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
    // Lane k holds block[k mod h], for h = 1 or 2.
    static V spread(const float* block, std::uint64_t h) noexcept {
        return h == 1 ? _mm_set1_ps(block[0]) : _mm_setr_ps(block[0], block[1], block[0], block[1]);
    }
    // The tops and bottoms of the stage of half-span H among elements 0..3
    // (x) and 4..7 (y), and back.
    template <std::uint64_t H>
    static void split(V x, V y, V& top, V& bottom) noexcept {
        if constexpr (H == 1) {
            top = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));    // x0 x2 y0 y2
            bottom = _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)); // x1 x3 y1 y3
        } else {
            top = _mm_movelh_ps(x, y);    // x0 x1 y0 y1
            bottom = _mm_movehl_ps(y, x); // x2 x3 y2 y3
        }
    }
    template <std::uint64_t H>
    static void join(V top, V bottom, V& x, V& y) noexcept {
        if constexpr (H == 1) {
            x = _mm_unpacklo_ps(top, bottom);
            y = _mm_unpackhi_ps(top, bottom);
        } else {
            x = _mm_movelh_ps(top, bottom);
            y = _mm_movehl_ps(bottom, top);
        }
    }
    static void transpose(V (&rows)[4]) noexcept {
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    }
};

namespace sse2 {
using Ops = Sse2Ops;
#define LUTMORA_FFT_TARGET
#include "prepared/vector_kernels.hpp"
#undef LUTMORA_FFT_TARGET
} // namespace sse2

#define LUTMORA_AVX2 __attribute__((target("avx2")))

struct Avx2Ops {
    using V = __m256;
    static constexpr std::uint64_t lanes = 8;
    LUTMORA_AVX2 static V load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    LUTMORA_AVX2 static void store(float* p, V v) noexcept { _mm256_storeu_ps(p, v); }
    // Lane k holds block[k mod h], for h = 1, 2 or 4.
    LUTMORA_AVX2 static V spread(const float* block, std::uint64_t h) noexcept {
        std::array<float, lanes> values{};
        for (std::uint64_t lane = 0; lane < lanes; ++lane) {
            values[lane] = block[lane % h];
        }
        return _mm256_loadu_ps(values.data());
    }
    // The tops and bottoms of the stage of half-span H among elements 0..7
    // (x) and 8..15 (y), and back.
    template <std::uint64_t H>
    LUTMORA_AVX2 static void split(V x, V y, V& top, V& bottom) noexcept {
        if constexpr (H == 1) {
            // x0 x2 y0 y2 | x4 x6 y4 y6 and x1 x3 y1 y3 | x5 x7 y5 y7
            top = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
            bottom = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
        } else if constexpr (H == 2) {
            // x0 x1 y0 y1 | x4 x5 y4 y5 and x2 x3 y2 y3 | x6 x7 y6 y7
            top = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(1, 0, 1, 0));
            bottom = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 2, 3, 2));
        } else {
            // x0..x3 | y0..y3 and x4..x7 | y4..y7
            top = _mm256_permute2f128_ps(x, y, 0x20);
            bottom = _mm256_permute2f128_ps(x, y, 0x31);
        }
    }
    template <std::uint64_t H>
    LUTMORA_AVX2 static void join(V top, V bottom, V& x, V& y) noexcept {
        if constexpr (H == 1) {
            x = _mm256_unpacklo_ps(top, bottom);
            y = _mm256_unpackhi_ps(top, bottom);
        } else if constexpr (H == 2) {
            x = _mm256_shuffle_ps(top, bottom, _MM_SHUFFLE(1, 0, 1, 0));
            y = _mm256_shuffle_ps(top, bottom, _MM_SHUFFLE(3, 2, 3, 2));
        } else {
            x = _mm256_permute2f128_ps(top, bottom, 0x20);
            y = _mm256_permute2f128_ps(top, bottom, 0x31);
        }
    }
    LUTMORA_AVX2 static void transpose(V (&rows)[8]) noexcept {
        V t[8];
#pragma GCC unroll 4
        for (int k = 0; k < 8; k += 2) {
            t[k] = _mm256_unpacklo_ps(rows[k], rows[k + 1]);
            t[k + 1] = _mm256_unpackhi_ps(rows[k], rows[k + 1]);
        }
        V u[8];
#pragma GCC unroll 2
        for (int k = 0; k < 8; k += 4) {
            u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
            u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
            u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
            u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            rows[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
            rows[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
        }
    }
};

namespace avx2 {
using Ops = Avx2Ops;
#define LUTMORA_FFT_TARGET LUTMORA_AVX2
#include "prepared/vector_kernels.hpp"
#undef LUTMORA_FFT_TARGET
} // namespace avx2

#undef LUTMORA_AVX2

#endif

} // namespace

std::span<const StageForm> stage_forms() noexcept {
#if defined(__x86_64__)
    static const std::array<StageForm, 3> all = {{
        {"portable", &portable::stage_loop<>, &portable::whole_stages<>,
         &portable::reverse_tiles<>},
        {"sse2", &sse2::stage_loop<>, &sse2::whole_stages<>, &sse2::reverse_tiles<>},
        {"avx2", &avx2::stage_loop<>, &avx2::whole_stages<>, &avx2::reverse_tiles<>},
    }};
    static const std::size_t usable = __builtin_cpu_supports("avx2") ? 3 : 2;
    return {all.data(), usable};
#else
    static const std::array<StageForm, 1> all = {
        {{"portable", &portable::stage_loop<>, &portable::whole_stages<>,
          &portable::reverse_tiles<>}}};
    return all;
#endif
}

const StageForm& chosen_form() noexcept {
    static const StageForm& chosen = stage_forms().back();
    return chosen;
}

} // namespace fft_core::detail
