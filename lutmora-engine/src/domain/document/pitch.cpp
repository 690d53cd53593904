// Open strings of named and custom tunings, and the pitch one string
// position sounds.
#include <lutmora_engine/domain/document/pitch.hpp>

#include <base_core/invariant.hpp>

#include <fret_core/pitch/class/tuning.hpp>

#include <algorithm>
#include <utility>
#include <variant>

namespace lutmora_engine {
namespace {

// The name that failed to resolve is appended directly, hence the trailing space.
constexpr std::string_view unsupported_tuning_prefix = "unsupported tuning: ";
constexpr std::string_view open_pitch_range_sentence =
    "Open-string pitches must be between C1 and C7";

} // namespace

std::string TuningError::message() const {
    switch (kind) {
    case TuningErrorKind::UnsupportedTuning:
        return std::string(unsupported_tuning_prefix) + name;
    case TuningErrorKind::OpenPitchesOutOfRange:
        return std::string(open_pitch_range_sentence);
    }
    // Covers a value that matches no enumerator, which the switch lets through.
    return std::string(open_pitch_range_sentence);
}

namespace tuning {

// Gives the preset's open strings without a range check; an unknown name is carried in the error
// for its message.
std::expected<OpenPitches, TuningError> resolve_named(std::string_view name) {
    const fret_core::tuning::ParsedTuningName parsed = fret_core::tuning::parse_tuning_name(name);
    if (const auto* unknown = std::get_if<fret_core::tuning::Unknown>(&parsed)) {
        return std::unexpected(TuningError{TuningErrorKind::UnsupportedTuning, unknown->text});
    }
    return fret_core::tuning::open_midi_pitches(
        std::get<fret_core::tuning::Preset>(parsed).pitch_classes);
}

std::expected<void, TuningError> validate_open_pitches(const OpenPitches& pitches) {
    for (const std::uint8_t p : pitches) {
        // Both limits are themselves allowed.
        if (p < lowest_open_pitch || p > highest_open_pitch) {
            return std::unexpected(TuningError{TuningErrorKind::OpenPitchesOutOfRange, {}});
        }
    }
    return {};
}

// Custom pitches win, and the name is then not even looked up. Neither source is range-checked, so
// use `checked_open_pitches` for input that has not been validated.
std::expected<OpenPitches, TuningError> open_pitches(std::string_view name,
                                                     const std::optional<OpenPitches>& custom) {
    if (custom) {
        return *custom;
    }
    return resolve_named(name);
}

std::expected<OpenPitches, TuningError>
checked_open_pitches(std::string_view name, const std::optional<OpenPitches>& custom) {
    // Resolved first even if custom pitches exist, so an unknown name is refused beside a custom
    // tuning too.
    const auto named = resolve_named(name);
    if (!named) {
        return std::unexpected(named.error());
    }
    const OpenPitches open = custom.value_or(*named);
    // Checks whichever pitches were chosen, the named ones included.
    if (auto range = validate_open_pitches(open); !range) {
        return std::unexpected(std::move(range.error()));
    }
    return open;
}

OpenPitches with_capo(OpenPitches open, std::uint8_t capo) noexcept {
    for (std::uint8_t& p : open) {
        // The addition is done as int and capped: 250 with capo 12 gives 255, where a plain byte
        // would wrap to 6. A capped pitch lies above MIDI, so `string_pitch` gives none for it.
        p = static_cast<std::uint8_t>(std::min(p + capo, 255));
    }
    return open;
}

} // namespace tuning

namespace pitch {

// None means either a muted string or a pitch above MIDI; callers cannot tell the two apart from
// the result.
std::optional<std::uint8_t> string_pitch(std::size_t string, const Frets& frets,
                                         const OpenPitches& sounding_open) {
    LUTMORA_INVARIANT(string < string_count, "string index within the six strings");
    const StringFret position = frets[string];
    if (!position.sounds()) {
        return std::nullopt;
    }
    // The capo is already in `sounding_open`: an open 64 with capo 2 is 66, and fret 3 then sounds
    // 69. An open string adds 0.
    const int sum = sounding_open[string] + (position.is_fretted() ? position.fret : 0);
    if (sum > highest_midi_pitch) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(sum);
}

} // namespace pitch

} // namespace lutmora_engine
