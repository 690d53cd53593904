// The 4-lane (AVX) and 8-lane (AVX-512F) retuning kernels, each compiled
// for its instruction set by a target attribute (the rest of the component
// stays at the baseline). A lane is one section: it evaluates the scalar
// kernel's expressions with the same operands in the same order, with
// separate multiplications and additions and the correctly rounded vector
// square root and division, so its bits are the scalar kernel's. Loads and
// stores go through small arrays: the sections and prototypes are records,
// and only the arithmetic is worth the vector registers.
#include <synth_core/synth/noise/coefficients/retuner.hpp>

#include "synth/noise/coefficients/section_terms.hpp"

#include <base_core/invariant.hpp>

#include <numbers>

#if defined(__x86_64__)

// GCC 12 warns that the AVX-512 intrinsics' own undefined-vector temporaries
// may be used uninitialized (a known false report inside avx512fintrin.h,
// seen only with optimisation). clang has no such warning and refuses to
// hear of it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace synth_core::noise_retune {
namespace {

// Computes noise section coefficients four or eight sections at a time. Each pass of a loop loads
// a group of pole frequencies, computes the pole prototypes or reads back the stored ones,
// computes the zero prototypes from the same frequencies times the zero ratio, and divides both
// into normalized coefficients that put_group scatters into the records. Sections that do not fill
// a group go to scalar_from, starting at the first index not yet done. The two widths mirror each
// other operation by operation, so a change to the arithmetic in one has to be made in the other
// and in the scalar kernel, or their bits part. Without x86-64 both entry points forward to the
// scalar form.
#define LUTMORA_AVX_KERNEL __attribute__((target("avx")))
#define LUTMORA_AVX512_KERNEL __attribute__((target("avx512f")))

// What the lanes of a group write back: the pole prototypes (when the
// poles changed) and the five coefficients of each section.
template <std::size_t Lanes>
struct GroupResult {
    std::array<double, Lanes> p{};
    std::array<double, Lanes> q1{};
    std::array<double, Lanes> q2{};
    std::array<double, Lanes> g{};
    std::array<double, Lanes> b0{};
    std::array<double, Lanes> b1{};
    std::array<double, Lanes> b2{};
    std::array<double, Lanes> a1{};
    std::array<double, Lanes> a2{};
};

// Writes the coefficients field by field instead of replacing the section, because the section
// also holds the filter memory s1 and s2. A running cascade therefore goes on from its present
// state after a retune.
template <std::size_t Lanes>
void put_group(const GroupResult<Lanes>& out, bool poles_changed, std::size_t first,
               SectionPrototypes& prototypes, NoiseSections& sections) noexcept {
    for (std::size_t j = 0; j < Lanes; ++j) {
        // With unchanged poles, p, q1 and q2 in the group were read from these same records, so
        // writing them back would change nothing.
        if (poles_changed) {
            prototypes[first + j] = SectionPrototype{out.p[j], out.q1[j], out.q2[j], out.g[j]};
        }
        NoiseSection& section = sections[first + j];
        section.a1 = out.a1[j];
        section.a2 = out.a2[j];
        section.b0 = out.b0[j];
        section.b1 = out.b1[j];
        section.b2 = out.b2[j];
    }
}

// --- four lanes ---------------------------------------------------------

struct Prototype4 {
    // In each lane p + q1 + q2 is 1 apart from rounding, and g is the u² they were computed from.
    __m256d p, q1, q2, g;
};

// Finds p as the larger root of 4p² − 4·half·p + l/4 = 0 and gets q2 from the product of the
// roots, l/16, which avoids subtracting two close numbers. For u = 1: root ≈ 0.4942, half ≈
// 0.7471, l ≈ −0.5711, so p ≈ 0.7922, q1 ≈ 0.2529 and q2 ≈ −0.0451, which add to 1.
LUTMORA_AVX_KERNEL inline Prototype4 prototype4(__m256d u) noexcept {
    using namespace section_terms;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d g = _mm256_mul_pd(u, u);
    const __m256d root = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_set1_pd(root_base), _mm256_mul_pd(_mm256_set1_pd(root_slope), g)));
    const __m256d half = _mm256_div_pd(_mm256_add_pd(one, root), two);
    const __m256d l =
        _mm256_sub_pd(_mm256_set1_pd(tail_base), _mm256_mul_pd(_mm256_set1_pd(tail_slope), g));
    // The value under the inner root is smallest at g = 0, about 0.342, and grows with g, so it
    // stays positive. That puts p at about 0.61 or more, and the later divisions by p do not meet
    // zero.
    const __m256d p = _mm256_div_pd(
        _mm256_add_pd(half, _mm256_sqrt_pd(_mm256_sub_pd(_mm256_mul_pd(half, half),
                                                         _mm256_div_pd(l, _mm256_set1_pd(4.0))))),
        two);
    return Prototype4{p, _mm256_div_pd(_mm256_sub_pd(one, root), two),
                      _mm256_div_pd(l, _mm256_mul_pd(_mm256_set1_pd(16.0), p)), g};
}

// Evaluates the squared magnitude of p + q1·z⁻¹ + q2·z⁻² from g alone, where x is the squared sine
// of half the angular frequency. It is 1 at x = 0, matching the sum of the three terms, and equals
// root² at x = 1. The factor a is the same expression as l in prototype4, that is 16·p·q2.
LUTMORA_AVX_KERNEL inline __m256d magnitude4(__m256d g, __m256d x, __m256d x2) noexcept {
    using namespace section_terms;
    const __m256d a =
        _mm256_sub_pd(_mm256_set1_pd(tail_base), _mm256_mul_pd(_mm256_set1_pd(tail_slope), g));
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, x2),
                                       _mm256_mul_pd(_mm256_sub_pd(g, _mm256_set1_pd(x_slope)), x)),
                         _mm256_set1_pd(1.0));
}

// The unaligned load is needed because an array of doubles only promises the alignment of a
// double, not of a whole vector register.
LUTMORA_AVX_KERNEL inline __m256d load4(const std::array<double, 4>& lanes) noexcept {
    return _mm256_loadu_pd(lanes.data());
}

LUTMORA_AVX_KERNEL inline void store4(std::array<double, 4>& lanes, __m256d value) noexcept {
    _mm256_storeu_pd(lanes.data(), value);
}

} // namespace

// Running this needs a processor with AVX, so the caller has to choose it by what the processor
// offers. When poles_changed is false, the prototypes must already hold the result of an earlier
// run over the same pole frequencies.
LUTMORA_AVX_KERNEL void four_lanes(const RetuneRequest& request, SectionPrototypes& prototypes,
                                   NoiseSections& sections) noexcept {
    LUTMORA_INVARIANT(request.count <= most_noise_sections,
                      "noise retuning count exceeds capacity");
    const __m256d pi = _mm256_set1_pd(std::numbers::pi);
    const __m256d rate = _mm256_set1_pd(request.sample_rate);
    const __m256d ratio = _mm256_set1_pd(request.zero_ratio);
    const __m256d x = _mm256_set1_pd(request.pivot_term);
    const __m256d x2 = _mm256_set1_pd(request.pivot_term * request.pivot_term);
    std::size_t k = 0;
    // The bound is written as a sum because count − 4 would wrap around for a count below 4. For a
    // count of 11 the groups start at 0 and 4, and the loop leaves k at 8.
    for (; k + 4 <= request.count; k += 4) {
        const __m256d scaled = _mm256_mul_pd(pi, _mm256_loadu_pd(&request.poles[k]));
        Prototype4 pole;
        // The pole prototypes depend on the pole frequencies and the sample rate only, so a change
        // of tilt or pivot alone can skip their two square roots.
        if (request.poles_changed) {
            pole = prototype4(_mm256_div_pd(rate, scaled));
        } else {
            // The stored prototypes; g is u² again, the same bits as stored.
            const __m256d u = _mm256_div_pd(rate, scaled);
            pole = Prototype4{load4(gather4(prototypes, 0, k)), load4(gather4(prototypes, 1, k)),
                              load4(gather4(prototypes, 2, k)), _mm256_mul_pd(u, u)};
        }
        // The zero lies at the pole frequency times ratio. These prototypes are recomputed on each
        // run because the ratio changes with the tilt.
        const Prototype4 zero = prototype4(_mm256_div_pd(rate, _mm256_mul_pd(scaled, ratio)));
        // Dividing by pole.p scales the denominator so that its leading coefficient is 1, which is
        // why no a0 is stored.
        const __m256d a1 = _mm256_div_pd(pole.q1, pole.p);
        const __m256d a2 = _mm256_div_pd(pole.q2, pole.p);
        // At the pivot the zero prototype over the pole prototype has the magnitude
        // sqrt(Q(zero)/Q(pole)). This gain is its inverse, so each section, and with it the whole
        // cascade, has magnitude 1 there.
        const __m256d gain =
            _mm256_sqrt_pd(_mm256_div_pd(magnitude4(pole.g, x, x2), magnitude4(zero.g, x, x2)));
        // Equal g means that zero and pole coincide. Such a lane gets b = (1, a1, a2), the same as
        // its denominator, and passes the signal unchanged. A tilt of 0 gives a ratio of exactly 1
        // and so selects this for ordinary values. The comparison is ordered, so a lane with a NaN
        // counts as unequal and keeps the computed values.
        const __m256d passes = _mm256_cmp_pd(pole.g, zero.g, _CMP_EQ_OQ);
        GroupResult<4> out;
        store4(out.p, pole.p);
        store4(out.q1, pole.q1);
        store4(out.q2, pole.q2);
        store4(out.g, pole.g);
        store4(out.a1, a1);
        store4(out.a2, a2);
        // The blend takes its second operand in the lanes where the comparison held; both sides
        // are computed for the whole group.
        store4(out.b0, _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(zero.p, gain), pole.p),
                                        _mm256_set1_pd(1.0), passes));
        store4(out.b1,
               _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(zero.q1, gain), pole.p), a1, passes));
        store4(out.b2,
               _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(zero.q2, gain), pole.p), a2, passes));
        put_group(out, request.poles_changed, k, prototypes, sections);
    }
    // Handles the sections from k up to the count, which is the whole job when the count is below
    // 4 and nothing when it is a multiple of 4.
    scalar_from(request, prototypes, sections, k);
}

// --- eight lanes --------------------------------------------------------

namespace {

struct Prototype8 {
    __m512d p, q1, q2, g;
};

// Takes the steps of prototype4 in the same order on eight lanes. Fusing a multiplication with an
// addition here would round once instead of twice and could change the last bit.
LUTMORA_AVX512_KERNEL inline Prototype8 prototype8(__m512d u) noexcept {
    using namespace section_terms;
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d g = _mm512_mul_pd(u, u);
    const __m512d root = _mm512_sqrt_pd(
        _mm512_add_pd(_mm512_set1_pd(root_base), _mm512_mul_pd(_mm512_set1_pd(root_slope), g)));
    const __m512d half = _mm512_div_pd(_mm512_add_pd(one, root), two);
    const __m512d l =
        _mm512_sub_pd(_mm512_set1_pd(tail_base), _mm512_mul_pd(_mm512_set1_pd(tail_slope), g));
    const __m512d p = _mm512_div_pd(
        _mm512_add_pd(half, _mm512_sqrt_pd(_mm512_sub_pd(_mm512_mul_pd(half, half),
                                                         _mm512_div_pd(l, _mm512_set1_pd(4.0))))),
        two);
    return Prototype8{p, _mm512_div_pd(_mm512_sub_pd(one, root), two),
                      _mm512_div_pd(l, _mm512_mul_pd(_mm512_set1_pd(16.0), p)), g};
}

// Adds the terms in the order of magnitude4, the x² term plus the x term and then 1, since another
// grouping could round differently.
LUTMORA_AVX512_KERNEL inline __m512d magnitude8(__m512d g, __m512d x, __m512d x2) noexcept {
    using namespace section_terms;
    const __m512d a =
        _mm512_sub_pd(_mm512_set1_pd(tail_base), _mm512_mul_pd(_mm512_set1_pd(tail_slope), g));
    return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, x2),
                                       _mm512_mul_pd(_mm512_sub_pd(g, _mm512_set1_pd(x_slope)), x)),
                         _mm512_set1_pd(1.0));
}

LUTMORA_AVX512_KERNEL inline __m512d load8(const std::array<double, 8>& lanes) noexcept {
    return _mm512_loadu_pd(lanes.data());
}

LUTMORA_AVX512_KERNEL inline void store8(std::array<double, 8>& lanes, __m512d value) noexcept {
    _mm512_storeu_pd(lanes.data(), value);
}

} // namespace

// Needs a processor with AVX-512F, and has the same precondition on stored prototypes as
// four_lanes.
LUTMORA_AVX512_KERNEL void eight_lanes(const RetuneRequest& request, SectionPrototypes& prototypes,
                                       NoiseSections& sections) noexcept {
    LUTMORA_INVARIANT(request.count <= most_noise_sections,
                      "noise retuning count exceeds capacity");
    const __m512d pi = _mm512_set1_pd(std::numbers::pi);
    const __m512d rate = _mm512_set1_pd(request.sample_rate);
    const __m512d ratio = _mm512_set1_pd(request.zero_ratio);
    const __m512d x = _mm512_set1_pd(request.pivot_term);
    const __m512d x2 = _mm512_set1_pd(request.pivot_term * request.pivot_term);
    std::size_t k = 0;
    // For a count of 20 the groups start at 0 and 8 and k ends at 16. The last four sections then
    // go to scalar_from, not to the 4-lane loop.
    for (; k + 8 <= request.count; k += 8) {
        const __m512d scaled = _mm512_mul_pd(pi, _mm512_loadu_pd(&request.poles[k]));
        Prototype8 pole;
        if (request.poles_changed) {
            pole = prototype8(_mm512_div_pd(rate, scaled));
        } else {
            // Only g is needed from u here; the magnitude at the pivot and the comparison with the
            // zero both read it.
            const __m512d u = _mm512_div_pd(rate, scaled);
            pole = Prototype8{load8(gather8(prototypes, 0, k)), load8(gather8(prototypes, 1, k)),
                              load8(gather8(prototypes, 2, k)), _mm512_mul_pd(u, u)};
        }
        const Prototype8 zero = prototype8(_mm512_div_pd(rate, _mm512_mul_pd(scaled, ratio)));
        const __m512d a1 = _mm512_div_pd(pole.q1, pole.p);
        const __m512d a2 = _mm512_div_pd(pole.q2, pole.p);
        const __m512d gain =
            _mm512_sqrt_pd(_mm512_div_pd(magnitude8(pole.g, x, x2), magnitude8(zero.g, x, x2)));
        // The comparison yields one bit per lane instead of a full vector, and the blends below
        // take that mask as their first argument. A set bit again selects the second value.
        const __mmask8 passes = _mm512_cmp_pd_mask(pole.g, zero.g, _CMP_EQ_OQ);
        GroupResult<8> out;
        store8(out.p, pole.p);
        store8(out.q1, pole.q1);
        store8(out.q2, pole.q2);
        store8(out.g, pole.g);
        store8(out.a1, a1);
        store8(out.a2, a2);
        store8(out.b0,
               _mm512_mask_blend_pd(passes, _mm512_div_pd(_mm512_mul_pd(zero.p, gain), pole.p),
                                    _mm512_set1_pd(1.0)));
        store8(out.b1, _mm512_mask_blend_pd(
                           passes, _mm512_div_pd(_mm512_mul_pd(zero.q1, gain), pole.p), a1));
        store8(out.b2, _mm512_mask_blend_pd(
                           passes, _mm512_div_pd(_mm512_mul_pd(zero.q2, gain), pole.p), a2));
        put_group(out, request.poles_changed, k, prototypes, sections);
    }
    scalar_from(request, prototypes, sections, k);
}

} // namespace synth_core::noise_retune

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

namespace synth_core::noise_retune {

// Without x86-64 no processor offers the wide forms, so no bank selects
// them; the portable form stands in.
void four_lanes(const RetuneRequest& request, SectionPrototypes& prototypes,
                NoiseSections& sections) noexcept {
    scalar(request, prototypes, sections);
}

void eight_lanes(const RetuneRequest& request, SectionPrototypes& prototypes,
                 NoiseSections& sections) noexcept {
    scalar(request, prototypes, sections);
}

} // namespace synth_core::noise_retune

#endif
