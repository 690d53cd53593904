// The master tuning controls of a modular patch and of a running modular
// instrument: a transpose, a fine offset and an optional reference
// frequency, turned into the one master pitch offset every voice receives.
#pragma once

#include <synth_core/synth/common/parameter_descriptor.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace synth_core::modular {

// Why a set of tuning controls was refused.
enum class TuningControlsError : std::uint8_t {
    OutOfRange,
};

// "master controls require finite transpose +/-96, fine +/-1200 cents and
// valid reference Hz".
[[nodiscard]] std::string_view message(TuningControlsError error) noexcept;

struct TuningControls {
    // The frequency the patch's reference frequency is moved to, in Hz.
    std::optional<double> reference_hz{};
    float transpose_semitones = 0.0f;
    float fine_cents = 0.0f;

    static constexpr float transpose_limit = 96.0f; // ±, semitones
    static constexpr float fine_limit = 1200.0f;    // ±, cents
    // Hz, the range of the "Reference frequency" setting.
    static constexpr double reference_minimum = reference_frequency_descriptor.minimum;
    static constexpr double reference_maximum = reference_frequency_descriptor.maximum;

    // The controls to use when `requested` arrives while `current` is in
    // force: a finite transpose or fine value is clamped to its range, a
    // non-finite one keeps the current value; a request without a reference
    // has none, a finite reference is clamped to 1e-6 ..= 1e6 Hz, and a
    // non-finite one keeps the current reference option as it is (present
    // with its value, or absent). Never fails.
    [[nodiscard]] static TuningControls resolve(const TuningControls& requested,
                                                const TuningControls& current) noexcept;

    // Success when the transpose is finite within ±96, the fine value finite
    // within ±1200 and the reference absent or finite within 1e-6 ..= 1e6.
    [[nodiscard]] std::expected<void, TuningControlsError> validate() const noexcept;

    // The master pitch offset in semitones, in binary64: fine / 100 +
    // transpose + 12 × log2(reference / patch reference), the logarithm term
    // 0 without a reference.
    [[nodiscard]] double master_pitch_offset(double patch_reference_hz) const noexcept;

    // At rest (and left out of a written patch): transpose and fine both
    // with the bit pattern of +0.0 and no reference. A -0.0 is not at rest.
    [[nodiscard]] bool is_at_rest() const noexcept;

    friend bool operator==(const TuningControls&, const TuningControls&) = default;
};

} // namespace synth_core::modular
