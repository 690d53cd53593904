// Copying authored parameters under a planned layout.
#include <synth_core/synth/modular/parameters/authored_parameters.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Reduces a parameter set to its law and entry count, the two facts copy_authored compares with a
// plan before it copies.
AuthoredLayout layout_of(const AuthoredParameters& parameters) noexcept {
    return AuthoredLayout{parameters.law(), parameters.size()};
}

// Only law and count are compared, so a source whose values have changed since planning still
// passes.
AuthoredParameters copy_authored(const AuthoredParameters& source, const AuthoredLayout& planned) {
    LUTMORA_INVARIANT(source.law() == planned.domain,
                      "authored parameter domain must match planned layout");
    LUTMORA_INVARIANT(source.size() == planned.entries,
                      "authored parameter layout must match its source");
    return source;
}

} // namespace synth_core::modular
