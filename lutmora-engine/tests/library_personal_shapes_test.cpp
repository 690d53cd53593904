// The personal shape library: names, identities, the limit of 256 shapes,
// using a shape on the current instrument or on the one it was saved on, and
// deleting.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace library_personal_shapes_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::PitchClass;

// A library entry of the open C shape saved in standard tuning.
SavedShape saved_c(std::uint64_t id, std::uint8_t capo = 0) {
    // The fields are filled by position, so their order here must follow SavedShape. The name is
    // built from the id, which makes entries distinguishable: id 4 gives "Shape 4". The empty
    // optional means no custom tuning, so the tuning name stands alone.
    return SavedShape{id,
                      "Shape " + std::to_string(id),
                      shape("C", c_major),
                      VoicingIntent{},
                      "E Standard",
                      std::nullopt,
                      capo};
}

std::string repeated(std::string_view piece, std::size_t times) {
    // `times` counts whole pieces, not bytes: the 3-byte 和 repeated 80 times gives 80 characters
    // in 240 bytes.
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(SavePersonalShape, TrimsTheNameAndCountsItsCharacters) {
    struct Case {
        std::string name;
        std::string given;
        std::optional<std::string> stored; // none: refused
    };
    // U+3000 lies outside ASCII and takes three bytes in UTF-8, so a trim that looked for ASCII
    // blanks alone would leave it in place. With one at each end, 80 letters become 82 characters,
    // which fit the limit just because trimming comes before counting.
    const std::string ideographic_space = "\u3000";
    // The pairs of 80 and 81 fix the limit from both sides, once with one-byte letters and once
    // with three-byte characters. In the last row the space after \xff also ends the hex escape; a
    // following hex digit would be read as part of it.
    const Case cases[] = {
        {"blanks at both ends are trimmed", " \tMoveable C  ", "Moveable C"},
        {"80 letters", repeated("a", 80), repeated("a", 80)},
        {"81 letters", repeated("a", 81), std::nullopt},
        {"80 CJK characters of 3 bytes each", repeated("和", 80), repeated("和", 80)},
        {"81 CJK characters", repeated("和", 81), std::nullopt},
        {"blanks do not count once trimmed",
         ideographic_space + repeated("a", 80) + ideographic_space, repeated("a", 80)},
        {"only blanks", " \u3000 ", std::nullopt},
        {"nothing", "", std::nullopt},
        {"bytes that are not UTF-8", "C \xff shape", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per row keeps the library empty at the start, which the size check of 1
        // below relies on.
        Model model = opened(sketch("C", c_major));
        const auto id = model.save_personal_shape(c.given);
        if (!c.stored) {
            EXPECT_EQ(outcome(id), "Give the shape a name of 1–80 characters");
            continue;
        }
        ASSERT_TRUE(id) << outcome(id);
        ASSERT_EQ(model.document().library.size(), 1u);
        EXPECT_EQ(model.document().library[0].name, *c.stored);
        // The saved document must also pass the document's own validation, so that saving and
        // validating agree on which names are allowed.
        EXPECT_TRUE(model.document().validate()) << outcome(model.document().validate());
    }
}

TEST(SavePersonalShape, StoresTheSketchWithItsIntentAndInstrument) {
    Document base = sketch("C/E", c_over_e);
    // Fingers are listed from the lowest string, index 0, to the highest. Open strings have no
    // finger and stay unknown; the empty second part means no barre.
    base.draft.authored_fingering =
        AuthoredFingering{{Finger::unknown, Finger::ring, Finger::middle, Finger::unknown,
                           Finger::index, Finger::unknown},
                          {}};
    base.draft_intent.bass = PitchClass::F; // the open E string under capo 1
    base.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 64};
    base.capo = 1;
    // Frets count from the capo, so the C/E shape sounds a semitone higher under capo 1: C becomes
    // C# and the bass E becomes F. The symbol has to agree with the bass set in the intent.
    base.draft.chord = "C#/F";
    Model model = opened(base);
    const auto id = model.save_personal_shape("Slash C");
    ASSERT_TRUE(id) << outcome(id);
    EXPECT_EQ(*id, 1u);
    // Both the tuning name and the custom pitches are expected in the entry, along with the capo,
    // since using the shape later can bring its instrument back.
    const SavedShape expected{
        1, "Slash C", base.draft, base.draft_intent, "E Standard", base.custom_tuning, 1};
    EXPECT_EQ(model.document().library, std::vector{expected});
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

TEST(SavePersonalShape, GivesTheNextIdAboveTheLargest) {
    Model model = opened(sketch("C", c_major));
    // EXPECT is used because ASSERT returns without a value and would not compile in a lambda that
    // returns one. A refused save gives 0, which matches none of the ids expected below. The name
    // "C" is reused for each save, so duplicate names are accepted.
    const auto save = [&model] {
        const auto id = model.save_personal_shape("C");
        EXPECT_TRUE(id) << outcome(id);
        return id.value_or(0);
    };
    EXPECT_EQ(save(), 1u);
    EXPECT_EQ(save(), 2u);
    EXPECT_EQ(save(), 3u);
    model.delete_personal_shape(3);
    EXPECT_EQ(save(), 3u); // the largest id comes back
    // This leaves ids 2 and 3, so the next is 3 + 1 = 4 and the gap at 1 stays open.
    model.delete_personal_shape(1);
    EXPECT_EQ(save(), 4u); // a smaller one does not
}

TEST(SavePersonalShape, RefusesInTheOrderOfItsChecks) {
    struct Case {
        std::string name;
        Document base;
        std::string given;
        std::string expected;
    };
    // This sketch has no frets on purpose: it breaks a later rule too, so the first two rows show
    // which check answers first. The remaining rows break one rule each.
    Document full = sketch("C", std::nullopt);
    for (std::uint64_t id = 1; id <= max_library_shapes; ++id) {
        full.library.push_back(saved_c(id));
    }
    Document exhausted = sketch("C", c_major);
    // One entry is enough to exhaust the ids: adding 1 to the largest 64-bit value would wrap to
    // 0, so the save must be refused although the library has plenty of room.
    exhausted.library.push_back(saved_c(std::numeric_limits<std::uint64_t>::max()));
    const Case cases[] = {
        {"a blank name before a full library", full, " ",
         "Give the shape a name of 1–80 characters"},
        {"a full library before the sketch is looked at", full, "C",
         "Personal library is full (256 shapes)"},
        {"a sketch without frets", sketch("C", std::nullopt), "C", "Choose a concrete shape first"},
        {"six muted strings", sketch(std::nullopt, Frets{x, x, x, x, x, x}), "Rest",
         "Add sounding notes before saving a personal shape"},
        {"no id above the largest", exhausted, "C", "Shape identity exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(c.base);
        EXPECT_EQ(outcome(model.save_personal_shape(c.given)), c.expected);
    }
}

TEST(UsePersonalShape, OnTheSameInstrumentComesBackAsSavedAndHeld) {
    Document base = sketch("C/E", c_over_e);
    base.draft_intent.bass = PitchClass::E;
    base.steps = {step("G", g_major)};
    Model model = opened(base);
    const auto id = model.save_personal_shape("Slash C");
    ASSERT_TRUE(id) << outcome(id);
    // The draft is changed and a step selected first, so the checks below can tell a restored
    // shape from one that was merely left in place.
    ASSERT_TRUE(model.set_chord_symbol_reset("Am"));
    model.select_step(0);

    ASSERT_TRUE(model.use_personal_shape(*id, false));
    const Document& used = model.document();
    EXPECT_FALSE(used.cursor);
    EXPECT_EQ(used.draft, base.draft);
    // The intent comes back as saved, bass E included, apart from the two flags that using a shape
    // turns on.
    VoicingIntent held = base.draft_intent;
    held.keep_shape = true;
    held.author_fingering = true;
    EXPECT_EQ(used.draft_intent, held);
    // The G step was selected when the shape was used. It must not take over the shape, so the
    // selection is dropped instead of the step following the draft.
    EXPECT_EQ(used.steps, base.steps);
}

TEST(UsePersonalShape, KeepsItsFretsOnTheCurrentCapoOrAdoptsTheSavedOne) {
    // The open C shape saved under capo 2, where it sounds D.
    SavedShape d_shape = saved_c(4, 2);
    d_shape.name = "D from the C shape";
    // The symbol names what sounds: a C shape two semitones up is D.
    d_shape.shape = Shape{"D", c_major, c_hand};
    Document base = progression({step("G", g_major)});
    base.library = {d_shape};

    Model keep = opened(base);
    // With false the capo stays at 0. The frets are kept as they are, so the shape now sounds C
    // and its symbol changes from D to C.
    ASSERT_TRUE(keep.use_personal_shape(4, false));
    const Document& on_capo_0 = keep.document();
    EXPECT_EQ(on_capo_0.capo, 0);
    EXPECT_EQ(on_capo_0.draft, (Shape{"C", c_major, c_hand}));
    EXPECT_TRUE(on_capo_0.draft_intent.keep_shape);
    EXPECT_TRUE(on_capo_0.draft_intent.author_fingering);
    // The saved intent had no material; here it is filled with the notes that sound on the current
    // instrument.
    EXPECT_EQ(on_capo_0.draft_intent.material,
              (std::vector{PitchClass::C, PitchClass::E, PitchClass::G}));
    EXPECT_EQ(on_capo_0.steps, base.steps);
    EXPECT_EQ(keep.undo_entries().size(), 1u);

    Model adopt = opened(base);
    ASSERT_TRUE(adopt.use_personal_shape(4, true));
    const Document& on_capo_2 = adopt.document();
    EXPECT_EQ(on_capo_2.capo, 2);
    EXPECT_EQ(on_capo_2.draft, d_shape.shape);
    // Starts from a default intent because saved_c stores one. On its own instrument the shape
    // needs no new material, so the two flags are the whole difference.
    VoicingIntent held;
    held.keep_shape = true;
    held.author_fingering = true;
    EXPECT_EQ(on_capo_2.draft_intent, held);
    // The searched G step waits for a search under the new capo.
    EXPECT_EQ(on_capo_2.steps[0].shape, (Shape{"G", std::nullopt, std::nullopt}));
    // The capo, the draft and the cleared step change together, so a single undo takes all of them
    // back.
    EXPECT_EQ(adopt.undo_entries().size(), 1u);
}

TEST(UsePersonalShape, RefusesAnUnknownId) {
    Document base = sketch("C", c_major);
    base.library = {saved_c(1)};
    Model model = opened(base);
    // Both ways of using a shape must look the id up before they touch the instrument.
    EXPECT_EQ(outcome(model.use_personal_shape(2, false)), "Personal shape is missing");
    EXPECT_EQ(outcome(model.use_personal_shape(2, true)), "Personal shape is missing");
}

TEST(DeletePersonalShape, RemovesTheEntryOrChangesNothing) {
    Document base = sketch("C", c_major);
    base.library = {saved_c(1), saved_c(2)};
    Model model = opened(base);
    // An id that is not in the library leaves no undo entry, so undo does not gain a step that
    // does nothing.
    model.delete_personal_shape(7);
    EXPECT_EQ(model.document(), base);
    EXPECT_TRUE(model.undo_entries().empty());

    model.delete_personal_shape(1);
    // The remaining entry keeps its id 2; deleting does not renumber the library.
    EXPECT_EQ(model.document().library, std::vector{saved_c(2)});
    EXPECT_EQ(model.undo_entries().size(), 1u);
}

} // namespace library_personal_shapes_test
} // namespace
