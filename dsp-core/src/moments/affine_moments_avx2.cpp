// The four-lane term accumulation of the affine-moment cells: four moments of
// one Gauss node at a time, on the enclosure lanes of lanes_avx2.hpp.
#include <dsp_core/moments/affine_moments.hpp>

#include "moments/affine_terms.hpp"

#include "enclosure/lanes_avx2.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

namespace dsp_core::affine_moments {

#if defined(__x86_64__)

namespace {

using namespace dsp_core::detail::avx2;

// Adds one node's term to the moments in two blocks of four. Must run only where the CPU has the
// vector kernels, which accumulate_terms_avx2() checks first.
LUTMORA_AVX2 void accumulate_blocks(MomentSet& moments, Enclosure v, const Powers& y_powers,
                                    const Powers& p_powers) noexcept {
    static_assert(std::tuple_size_v<MomentSet> == 2 * block, "two four-lane blocks of moments");
    Powers complement_reversed;
    std::array<Enclosure, 8> binomial_points;
    for (std::size_t k = 0; k < 8; ++k) {
        // Reversed so that one load lines up y^k with p^(7-k); lane 2, for instance, pairs y^2
        // with p^5.
        complement_reversed[k] = p_powers[7 - k];
        binomial_points[k] = interval::point(binomials[k]);
    }
    const Lanes value = broadcast(v);
    const bool value_finite = interval::has_finite_bounds(v);
    for (std::size_t first = 0; first < moments.size(); first += block) {
        const Lanes y = load(&y_powers[first]);
        const Lanes p = load(&complement_reversed[first]);
        const Lanes acc = load(&moments[first]);
        // The lane products run only on finite operands; other input is left to the scalar terms.
        if (value_finite && all(_mm256_and_pd(_mm256_and_pd(finite(y), finite(p)), finite(acc)))) {
            const Lanes basis = mul_exact_zero(mul_exact_zero(y, p), load(&binomial_points[first]));
            const Lanes result = add_exact_zero(acc, mul_exact_zero(value, basis));
            // Nothing is stored before this check, so the scalar loop starts from the old sums and
            // no term is added twice.
            if (all(finite_ordered(result))) {
                store(&moments[first], result);
                continue;
            }
        }
        for (std::size_t k = first; k < first + block; ++k) {
            detail::accumulate_term(moments, v, y_powers, p_powers, k);
        }
    }
}

} // namespace

#endif

// Without x86-64 or the vector kernels, the scalar accumulation does the same work.
void accumulate_terms_avx2(MomentSet& moments, Enclosure v, const Powers& y_powers,
                           const Powers& p_powers) noexcept {
#if defined(__x86_64__)
    if (packed::vector_kernels_available()) {
        accumulate_blocks(moments, v, y_powers, p_powers);
        return;
    }
#endif
    accumulate_terms(moments, v, y_powers, p_powers);
}

} // namespace dsp_core::affine_moments
