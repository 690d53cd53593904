// Interface actions written as JSON for the dump.
#include "action_json.hpp"

#include <base_core/overloaded.hpp>

#include <array>
#include <variant>

namespace viewbench {
namespace {

namespace action = lutmora::state::action;
using lutmora::state::UiAction;

// One name per alternative of the variant, in its order.
constexpr std::array<std::string_view, 61> kind_names{
    "NewProject",
    "Open",
    "Save",
    "SaveAs",
    "OpenProjectPath",
    "RequestClose",
    "CancelPendingDecision",
    "DiscardChanges",
    "ResetPreferences",
    "RefreshAudioDevices",
    "ReviewRecoverySnapshots",
    "RestoreRecoverySnapshot",
    "DismissRecoverySnapshot",
    "RestartRecovery",
    "AcceptRecoveryFailure",
    "OpenIntentEditor",
    "OpenHandEditor",
    "OpenHarmonyExplorer",
    "OpenTransformations",
    "OpenExportDialog",
    "ApplyIntentEditor",
    "ApplyHandEditor",
    "ApplyTuningEditor",
    "SetChordSymbol",
    "SetStepChordSymbol",
    "SetBass",
    "StartNewChord",
    "ChooseCandidate",
    "SetFret",
    "SetFixedString",
    "SetDraftIntent",
    "SetStringConnection",
    "SetWrapTie",
    "ResubmitSearch",
    "AddToProgression",
    "SelectStep",
    "RemoveSelectedStep",
    "DuplicateSelectedStep",
    "MoveSelectedStep",
    "SetStepBeats",
    "ApplyHarmonyRecommendation",
    "PlayHarmonyCandidate",
    "ApplyTransformation",
    "ArrangeVoices",
    "CancelArrangement",
    "UseSuggestedFingerings",
    "HearFingerings",
    "SavePersonalShape",
    "UsePersonalShape",
    "DeletePersonalShape",
    "SetKey",
    "SetTuning",
    "SetCustomTuning",
    "SetTempo",
    "Undo",
    "Redo",
    "Play",
    "Stop",
    "StartExport",
    "PreviewExportSound",
    "CancelExport",
};
// Catches an alternative added or removed without its name, but not a changed order: swapping two
// alternatives still compiles and labels both wrongly.
static_assert(kind_names.size() == std::variant_size_v<UiAction>, "one name for every kind");

// Indexed by the numeric value of the target kind, so the names must stand in the order of the
// enumerators. No assertion guards this table or the next one.
constexpr std::array<std::string_view, 6> play_target_names{
    "Sketch",           "Progression",        "Step",
    "HarmonyCandidate", "CurrentArrangement", "SuggestedArrangement"};
constexpr std::array<std::string_view, 3> playing_style_names{"Strum", "Arpeggio", "Together"};

// Looks a name up with a bounds check, so an enumerator beyond the table gives "unknown" instead
// of a read past its end: index 6 in the six target names, for example. A negative value cast to
// size_t becomes huge and ends the same way.
template <std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, std::size_t index) {
    return index < names.size() ? names[index] : std::string_view("unknown");
}

// Gives a string for a muted or open string and a number for a fretted one, so a reader of the
// dump must accept both types. The two special states are tested first; only a position that is
// neither is written as its fret number.
Json position_json(const lutmora_engine::StringFret& position) {
    if (position.is_mute()) {
        return "Mute";
    }
    if (position.is_open()) {
        return "Open";
    }
    return position.fret;
}

// Works for any range of values and keeps their order, so the place in the list identifies the
// string. Frets and pitches share it.
template <typename Six>
Json six_json(const Six& values) {
    // Made an array explicitly, so that even an empty range is written as a list and not as null.
    Json list = Json::array();
    for (const auto& value : values) {
        // Decided at compile time for the element type: frets go through position_json, while
        // other values, such as pitches, are pushed as they are.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, lutmora_engine::StringFret>) {
            list.push_back(position_json(value));
        } else {
            list.push_back(value);
        }
    }
    return list;
}

// The payload fields of `action` into `out`.
void add_payload(const UiAction& action, Json& out) {
    // Exactly one lambda runs, chosen by the type the variant holds. A lambda naming that type
    // wins over the generic one at the end, which accepts every remaining kind and adds nothing. A
    // new kind with fields therefore compiles without an entry here, but its fields stay out of
    // the dump until one is added.
    std::visit(
        base_core::Overloaded{
            [&](const action::OpenProjectPath& a) { out["path"] = a.path; },
            [&](const action::RestoreRecoverySnapshot& a) {
                out["snapshot_name"] = a.session_name;
            },
            [&](const action::DismissRecoverySnapshot& a) {
                out["snapshot_name"] = a.session_name;
            },
            [&](const action::ApplyTuningEditor& a) { out["pitches"] = six_json(a.pitches); },
            [&](const action::SetChordSymbol& a) { out["chord"] = a.chord; },
            [&](const action::SetStepChordSymbol& a) { out["chord"] = a.chord; },
            [&](const action::SetBass& a) {
                // An absent bass is written as null rather than left out, so it stays distinct
                // from the enumerator whose value is 0. Both branches are wrapped in Json because
                // the conditional needs one common type.
                out["bass"] = a.bass ? Json(static_cast<int>(*a.bass)) : Json(nullptr);
                out["rebuild"] = a.rebuild;
            },
            [&](const action::ChooseCandidate& a) { out["frets"] = six_json(a.frets); },
            [&](const action::SetFret& a) {
                out["string"] = a.string;
                out["position"] = position_json(a.position);
            },
            [&](const action::SetFixedString& a) {
                out["string"] = a.string;
                // Null means the action carries no position, which differs from "Mute", a position
                // that silences the string.
                out["position"] = a.position ? position_json(*a.position) : Json(nullptr);
            },
            [&](const action::SetStringConnection& a) {
                out["string"] = a.string;
                // Written as the enumerator's number, so renumbering the enum changes the dump.
                out["connection"] =
                    a.connection ? Json(static_cast<int>(*a.connection)) : Json(nullptr);
            },
            [&](const action::SetWrapTie& a) {
                out["string"] = a.string;
                // Three outcomes: true, false, or null when the action leaves the choice unset.
                out["on"] = a.on ? Json(*a.on) : Json(nullptr);
            },
            [&](const action::SelectStep& a) { out["step_index"] = a.index; },
            [&](const action::MoveSelectedStep& a) { out["offset"] = a.offset; },
            [&](const action::SetStepBeats& a) { out["beats"] = a.beats; },
            [&](const action::ApplyHarmonyRecommendation& a) {
                out["placement"] = static_cast<int>(a.placement);
                out["index"] = a.index;
            },
            [&](const action::HearFingerings& a) { out["suggested"] = a.suggested; },
            [&](const action::SavePersonalShape& a) { out["name"] = a.name; },
            [&](const action::UsePersonalShape& a) {
                out["shape_id"] = a.id;
                out["restore_instrument"] = a.restore_instrument;
            },
            [&](const action::DeletePersonalShape& a) { out["shape_id"] = a.id; },
            [&](const action::SetKey& a) {
                // Tonic and mode are numbers inside a nested object, unlike the play target and
                // style, which are written by name.
                out["key"] = Json{{"tonic", static_cast<int>(a.key.tonic)},
                                  {"mode", static_cast<int>(a.key.mode)}};
            },
            [&](const action::SetTuning& a) {
                out["tuning"] = a.tuning;
                out["capo"] = a.capo;
            },
            [&](const action::SetCustomTuning& a) {
                out["pitches"] = six_json(a.pitches);
                out["capo"] = a.capo;
            },
            [&](const action::SetTempo& a) { out["bpm"] = a.bpm; },
            [&](const action::Play& a) {
                // The step index is written for every target kind, so a reader should look at the
                // kind before giving it a meaning.
                out["target"] = Json{
                    {"kind", name_in(play_target_names, static_cast<std::size_t>(a.target.kind))},
                    {"step_index", a.target.step}};
                out["style"] = name_in(playing_style_names, static_cast<std::size_t>(a.style));
            },
            [&](const action::StartExport& a) {
                out["destination"] = a.destination ? Json(*a.destination) : Json(nullptr);
            },
            [](const auto&) {},
        },
        action);
}

} // namespace

// The variant must hold a value, since its index is used unchecked; the assertion on the table
// size covers every valid index. The returned view refers to a string literal, so it may outlive
// the action.
std::string_view action_kind(const UiAction& action) noexcept {
    return kind_names[action.index()];
}

Json action_json(const UiAction& action) {
    // The kind goes in first and the payload is added beside it. No payload uses "kind" as a
    // top-level key (the one in Play sits inside "target"), so the name is not overwritten. A
    // SetTempo at 120 gives kind "SetTempo" and bpm 120, while Undo gives the kind alone.
    Json out{{"kind", action_kind(action)}};
    add_payload(action, out);
    return out;
}

} // namespace viewbench
