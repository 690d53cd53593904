// How a control value is resolved against its catalog row, and how an
// indexed kind addresses its controls.
#pragma once

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core::modular {

struct NodeLaw {
    // The highest frequency a Hertz row admits: 0.45 × the rate clamped to
    // 8000 ..= 384000 Hz, or 21600 Hz (0.45 × 48000) for a rate that is not
    // finite; in binary32.
    [[nodiscard]] static float frequency_limit(float sample_rate) noexcept;

    // `value` resolved against `descriptor`, in the value's own precision: a
    // value that is not finite becomes the default; it is raised to the
    // minimum, then lowered to the maximum (for a Hertz row to the frequency
    // limit when the maximum is NaN or above it); an integral row then rounds
    // it half away from zero. A minimum above that upper bound is a program
    // fault of the catalogs.
    [[nodiscard]] static ParameterValue resolve_value(const NodeParameterDescriptor& descriptor,
                                                      ParameterValue value,
                                                      float sample_rate) noexcept;
    // The same law over a plain binary32 value.
    [[nodiscard]] static float resolve_binary32(const NodeParameterDescriptor& descriptor,
                                                float value, float sample_rate) noexcept;
};

// The control addressing of the seven indexed kinds (the sample-and-hold
// bank, the trigger delay, the control sequencer, the function generator,
// the sequential switch, unison and additive): the position of a control in
// the kind's control table for its count byte, or nothing when the count is
// outside the kind's range, a per-item index is not below the count, the id
// is not one of the kind's, or the kind is not one of the seven. The
// positions are those of the kind's catalog.
struct ControlIndex {
    [[nodiscard]] static std::optional<std::size_t>
    lookup(NodeKindTag kind, std::uint8_t count, ParameterId id, std::uint8_t item) noexcept;
};

} // namespace synth_core::modular
