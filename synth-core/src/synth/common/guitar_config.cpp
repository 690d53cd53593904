// Sanitizing of the guitar string configuration and fret classification.
#include <synth_core/synth/common/guitar_config.hpp>

#include <array>
#include <cmath>

namespace synth_core {
namespace {

// One numeric field's law: non-finite → its default (the member
// initializer), then clamp to [lower, upper].
struct FieldLaw {
    // A member pointer lets one row read the default, read the input and write the result.
    float GuitarConfig::*field;
    float lower;
    float upper;
};

// Supplies the fallback values, so a changed member initializer changes the fallback too.
constexpr GuitarConfig defaults{};

constexpr std::array<FieldLaw, 10> guitar_config_laws{{
    {&GuitarConfig::decay_s, 0.05f, 20.0f},
    {&GuitarConfig::damping, 0.0f, 1.0f},
    {&GuitarConfig::brightness, 0.0f, 1.0f},
    {&GuitarConfig::pick_position, 0.02f, 0.48f},
    {&GuitarConfig::attack_ms, 0.1f, 8.0f},
    {&GuitarConfig::release_ms, 20.0f, 500.0f},
    {&GuitarConfig::body_mix, 0.0f, 1.0f},
    {&GuitarConfig::body_scale, 0.7f, 1.4f},
    {&GuitarConfig::pan, -1.0f, 1.0f},
    {&GuitarConfig::level, 0.0f, 4.0f},
}};

// The finite test must come first: an infinity would otherwise be clamped to a bound, and a NaN
// would pass both comparisons unchanged. For decay_s, 0.01 becomes 0.05 and 30 becomes 20, while
// infinity takes the default, which is then clamped as well.
float apply(const FieldLaw& law, float value) noexcept {
    const float finite = std::isfinite(value) ? value : defaults.*law.field;
    const float raised = finite < law.lower ? law.lower : finite;
    return raised > law.upper ? law.upper : raised;
}

} // namespace

// Works on a copy; fields without a row, apart from a zero seed, keep their values.
GuitarConfig GuitarConfig::sanitized() const noexcept {
    GuitarConfig out = *this;
    for (const FieldLaw& law : guitar_config_laws) {
        out.*law.field = apply(law, this->*law.field);
    }
    if (out.seed == 0) {
        out.seed = default_guitar_seed;
    }
    return out;
}

// Yields nullopt for a configuration outside the note or capo limits, and for a key below the open
// string or past the last fret.
std::optional<StringPosition> GuitarConfig::string_position(std::uint8_t key) const noexcept {
    if (open_note < lowest_open_note || open_note > highest_open_note || capo > highest_capo) {
        return std::nullopt;
    }
    // The capo raises the sounding open note: open note 40 with capo 2 gives base 42, so key 45 is
    // fret 3.
    const unsigned base = unsigned{open_note} + capo;
    if (key < base) {
        return std::nullopt;
    }
    const unsigned fret = key - base;
    // Frets count from the capo, so capo 2 leaves two fewer above it.
    if (fret > unsigned{highest_fret} - capo) {
        return std::nullopt;
    }
    if (fret > 0) {
        return StringPosition::fretted(static_cast<std::uint8_t>(fret));
    }
    return capo == 0 ? StringPosition::nut_open() : StringPosition::capo_open();
}

} // namespace synth_core
