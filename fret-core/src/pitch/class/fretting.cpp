// Sounding pitches of a shape and their consistency check.
#include <fret_core/pitch/class/fretting.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace fret_core::fretting {
namespace {

constexpr std::array<base_core::MessageRow<SoundingError>, 4> sounding_messages{{
    {SoundingError::OpenPitchAboveMidi, "An open-string pitch exceeds MIDI 127"},
    {SoundingError::FretZeroNotOpen, "Fret zero must be represented as Open"},
    {SoundingError::FretAboveRange, "A fret exceeds the instrument range"},
    {SoundingError::FrettedPitchAboveMidi, "A fretted pitch exceeds MIDI 127"},
}};
// Checked at compile time, so a row added or moved out of order stops the build instead of pairing
// an error with the wrong sentence.
static_assert(base_core::rows_in_order(sounding_messages));

constexpr std::string_view consistency_message =
    "String frets and sounding pitches disagree or exceed their range";

} // namespace

std::string_view message(SoundingError error) noexcept {
    return base_core::sentence_of(error, sounding_messages);
}

std::string_view message(ConsistencyError error) noexcept {
    LUTMORA_INVARIANT(error == ConsistencyError::Disagreement,
                      "consistency error is a known variant");
    return consistency_message;
}

std::expected<SoundingShape, SoundingError> sounding_pitches(const OpenPitches& open_pitches,
                                                             const StringStates& states) noexcept {
    // The states are copied in whole and the pitches start empty; a muted string is reported by
    // leaving its entry that way.
    SoundingShape shape{{}, states};
    for (std::size_t index = 0; index < string_count; ++index) {
        const int open = open_pitches[index];
        // Tested before the state is looked at, so an open pitch above the limit fails the whole
        // shape even when its string is muted.
        if (open > max_midi_pitch) {
            return std::unexpected(SoundingError::OpenPitchAboveMidi);
        }
        const StringState state = states[index];
        switch (state.tag) {
        case StringState::Tag::Muted:
            // Here continue moves on to the next string, not just out of the switch. Only a
            // fretted string breaks out and reaches the fret checks below.
            continue;
        case StringState::Tag::Open:
            shape.pitches[index] = static_cast<std::uint8_t>(open);
            continue;
        case StringState::Tag::Fretted:
            break;
        }
        // Fret zero would sound the same pitch as the open string; refusing it leaves one way to
        // write an open string.
        if (state.fret == 0) {
            return std::unexpected(SoundingError::FretZeroNotOpen);
        }
        if (state.fret > max_fret) {
            return std::unexpected(SoundingError::FretAboveRange);
        }
        // The sum is taken in int, so it cannot wrap before the limit is tested: open pitch 127
        // with fret 1 gives 128 and is refused.
        const int pitch = open + state.fret;
        if (pitch > max_midi_pitch) {
            return std::unexpected(SoundingError::FrettedPitchAboveMidi);
        }
        shape.pitches[index] = static_cast<std::uint8_t>(pitch);
    }
    return shape;
}

std::expected<void, ConsistencyError>
check_sounding_consistency(const SoundingPitches& pitches, const StringStates& states) noexcept {
    // Open pitches are not passed in, so a sounding string is judged by its pitch being present
    // and in range, not by comparing it with open plus fret. The first string that disagrees ends
    // the check.
    for (std::size_t index = 0; index < string_count; ++index) {
        const std::optional<std::uint8_t> pitch = pitches[index];
        const StringState state = states[index];
        const bool pitch_in_range = pitch.has_value() && *pitch <= max_midi_pitch;
        // Starting from false means a tag that matches no case counts as a disagreement.
        bool agrees = false;
        switch (state.tag) {
        case StringState::Tag::Muted:
            // A muted string must have no pitch at all; its fret value is not examined, nor is
            // that of an open string.
            agrees = !pitch.has_value();
            break;
        case StringState::Tag::Open:
            agrees = pitch_in_range;
            break;
        case StringState::Tag::Fretted:
            agrees = pitch_in_range && state.fret >= 1 && state.fret <= max_fret;
            break;
        }
        if (!agrees) {
            return std::unexpected(ConsistencyError::Disagreement);
        }
    }
    return {};
}

} // namespace fret_core::fretting
