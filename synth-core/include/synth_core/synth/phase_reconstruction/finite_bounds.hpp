// Scans of binary64 bounds that the phase reconstruction and the modular
// runtime run over their controls and enclosures before they trust them:
// each answers at the first value that fails and reads the lists in the
// order given, so "finite" means the same in every check.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction {

struct FiniteBounds {
    // The bound records of one moment: 24 enclosures.
    static constexpr std::size_t record_pairs = 24;
    using Record = std::array<dsp_core::Enclosure, record_pairs>;

    // The first enclosure of `first`, then of `second`, with a bound that is
    // infinite or NaN (the order of the bounds is not looked at); null when
    // every bound is finite.
    [[nodiscard]] static const dsp_core::Enclosure*
    next(std::span<const dsp_core::Enclosure> first,
         std::span<const dsp_core::Enclosure> second = {}) noexcept;

    // True when any value of the up to four lists is infinite or NaN.
    [[nodiscard]] static bool any_nonfinite(std::span<const double> a,
                                            std::span<const double> b = {},
                                            std::span<const double> c = {},
                                            std::span<const double> d = {}) noexcept;

    // Whether some value of `first`, then `second`, then `third` is not
    // finite or is negative; -0.0 counts as valid.
    [[nodiscard]] static bool
    any_nonfinite_or_negative(std::span<const double> first, std::span<const double> second = {},
                              std::span<const double> third = {}) noexcept;

    // Whether some pair of `first`, then `second`, has a bound that is not
    // finite.
    [[nodiscard]] static bool
    any_nonfinite_pair(std::span<const dsp_core::Enclosure> first,
                       std::span<const dsp_core::Enclosure> second) noexcept;

    // The first pair of the records of `first`, then `second`, with a bound
    // that is not finite; none when every bound is finite.
    [[nodiscard]] static std::optional<dsp_core::Enclosure>
    first_nonfinite_pair(std::span<const Record> first, std::span<const Record> second) noexcept;
};

} // namespace synth_core::phase_reconstruction
