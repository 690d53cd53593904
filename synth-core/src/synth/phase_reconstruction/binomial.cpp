// The binomial table, built at compile time by Pascal's rule.
#include "synth/phase_reconstruction/binomial.hpp"

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>

namespace synth_core::phase_reconstruction::binomial {

namespace {

using Table = std::array<std::array<std::uint64_t, rows>, rows>;

// Entries with k > n keep the zero from the initialiser. Row 0 never enters the inner loop, so row
// n - 1 always exists where it is read.
constexpr Table build() {
    Table table{};
    for (std::size_t n = 0; n < rows; ++n) {
        table[n][0] = 1;
        for (std::size_t k = 1; k <= n; ++k) {
            // For example C(4, 2) = C(3, 1) + C(3, 2) = 3 + 3 = 6. On the diagonal only the
            // upper-left term counts.
            table[n][k] = table[n - 1][k - 1] + (k < n ? table[n - 1][k] : 0);
        }
    }
    return table;
}

constexpr Table table = build();
static_assert(table[19][9] == 92378 && table[19][19] == 1 && table[4][2] == 6);

} // namespace

// Indices with k > n are valid as long as both are below `rows`; they give 0.
std::uint64_t coefficient(std::size_t n, std::size_t k) noexcept {
    LUTMORA_INVARIANT(n < rows && k < rows, "binomial indices lie within the channel degree");
    return table[n][k];
}

dsp_core::Enclosure scaled_coefficient(std::size_t n, std::size_t k,
                                       dsp_core::Enclosure x) noexcept {
    const auto c = static_cast<double>(coefficient(n, k));
    return dsp_core::interval::mul_exact_zero({c, c}, x);
}

} // namespace synth_core::phase_reconstruction::binomial
