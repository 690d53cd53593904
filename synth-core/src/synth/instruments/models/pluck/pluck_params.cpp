// The field laws of the pluck model's parameters.
#include <synth_core/synth/instruments/models/pluck/pluck_params.hpp>

#include "synth/generation/rate_law.hpp"

#include <array>
#include <cmath>

namespace synth_core {
namespace {

// One field's law: non-finite → its default (the member initializer), then
// clamp to [lower, upper].
struct FieldLaw {
    float PluckParams::*field;
    float lower;
    float upper;
};

constexpr PluckParams defaults{};

constexpr std::array<FieldLaw, 5> field_laws{{
    {&PluckParams::decay_s, 0.05f, 20.0f},
    {&PluckParams::damping, 0.0f, 1.0f},
    {&PluckParams::brightness, 0.0f, 1.0f},
    {&PluckParams::pick_position, 0.0f, 1.0f},
    {&PluckParams::level, 0.0f, 4.0f},
}};

} // namespace

PluckParams PluckParams::sanitized() const noexcept {
    PluckParams out = *this;
    for (const FieldLaw& law : field_laws) {
        const float value = this->*law.field;
        out.*law.field = generation::limit(std::isfinite(value) ? value : defaults.*law.field,
                                           law.lower, law.upper);
    }
    return out;
}

} // namespace synth_core
