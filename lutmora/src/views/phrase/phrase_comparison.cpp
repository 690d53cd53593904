/*
 * Draws the floating window that sets the current fingerings of a progression beside a suggested
 * arrangement, and turns its buttons into queued actions. The window appears only while the panel
 * input holds an arrangement; its body then lays out the counts, the preview buttons, the
 * warnings, the accept and cancel buttons, a scrolling list of steps and a collapsible
 * explanation. The arrangement is only read: previewing, accepting and cancelling all go through
 * the action queue. The `before` and `after` documents are matched by step index, so comparisons
 * stop at the shorter one. Indices are zero-based inside and become one-based step numbers or
 * reversed string numbers when they are shown.
 */
#include "views/phrase/phrase_comparison.hpp"

#include "i18n/context.hpp"
#include "records/workspace_state.hpp"
#include "views/authoring/hand_texts.hpp"
#include "views/cards/voicing_card.hpp"
#include "views/controls.hpp"
#include "views/icon_index.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/windows.hpp"

#include <harmony_core/note/note_name.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace lutmora::views {
namespace {

using fret_core::phrase::PhraseTransition;
using lutmora_engine::Document;
using lutmora_engine::Step;
using lutmora_engine::run::PhraseArrangement;

// Bounds of the step list's height. The upper one keeps a tall window from giving the list more
// than 440; the lower one keeps a strip of it when the rest fills the window.
constexpr float details_max_height = 440.0f;
constexpr float details_min_height = 24.0f;

// Frets alone decide. Two shapes that differ only in their authored hand count as the same
// fingering.
bool same_fingering(const lutmora_engine::Shape& a, const lutmora_engine::Shape& b) {
    return a.frets == b.frets; // both unrealized count as the same
}

// The number of steps both documents have. Loops bounded by it may index `before` and `after`
// alike without a further check.
std::size_t compared_steps(const PhraseArrangement& arrangement) {
    return std::min(arrangement.before.steps.size(), arrangement.after.steps.size());
}

// True when the proposal holds a move from the last step back to the first: with 4 steps,
// from_step 3 and to_step 0. A single step is left out, since its move to itself would fit the
// same test.
bool route_wraps(const PhraseArrangement& arrangement) {
    const std::size_t count = arrangement.after.steps.size();
    return count > 1 &&
           std::ranges::any_of(arrangement.proposal.transitions, [&](const PhraseTransition& move) {
               return move.to_step == 0 && move.from_step + 1 == count;
           });
}

// Writes the numbers as given, without sorting or shifting them: 1, 3 gives "1, 3". No numbers
// give an empty text.
std::string join_numbers(std::span<const std::uint64_t> numbers) {
    std::string text;
    for (const std::uint64_t number : numbers) {
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(number);
    }
    return text;
}

std::string pitch_text(std::uint8_t midi) {
    return harmony_core::midi_note_label(midi);
}

// The lowest and highest sounding pitch of `frets` in the document's
// tuning and capo; none when no string sounds.
struct SoundingRange {
    std::optional<std::uint8_t> lowest;
    std::optional<std::uint8_t> highest;
};
SoundingRange sounding_range(const Document& document, const lutmora_engine::Frets& frets) {
    SoundingRange range;
    for (const std::optional<std::uint8_t> pitch : document.sounding_pitches(frets)) {
        // A string that does not sound has no pitch and is skipped, so it affects neither end.
        if (pitch) {
            // value_or makes the first pitch its own rival, so no starting value is needed.
            // Pitches 47, 40, 64 give a lowest of 47, 40, 40 and a highest of 47, 47, 64.
            range.lowest = std::min(range.lowest.value_or(*pitch), *pitch);
            range.highest = std::max(range.highest.value_or(*pitch), *pitch);
        }
    }
    return range;
}

// Two buttons that differ in the flag they queue: false plays the current fingerings, true the
// suggested ones. The highlighted one follows the workspace's play target, not the last click seen
// here.
void button_row(PanelContext& c, const PhraseArrangement& arrangement) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "hear-fingerings", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Hear current fingerings");
            button.leading_icon = icon(115);
            button.selected = c.workspace.play_target.kind == PlayTargetKind::CurrentArrangement;
            // The current side is optional and its button is disabled without one; the suggested
            // side is not optional, so its button needs no such test.
            if (button.add_enabled(host, arrangement.current.has_value()).clicked) {
                state::queue_action(c.actions, state::action::HearFingerings{false});
            }
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Hear suggested fingerings");
            button.leading_icon = icon(115);
            button.selected = c.workspace.play_target.kind == PlayTargetKind::SuggestedArrangement;
            if (button.ui(host).clicked) {
                state::queue_action(c.actions, state::action::HearFingerings{true});
            }
        });
    });
}

// The two ways to settle the comparison. "Keep current" queues the same action as closing the
// window, so both ways of declining end alike.
void choice_row(PanelContext& c) {
    quira_kit::Host& host = c.host;
    wrapping_row(host, "phrase-choice", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Use suggested fingerings");
            button.tone = quira_kit::ButtonTone::Primary;
            button.leading_icon = icon(131);
            if (button.ui(host).clicked) {
                state::queue_action(c.actions, state::action::UseSuggestedFingerings{});
            }
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Keep current");
            button.tone = quira_kit::ButtonTone::Ghost;
            button.leading_icon = icon(47);
            if (button.ui(host).clicked) {
                state::queue_action(c.actions, state::action::CancelArrangement{});
            }
        });
    });
}

// Shows up to three independent warnings, each only when its condition holds. All are drawn before
// the accept button, so they are read first.
void warnings(PanelContext& c, const PhraseArrangement& arrangement) {
    quira_kit::Host& host = c.host;
    const quira_kit::Color warning = quira_kit::Theme::current(host).warning;
    std::vector<std::uint64_t> cleared;
    for (std::size_t i = 0; i < compared_steps(arrangement); ++i) {
        // Only a loss is reported: a hand present before and absent after. A step that gains a
        // hand, or has one on both sides, gives no warning.
        if (arrangement.before.steps[i].shape.authored_fingering &&
            !arrangement.after.steps[i].shape.authored_fingering) {
            // Already one-based here, which is why the list goes to join_numbers and not to
            // step_numbers, which would add one again.
            cleared.push_back(i + 1);
        }
    }
    if (!cleared.empty()) {
        coloured_label(host,
                       i18n::tr_format(host,
                                       "Authored hands are cleared on {steps} because their fret "
                                       "positions change.",
                                       {{"steps", join_numbers(cleared)}}),
                       warning, LabelWrap::Wrap);
    }
    // These are zero-based indices, so step_numbers shifts them for display.
    if (!arrangement.retained_only_steps.empty()) {
        coloured_label(
            host,
            i18n::tr_format(host,
                            "Kept the authored shape at steps {steps}: this search found "
                            "no alternatives.",
                            {{"steps", step_numbers(arrangement.retained_only_steps)}}),
            warning, LabelWrap::Wrap);
    }
    if (arrangement.bounded_search) {
        coloured_label(host,
                       i18n::tr_ctx(host, "Some fingering searches reached their limit. More "
                                          "alternatives may exist."),
                       warning, LabelWrap::Wrap);
    }
}

// One line for each matched voice, as "from → to". A voice without a start is written as entering
// and one without an end as leaving.
void voice_list(quira_kit::Host& host, const PhraseTransition& move) {
    for (const fret_core::phrase::VoiceMatch& voice : move.alignment) {
        const auto side = [&](const std::optional<fret_core::phrase::Voice>& at,
                              std::string_view absent) {
            if (!at) {
                return std::string(i18n::tr_ctx(host, absent));
            }
            // Strings are numbered against their index: index 0 is shown as string 6 and index 5
            // as string 1.
            return i18n::tr_format(host, "{pitch} (string {number})",
                                   {{"pitch", pitch_text(at->pitch)},
                                    {"number", std::to_string(6 - at->string_index)}});
        };
        plain_label(host, side(voice.from, "entering") + " → " + side(voice.to, "leaving"));
    }
}

// The movement into step `index`: the candidates compared and the first
// transition that ends there.
void movement_details(quira_kit::Host& host, const PhraseArrangement& arrangement,
                      std::size_t index) {
    // The list of counts may be shorter than the steps; a step it does not reach shows 0.
    const std::uint64_t count =
        index < arrangement.candidate_counts.size() ? arrangement.candidate_counts[index] : 0;
    plain_label(host, i18n::tr_format(host, "{count} candidate shapes compared",
                                      {{"count", std::to_string(count)}}));
    // Without frets in the suggestion there is nothing to measure, so the line is left out. With
    // frets but no sounding string both ends read "rest".
    if (const std::optional<lutmora_engine::Frets>& frets =
            arrangement.after.steps[index].shape.frets) {
        const SoundingRange range = sounding_range(arrangement.after, *frets);
        const auto shown = [&](std::optional<std::uint8_t> midi) {
            return midi ? pitch_text(*midi) : std::string(i18n::tr_ctx(host, "rest"));
        };
        plain_label(
            host, i18n::tr_format(host, "Bass {bass} · highest {top}",
                                  {{"bass", shown(range.lowest)}, {"top", shown(range.highest)}}));
    }
    // The first step has such a move only when the route returns to it; otherwise the search finds
    // nothing and the details end here, before the movement lines and the pitch connections.
    const auto found =
        std::ranges::find_if(arrangement.proposal.transitions,
                             [&](const PhraseTransition& move) { return move.to_step == index; });
    if (found == arrangement.proposal.transitions.end()) {
        return;
    }
    const PhraseTransition& move = *found;
    // Each distance has its own flag that says whether it exists. value_unit_label writes a dash
    // for a missing one, so it is not taken for a movement of zero.
    plain_label(
        host,
        i18n::tr_format(
            host, "From step {step}: bass {bass} · highest {top} · hand {hand}",
            {{"step", std::to_string(move.from_step + 1)},
             {"bass", value_unit_label(host, move.bass_present, move.bass_motion, "semitones")},
             {"top", value_unit_label(host, move.top_present, move.top_motion, "semitones")},
             {"hand", value_unit_label(host, move.hand_present, move.hand_motion, "frets")}}));
    // An empty list would leave a hole in the sentence, so it is replaced by "none".
    const std::string held = move.held_string_positions.empty()
                                 ? std::string(i18n::tr_ctx(host, "none"))
                                 : string_numbers(move.held_string_positions);
    plain_label(host, i18n::tr_format(host,
                                      "{changed} strings change · held positions {held} · "
                                      "{retained} press positions retained, {removed} removed, "
                                      "{added} added",
                                      {{"changed", std::to_string(move.changed_strings)},
                                       {"held", held},
                                       {"retained", std::to_string(move.kept_presses)},
                                       {"removed", std::to_string(move.released_presses)},
                                       {"added", std::to_string(move.new_presses)}}));
    if (collapsing_section(host, i18n::tr_ctx(host, "Pitch connections"), "pitch-connections",
                           "pitch-connections")) {
        voice_list(host, move);
    }
}

// One half of a step's comparison. `selected` also tells the halves apart: step_block passes true
// for the suggestion, so a missing current shape is named as unresolved while a missing suggestion
// leaves just the label.
void fingering_side(quira_kit::Host& host, std::string_view label,
                    const lutmora_engine::Shape& shape, bool selected, std::string_view id) {
    child_scope(host, ScopeBuilder{id, std::nullopt, true}, [&] {
        plain_label(host, label);
        if (shape.frets) {
            voicing_card(host, VoicingCardSpec{std::nullopt, *shape.frets, selected, id});
        } else if (!selected) {
            plain_label(host, i18n::tr_ctx(host, "Current shape unresolved"));
        }
    });
}

// Draws one step: heading, both fingerings with a changed or unchanged note, the authored hands
// and the movement details. `index` must be below compared_steps, as both documents are read
// without a check.
void step_block(PanelContext& c, const PhraseArrangement& arrangement, std::size_t index) {
    quira_kit::Host& host = c.host;
    const Step& current = arrangement.before.steps[index];
    const Step& proposed = arrangement.after.steps[index];
    // Chord name and kept mark come from the suggested document, not from the current one.
    std::string heading = std::to_string(index + 1) + " · " +
                          i18n::shape_label(host, arrangement.after, proposed.shape);
    if (proposed.intent.keep_shape) {
        heading += i18n::tr_ctx(host, " · kept");
    }
    heading_label(host, heading);
    wrapping_row(host, "change-marker", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            fingering_side(host, i18n::tr_ctx(host, "Current fingering"), current.shape, false,
                           "current-fingering");
        });
        row.item([&] { plain_label(host, "→"); });
        row.item([&] {
            fingering_side(host, i18n::tr_ctx(host, "Suggested fingering"), proposed.shape, true,
                           "suggested-fingering");
        });
        row.item([&] {
            // Uses the same test as changed_shape_count, so the notes in the list agree with the
            // count at the top of the window.
            plain_label(host, same_fingering(current.shape, proposed.shape)
                                  ? i18n::tr_ctx(host, "Unchanged fingering")
                                  : i18n::tr_ctx(host, "Changed fingering"));
        });
    });
    // One authored hand on either side is enough for this line, so a hand that the suggestion
    // clears still shows here.
    if (current.shape.authored_fingering || proposed.shape.authored_fingering) {
        const quira_kit::Language language = i18n::context_language(host);
        plain_label(host, describe_authored_hand(language, current.shape.authored_fingering) +
                              " → " +
                              describe_authored_hand(language, proposed.shape.authored_fingering));
    }
    if (collapsing_section(host, i18n::tr_ctx(host, "Movement details"), "movement-details",
                           "movement-details")) {
        movement_details(host, arrangement, index);
    }
    ImGui::Separator();
}

// Formats the totals of one side. `label` is passed as English text and translated here, so
// callers must not translate it first.
std::string summary_line(quira_kit::Host& host, std::string_view label,
                         std::span<const PhraseTransition> transitions) {
    const MotionTotals totals = motion_totals(transitions);
    return i18n::tr_format(host,
                           "{label}: {motion} semitones · {entered} entering / {departed} leaving "
                           "voices · {held} held positions",
                           {{"label", i18n::tr_ctx(host, label)},
                            {"motion", std::to_string(totals.semitones)},
                            {"entered", std::to_string(totals.entered)},
                            {"departed", std::to_string(totals.departed)},
                            {"held", std::to_string(totals.held)}});
}

void explanation(quira_kit::Host& host, const PhraseArrangement& arrangement) {
    // The current side may have no result. Its summary line is then skipped and its cost below
    // reads "unresolved", while the proposal is shown in both places.
    if (arrangement.current) {
        plain_label(host, summary_line(host, "Current", arrangement.current->transitions));
    }
    plain_label(host, summary_line(host, "Proposed", arrangement.proposal.transitions));
    // The 48 here is part of the text and is not read from the search, so a changed limit has to
    // be carried over by hand.
    wrapped_label(host,
                  i18n::tr_ctx(host,
                               "Each step compares up to 48 candidate shapes sampled across neck "
                               "positions, including its current authored shape. The best path is "
                               "relative to that candidate pool. The comparison balances pitch "
                               "movement, bass and highest-note movement, hand position, changed "
                               "string positions and static fingering effort. When the fingering "
                               "solver cannot assign a personal shape, its pressed-string count "
                               "stands in for assigned fingers. These tradeoffs do not measure "
                               "musical quality or your personal technique."),
                  LabelWrap::Wrap);
    wrapped_label(host,
                  i18n::tr_ctx(host, "Pitch connections infer voices from their register, while "
                                     "unchanged string positions anchor held notes. A held "
                                     "position does not assert that your picking pattern "
                                     "sustains it."),
                  LabelWrap::Wrap);
    const std::string before = arrangement.current ? std::to_string(arrangement.current->total_cost)
                                                   : std::string(i18n::tr_ctx(host, "unresolved"));
    // Only the two costs are filled in. The weights are fixed words of the message, so a change in
    // how total_cost is computed has to be repeated here, or the text explains a different sum.
    wrapped_label(host,
                  i18n::tr_format(host,
                                  "Movement cost: {before} → {after}. Voice ×4, entry/exit ×48, "
                                  "bass ×2, highest ×3, hand ×6, pressed-fret movement ×2, changed "
                                  "press positions ×2, changed strings ×2; span, assigned fingers "
                                  "and barre ×1.",
                                  {{"before", before},
                                   {"after", std::to_string(arrangement.proposal.total_cost)}}),
                  LabelWrap::Wrap);
}

// Fills the window from top to bottom. The order matters for the step list: its height is taken
// from where the cursor stands once everything above it has been drawn.
void body(PanelContext& c, const PhraseArrangement& arrangement) {
    quira_kit::Host& host = c.host;
    wrapped_label(host,
                  i18n::tr_ctx(host, "Try another set of fingerings for the same chord "
                                     "progression. Listen to both versions, then use the "
                                     "suggested fingerings if you prefer them."),
                  LabelWrap::Wrap);
    const std::string_view route = route_wraps(arrangement)
                                       ? i18n::tr_ctx(host, "includes the return to step 1")
                                       : i18n::tr_ctx(host, "one pass");
    // The first number covers the steps both documents have; the total is the number of suggested
    // steps.
    plain_label(host, i18n::tr_format(host, "{changed} of {total} shapes change · {route}",
                                      {{"changed", std::to_string(changed_shape_count(
                                                       arrangement.before, arrangement.after))},
                                       {"total", std::to_string(arrangement.after.steps.size())},
                                       {"route", route}}));
    button_row(c, arrangement);
    wrapped_label(host,
                  i18n::tr_ctx(host, "Previewing leaves your progression unchanged. Use the "
                                     "playback bar below to stop or change the playing style."),
                  LabelWrap::Wrap);
    warnings(c, arrangement);
    choice_row(c);
    ImGui::Separator();
    // What is left of the window below the cursor, less the explanation's
    // header, measured without the scroll so the list keeps its height when
    // the opened explanation scrolls the window.
    const ImGuiStyle& style = ImGui::GetStyle();
    // One collapsed header and its spacing are set aside so that the explanation's heading stays
    // in view below the list. With a height of 600, padding 8, cursor at 300, header 26 and
    // spacing 4, the list gets 262.
    const float left = ImGui::GetWindowHeight() - style.WindowPadding.y - ImGui::GetCursorPosY() -
                       ImGui::GetFrameHeightWithSpacing() - style.ItemSpacing.y;
    // A remainder of 262 passes unchanged, 700 is cut to 440, and a small or negative one becomes
    // 24, in which case the content may outgrow the window and scroll.
    const float height = std::clamp(left, details_min_height, details_max_height);
    scroll_area(host, "phrase-details", height, [&] {
        // Steps that only one document has get no block.
        for (std::size_t index = 0; index < compared_steps(arrangement); ++index) {
            // Every block uses the same id texts, such as "movement-details", so the pushed index
            // is what tells the steps apart. Each push needs its pop before the next step.
            ImGui::PushID(static_cast<int>(index));
            step_block(c, arrangement, index);
            ImGui::PopID();
        }
    });
    // Remembered under the English heading, whatever the language.
    if (collapsing_section(host, i18n::tr_ctx(host, "How this proposal is compared"),
                           "How this proposal is compared", "phrase-explanation")) {
        explanation(host, arrangement);
    }
}

} // namespace

// Counts the steps whose frets differ. Steps beyond the shorter document are ignored: with 4
// current and 5 suggested steps the result is at most 4.
std::uint64_t changed_shape_count(const Document& current, const Document& proposed) {
    const std::size_t count = std::min(current.steps.size(), proposed.steps.size());
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!same_fingering(current.steps[i].shape, proposed.steps[i].shape)) {
            ++changed;
        }
    }
    return changed;
}

// Adds up one side's moves. A return to the first step counts like any other move when the span
// contains it.
MotionTotals motion_totals(std::span<const PhraseTransition> transitions) {
    MotionTotals totals;
    for (const PhraseTransition& move : transitions) {
        totals.semitones += move.voice_motion_semitones;
        totals.entered += move.entered_voices;
        totals.departed += move.departed_voices;
        // Held positions are counted once per move, so a string position kept through three moves
        // adds three.
        totals.held += move.held_string_positions.size();
    }
    return totals;
}

// Turns string indices into shown numbers, keeping their order: on six strings, indices 0 and 2
// give "6, 4". An index must be below string_count, because the subtraction is unsigned and would
// wrap around above it.
std::string string_numbers(std::span<const std::uint64_t> indices) {
    std::vector<std::uint64_t> numbers;
    for (const std::uint64_t index : indices) {
        numbers.push_back(lutmora_engine::string_count - index);
    }
    return join_numbers(numbers);
}

// Turns zero-based step indices into shown numbers: 0 and 3 give "1, 4". Numbers that are already
// one-based go to join_numbers instead.
std::string step_numbers(std::span<const std::uint64_t> indices) {
    std::vector<std::uint64_t> numbers;
    for (const std::uint64_t index : indices) {
        numbers.push_back(index + 1);
    }
    return join_numbers(numbers);
}

// Writes a signed distance with its translated unit: 3 gives "+3 semitones", -2 gives "-2
// semitones" and zero gets a plus as well. An absent value is a bare dash without a unit, whatever
// `value` holds.
std::string value_unit_label(quira_kit::Host& host, bool present, std::int16_t value,
                             std::string_view unit) {
    if (!present) {
        return "—";
    }
    return (value >= 0 ? "+" : "") + std::to_string(value) + " " +
           std::string(i18n::tr_ctx(host, unit));
}

void phrase_comparison(PanelContext& c) {
    // No arrangement means no window and no action, so a comparison that has ended cannot queue
    // another cancel from here.
    if (!c.input.phrase_arrangement) {
        return;
    }
    quira_kit::Host& host = c.host;
    // Without a recorded comparison area the window may use the whole content area of the main
    // window.
    const quira_kit::Rect area =
        c.workspace.comparison_area.value_or(quira_kit::window_content_rect(host));
    FloatingWindow window;
    window.title = i18n::tr_ctx(host, "Compare fingerings");
    window.id = "phrase-comparison";
    window.default_width = 690.0f;
    window.default_position = area.min;
    window.keep_inside = area;
    // Leaves a margin of 16 across and 60 down, but never goes below 300 × 100. An area of 800 ×
    // 700 allows 784 × 640; one only 250 wide still allows 300, which is wider than the area.
    window.max_width = std::max(area.width() - 16.0f, 300.0f);
    window.max_height = std::max(area.height() - 60.0f, 100.0f);
    // As tall as it may be at first, so that the step list has the room the
    // window leaves; it scrolls once the explanation is opened below.
    window.default_height = window.max_height;
    window.vertical_scroll = true;
    // The body dereferences the optional tested at the top. Its buttons only queue actions, so the
    // arrangement stays in place while it is being drawn.
    const bool open = show_window(host, window, [&] { body(c, *c.input.phrase_arrangement); });
    // Closing the window declines the suggestion, just as "Keep current" does.
    if (!open) {
        state::queue_action(c.actions, state::action::CancelArrangement{});
    }
}

} // namespace lutmora::views
