// One sentence per change of a transformation preview.
#include "views/authoring/change_descriptions.hpp"

#include "i18n/descriptions.hpp"
#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "views/authoring/hand_texts.hpp"

#include <harmony_core/note/note_name.hpp>

#include <type_traits>
#include <utility>
#include <variant>

namespace lutmora::views {
namespace {

using lutmora_engine::DraftChange;
using quira_kit::Language;

// Presence of the optional decides, not its number, so MIDI 0 still prints as a pitch. The "free"
// used here is the same translation key that pin_value_text and pitch_class_target_text use for a
// missing value.
std::string exact_melody_text(Language language, const std::optional<std::uint8_t>& midi) {
    return midi ? i18n::pitch_text(*midi) : std::string(i18n::tr(language, "free"));
}

// Joins the names in the order the vector holds them, without sorting or dropping duplicates: C, E
// and G give "C · E · G". An empty vector gives an empty string, which leaves that side of the
// arrow blank in the Material sentence.
std::string material_text(const std::vector<harmony_core::PitchClass>& material) {
    std::string text;
    for (const harmony_core::PitchClass pc : material) {
        // Testing the text built so far keeps the separator off the front, with no index needed.
        if (!text.empty()) {
            text += " · ";
        }
        text += harmony_core::pitch_name(pc);
    }
    return text;
}

// The placeholder stands in for a missing symbol only; a symbol that is present but empty is
// returned as it is.
std::string symbol_text(Language language, const std::optional<std::string>& symbol) {
    return symbol ? *symbol : std::string(i18n::tr(language, "Unnamed shape"));
}

// "{target} · {what}: {before} → {after}" for the targets that share it.
std::string arrow_sentence(Language language, std::string_view template_text,
                           const lutmora_engine::EditTarget& target, std::string before,
                           std::string after) {
    // The template is the translation key and has to use exactly the placeholders target, before
    // and after. The two values arrive as finished text, already translated by the caller, and are
    // moved in because this function owns its copies.
    return i18n::tr_format(language, template_text,
                           {{"target", change_target_text(language, target)},
                            {"before", std::move(before)},
                            {"after", std::move(after)}});
}

} // namespace

std::array<std::string, lutmora_engine::string_count>
pitch_labels(const lutmora_engine::SoundingPitches& pitches) {
    std::array<std::string, lutmora_engine::string_count> labels;
    for (std::size_t string = 0; string < labels.size(); ++string) {
        // Labels keep the index of their pitch, so index 0 stays the lowest string. A pitch of 0
        // still counts as sounding, because only a missing value gives the cross.
        labels[string] = pitches[string] ? i18n::pitch_text(*pitches[string]) : "×";
    }
    return labels;
}

std::string change_target_text(Language language, const lutmora_engine::EditTarget& target) {
    if (target.kind == lutmora_engine::EditTarget::Kind::Draft) {
        return std::string(i18n::tr(language, "Current shape"));
    }
    // Steps are stored from 0 and shown from 1, so index 0 reads "Step 1". The index of a draft
    // target is not read.
    return i18n::tr_format(language, "Step {number}",
                           {{"number", std::to_string(target.index + 1)}});
}

// Four outcomes are told apart in a fixed order: no pin, muted, open, then a fret. The fret number
// is read only once the mute and open tests have failed, so neither of those states can print as a
// numbered fret.
std::string pin_value_text(Language language,
                           const std::optional<lutmora_engine::StringFret>& pin) {
    if (!pin) {
        return std::string(i18n::tr(language, "free"));
    }
    if (pin->is_mute()) {
        return std::string(i18n::tr(language, "muted"));
    }
    if (pin->is_open()) {
        return std::string(i18n::tr(language, "open"));
    }
    return i18n::tr_format(language, "fret {number}", {{"number", std::to_string(pin->fret)}});
}

// Both arms are made std::string so that the conditional has one type and the caller gets text it
// owns.
std::string pitch_class_target_text(Language language,
                                    const std::optional<harmony_core::PitchClass>& pitch_class) {
    return pitch_class ? std::string(harmony_core::pitch_name(*pitch_class))
                       : std::string(i18n::tr(language, "free"));
}

// Visits the variant in `change.value` with one generic lambda. The branches must be `if
// constexpr`: the alternatives have different members, and a plain `if` would try to compile each
// branch for each of them. The final else takes whatever alternative is not named above it, so a
// new kind of change needs its own branch before that point.
std::string describe_draft_change(Language language, const DraftChange& change) {
    return std::visit(
        [&](const auto& entry) -> std::string {
            using Entry = std::decay_t<decltype(entry)>;
            // The one sentence without a target, since a key change names no step or draft. Tonic
            // and mode are separate placeholders, which lets a translation reorder them.
            if constexpr (std::is_same_v<Entry, DraftChange::Key>) {
                return i18n::tr_format(
                    language, "Key: {before_tonic} {before_mode} → {after_tonic} {after_mode}",
                    {{"before_tonic", std::string(harmony_core::pitch_name(entry.before.tonic))},
                     {"before_mode", std::string(i18n::mode_label(language, entry.before.mode))},
                     {"after_tonic", std::string(harmony_core::pitch_name(entry.after.tonic))},
                     {"after_mode", std::string(i18n::mode_label(language, entry.after.mode))}});
            } else if constexpr (std::is_same_v<Entry, DraftChange::Symbol>) {
                return arrow_sentence(language, "{target}: {before} → {after}", entry.target,
                                      symbol_text(language, entry.before),
                                      symbol_text(language, entry.after));
            } else if constexpr (std::is_same_v<Entry, DraftChange::Fixed>) {
                // Formatted directly because arrow_sentence has no placeholder for the string. The
                // stored index counts from the lowest string while players count from the highest,
                // hence the subtraction: with six strings, index 0 reads as string 6 and index 5
                // as string 1.
                return i18n::tr_format(
                    language, "{target} · held string {string}: {before} → {after}",
                    {{"target", change_target_text(language, entry.target)},
                     {"string", std::to_string(lutmora_engine::string_count - entry.string)},
                     {"before", pin_value_text(language, entry.before)},
                     {"after", pin_value_text(language, entry.after)}});
            } else if constexpr (std::is_same_v<Entry, DraftChange::Bass>) {
                return arrow_sentence(language, "{target} · bass target: {before} → {after}",
                                      entry.target, pitch_class_target_text(language, entry.before),
                                      pitch_class_target_text(language, entry.after));
            } else if constexpr (std::is_same_v<Entry, DraftChange::Top>) {
                return arrow_sentence(language, "{target} · melody target: {before} → {after}",
                                      entry.target, pitch_class_target_text(language, entry.before),
                                      pitch_class_target_text(language, entry.after));
            } else if constexpr (std::is_same_v<Entry, DraftChange::TopMidi>) {
                // Unlike the melody target above, which is a pitch class without an octave, this
                // one is a full MIDI pitch and prints with its octave.
                return arrow_sentence(language, "{target} · exact melody: {before} → {after}",
                                      entry.target, exact_melody_text(language, entry.before),
                                      exact_melody_text(language, entry.after));
            } else if constexpr (std::is_same_v<Entry, DraftChange::Omissions>) {
                // The two sides differ in form because the template already has the noun after
                // `before`. Going from 2 to 3 omissions reads "2 omitted-tone targets → 3
                // targets", and going from 2 to none ends in "cleared". Only the counts are shown,
                // so swapping one omitted tone for another leaves equal numbers on both sides.
                std::string after =
                    entry.after.empty()
                        ? std::string(i18n::tr(language, "cleared"))
                        : i18n::tr_format(language, "{count} targets",
                                          {{"count", std::to_string(entry.after.size())}});
                return arrow_sentence(
                    language, "{target} · {before} omitted-tone targets → {after}", entry.target,
                    std::to_string(entry.before.size()), std::move(after));
            } else if constexpr (std::is_same_v<Entry, DraftChange::Material>) {
                return arrow_sentence(language, "{target} · pitch material: {before} → {after}",
                                      entry.target, material_text(entry.before),
                                      material_text(entry.after));
            } else if constexpr (std::is_same_v<Entry, DraftChange::AuthorFingering>) {
                // Only the new state picks the wording; the sentence tells what will happen from
                // now on and does not show the old state.
                return i18n::tr_format(
                    language, "{target}: {action}",
                    {{"target", change_target_text(language, entry.target)},
                     {"action",
                      std::string(i18n::tr(language,
                                           entry.after
                                               ? "keep the result as an authored fingering"
                                               : "use the harmonic target for future voicings"))}});
            } else {
                // A change can carry the same hand on both sides. An arrow between two identical
                // descriptions would tell the reader nothing, so this case explains how the
                // fingers carry over instead.
                if (entry.before == entry.after) {
                    return i18n::tr_format(
                        language,
                        "{target} · authored fingers follow their strings; "
                        "newly fretted strings remain Unknown.",
                        {{"target", change_target_text(language, entry.target)}});
                }
                return arrow_sentence(language, "{target} · authored hand: {before} → {after}",
                                      entry.target,
                                      describe_authored_hand_with_barres(language, entry.before),
                                      describe_authored_hand_with_barres(language, entry.after));
            }
        },
        change.value);
}

} // namespace lutmora::views
