// The check of the glide and reference overrides, and the glide law's second
// entry point, which the settings records use for their bare pairs.
#include <synth_core/synth/voice/config/glide_overrides.hpp>

#include <synth_core/synth/common/parameter_descriptor.hpp>

namespace synth_core {

bool GlideLaw::is_valid_2() const noexcept {
    return is_valid();
}

bool GlideOverrides::is_valid() const noexcept {
    if (glide_law && !glide_law->is_valid()) {
        return false;
    }
    if (linear_pair && !GlideLaw::linear(*linear_pair).is_valid_2()) {
        return false;
    }
    if (exponential_pair && !GlideLaw::exponential(*exponential_pair).is_valid_2()) {
        return false;
    }
    return !reference_hz || reference_frequency_descriptor.validate_value(*reference_hz);
}

} // namespace synth_core
