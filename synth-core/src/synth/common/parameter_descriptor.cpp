// The acceptance test of an instrument-level parameter value.
#include <synth_core/synth/common/parameter_descriptor.hpp>

#include <cmath>

namespace synth_core {

bool ParameterDescriptor::validate_value(double value) const noexcept {
    if (!std::isfinite(value) || value < minimum || value > maximum) {
        return false;
    }
    if (scale == ParameterScale::Choice && value != std::trunc(value)) {
        return false;
    }
    if (full_precision) {
        return true;
    }
    // The comparison stays in binary64: the rounded value widened back is
    // compared with the binary64 bounds it must still respect.
    const double rounded = static_cast<double>(static_cast<float>(value));
    return std::isfinite(rounded) && rounded >= minimum && rounded <= maximum;
}

} // namespace synth_core
