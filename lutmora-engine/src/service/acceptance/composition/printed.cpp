// Printed forms of model and recommendation values.
#include "service/acceptance/composition/printed.hpp"

#include <lutmora_engine/infra/project/enumeration_json.hpp>
#include <lutmora_engine/infra/quoted_text.hpp>

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using harmony_core::PitchClass;

// Every printed form of a field value, one overload per kind.
std::string form(bool value) {
    // This overload prints a flag as a word, so a changed flag reads "before: false, after: true"
    // in its record.
    return value ? "true" : "false";
}

// bool is itself an unsigned integral type, so the constraint leaves it to the overload above and
// prints words, not 0 or 1.
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) std::string form(T value) {
    // Widening to 64 bits gives narrow and wide counts one decimal form, so a std::uint8_t holding
    // 7 prints as 7.
    return fmt::format("{}", static_cast<std::uint64_t>(value));
}

// The quotes keep a text apart from the bare words around it: an optional holding the text None
// prints Some("None"), an empty one None.
std::string form(const std::string& text) {
    return quoted_text(text);
}

// The name comes from the project JSON's enumeration table, as for modes and fingers below, so
// renaming an entry there changes the printed records too.
std::string form(PitchClass pitch_class) {
    return std::string(variant_name(project_json::note_name_type, pitch_class));
}

std::string form(harmony_core::Mode mode) {
    return std::string(variant_name(project_json::scale_mode_type, mode));
}

std::string form(fret_core::Finger finger) {
    return std::string(variant_name(project_json::finger_type, finger));
}

std::string form(StringFret position) {
    // The fret number is printed for the Fret kind alone; the other kinds leave it out whatever it
    // holds.
    switch (position.kind) {
    case StringFret::Kind::Mute:
        return "Mute";
    case StringFret::Kind::Open:
        return "Open";
    case StringFret::Kind::Fret:
        return fmt::format("Fret({})", position.fret);
    }
    // Each case above returns, so this line is reached only by a kind outside them, and the
    // function still gives a string.
    return "Mute";
}

std::string form(EditTarget target) {
    switch (target.kind) {
    case EditTarget::Kind::Draft:
        return "Draft";
    case EditTarget::Kind::Step:
        // The index is printed as stored, with no shift to counting from one.
        return fmt::format("Step({})", target.index);
    }
    return "Draft";
}

// The records, declared before the templates that print their lists.
std::string form(const harmony_core::TonalKey& key);
// A template's unqualified call sees the overloads declared before it; argument lookup adds only
// the namespaces of the value's own type. An overload for a further element type therefore belongs
// up here too.
std::string form(const AuthoredBarre& barre);
std::string form(const AuthoredFingering& fingering);

// Layers nest by recursion: an optional pitch class prints Some( ) around the note name. Only the
// chosen arm is evaluated, so an empty value is not dereferenced.
template <typename T>
std::string form(const std::optional<T>& value) {
    return value ? "Some(" + form(*value) + ")" : "None";
}

// Each element goes through the overload for its own type, so lists of records or optionals need
// no code of their own. An empty list prints "[]".
template <typename Range>
std::string listed(const Range& elements) {
    std::string text = "[";
    bool first = true;
    for (const auto& element : elements) {
        text += first ? "" : ", ";
        text += form(element);
        first = false;
    }
    return text + "]";
}

template <typename T>
std::string form(const std::vector<T>& elements) {
    return listed(elements);
}

template <typename T, std::size_t N>
std::string form(const std::array<T, N>& elements) {
    return listed(elements);
}

// The name is only a view, here of string literals, while the value owns its finished text. A
// record thus needs to know nothing about its fields' types.
struct Field {
    std::string_view name;
    std::string value;
};

// "Name { a: 1, b: 2 }".
std::string record(std::string_view name, std::initializer_list<Field> fields) {
    std::string text = std::string(name) + " {";
    bool first = true;
    for (const Field& field : fields) {
        // The opening brace carries no space, so the first field brings its own and later ones
        // bring a comma. With the closing " }" a record without fields would read "Name { }".
        text += first ? " " : ", ";
        text += fmt::format("{}: {}", field.name, field.value);
        first = false;
    }
    return text + " }";
}

std::string form(const harmony_core::TonalKey& key) {
    // Fields print in the order listed here, which makes that order part of the output.
    return record("TonalKey", {{"tonic", form(key.tonic)}, {"mode", form(key.mode)}});
}

std::string form(const AuthoredBarre& barre) {
    return record("AuthoredBarre", {{"fret", form(barre.fret)},
                                    {"from_string", form(barre.from_string)},
                                    {"to_string", form(barre.to_string)},
                                    {"finger", form(barre.finger)}});
}

std::string form(const AuthoredFingering& fingering) {
    return record("AuthoredFingering",
                  {{"fingers", form(fingering.fingers)}, {"barres", form(fingering.barres)}});
}

// Most changes name their target and the value before and after.
template <typename Change>
std::string targeted(std::string_view name, const Change& change) {
    // Any change type with these three members fits. Their types may differ from change to change,
    // since overload resolution picks the form of each one separately.
    return record(name, {{"target", form(change.target)},
                         {"before", form(change.before)},
                         {"after", form(change.after)}});
}

} // namespace

std::string printed_optional_text(const std::optional<std::string>& text) {
    return form(text);
}

std::string printed_plan_steps(std::span<const recommendations::PlanStep> steps) {
    using recommendations::PlanStepKind;
    std::string text = "[";
    for (std::size_t n = 0; n < steps.size(); ++n) {
        text += n == 0 ? "" : ", ";
        // The step index is read only for the previous and following kinds; the other two stand
        // for themselves.
        switch (steps[n].kind) {
        case PlanStepKind::PreviousStep:
            text += fmt::format("Previous({})", steps[n].step);
            break;
        case PlanStepKind::Draft:
            // The draft's word here differs from the "Draft" that an edit target prints, so the
            // two forms cannot be swapped.
            text += "DraftAnchor";
            break;
        case PlanStepKind::Target:
            text += "Target";
            break;
        case PlanStepKind::FollowingStep:
            text += fmt::format("Next({})", steps[n].step);
            break;
        }
    }
    return text + "]";
}

std::string printed_role(const harmony_core::ChordFunction& role) {
    using harmony_core::ChordFunctionKind;
    switch (role.kind()) {
    case ChordFunctionKind::Diatonic:
        return "Diatonic";
    case ChordFunctionKind::Borrowed:
        // The mode is optional in the role's interface, and one without a mode prints as
        // Borrowed(Major).
        return fmt::format("Borrowed({})",
                           form(role.borrowed_mode().value_or(harmony_core::Mode::Major)));
    case ChordFunctionKind::SecondaryDominant:
        return "SecondaryDominant";
    case ChordFunctionKind::Chromatic:
        return "Chromatic";
    }
    return "Chromatic";
}

std::string printed_change(const DraftChange& change) {
    // There is no catch-all lambda, so a new alternative in the variant has to be given its
    // printed form here before the visit compiles.
    return std::visit(
        base_core::Overloaded{
            [](const DraftChange::Key& key) {
                // A key change prints no target, which is why it builds its record directly and
                // not through targeted.
                return record("Key", {{"before", form(key.before)}, {"after", form(key.after)}});
            },
            [](const DraftChange::Symbol& symbol) { return targeted("Symbol", symbol); },
            [](const DraftChange::Fixed& fixed) {
                // The string number stands between the target and the values, so this record is
                // also written out by hand.
                return record("Fixed", {{"target", form(fixed.target)},
                                        {"string", form(fixed.string)},
                                        {"before", form(fixed.before)},
                                        {"after", form(fixed.after)}});
            },
            [](const DraftChange::Bass& bass) { return targeted("Bass", bass); },
            [](const DraftChange::Top& top) { return targeted("Top", top); },
            [](const DraftChange::TopMidi& top_midi) { return targeted("TopMidi", top_midi); },
            [](const DraftChange::Omissions& omissions) {
                return targeted("Omissions", omissions);
            },
            [](const DraftChange::Material& material) { return targeted("Material", material); },
            [](const DraftChange::AuthorFingering& flag) {
                return targeted("AuthorFingering", flag);
            },
            [](const DraftChange::AuthoredHand& hand) { return targeted("AuthoredHand", hand); },
        },
        change.value);
}

} // namespace lutmora_engine::acceptance
