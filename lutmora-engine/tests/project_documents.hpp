// Realistic projects of the three file layouts as the documents they open
// as, and small helpers of the project file tests.
#pragma once

#include "domain_notation.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <gtest/gtest.h>

#include <string>

namespace project_documents {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;
using harmony_core::ScaleMode;

inline Step step_of(Shape shape, std::uint8_t beats, VoicingIntent intent = {},
                    Performance performance = {}) {
    return Step{std::move(shape), beats, std::move(intent), performance};
}

// A G major progression in "E Standard" (G, Em, C, D) with the Em selected:
// an authored hand, ties on the strings G and Em share, a choke, two step
// intents and a library of two shapes, one with a non-ASCII name.
inline Document g_major_practice() {
    constexpr StringConnection r = StringConnection::Repluck;
    constexpr StringConnection t = StringConnection::Tie;
    constexpr StringConnection c = StringConnection::Choke;

    VoicingIntent authored;
    authored.author_fingering = true;
    Shape g = shape("G", {f(3), f(2), o, o, o, f(3)});
    g.authored_fingering = AuthoredFingering{{Finger::middle, Finger::index, Finger::unknown,
                                              Finger::unknown, Finger::unknown, Finger::ring},
                                             {}};
    VoicingIntent c_over_root;
    c_over_root.bass = PitchClass::C;
    VoicingIntent four_strings;
    four_strings.min_strings = 4;

    Document d;
    d.key = {PitchClass::G, ScaleMode::Major};
    d.bpm = 104;
    d.steps = {
        step_of(g, 4, authored),
        step_of(shape("Em", {o, f(2), f(2), o, o, o}), 4, {}, {r, t, r, t, t, r}),
        step_of(shape("C", {x, f(3), f(2), o, f(1), o}), 4, c_over_root),
        step_of(shape("D", {x, x, o, f(2), f(3), f(2)}), 2, four_strings, {r, c, r, r, r, r}),
    };
    d.select_step(1);

    Shape d_over_f_sharp = shape("D/F#", {f(2), x, o, f(2), f(3), f(2)});
    d_over_f_sharp.authored_fingering =
        AuthoredFingering{{Finger::thumb, Finger::unknown, Finger::unknown, Finger::index,
                           Finger::ring, Finger::middle},
                          {}};
    d.library = {
        SavedShape{1,
                   "Cadd9 (open)",
                   shape("Cadd9", {x, f(3), f(2), o, f(3), f(3)}),
                   {},
                   "E Standard",
                   std::nullopt,
                   0},
        SavedShape{2, "D/F\u266F thumb", d_over_f_sharp, authored, "E Standard", std::nullopt, 0},
    };
    return d;
}

// A riff in "Drop D" and D Mixolydian (D, C, G), as a schema-2 file holds it:
// a draft still to be searched with a melody target, a kept shape, one
// library entry and no selection.
inline Document drop_d_riff() {
    VoicingIntent melody_b;
    melody_b.top = PitchClass::B;
    melody_b.min_strings = 4;
    VoicingIntent kept;
    kept.keep_shape = true;

    Document d;
    d.key = {PitchClass::D, ScaleMode::Mixolydian};
    d.tuning = "Drop D";
    d.bpm = 88;
    d.draft = Shape{"G", std::nullopt, std::nullopt};
    d.draft_intent = melody_b;
    d.steps = {
        step_of(shape("D", {o, o, o, f(2), f(3), f(2)}), 4),
        step_of(shape("C", {x, f(3), f(2), o, f(1), o}), 4),
        step_of(shape("G", {f(5), f(5), f(5), f(4), f(3), f(3)}), 8, kept),
    };
    d.library = {
        SavedShape{7,
                   "Open D drone",
                   shape("D", {o, o, o, f(2), f(3), f(2)}),
                   {},
                   "Drop D",
                   std::nullopt,
                   0},
    };
    return d;
}

// A minor turnaround in "E Standard" (Am, Dm, E7, Am) with the first step
// selected, as a schema-1 file holds it.
inline Document a_minor_turnaround() {
    Document d;
    d.key = {PitchClass::A, ScaleMode::NaturalMinor};
    d.bpm = 72;
    const Shape a_minor = shape("Am", {x, o, f(2), f(2), f(1), o});
    d.steps = {
        step_of(a_minor, 4),
        step_of(shape("Dm", {x, x, o, f(2), f(3), f(1)}), 4),
        step_of(shape("E7", {o, f(2), o, f(1), o, o}), 2),
        step_of(a_minor, 6),
    };
    d.select_step(0);
    return d;
}

// `text` with its first `from` replaced by `to`.
inline std::string replaced_first(std::string text, const std::string& from,
                                  const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

inline std::string fixture_path(const std::string& name) {
    return std::string(LUTMORA_TEST_FIXTURES) + "/" + name;
}

} // namespace project_documents
