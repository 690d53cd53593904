// The twenty instrument-level settings of a modular instrument and their
// descriptors: the voice envelope and gain, the play mode with its mono
// options and glides, and the master tuning.
#pragma once

#include <synth_core/synth/common/parameter_descriptor.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::modular {

// The settings' ids, as instrument updates carry them.
enum class SettingId : std::uint8_t {
    Attack = 0,
    Decay = 1,
    Sustain = 2,
    Release = 3,
    VoiceGain = 4,
    VelocityAmount = 5,
    PlayMode = 6, // changes the voice topology
    NotePriority = 7,
    Legato = 8,
    LegatoVelocity = 9,
    GlideApplication = 10,
    GlideLaw = 11,
    LinearGlideRise = 12,
    LinearGlideFall = 13,
    ExponentialGlideRise = 14,
    ExponentialGlideFall = 15,
    MasterTranspose = 16,
    MasterFineTune = 17,
    OverrideReference = 18,
    ReferenceFrequency = 19,
};

inline constexpr std::size_t setting_count = 20;

// A setting's descriptor is an instrument-level parameter descriptor; its
// acceptance test is `validate_value`.
using SettingDescriptor = ParameterDescriptor;

// All twenty, in id order.
[[nodiscard]] std::span<const SettingDescriptor, setting_count> setting_descriptors() noexcept;
[[nodiscard]] const SettingDescriptor& setting_descriptor(SettingId id) noexcept;

// The id a byte names, or nothing for 20 and above.
[[nodiscard]] std::optional<SettingId> setting_id(std::uint8_t byte) noexcept;

} // namespace synth_core::modular
