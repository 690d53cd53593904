// Resolution, validation and the master pitch offset of the tuning controls.
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace synth_core::modular {
namespace {

constexpr std::array<base_core::MessageRow<TuningControlsError>, 1> tuning_sentences{{
    {TuningControlsError::OutOfRange,
     "master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz"},
}};
// A row placed out of order stops the build, so a new error value needs its sentence in the right
// position.
static_assert(base_core::rows_in_order(tuning_sentences));

// A finite request is clamped, so 120 against a limit of 96 gives 96. NaN or infinity keeps the
// current value, which is passed on without clamping.
[[nodiscard]] float resolved(float requested, float current, float limit) noexcept {
    return std::isfinite(requested) ? std::clamp(requested, -limit, limit) : current;
}

[[nodiscard]] bool within(float value, float limit) noexcept {
    return std::isfinite(value) && std::fabs(value) <= limit;
}

} // namespace

std::string_view message(TuningControlsError error) noexcept {
    return base_core::sentence_of(error, tuning_sentences);
}

// Repairs a request field by field, so one unusable value does not discard the others. validate,
// by contrast, changes nothing and only reports.
TuningControls TuningControls::resolve(const TuningControls& requested,
                                       const TuningControls& current) noexcept {
    TuningControls result;
    result.transpose_semitones =
        resolved(requested.transpose_semitones, current.transpose_semitones, transpose_limit);
    result.fine_cents = resolved(requested.fine_cents, current.fine_cents, fine_limit);
    // An absent reference is a request in itself and clears the current one. Only a present but
    // non-finite value keeps it.
    if (!requested.reference_hz) {
        result.reference_hz = std::nullopt;
    } else if (std::isfinite(*requested.reference_hz)) {
        result.reference_hz =
            std::clamp(*requested.reference_hz, reference_minimum, reference_maximum);
    } else {
        result.reference_hz = current.reference_hz;
    }
    return result;
}

// The limits themselves are accepted, and an absent reference counts as valid.
std::expected<void, TuningControlsError> TuningControls::validate() const noexcept {
    const bool reference_valid =
        !reference_hz || reference_frequency_descriptor.validate_value(*reference_hz);
    if (!within(transpose_semitones, transpose_limit) || !within(fine_cents, fine_limit) ||
        !reference_valid) {
        return std::unexpected(TuningControlsError::OutOfRange);
    }
    return {};
}

double TuningControls::master_pitch_offset(double patch_reference_hz) const noexcept {
    const double octave_term =
        reference_hz ? 12.0 * std::log2(*reference_hz / patch_reference_hz) : 0.0;
    return static_cast<double>(fine_cents) / 100.0 + static_cast<double>(transpose_semitones) +
           octave_term;
}

// Compares bits, so -0.0 is not at rest although it equals zero. A set reference is not at rest
// either, even if it matches the patch.
bool TuningControls::is_at_rest() const noexcept {
    return std::bit_cast<std::uint32_t>(transpose_semitones) == 0U &&
           std::bit_cast<std::uint32_t>(fine_cents) == 0U && !reference_hz;
}

} // namespace synth_core::modular
