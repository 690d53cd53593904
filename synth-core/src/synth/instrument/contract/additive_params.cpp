// The field laws of the additive instrument's parameters.
#include <synth_core/synth/instrument/contract/additive_params.hpp>

#include "synth/common/field_law.hpp"

#include <algorithm>

namespace synth_core {
namespace {

// Brings additive parameters into their ranges. This table covers the binary32 fields; sanitized()
// applies it to a copy, then limits the envelope by its own law and the integer partial count by a
// clamp.
constexpr std::array<detail::FieldLaw<AdditiveParams>, 5> additive_params_laws{{
    {&AdditiveParams::slope_db_per_octave, -24.0f, 0.0f},
    {&AdditiveParams::odd_even_balance, -1.0f, 1.0f},
    {&AdditiveParams::inharmonicity, 0.0f, 0.02f},
    {&AdditiveParams::decay_tilt, 0.0f, 1.0f},
    {&AdditiveParams::level, 0.0f, 4.0f},
}};

} // namespace

AdditiveParams AdditiveParams::sanitized() const noexcept {
    AdditiveParams out = detail::sanitize_fields(*this, additive_params_laws);
    out.envelope = envelope.sanitized();
    // A count of 0 becomes 1, so at least one partial remains.
    out.partial_count = std::clamp<std::uint8_t>(partial_count, 1, most_partials);
    return out;
}

} // namespace synth_core
