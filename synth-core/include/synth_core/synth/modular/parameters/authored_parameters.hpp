// Copying a node's authored parameters under a planned layout, as storage
// built from a plan copies them: the copy must be of the layout's domain and
// length.
#pragma once

#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <cstddef>

namespace synth_core::modular {

struct AuthoredLayout {
    NumericPrecision domain = NumericPrecision::LegacyF32;
    std::size_t entries = 0;
    friend constexpr bool operator==(const AuthoredLayout&, const AuthoredLayout&) = default;
};

// The layout `parameters` has.
[[nodiscard]] AuthoredLayout layout_of(const AuthoredParameters& parameters) noexcept;

// The entries of `source` unchanged. A source of another domain is the
// program fault "authored parameter domain must match planned layout", one
// of another length "authored parameter layout must match its source".
[[nodiscard]] AuthoredParameters copy_authored(const AuthoredParameters& source,
                                               const AuthoredLayout& planned);

} // namespace synth_core::modular
