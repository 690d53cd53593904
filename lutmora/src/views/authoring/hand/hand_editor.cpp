// The hand editor's fields and footer over the working hand.
#include "views/authoring/hand/hand_editor.hpp"

#include "i18n/context.hpp"
#include "views/authoring/hand/hand_controls.hpp"
#include "views/authoring/hand_texts.hpp"
#include "views/controls.hpp"
#include "views/labels.hpp"

#include <fret_core/authored/validation/checks.hpp>

#include <quira_kit/theme/theme.hpp>

namespace lutmora::views {
namespace {

using lutmora_engine::AuthoredFingering;
using lutmora_engine::Document;

constexpr quira_kit::IconKind suggestion_icon = static_cast<quira_kit::IconKind>(85);

// The capo decides the highest fret. The hand check, the barre drag limit and the error text all
// take it from here, so the range a user can drag to is the one the check enforces and the message
// names.
std::uint8_t last_playable_fret(const Document& target) noexcept {
    return lutmora_engine::highest_usable_fret(target.capo);
}

// Dereferences the draft's frets without a test, so callers must first make sure there is a shape.
// Both hand_fields_valid and hand_editor_body return early when there is none.
std::expected<void, fret_core::AuthoredHandError> check_hand(const Document& target,
                                                             const AuthoredFingering& hand) {
    return fret_core::checks::validate_authored_hand(
        hand, lutmora_engine::to_string_state(*target.draft.frets), last_playable_fret(target));
}

} // namespace

bool hand_fields_valid(const Document& target, const std::optional<AuthoredFingering>& hand) {
    if (!target.draft.frets) {
        return false;
    }
    // No hand counts as valid, because automatic suggestions are a legitimate choice to apply. An
    // authored hand has to pass the full check against the shape.
    return !hand || check_hand(target, *hand).has_value();
}

void hand_editor_body(quira_kit::Host& host, const Document& target, bool stale,
                      std::optional<AuthoredFingering>& hand) {
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    const quira_kit::Language language = i18n::context_language(host);
    editing_target_title(host, target);
    if (stale) {
        stale_editor_notice(host);
    }
    wrapped_label(host,
                  i18n::tr_ctx(host, "Automatic suggestions are separate from your authored "
                                     "hand. Unknown is preserved without guessing."),
                  LabelWrap::Wrap);
    // Runs before the test for a shape, so the mode can be switched even when there are no frets
    // to assign. The rest of the body uses the hand as this call leaves it.
    hand_mode_choice(host, hand);
    if (!target.draft.frets) {
        coloured_label(host, i18n::tr_ctx(host, "Choose a concrete shape before editing its hand."),
                       theme.warning, LabelWrap::Wrap);
        return;
    }
    const lutmora_engine::Frets& positions = *target.draft.frets;
    // Derived from the shape alone on each call, so editing the working hand does not alter the
    // suggestion.
    const std::optional<AuthoredFingering> suggestion = suggested_authored_hand(positions);
    quira_kit::Button use =
        text_button(i18n::tr_ctx(host, "Use suggested fingers"), quira_kit::ButtonTone::Secondary,
                    suggestion_icon, "hand-use-suggested");
    // Replaces the whole hand, barres included. It also turns automatic mode into an authored
    // hand, so the finger grid below appears in the same frame. The second test guards the
    // assignment: an empty suggestion would otherwise clear the hand.
    if (use.add_enabled(host, suggestion.has_value()).clicked && suggestion) {
        hand = suggestion;
    }
    if (!suggestion) {
        wrapped_label(host,
                      i18n::tr_ctx(host, "No automatic assignment is available. You can still "
                                         "author your own hand."),
                      LabelWrap::Wrap);
    }
    if (hand) {
        wrapped_label(host,
                      i18n::tr_ctx(host, "Assign fingers to sounding stops or muted strings. "
                                         "Prepared barres may sit below higher stops; open "
                                         "strings must remain free."),
                      LabelWrap::Wrap);
        wrapped_label(host,
                      i18n::tr_ctx(host, "T is thumb; 1–4 are index, middle, ring and little "
                                         "finger."),
                      LabelWrap::Wrap);
        authored_finger_strings(host, *hand, positions);
        authored_barre_rows(host, hand->barres, last_playable_fret(target));
        // Checked after the controls have run, so the message reflects this frame's edits. A
        // failing hand is kept as entered for the user to correct.
        if (const auto checked = check_hand(target, *hand); !checked) {
            coloured_label(
                host,
                authored_hand_error_text(language, checked.error(), last_playable_fret(target)),
                theme.warning, LabelWrap::Wrap, "hand-error");
        }
    }
    // Takes the optional itself, so a summary is shown in automatic mode too.
    wrapped_label(host, describe_authored_hand(language, hand), LabelWrap::Wrap, "hand-summary");
}

EditorFooterRequests hand_editor_fields(quira_kit::Host& host, const Document& target,
                                        const Document& current, bool stale,
                                        std::optional<AuthoredFingering>& hand) {
    // The fields must come before the footer: they edit `hand` in place, and the footer then
    // judges the edited value. Being outside the scrolled call, the footer does not move with the
    // fields.
    editor_fields_scroll("hand-fields", [&] { hand_editor_body(host, target, stale, hand); });
    // A stale editor cannot apply and is always offered a reload. When it is not stale but the
    // drafts differ, both apply and reload are available, provided the hand is valid.
    return hand_editor_footer(host, hand_fields_valid(target, hand) && !stale,
                              stale || target.draft != current.draft);
}

} // namespace lutmora::views
