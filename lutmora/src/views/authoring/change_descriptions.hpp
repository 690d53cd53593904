// The sentences a transformation preview lists before it is applied: one
// per released or changed key, name, voice target or authored hand, and the
// pitch labels its string and step lines show.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <quira_kit/i18n/language.hpp>

#include <array>
#include <optional>
#include <string>

namespace lutmora::views {

// Six labels, string index 0 (the lowest) first: the sharp note name
// followed by the octave (MIDI 60 is "C4") for a sounding string, "×" for a
// silent one.
[[nodiscard]] std::array<std::string, lutmora_engine::string_count>
pitch_labels(const lutmora_engine::SoundingPitches& pitches);

// "Step {number}" (index + 1) for a step, "Current shape" for the draft.
[[nodiscard]] std::string change_target_text(quira_kit::Language language,
                                             const lutmora_engine::EditTarget& target);

// "muted", "open", "fret {number}", or "free" without a pin.
[[nodiscard]] std::string pin_value_text(quira_kit::Language language,
                                         const std::optional<lutmora_engine::StringFret>& pin);

// The sharp note name, or "free" without one.
[[nodiscard]] std::string
pitch_class_target_text(quira_kit::Language language,
                        const std::optional<harmony_core::PitchClass>& pitch_class);

// The one sentence of `change`.
[[nodiscard]] std::string describe_draft_change(quira_kit::Language language,
                                                const lutmora_engine::DraftChange& change);

} // namespace lutmora::views
