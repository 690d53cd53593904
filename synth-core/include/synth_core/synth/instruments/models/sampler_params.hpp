// Parameters of the sampler instrument.
#pragma once

namespace synth_core {

// The parameter block of the sampler; its fields arrive with that instrument.
struct SamplerParams {
    friend bool operator==(const SamplerParams&, const SamplerParams&) = default;
};

} // namespace synth_core
