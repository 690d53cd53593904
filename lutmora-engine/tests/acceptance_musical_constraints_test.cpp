// The musical constraints suite end to end into a directory, and its checks
// refusing documents that lost what the guitarist asked for.
#include "service/acceptance/support/musical_constraints.hpp"

#include "json_members.hpp"

#include <lutmora_engine/domain/model/history.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {
namespace acceptance_musical_constraints_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using acceptance_test::compact;
using acceptance_test::integer;
using acceptance_test::member;
using test_support::TempDir;

// O, X and F(n) let a row of Frets be read like a chord chart: open, muted, or pressed at fret n.
// The first entry is string 0, the low E string, and the last is string 5, the high E string.
constexpr StringFret O = StringFret::open();
constexpr StringFret X = StringFret::mute();
constexpr StringFret F(std::uint8_t fret) {
    return StringFret::fretted(fret);
}

// One run is examined twice, through the files it leaves and through the receipt it returns. The
// assertion on the receipt has to come first, because every later check dereferences it.
TEST(MusicalConstraints, KeepsEveryFixtureAndLeavesItsFiles) {
    const TempDir dir;
    const auto receipt = check_musical_constraints(dir.path());
    ASSERT_TRUE(receipt) << receipt.error();

    // Comparing as sets makes the order of the directory listing irrelevant, while an extra file
    // still fails just as a missing one does.
    const auto entries = test_support::entries_of(dir.path());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
              (std::set<std::string>{
                  "open-d.lutmora", "pinned-open-drone.lutmora", "rootless-personal-shape.lutmora",
                  "custom-absolute-tuning.lutmora", "pinned-open-drone.wav",
                  "pinned-open-drone.trace.json", "rootless.wav", "rootless.trace.json",
                  "custom-absolute-tuning.wav", "custom-absolute-tuning.trace.json"}));

    EXPECT_EQ(compact(member(*receipt, "schema")), "\"lutmora.musical-constraints.v1\"");
    EXPECT_EQ(member(*receipt, "projectRoundtrips"), json_value::Value::boolean(true));
    EXPECT_EQ(compact(member(member(*receipt, "openD"), "allOpen")), "true");
    // In the receipt an open string is the bare word "Open" and a pressed one is an object such as
    // {"Fret":2}. The drone's frets below show both forms in one array.
    EXPECT_EQ(compact(member(member(member(*receipt, "openD"), "search"), "chosenFrets")),
              R"(["Open","Open","Open","Open","Open","Open"])");

    // With standard open strings 40, 45, 50, 55, 59, 64 these frets sound 42, 49, 54, 58, 59, 64.
    // F#7 holds F#, A#, C# and E, so string 4 (59, a B) is the one note outside the chord, and the
    // top note is 64.
    const auto& drone = member(*receipt, "pinnedNonchordOpen");
    EXPECT_EQ(integer(drone, "nonchordString"), 4U);
    EXPECT_EQ(compact(member(drone, "pitchClass")), "\"B\"");
    EXPECT_EQ(integer(drone, "exactMelodyMidi"), 64U);
    EXPECT_EQ(compact(member(member(drone, "search"), "chosenFrets")),
              R"([{"Fret":2},{"Fret":4},{"Fret":4},{"Fret":3},"Open","Open"])");
    EXPECT_EQ(compact(member(member(drone, "render"), "name")), "\"pinned-open-drone\"");

    // String 0 at 64 lies above string 1 at 40, which makes the tuning re-entrant, and strings 2
    // and 3 share 55. The realized pitches equal the open ones, so absolute pitch has to survive
    // and not just the note names.
    const auto& custom = member(*receipt, "customAbsoluteTuning");
    EXPECT_EQ(compact(member(custom, "openMidi")), "[64,40,55,55,59,64]");
    EXPECT_EQ(compact(member(custom, "realizedMidi")), "[64,40,55,55,59,64]");
    EXPECT_EQ(compact(member(custom, "unisonStrings")), "[2,3]");
    EXPECT_EQ(compact(member(custom, "reentrant")), "true");

    const auto& rootless = member(*receipt, "rootless");
    EXPECT_EQ(compact(member(rootless, "omittedRoot")), "\"C\"");
    EXPECT_EQ(compact(member(rootless, "personalRecallPreservedIntent")), "true");
    // A null entry carries no pitch and is skipped. For the rest, pitch modulo 12 is 0 exactly
    // when the note is a C in some octave, so 48 and 72 would both fail here.
    for (const auto& midi : *member(member(rootless, "search"), "chosenMidi").as_array()) {
        if (!midi.is_null()) {
            EXPECT_NE(*midi.as_number()->as_u64() % 12, 0U);
        }
    }
    EXPECT_EQ(compact(member(member(rootless, "render"), "name")), "\"rootless\"");
}

// Everything but the chord keeps its default value. Passing nullopt leaves the draft with no chord
// at all, which one of the drone rows relies on.
Document with_chord(std::optional<std::string> chord) {
    Document document;
    document.draft.chord = std::move(chord);
    return document;
}

// The chord comes from the document and the frets are handed over separately, so a row can change
// one and keep the other. Every refusal carries the same text, whichever part of the request was
// lost.
TEST(MusicalConstraints, RefusesAReinterpretedDroneOrMelody) {
    const Frets drone{F(2), F(4), F(4), F(3), O, O};
    struct Row {
        const char* name;
        Document document;
        Frets frets;
        bool kept;
    };
    // The same B at 59 is a drone against F#7 but a plain chord tone of G (G, B, D). In the two
    // melody rows string 4 still rings its B, and only the top note moves: fret 1 gives 65 and
    // fret 7 gives 71, where 64 is required.
    const Row rows[] = {
        {"B outside the chord, E4 on top", with_chord("F#7"), drone, true},
        {"B a tone of the chord", with_chord("G"), drone, false},
        {"no chord to judge by", with_chord(std::nullopt), drone, false},
        {"F4 on top", with_chord("F#7"), {F(2), F(4), F(4), F(3), O, F(1)}, false},
        {"B4 on top", with_chord("F#7"), {F(2), F(4), F(4), F(3), O, F(7)}, false},
        {"nothing sounds", with_chord("F#7"), {X, X, X, X, X, X}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto held = check_pinned_drone(row.document, row.frets);
        // This has to stop the test on a mismatch, since error() may be read only when no value is
        // held.
        ASSERT_EQ(held.has_value(), row.kept);
        if (!row.kept) {
            EXPECT_EQ(held.error(), drone_reinterpreted_text);
        }
    }
}

// The two optionals in a row mean different things: empty frets are a draft that was never
// realized, and an empty refusal is a draft that must be accepted.
TEST(MusicalConstraints, RefusesARootlessDraftThatSoundsC) {
    struct Row {
        const char* name;
        std::optional<Frets> frets;
        std::optional<std::string_view> refusal;
    };
    // The accepted shape sounds 52, 55, 59 and 64, which are E, G, B and E. The refused ones add
    // 45 + 3 = 48 and 64 + 8 = 72, so a C is caught both in the bass and on top.
    const Row rows[] = {
        {"no C anywhere", Frets{X, X, F(2), O, O, O}, std::nullopt},
        {"not realized", std::nullopt, rootless_unrealized_text},
        {"C3 on the A string", Frets{X, F(3), F(2), O, O, X}, rootless_sounds_root_text},
        {"C5 on the high E string", Frets{X, X, F(2), F(4), O, F(8)}, rootless_sounds_root_text},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document document = with_chord("Cmaj7");
        document.draft.frets = row.frets;
        const auto checked = check_rootless_draft(document);
        ASSERT_EQ(checked.has_value(), !row.refusal);
        if (row.refusal) {
            EXPECT_EQ(checked.error(), *row.refusal);
        }
    }
}

TEST(MusicalConstraints, RefusesACustomTuningThatLostItsRegister) {
    Model model;
    ASSERT_TRUE(model.set_custom_tuning(custom_open_pitches, 0));
    ASSERT_TRUE(model.set_chord_symbol("Em"));
    // With every string open, each scheduled note should be the open pitch of its string, which
    // lets one list of pitches serve both checks.
    ASSERT_TRUE(model.choose_candidate({O, O, O, O, O, O}));
    const Document& custom = model.document();
    EXPECT_TRUE(check_custom_pitches(custom, custom_open_pitches));
    EXPECT_TRUE(check_custom_schedule(custom, custom_open_pitches));

    // String 0 an octave lower: the open pitches and the schedule disagree.
    OpenPitches lowered = custom_open_pitches;
    // 64 - 12 = 52 is still an E. Checks that compared note names alone would accept it, so both
    // refusals below depend on comparing absolute pitches.
    lowered[0] = 52;
    EXPECT_EQ(check_custom_pitches(custom, lowered).error(), custom_pitches_lost_text);
    EXPECT_EQ(check_custom_schedule(custom, lowered).error(), custom_schedule_changed_text);
    // The standard tuning sounds none of the re-entrant pitches.
    EXPECT_EQ(check_custom_pitches(Document{}, custom_open_pitches).error(),
              custom_pitches_lost_text);

    // A muted string schedules no note at all.
    Model muted;
    ASSERT_TRUE(muted.set_custom_tuning(custom_open_pitches, 0));
    ASSERT_TRUE(muted.set_chord_symbol("Em"));
    // Tuning and chord are the same as in the first model and string 0 is the only change, so the
    // refusal comes from its missing note.
    ASSERT_TRUE(muted.choose_candidate({X, O, O, O, O, O}));
    EXPECT_EQ(check_custom_schedule(muted.document(), custom_open_pitches).error(),
              custom_schedule_changed_text);
}

} // namespace acceptance_musical_constraints_test
} // namespace
