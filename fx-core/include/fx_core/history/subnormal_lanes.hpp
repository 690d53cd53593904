// flush_subnormal over four binary32 lanes, for the AVX2 forms of the
// kernels that store their lanes' results in history lines and states.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <limits>

namespace fx_core {

// Each lane's `x`, or 0 where its magnitude is below the smallest normal
// binary32 number; a NaN fails the ordered comparison and passes unchanged,
// as in flush_subnormal.
__attribute__((target("avx2"))) inline __m128 flush_subnormal_lanes(__m128 x) noexcept {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0F), x);
    const __m128 tiny =
        _mm_cmp_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min()), _CMP_LT_OQ);
    return _mm_andnot_ps(tiny, x);
}

} // namespace fx_core

#endif
