// The voicing intent's own check and the pitch sets it gives a chord.
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include "domain/document/contains.hpp"

#include <harmony_core/note/intervals.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>

namespace lutmora_engine {
namespace {

using harmony_core::PitchClass;

// Checks a voicing intent on its own and turns a chord into the pitch classes a shape may and must
// sound. The check goes from ranges to repeated intervals to the agreement of the melody fields
// and returns the first failure, whose sentence comes from this table. The pitch sets are built
// without checking again, so the shape check validates the intent before it asks for them.
constexpr std::array<base_core::MessageRow<IntentError>, 3> intent_messages{{
    {IntentError::InvalidIntent, "Invalid voicing intent"},
    {IntentError::DuplicateOmittedInterval, "Duplicate omitted interval"},
    {IntentError::MelodyOctaveMismatch, "Melody note and octave disagree"},
}};
static_assert(base_core::rows_in_order(intent_messages), "one row per kind, in declaration order");

// All bounds are inclusive, and whichever one is broken, the caller reports the same
// `InvalidIntent`.
bool fields_in_range(const VoicingIntent& intent, std::uint8_t highest_fret) {
    if (intent.min_strings < min_sounding_strings || intent.min_strings > max_sounding_strings) {
        return false;
    }
    if (intent.omitted_intervals.size() > max_omitted_intervals ||
        intent.material.size() > max_material_notes) {
        return false;
    }
    if (std::ranges::any_of(intent.omitted_intervals,
                            [](std::uint8_t i) { return i > highest_omitted_interval; })) {
        return false;
    }
    if (intent.top_midi && *intent.top_midi > highest_melody_midi) {
        return false;
    }
    // Strings without a pin and pins that are muted or open pass; a fretted pin must lie in
    // 1..`highest_fret`.
    return std::ranges::all_of(intent.fixed, [highest_fret](const std::optional<StringFret>& pin) {
        return !pin || !pin->is_fretted() || (pin->fret >= 1 && pin->fret <= highest_fret);
    });
}

// Compares each interval with those before it. The caller has already limited the list's length,
// so the nested loop stays short.
bool has_repeated_interval(const std::vector<std::uint8_t>& intervals) {
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            if (intervals[earlier] == intervals[i]) {
                return true;
            }
        }
    }
    return false;
}

// `pitch_classes` without any of `removed`, order kept.
std::vector<PitchClass> without(std::vector<PitchClass> pitch_classes,
                                const std::vector<PitchClass>& removed) {
    // The list is the function's own copy, so erasing from it leaves the caller's untouched.
    std::erase_if(pitch_classes,
                  [&removed](PitchClass pc) { return detail::contains(removed, pc); });
    return pitch_classes;
}

} // namespace

std::string_view message(IntentError error) noexcept {
    return base_core::sentence_of(error, intent_messages);
}

bool VoicingIntent::is_default() const {
    // Compares the whole value, so a single changed field, even a flag, makes the intent
    // non-default.
    return *this == VoicingIntent{};
}

std::expected<void, IntentError> VoicingIntent::validate(std::uint8_t highest_fret) const {
    if (!fields_in_range(*this, highest_fret)) {
        return std::unexpected(IntentError::InvalidIntent);
    }
    if (has_repeated_interval(omitted_intervals)) {
        return std::unexpected(IntentError::DuplicateOmittedInterval);
    }
    // Checked only when both fields are set: class 0 agrees with pitch 60 but not with 61.
    if (top && top_midi && harmony_core::pitch_class_of(*top_midi) != *top) {
        return std::unexpected(IntentError::MelodyOctaveMismatch);
    }
    return {};
}

PitchSets VoicingIntent::pitch_sets(const harmony_core::Chord& chord) const {
    std::vector<PitchClass> omitted;
    omitted.reserve(omitted_intervals.size());
    for (const std::uint8_t interval : omitted_intervals) {
        // Intervals count semitones above the root and wrap at the octave: root 7 with interval 7
        // omits class 2.
        omitted.push_back(harmony_core::transpose(chord.root(), interval));
    }
    const auto& quality = chord.quality();
    // Omitted notes leave both sets. An omitted interval is thus not required, and a string that
    // still sounds it passes the shape check only as a pin, the bass or the melody.
    return {
        without(harmony_core::interval_pitch_classes(chord.root(), quality.formula), omitted),
        without(harmony_core::interval_pitch_classes(chord.root(), quality.essential), omitted),
    };
}

} // namespace lutmora_engine
