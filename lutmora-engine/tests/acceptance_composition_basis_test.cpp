// The composition fixture as the editing model builds it, its physical-state
// record, the project round trip with its record and its refusals, the
// file-name text and the whole-tone comparison.
#include "service/acceptance/composition/basis.hpp"

#include "acceptance_composition_fixture.hpp"
#include "domain_notation.hpp"
#include "json_members.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace acceptance_composition_basis_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using namespace lutmora_engine::notation;
using acceptance_test::compact;
using acceptance_test::integer;
using acceptance_test::member;
using json_value::Value;
using test_support::TempDir;

// Hands out the shared composition document by const reference. Models, records and project files
// are built from it and compared back with it, so a test that needs other content copies it first
// and changes the copy, as broken, unselected and invalid do.
const Document& fixture() {
    return acceptance_test::composition_fixture();
}

TEST(CompositionFixture, HoldsTheReentrantRegisterAndTheRootlessChord) {
    const Document& document = fixture();
    // The first string sounds 64, above the second string's 45 and level with the last one, so
    // string order is not pitch order here. A default Document differs only in that first value,
    // which is 40.
    EXPECT_EQ(document.sounding_open_pitches(), (OpenPitches{64, 45, 50, 55, 59, 64}));
    EXPECT_EQ(document.capo, 0);
    EXPECT_EQ(document.key, harmony_core::TonalKey{});
    EXPECT_EQ(document.bpm, 180);

    struct Row {
        std::string symbol;
        Frets frets;
        std::string midi;
    };
    // Each midi text follows from the open pitches plus the frets, string by string. For Cmaj7/E
    // that is 45+7=52, 50+9=59, 55+9=64 and 59+8=67, with null for the two muted strings. The G
    // shape begins with 67 because its first string is 64+3.
    const Row rows[] = {
        {"Cmaj7/E", {x, f(7), f(9), f(9), f(8), x}, "[null,52,59,64,67,null]"},
        {"G", {f(3), f(2), o, o, o, f(3)}, "[67,47,50,55,59,67]"},
        {"Am", {x, o, f(2), f(2), f(1), o}, "[null,45,52,57,60,64]"},
        {"F", {f(1), f(3), f(3), f(2), f(1), f(1)}, "[65,48,53,57,60,65]"},
    };
    // This has to be an ASSERT, because the loop below uses the row index to reach into
    // document.steps.
    ASSERT_EQ(document.steps.size(), std::size(rows));
    const Value basis = build_basis(document);
    const auto& steps = *member(basis, "steps").as_array();
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].symbol);
        const Step& step = document.steps[index];
        EXPECT_EQ(step.shape.chord, rows[index].symbol);
        EXPECT_EQ(step.shape.frets, rows[index].frets);
        EXPECT_EQ(step.beats, 1);
        EXPECT_EQ(compact(member(steps[index], "midi")), rows[index].midi);
        EXPECT_EQ(integer(steps[index], "index"), index);
        // Only the first step carries authored constraints; the other three must equal a default
        // VoicingIntent.
        EXPECT_EQ(step.intent, index == 0 ? rootless_intent() : VoicingIntent{});
    }

    // The first step is selected and loaded into the draft.
    EXPECT_EQ(document.cursor, 0U);
    EXPECT_EQ(document.draft, document.steps[0].shape);
    EXPECT_EQ(document.draft_intent, rootless_intent());

    ASSERT_EQ(document.library.size(), 1U);
    const SavedShape& saved = document.library[0];
    EXPECT_EQ(saved.name, "Original rootless Cmaj7/E");
    EXPECT_EQ(saved.id, 1U);
    EXPECT_EQ(saved.shape, document.steps[0].shape);
    EXPECT_EQ(saved.intent, rootless_intent());
    // The saved frets give these pitches only together with the tuning, so the library entry must
    // carry the fixture's tuning as well as its shape.
    EXPECT_EQ(saved.custom_tuning, document.custom_tuning);
}

TEST(CompositionFixture, FreshModelStartsWithoutHistoryAndOneUndoRestoresIt) {
    auto model = fresh_model(fixture());
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->document(), fixture());
    EXPECT_TRUE(model->undo_entries().empty());
    EXPECT_TRUE(model->redo_entries().empty());

    // This commit raises the tempo from 180 to 181 and leaves exactly one undo entry, so a single
    // undo must bring back the whole document and empty the undo list again.
    model->commit_unchecked_b();
    ASSERT_EQ(model->document().bpm, 181);
    ASSERT_EQ(model->undo_entries().size(), 1U);
    model->undo();
    EXPECT_EQ(model->document(), fixture());
    EXPECT_TRUE(model->undo_entries().empty());

    Document broken = fixture();
    // A tempo of 10 is refused when the model is made, so the caller gets an error text in place
    // of a model. The round trip test below meets the same text with 241.
    broken.bpm = 10;
    const auto refused = fresh_model(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid capo or tempo");
}

TEST(PhysicalStateRecord, SortsEveryKeyAndShowsSilenceAsNull) {
    const Value basis = build_basis(fixture());
    // The names are collected in the order the object holds them, so comparing the vectors checks
    // the sorting as well as the set of keys.
    std::vector<std::string> keys;
    for (const auto& entry : *basis.as_object()) {
        keys.push_back(entry.name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"capo", "draft", "key", "openMidi", "steps"}));
    EXPECT_EQ(compact(member(basis, "key")), R"({"mode":"Major","tonic":"C"})");
    EXPECT_EQ(compact(member(basis, "openMidi")), "[64,45,50,55,59,64]");
    EXPECT_EQ(compact(member(member(basis, "draft"), "midi")), "[null,52,59,64,67,null]");
    // Nested objects in byte order of their keys too; a shape without a hand
    // has no `authored_fingering`.
    EXPECT_EQ(compact(member(member(basis, "draft"), "shape")),
              R"({"chord":"Cmaj7/E","frets":["Mute",{"Fret":7},{"Fret":9},{"Fret":9},)"
              R"({"Fret":8},"Mute"]})");
    // The intent agrees with the fixture's first shape: interval 0, the root, is omitted, at least
    // four strings sound, string two is fixed at fret 7, and top_midi 67 is 59+8 on the fifth
    // string. A null in fixed stands for a string without a pinned position.
    EXPECT_EQ(compact(member(member(basis, "draft"), "intent")),
              R"({"allow_inner_mutes":false,"author_fingering":true,"bass":"E",)"
              R"("fixed":["Mute",{"Fret":7},null,null,null,"Mute"],"keep_shape":true,)"
              R"("material":[],"min_strings":4,"omitted_intervals":[0],"top":"G","top_midi":67})");

    // A new document's draft has no positions: no sounding notes at all.
    const Value fresh = build_basis(Document{});
    // A draft without positions gives a single null for midi, not an array of six nulls, so a
    // reader of the record has to handle both forms.
    EXPECT_EQ(compact(member(member(fresh, "draft"), "midi")), "null");
    EXPECT_EQ(compact(member(fresh, "openMidi")), "[40,45,50,55,59,64]");
    EXPECT_EQ(compact(member(fresh, "steps")), "[]");
}

TEST(CompositionRoundtrip, RecordsTheWrittenFile) {
    const TempDir dir;
    // The name is passed without its extension; the check adds .lutmora and writes into the given
    // directory.
    const auto record = check_project_roundtrip(dir.path(), "composition", fixture());
    ASSERT_TRUE(record) << record.error();
    const std::string path = dir.path("composition.lutmora");
    EXPECT_EQ(integer(*record, "bytes"), std::filesystem::file_size(path));
    EXPECT_EQ(*member(*record, "file").as_string(), "composition.lutmora");
    EXPECT_EQ(compact(member(*record, "roundtrip")), "true");
    // The file is opened again here, apart from the check's own comparison, so the test does not
    // rest on the record alone.
    const auto reopened = project_file::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(*reopened, fixture());
}

TEST(CompositionRoundtrip, RefusesAChangedCopyAndKeepsItsFile) {
    const TempDir dir;
    const std::string path = dir.path("moved.lutmora");
    // The unchanged fixture is saved first, so the comparison that follows can fail only through
    // the one field changed in the copy.
    ASSERT_TRUE(project_file::save(path, fixture()));
    // Only the selection differs from what the file holds.
    Document unselected = fixture();
    // The fixture's cursor is 0, and clearing it leaves every step and setting alone. The refusal
    // therefore shows that the selection takes part in the comparison.
    unselected.cursor.reset();
    const auto changed = confirm_roundtrip(path, unselected);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Composition project roundtrip changed its content");
    // The refusal must not remove the project file that it was comparing with.
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    // The project file's refusals are passed on as they are.
    Document invalid = fixture();
    invalid.bpm = 241;
    const auto refused = check_project_roundtrip(dir.path(), "invalid", invalid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid capo or tempo");
    // The document is refused before anything is left on disk, so no file of that name may remain.
    EXPECT_FALSE(std::filesystem::exists(dir.path("invalid.lutmora")));
    // Confirming reads an existing file and does not create one, so an absent path comes back with
    // the system's own error text.
    const auto missing = confirm_roundtrip(dir.path("absent.lutmora"), fixture());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(FileNameText, GivesTheLastComponentWhenItIsText) {
    struct Row {
        std::string path;
        std::string expected;
    };
    // A trailing slash or a final dot is dropped before the last component is taken, while a final
    // "..", the root and an empty path give no name. The byte E9 followed by a plain letter is not
    // valid UTF-8 and gives an empty text, whereas C3 A9 is valid and is kept byte for byte.
    const Row rows[] = {
        {"/out/composition/context-insert.lutmora", "context-insert.lutmora"},
        {"context-replace.lutmora", "context-replace.lutmora"},
        {"out/dir/", "dir"},
        {"out/dir/.", "dir"},
        {"out/..", ""},
        {"/", ""},
        {"", ""},
        {"out/\xe9t\xe9.lutmora", ""},
        {"out/\xc3\xa9t\xc3\xa9.lutmora", "\xc3\xa9t\xc3\xa9.lutmora"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(file_name_text(row.path), row.expected);
    }
}

TEST(WholeToneShift, DemandsEveryStringTwoSemitonesHigher) {
    // The same default document stands on both sides of the check, so a pitch difference can come
    // only from the frets.
    const Document standard;
    const Frets c_major{x, f(3), f(2), o, f(1), o};
    struct Row {
        std::string name;
        Frets second;
        bool passes;
    };
    // The passing row adds two to each sounding string, 3 to 5, 2 to 4, open to 2 and 1 to 3, and
    // keeps the muted string muted. Each failing row but the last breaks this on one string, which
    // shows that one string is enough and that a mute has to match a mute.
    const Row rows[] = {
        {"every string two frets up", {x, f(5), f(4), f(2), f(3), f(2)}, true},
        {"an open string left open", {x, f(5), f(4), o, f(3), f(2)}, false},
        {"a muted string that sounds", {o, f(5), f(4), f(2), f(3), f(2)}, false},
        {"a sounding string muted", {x, f(5), f(4), f(2), f(3), x}, false},
        {"unchanged", c_major, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto checked = check_whole_tone_shift(standard, c_major, standard, row.second);
        EXPECT_EQ(checked ? "ok" : checked.error(),
                  row.passes ? "ok"
                             : "Full transposition did not shift every physical-string pitch "
                               "equally");
    }
}

} // namespace acceptance_composition_basis_test
} // namespace
