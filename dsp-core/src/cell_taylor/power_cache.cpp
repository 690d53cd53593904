// Powers of x/ρ, cached per power-of-two radius for one x.
#include <dsp_core/cell_taylor/power_cache.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <bit>
#include <cmath>

namespace dsp_core::cell_taylor {

std::optional<std::size_t> power_of_two_exponent(double rho) noexcept {
    int exponent = 0;
    // frexp returns a fraction in [0.5, 1), which is exactly 0.5 for a power of two: 8 = 0.5·2^4,
    // hence index 3. The negated comparison also turns away NaN.
    if (!(rho >= 1.0) || std::frexp(rho, &exponent) != 0.5 ||
        exponent - 1 >= static_cast<int>(PowerCache::radii)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(exponent - 1);
}

Enclosure power(Enclosure q, unsigned n) noexcept {
    Enclosure p{1.0, 1.0};
    for (unsigned i = 0; i < n; ++i) {
        p = interval::mul_exact_zero(p, q);
    }
    return p;
}

Enclosure power_24(PowerCache* cache, double x, double rho, Enclosure q) noexcept {
    const std::optional<std::size_t> k = power_of_two_exponent(rho);
    if (cache == nullptr || !k || !std::isfinite(x) || !(x > 0.0) || !(x < rho)) {
        return power(q, cached_order);
    }
    // The first usable x claims the cache. Entries are indexed by radius alone, so a different x
    // must bypass them or it would receive powers of another quotient. For the same reason q has
    // to be the enclosure of x/ρ.
    if (!cache->keyed) {
        cache->keyed = true;
        cache->key = x;
    } else if (std::bit_cast<std::uint64_t>(cache->key) != std::bit_cast<std::uint64_t>(x)) {
        return power(q, cached_order);
    }
    std::optional<Enclosure>& entry = cache->entries[*k];
    if (!entry) {
        entry = power(q, cached_order);
    }
    return *entry;
}

} // namespace dsp_core::cell_taylor
