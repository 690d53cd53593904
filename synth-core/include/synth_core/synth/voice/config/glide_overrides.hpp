// The glide and reference overrides of a modular instrument's effective
// settings, and the check the host runs before it takes them.
#pragma once

#include <synth_core/synth/voice/config/voice_config.hpp>

#include <optional>

namespace synth_core {

// Each part is an override only when present.
struct GlideOverrides {
    std::optional<double> reference_hz{};
    std::optional<GlideLaw> glide_law{};
    std::optional<LinearGlidePair> linear_pair{};
    std::optional<ExponentialGlidePair> exponential_pair{};

    // True when every present part is valid, tested in this order: the glide
    // law; the linear pair as a linear law; the exponential pair as an
    // exponential law; the reference frequency by the "Reference frequency"
    // descriptor (finite, 1e-6 ..= 1e6 Hz, compared in binary64). With
    // nothing present the answer is true.
    [[nodiscard]] bool is_valid() const noexcept;

    friend bool operator==(const GlideOverrides&, const GlideOverrides&) = default;
};

} // namespace synth_core
