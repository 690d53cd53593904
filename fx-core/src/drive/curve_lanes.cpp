// The drive curves over the eight 4x samples of a stereo frame, portable and
// in AVX2.
#include <fx_core/drive/curves.hpp>

#include <dsp_core/cpu/features.hpp>

#include <base_core/invariant.hpp>

#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fx_core::drive {

namespace detail {

// Shapes eight samples in place with the drive curves: saturate_lanes blends curves after a drive
// and bias, and weight_lanes sums three curves by weight. Each has a plain loop and an AVX2
// version that does the eight lanes at once, and a flag read at start-up picks between them. Off
// x86-64 the flag is false and the AVX2 functions only fault if called.
void saturate_lanes_portable(CurveLanes& lanes, float drive, float bias, float shape,
                             float offset) noexcept {
    // An offset equal to the blend's value at bias brings an input of 0 back to 0, which is why it
    // is subtracted after the curve.
    for (float& s : lanes) {
        s = saturation_blend(s * drive + bias, shape) - offset;
    }
}

void weight_lanes_portable(CurveLanes& lanes, float drive,
                           const std::array<float, 3>& weights) noexcept {
    for (float& s : lanes) {
        s = weighted_curves(s * drive, weights);
    }
}

#if defined(__x86_64__)

bool curve_lanes_avx2_available() noexcept {
    return dsp_core::cpu::features().avx2;
}

namespace {

// x / sqrt(x x + 1), lane by lane.
__attribute__((target("avx2"))) inline __m256 sigmoid_lanes(__m256 x) noexcept {
    const __m256 one = _mm256_set1_ps(1.0F);
    return _mm256_div_ps(x, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), one)));
}

// c - c^3 / 3 with c = std::clamp(x, -1, 1): max(-1, x) and min(1, .)
// keep x where a comparison fails, as the clamp does for a NaN.
__attribute__((target("avx2"))) inline __m256 cubic_lanes(__m256 x) noexcept {
    // Beyond plus or minus 1 the curve is flat: 2 is clamped to 1 and gives 1 - 1/3, about 0.667.
    const __m256 c = _mm256_min_ps(_mm256_set1_ps(1.0F), _mm256_max_ps(_mm256_set1_ps(-1.0F), x));
    const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(c, c), c);
    return _mm256_sub_ps(c, _mm256_div_ps(cube, _mm256_set1_ps(3.0F)));
}

__attribute__((target("avx2"))) inline __m256 asymmetric_lanes(__m256 x) noexcept {
    // offset is the sigmoid at bias, 0.42 / sqrt(1.1764), so an input of 0 gives 0; scale is
    // 1.1764 to the power 1.5, which makes the slope there 1. Change one and the others must
    // follow. The result runs from about -1.77 to 0.78.
    constexpr float bias = 0.42F;
    constexpr float offset = 0.38723248F;
    constexpr float scale = 1.2759466F;
    return _mm256_mul_ps(_mm256_sub_ps(sigmoid_lanes(_mm256_add_ps(x, _mm256_set1_ps(bias))),
                                       _mm256_set1_ps(offset)),
                         _mm256_set1_ps(scale));
}

__attribute__((target("avx2"))) inline __m256 curve_lane(__m256 x, std::size_t curve) noexcept {
    // The indices follow the order of the weights, and the single-curve path in weight_lanes_avx2
    // relies on that.
    switch (curve) {
    case 0:
        return sigmoid_lanes(x);
    case 1:
        return cubic_lanes(x);
    default:
        return asymmetric_lanes(x);
    }
}

} // namespace

__attribute__((target("avx2"))) void saturate_lanes_avx2(CurveLanes& lanes, float drive, float bias,
                                                         float shape, float offset) noexcept {
    const __m256 x = _mm256_add_ps(
        _mm256_mul_ps(_mm256_loadu_ps(lanes.data()), _mm256_set1_ps(drive)), _mm256_set1_ps(bias));
    const __m256 k = _mm256_set1_ps(shape);
    const __m256 rest = _mm256_set1_ps(1.0F - shape);
    // Shape 1 gives the cubic alone and 0 the sigmoid alone; 0.25 takes a quarter of the cubic.
    const __m256 blend =
        _mm256_add_ps(_mm256_mul_ps(k, cubic_lanes(x)), _mm256_mul_ps(rest, sigmoid_lanes(x)));
    _mm256_storeu_ps(lanes.data(), _mm256_sub_ps(blend, _mm256_set1_ps(offset)));
}

__attribute__((target("avx2"))) void
weight_lanes_avx2(CurveLanes& lanes, float drive, const std::array<float, 3>& weights) noexcept {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(lanes.data()), _mm256_set1_ps(drive));
    // A weight of -0.0 counts as zero too. With three zeros there is no live curve to pick, so the
    // full sum runs.
    const std::size_t zeros = static_cast<std::size_t>(weights[0] == 0.0F) +
                              static_cast<std::size_t>(weights[1] == 0.0F) +
                              static_cast<std::size_t>(weights[2] == 0.0F);
    if (zeros == 2) {
        // With x finite every other curve is finite and its product a signed
        // zero, which leaves a sum that is neither zero nor a NaN as it is;
        // a lane where that fails takes all three below.
        const std::size_t live = weights[0] != 0.0F ? 0 : (weights[1] != 0.0F ? 1 : 2);
        const __m256 product = _mm256_mul_ps(_mm256_set1_ps(weights[live]), curve_lane(x, live));
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0F), x);
        // The comparison is ordered, so a NaN fails it just as an infinity does.
        const __m256 finite = _mm256_cmp_ps(
            magnitude, _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
        const __m256 nonzero = _mm256_cmp_ps(product, _mm256_setzero_ps(), _CMP_NEQ_OQ);
        // All eight lanes must pass: a single lane at exactly 0 sends the whole set to the full
        // sum, where the three products decide the sign of the zero.
        if (_mm256_movemask_ps(_mm256_and_ps(finite, nonzero)) == 0xFF) {
            _mm256_storeu_ps(lanes.data(), product);
            return;
        }
    }
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(weights[0]), sigmoid_lanes(x)),
                                    _mm256_mul_ps(_mm256_set1_ps(weights[1]), cubic_lanes(x))),
                      _mm256_mul_ps(_mm256_set1_ps(weights[2]), asymmetric_lanes(x)));
    _mm256_storeu_ps(lanes.data(), sum);
}

#else

// False here keeps saturate_lanes and weight_lanes on the plain loops, so they do not reach the
// two functions below.
bool curve_lanes_avx2_available() noexcept {
    return false;
}

void saturate_lanes_avx2(CurveLanes& /*lanes*/, float /*drive*/, float /*bias*/, float /*shape*/,
                         float /*offset*/) noexcept {
    base_core::program_fault("the AVX2 drive curves run only where the processor has AVX2",
                             __FILE__, __LINE__);
}

void weight_lanes_avx2(CurveLanes& /*lanes*/, float /*drive*/,
                       const std::array<float, 3>& /*weights*/) noexcept {
    base_core::program_fault("the AVX2 drive curves run only where the processor has AVX2",
                             __FILE__, __LINE__);
}

#endif

} // namespace detail

namespace {

// Read once at start-up: the choice costs a load per call.
const bool curve_lanes_use_avx2 = detail::curve_lanes_avx2_available();

} // namespace

void saturate_lanes(CurveLanes& lanes, float drive, float bias, float shape,
                    float offset) noexcept {
    // The AVX2 function uses instructions a processor may lack, so it is entered only behind this
    // flag. Until start-up has set the flag it reads false, which picks the portable loop.
    if (curve_lanes_use_avx2) {
        detail::saturate_lanes_avx2(lanes, drive, bias, shape, offset);
    } else {
        detail::saturate_lanes_portable(lanes, drive, bias, shape, offset);
    }
}

void weight_lanes(CurveLanes& lanes, float drive, const std::array<float, 3>& weights) noexcept {
    if (curve_lanes_use_avx2) {
        detail::weight_lanes_avx2(lanes, drive, weights);
    } else {
        detail::weight_lanes_portable(lanes, drive, weights);
    }
}

} // namespace fx_core::drive
