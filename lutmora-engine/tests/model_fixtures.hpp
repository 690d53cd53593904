// Shared helpers of the editing-model tests: common open shapes in standard
// tuning, steps and progressions built from them, a model holding a given
// document, and one snapshot of a model's whole state.
#pragma once

#include <lutmora_engine/domain/model/history.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine::fixtures {

using namespace notation;

// Open shapes in "E Standard", lowest string first.
inline constexpr Frets c_major{x, f(3), f(2), o, f(1), o};  // lowest note C
inline constexpr Frets c_over_e{o, f(3), f(2), o, f(1), o}; // lowest note E
inline constexpr Frets a_minor{x, o, f(2), f(2), f(1), o};  // lowest note A
inline constexpr Frets g_major{f(3), f(2), o, o, o, f(3)};  // lowest note G
inline constexpr Frets e_minor{o, f(2), f(2), o, o, o};     // lowest note E
inline constexpr Frets d_major{x, x, o, f(2), f(3), f(2)};  // lowest note D

// The fingers of the open C shape: ring on string 5, middle on string 4,
// index on string 2.
inline const AuthoredFingering c_hand{{Finger::unknown, Finger::ring, Finger::middle,
                                       Finger::unknown, Finger::index, Finger::unknown},
                                      {}};

// The default document whose draft is `symbol` (none: bare notes) over
// `frets` under `intent`.
[[nodiscard]] inline Document sketch(std::optional<std::string> symbol, std::optional<Frets> frets,
                                     const VoicingIntent& intent = VoicingIntent{}) {
    Document d;
    d.draft.chord = std::move(symbol);
    d.draft.frets = frets;
    d.draft_intent = intent;
    return d;
}

// The default intent with `keep_shape` set.
[[nodiscard]] inline VoicingIntent kept_shape() {
    VoicingIntent intent;
    intent.keep_shape = true;
    return intent;
}

// A step of 4 beats with the default intent and fresh connections.
[[nodiscard]] inline Step step(std::string symbol, const Frets& frets) {
    return Step{shape(std::move(symbol), frets), new_step_beats, VoicingIntent{}, Performance{}};
}

// The default document holding `steps`, with step `selected` loaded into the
// draft when given.
[[nodiscard]] inline Document progression(std::vector<Step> steps,
                                          std::optional<std::size_t> selected = std::nullopt) {
    Document d;
    d.steps = std::move(steps);
    if (selected) {
        d.select_step(*selected);
    }
    return d;
}

// C, Am, G, Em, D as five steps.
[[nodiscard]] inline std::vector<Step> five_steps() {
    return {step("C", c_major), step("Am", a_minor), step("G", g_major), step("Em", e_minor),
            step("D", d_major)};
}

// A model that opened `document`, which must pass the document check.
[[nodiscard]] inline Model opened(const Document& document) {
    Model model;
    const auto loaded = model.load_document(document);
    EXPECT_TRUE(loaded.has_value()) << outcome(loaded);
    return model;
}

// Everything a refused edit must leave as it was.
struct ModelState {
    Document document;
    Document baseline;
    std::deque<Document> undo;
    std::deque<Document> redo;
    bool dirty = false;

    friend bool operator==(const ModelState&, const ModelState&) = default;
};

[[nodiscard]] inline ModelState state_of(const Model& model) {
    return {model.document(), model.baseline(), model.undo_entries(), model.redo_entries(),
            model.forced_dirty()};
}

} // namespace lutmora_engine::fixtures
