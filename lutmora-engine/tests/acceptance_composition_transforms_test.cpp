// Slide against transposition on the slide fixture, the whole-progression
// transposition of the composition fixture with its refusal below the nut,
// the transforms record with its four project files, and the refusals of
// previews that blur the difference.
#include "service/acceptance/composition/artifacts.hpp"

#include "acceptance_composition_fixture.hpp"
#include "domain_notation.hpp"
#include "export_readback.hpp"
#include "json_members.hpp"
#include "service/acceptance/composition/basis.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace acceptance_composition_transforms_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using namespace lutmora_engine::notation;
using acceptance_test::composition_fixture;
using acceptance_test::integer;
using acceptance_test::member;
using json_value::Value;
using test_support::TempDir;

// Builds a new document on each call, unlike the shared composition fixture. A refusal throws
// because the fatal gtest assertions work only in functions returning void; the uncaught exception
// still fails the calling test.
Document slide_fixture() {
    auto fixture = build_slide_fixture();
    if (!fixture) {
        throw std::runtime_error(fixture.error());
    }
    return *fixture;
}

// Unwraps a transform that the test needs to succeed, and turns a refusal into an exception
// carrying the model's own message.
TransformationPreview previewed(std::expected<TransformationPreview, TransformError> preview) {
    if (!preview) {
        throw std::runtime_error(preview.error().message());
    }
    return *preview;
}

TEST(CompositionTransforms, SlideMovesPressedNotesWhereTranspositionMovesEveryString) {
    const Document fixture = slide_fixture();
    EXPECT_EQ(fixture.draft.frets, slide_frets);
    EXPECT_EQ(fixture.draft_intent, slide_intent());
    EXPECT_EQ(fixture.sounding_pitches(slide_frets),
              (SoundingPitches{std::nullopt, 48, 52, 55, 60, 64}));

    // Both previews start from the same fixture and the same shift of 2, so the strings where they
    // differ show the difference between the two operations. The check runs before the detailed
    // expectations and stops the test if the pair is already refused.
    const auto slide = previewed(transform::slide_shape(fixture, 2));
    const auto transposed = previewed(transform::transpose(fixture, 2));
    ASSERT_TRUE(check_previews(fixture, slide, transposed));

    // The open fourth and sixth strings keep G3 and E4; the pressed ones
    // move two frets.
    EXPECT_EQ(slide.result.draft.frets, (Frets{x, f(5), f(4), o, f(3), o}));
    // Pins follow their strings: the pressed one goes from fret 3 to 5, the open one stays open.
    // The exact melody note and the bass are dropped, even though the open sixth string still
    // sounds 64.
    const VoicingIntent& slid = slide.result.draft_intent;
    EXPECT_EQ(slid.fixed[1], f(5));
    EXPECT_EQ(slid.fixed[3], o);
    EXPECT_FALSE(slid.top_midi.has_value());
    EXPECT_FALSE(slid.bass.has_value());
    // Transposition has to press the open strings too, so both go from fret 0 to fret 2.
    EXPECT_EQ(transposed.result.draft.frets, (Frets{x, f(5), f(4), f(2), f(3), f(2)}));
}

TEST(CompositionTransforms, WholeProgressionKeepsTheRootlessTargetAndRefusesBelowTheNut) {
    const Document& composition = composition_fixture();
    const auto transposed = check_progression_transposition(composition);
    ASSERT_TRUE(transposed) << transposed.error();
    const Document& result = transposed->result;
    EXPECT_EQ(result.draft.chord, "Dmaj7/F#");
    // Omitted intervals count from the root, so the omitted root stays 0 when the chord moves. The
    // top note is an absolute MIDI pitch and has to move with the chord.
    EXPECT_EQ(result.draft_intent.omitted_intervals, std::vector<std::uint8_t>{0});
    EXPECT_EQ(result.draft_intent.top_midi, 69);
    EXPECT_EQ(result.steps[0].shape.frets, (Frets{x, f(9), f(11), f(11), f(10), x}));
    EXPECT_EQ(result.custom_tuning, composition.custom_tuning);
    EXPECT_EQ(result.library, composition.library);

    // The refusal is the model's own text for the open strings of the
    // later steps.
    const auto down = transform::transpose(composition, -1);
    // An open string cannot go down: 0 - 1 leaves the range that starts at 0. The message counts
    // from one, so String 4 is index 3, and the whole edit is refused without trying another
    // string. Its minus sign and range dash are Unicode characters, not ASCII hyphens.
    ASSERT_FALSE(down);
    EXPECT_EQ(transposed->below_nut_refusal, down.error().message());
    EXPECT_EQ(transposed->below_nut_refusal,
              "Step 2: String 4: Moving fret 0 by \u22121 would leave this string's playable "
              "range 0\u201324; no strings were rearranged");
}

TEST(CompositionTransforms, RecordsEveryPreviewAndWritesFourProjects) {
    const TempDir dir;
    const auto record = check_transforms(dir.path(), composition_fixture());
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(integer(*record, "deltaSemitones"), 2U);
    EXPECT_EQ(*member(member(*record, "failedBelowNut"), "message").as_string(),
              check_progression_transposition(composition_fixture())->below_nut_refusal);

    const auto& files = *member(*record, "files").as_array();
    // Fatal, because the loop indexes both lists with the same counter. Names must come in the
    // order of transform_files, and each recorded byte count must equal the size on disk.
    ASSERT_EQ(files.size(), transform_files.size());
    for (std::size_t n = 0; n < files.size(); ++n) {
        const std::string name = std::string(transform_files[n]) + ".lutmora";
        SCOPED_TRACE(name);
        EXPECT_EQ(*member(files[n], "file").as_string(), name);
        EXPECT_EQ(integer(files[n], "bytes"), std::filesystem::file_size(dir.path(name)));
    }

    std::vector<std::string> changes;
    for (const Value& change : *member(*record, "slideIntentChanges").as_array()) {
        changes.push_back(*change.as_string());
    }
    // The order of changes is part of the expectation. The new material lists each pitch class
    // once, in string order: 50, 54, 55, 62 and 64 give D, Fs, G, D and E, and the second D is
    // left out.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           R"(Symbol { target: Draft, before: Some("C/C"), after: None })",
                           "Fixed { target: Draft, string: 1, before: Some(Fret(3)), after: "
                           "Some(Fret(5)) }",
                           "Bass { target: Draft, before: Some(C), after: None }",
                           "Top { target: Draft, before: Some(E), after: None }",
                           "TopMidi { target: Draft, before: Some(64), after: None }",
                           "Material { target: Draft, before: [], after: [D, Fs, G, E] }",
                           "AuthorFingering { target: Draft, before: false, after: true }",
                       }));
    // The muted string is null. On the pressed strings 45 + 5 = 50, 50 + 4 = 54 and 59 + 3 = 62,
    // while the open ones keep 55 and 64.
    EXPECT_EQ(
        acceptance_test::compact(member(member(member(*record, "slideAfter"), "draft"), "midi")),
        "[null,50,54,55,62,64]");

    // Reads the projects with Python's own JSON module, so the files are checked without the
    // suite's parser. A null chord prints as None, and a project without steps prints an empty
    // list.
    const std::string reader = R"(import json, sys
for path in sys.argv[1:]:
    with open(path, encoding='utf-8') as f:
        project = json.load(f)
    print(project['draft']['chord'], project['custom_tuning'],
          [s['shape']['chord'] for s in project['steps']])
)";
    test_support::write_file(dir.path("read.py"), reader);
    EXPECT_EQ(export_test::output_of("/usr/bin/python3 " + dir.path("read.py") + " " +
                                     dir.path("slide-pressed-only.lutmora") + " " +
                                     dir.path("transpose-progression.lutmora")),
              "None [64, 45, 50, 55, 59, 64] []\n"
              "Dmaj7/F# [64, 45, 50, 55, 59, 64] ['Dmaj7/F#', 'A', 'Bm', 'G']\n");
}

TEST(CompositionTransforms, RefusesPreviewsThatBlurSlideAndTransposition) {
    const Document fixture = slide_fixture();
    const auto slide = previewed(transform::slide_shape(fixture, 2));
    const auto transposed = previewed(transform::transpose(fixture, 2));
    // Each row spoils accepted previews in one respect and names the refusal that must answer it.
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    struct Row {
        std::string name;
        void (*change)(TransformationPreview& slide, TransformationPreview& transposed);
        std::string_view expected;
    };
    const Row rows[] = {
        {"slide without positions",
         [](TransformationPreview& s, TransformationPreview&) { s.result.draft.frets.reset(); },
         slide_lost_shape_text},
        {"transposition without positions",
         [](TransformationPreview&, TransformationPreview& t) { t.result.draft.frets.reset(); },
         transpose_lost_shape_text},
        {"slide that moved the open string",
         [](TransformationPreview& s, TransformationPreview&) {
             s.result.draft.frets->at(3) = f(2);
         },
         slide_moved_wrong_text},
        {"slide that left a pressed note",
         [](TransformationPreview& s, TransformationPreview&) {
             s.result.draft.frets->at(1) = f(3);
         },
         slide_moved_wrong_text},
        {"transposition that left the open string",
         [](TransformationPreview&, TransformationPreview& t) { t.result.draft.frets->at(3) = o; },
         uneven_whole_tone_text},
        {"transposition that retuned the open string instead",
         [](TransformationPreview&, TransformationPreview& t) {
             // Raising the tuning by 2 and leaving the string open sounds 55 + 2 = 57, the same
             // pitch as fret 2. Pitches alone would not reveal it, so this row expects a different
             // refusal from the row before.
             t.result.custom_tuning->at(3) += 2;
             t.result.draft.frets->at(3) = o;
         },
         open_string_undistinguished_text},
        {"slide that kept the melody note",
         [](TransformationPreview& s, TransformationPreview&) {
             s.result.draft_intent.top_midi = 64;
         },
         stale_voice_targets_text},
        {"slide that kept the bass",
         [](TransformationPreview& s, TransformationPreview&) {
             s.result.draft_intent.bass = harmony_core::PitchClass::C;
         },
         stale_voice_targets_text},
        {"slide that left the pressed pin",
         [](TransformationPreview& s, TransformationPreview&) {
             s.result.draft_intent.fixed[1] = f(3);
         },
         slide_pins_wrong_text},
        {"slide that released the open pin",
         [](TransformationPreview& s, TransformationPreview&) {
             s.result.draft_intent.fixed[3].reset();
         },
         slide_pins_wrong_text},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh copies for each row keep one change from leaking into the next.
        TransformationPreview changed_slide = slide;
        TransformationPreview changed_transposed = transposed;
        row.change(changed_slide, changed_transposed);
        const auto checked = check_previews(fixture, changed_slide, changed_transposed);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), row.expected);
    }
}

TEST(CompositionTransforms, RefusesProgressionsTheTranspositionCannotProve) {
    // A step a search has not realized yet cannot be compared string by
    // string.
    Document unresolved = composition_fixture();
    // The fixture is shared and const, so the test edits its own copy.
    unresolved.steps[2].shape.frets.reset();
    const auto compared = check_progression_transposition(unresolved);
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error(), source_unresolved_text);

    // Without any open string the semitone down is a legal edit.
    Document fretted = composition_fixture();
    // Keeps only the first step, which has no open string; the refusal text above names Step 2.
    // The downward move then succeeds, and the check reports that success as an error because it
    // must end with a refusal to record.
    fretted.steps.resize(1);
    const auto lowered = check_progression_transposition(fretted);
    ASSERT_FALSE(lowered);
    EXPECT_EQ(lowered.error(), below_nut_succeeded_text);
}

} // namespace acceptance_composition_transforms_test
} // namespace
