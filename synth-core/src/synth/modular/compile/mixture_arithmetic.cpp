// The floating-point mode a compiled patch's wavetable mixtures need.
#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include <algorithm>

namespace synth_core::modular {

// Refuses a patch whose wavetables hold a prepared mixture when the floating-point arithmetic in
// force doesn't support it. A patch without such a mixture passes whatever the arithmetic is,
// since that test comes first and the arithmetic is then not queried.
bool CompiledPatch::has_prepared_mixture() const noexcept {
    return std::ranges::any_of(wavetables, &PreparedWavetable::has_mixture);
}

std::expected<void, PatchError> CompiledPatch::check_mixture_arithmetic() const {
    if (!has_prepared_mixture() || wavetable::supported_arithmetic()) {
        return {};
    }
    const RenderFaultCause refusal{
        RenderFaultCause::WavetablePreparation{WavetableMixtureError::UnsupportedArithmetic}};
    return std::unexpected(PatchError::invalid(message(refusal)));
}

} // namespace synth_core::modular
