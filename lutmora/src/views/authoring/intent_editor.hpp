// The voicing intent editor: what must survive when other voicings of the
// draft are looked for (held strings, melody and bass targets, tones that
// may be left out, inner mutes, keeping the shape), edited on a private
// copy against the project as it was when the editor opened, and applied
// only by "Apply intent". Also the two lines every snapshot editor opens
// with: what it edits, and whether it is out of date.
#pragma once

#include "records/editor_snapshot.hpp"
#include "views/panel_context.hpp"

#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include <quira_kit/components/button.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// "Editing step {number}: {shape}" or "Editing sketch: {shape}".
[[nodiscard]] std::string editing_target_title_text(quira_kit::Host& host,
                                                    const lutmora_engine::Document& snapshot);
void editing_target_title(quira_kit::Host& host, const lutmora_engine::Document& snapshot);
void stale_editor_notice(quira_kit::Host& host);

// "String {number} · {pitch}" for row `row` (0 is string 6) of `document`,
// its open pitch with the capo written as note and octave ("E2").
[[nodiscard]] std::string
held_string_label(quira_kit::Host& host, const lutmora_engine::Document& document, std::size_t row);

// What a snapshot editor's footer asked for this frame.
struct EditorFooterRequests {
    bool apply = false;
    bool reload = false;
    bool cancel = false;
};
using IntentFooterRequests = EditorFooterRequests;

// "Muted", "Open" or "Fret {number}".
[[nodiscard]] std::string string_fret_text(quira_kit::Host& host,
                                           const lutmora_engine::StringFret& position);

// A pitch as note and octave ("E2" for 40).
[[nodiscard]] std::string pitch_with_octave(std::uint8_t pitch);

// A label on the text line of the frames (drop-downs, drag fields) beside
// it in the same row.
void row_label(quira_kit::Host& host, std::string_view text);

// The footer icons every snapshot editor shares.
inline constexpr quira_kit::IconKind editor_apply_icon = static_cast<quira_kit::IconKind>(131);
inline constexpr quira_kit::IconKind editor_reload_icon = static_cast<quira_kit::IconKind>(93);
inline constexpr quira_kit::IconKind editor_cancel_icon = static_cast<quira_kit::IconKind>(76);

// The scroll area `id` every snapshot editor draws its fields in, then a
// separator. It is at most the main window's content height less 190,
// within 120 to 490, so the editor's window stays inside the main window
// with its footer in view; a shorter body shrinks it to the body's height,
// measured on the frame before. When that height changes the window fits
// its height to its content again.
void editor_fields_scroll(quira_kit::Host& host, std::string_view id,
                          const std::function<void()>& body);

// The fields of the editor (held strings, melody, bass, omitted tones, the
// two switches) over `intent`, against the snapshot `target`.
void intent_editor_body(quira_kit::Host& host, const lutmora_engine::Document& target, bool stale,
                        lutmora_engine::VoicingIntent& intent);

// The melody row's rule, run every frame while an exact octave is set: the
// melody note takes the octave `octave` and the melody pitch class (or the
// exact note's own when no class is set), and both agree afterwards.
void settle_melody(lutmora_engine::VoicingIntent& intent, int octave) noexcept;
// What checking "Exact octave" sets: the draft's highest sounding pitch, or
// 64 when nothing sounds; the melody class follows the rule above.
void check_exact_octave(lutmora_engine::VoicingIntent& intent,
                        const lutmora_engine::Document& target) noexcept;
// Checking (or unchecking) the box of `interval` in the omit row: the list
// stays sorted without duplicates.
void toggle_omitted(lutmora_engine::VoicingIntent& intent, std::uint8_t interval, bool omit);

// The editor's content: the body in the scroll area "intent-fields" (the
// window's content height less 190, within 120 to 490), a separator and the
// footer, whose requests the workspace's editor protocol handles: "Apply
// intent" is enabled unless stale; "Reload current target" is offered while
// stale or while `current`'s draft differs from the target's.
IntentFooterRequests intent_editor_fields(quira_kit::Host& host,
                                          const lutmora_engine::Document& target,
                                          const lutmora_engine::Document& current, bool stale,
                                          lutmora_engine::VoicingIntent& intent);

} // namespace lutmora::views
