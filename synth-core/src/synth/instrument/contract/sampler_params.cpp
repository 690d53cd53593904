// The field laws of the sampler's parameters, the loop among them.
#include <synth_core/synth/instrument/contract/sampler_params.hpp>

#include "synth/common/field_law.hpp"

#include <algorithm>

namespace synth_core {
namespace {

constexpr std::array<detail::FieldLaw<SamplerParams>, 2> sampler_params_laws{{
    {&SamplerParams::tune_cents, -100.0f, 100.0f},
    {&SamplerParams::level, 0.0f, 4.0f},
}};

constexpr std::uint8_t sampler_highest_key = 127;
// A loop must be longer than this many frames.
constexpr std::uint64_t shortest_loop_frames = 8;
constexpr std::uint64_t most_loop_end = 4294967295u;

} // namespace

SamplerParams SamplerParams::sanitized(std::uint64_t frames) const noexcept {
    SamplerParams out = detail::sanitize_fields(*this, sampler_params_laws);
    out.envelope = envelope.sanitized();
    out.root_key = std::min(root_key, sampler_highest_key);
    const bool kept = loop_end <= frames &&
                      std::uint64_t{loop_start} + shortest_loop_frames < std::uint64_t{loop_end};
    if (!kept) {
        out.loop_start = 0;
        out.loop_end = static_cast<std::uint32_t>(std::min(frames, most_loop_end));
    }
    return out;
}

} // namespace synth_core
