// The pieces of the Harmony in context window that read one page of
// recommendations: the filter row, the pager, the checking notice, one row
// per target (its card and the tones it shares with its neighbours), the
// explanation of how the choices are ordered and measured, and the texts
// they are made of.
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/service/recommendations/page.hpp>

#include <fret_core/phrase/plan/weights.hpp>
#include <fret_core/phrase/transition/phrase_transition.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lutmora::views {

// Note names (sharps) joined by " · "; "—" for none.
[[nodiscard]] std::string join_pitch_names(std::span<const harmony_core::PitchClass> pitches);
// "+2", "-3", "+0"; "—" when the delta is absent.
[[nodiscard]] std::string signed_delta_text(bool present, std::int16_t delta);
// The shape a window step of a realization stands for: "step {number}"
// (its index plus one) for a neighbouring step, "sketch", "candidate".
[[nodiscard]] std::string
candidate_step_label(quira_kit::Host& host,
                     const lutmora_engine::recommendations::PlanStep& origin);
// "{from} → {to}: bass {bass} · highest {top} · hand {hand} · {held}
// unchanged positions · {entered} entering / {departed} leaving voices";
// none when either end names no window step of `realization`.
[[nodiscard]] std::optional<std::string>
transition_line(quira_kit::Host& host,
                const lutmora_engine::recommendations::TargetRealization& realization,
                const fret_core::phrase::PhraseTransition& transition);
// "Fingering comparison weights: voice semitone ×{voice}, …" with the
// eleven weights in decimal.
[[nodiscard]] std::string weights_line(quira_kit::Host& host,
                                       const fret_core::phrase::Weights& weights);
// "Target tones shared with previous: {previous} · following: {next}";
// none when both lists are empty.
[[nodiscard]] std::optional<std::string>
shared_tones_text(quira_kit::Host& host,
                  const lutmora_engine::recommendations::RecommendationTarget& target);
// "{total} harmonic targets · page {page} of {pages}".
[[nodiscard]] std::string
pager_text(quira_kit::Host& host, const lutmora_engine::recommendations::RecommendationPage& page);
// "{count} shapes · {voices} semitones · {entered} entering / {departed}
// leaving voices", the sums taken over every transition in 64 bits.
[[nodiscard]] std::string
movement_summary(quira_kit::Host& host,
                 const lutmora_engine::recommendations::TargetRealization& realization);

// The root and family drop-downs and "Edit voicing intent" (which queues
// `OpenIntentEditor`); the two bytes are written in place.
void recommendation_filters(PanelContext& context, std::uint8_t& root, std::uint8_t& family);
// The pager's label and its two buttons; a click writes the page it asks
// for into `requested` (never the query itself).
void harmonic_targets_pager(PanelContext& context,
                            const lutmora_engine::recommendations::RecommendationPage& page,
                            std::optional<std::uint64_t>& requested);
// A spinner and "Checking this page's fingerings and connections…".
void checking_page_notice(PanelContext& context);

// The candidate a click on a target card hands over: the page's document
// with the target's realized shape and intent as its draft.
[[nodiscard]] lutmora_engine::Document
harmony_candidate(const lutmora_engine::recommendations::RecommendationPage& page,
                  const lutmora_engine::recommendations::RecommendationTarget& target);

// One row of the target list: the target card, the shared tones when
// there are any, and a separator. A click on the card selects it, asks to
// drop the previewed candidate and, on a current page with a realization,
// hands over its candidate.
void target_shared_tones(PanelContext& context,
                         const lutmora_engine::recommendations::RecommendationPage& page,
                         std::size_t index, bool page_current);

// What the target list warns of before its rows, each in the warning
// colour: a neighbouring step without a chosen shape (its connection cannot
// be measured), and, when the selected target would replace a step whose
// shape has an authored hand with a shape on other positions, that the
// hand is cleared.
void contextual_notices(PanelContext& context,
                        const lutmora_engine::recommendations::RecommendationPage& page,
                        const lutmora_engine::recommendations::RecommendationTarget* selected);

// How to read the choices: for a selected target that was checked, its
// authored hand, note, pool notice, one line per measured transition and
// the weights; then, always, how the targets are ordered, what the check
// measures and what the degrees mean.
void recommendations_panel(PanelContext& context,
                           const lutmora_engine::recommendations::RecommendationTarget* selected);

} // namespace lutmora::views
