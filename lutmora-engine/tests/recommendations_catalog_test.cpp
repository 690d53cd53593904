// The recommendation catalog: where targets go, the neighbours' pitch
// classes, the inherited intent, the scope and filters, and the offering
// order with its root rounds.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/catalog.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace recommendations_catalog_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using namespace lutmora_engine::recommendations;
using harmony_core::ChordFunctionKind;
using harmony_core::PitchClass;

// `count` steps, all C major, the first `realized` of them with positions.
Document steps_of(std::size_t count, std::optional<std::size_t> selected,
                  std::size_t realized = 64) {
    std::vector<Step> steps;
    for (std::size_t s = 0; s < count; ++s) {
        Step next = step("C", c_major);
        // Steps from index `realized` onward keep the symbol C but lose their positions.
        // steps_of(4, 1, 1) leaves positions on step 0 only. The default of 64 is above every
        // count used here, so all steps keep theirs.
        if (s >= realized) {
            next.shape.frets.reset();
        }
        steps.push_back(next);
    }
    return progression(steps, selected);
}

std::vector<std::string> names_of(const std::vector<RecommendationTarget>& targets) {
    std::vector<std::string> names;
    for (const RecommendationTarget& target : targets) {
        names.push_back(target.chord.name());
    }
    return names;
}

const RecommendationTarget* find_target(const std::vector<RecommendationTarget>& targets,
                                        const std::string& name) {
    const auto it = std::ranges::find_if(
        targets, [&name](const RecommendationTarget& t) { return t.chord.name() == name; });
    // The pointer refers into the caller's vector and is valid only while that vector lives
    // unchanged. Callers must check for null before using it.
    return it == targets.end() ? nullptr : &*it;
}

RecommendationQuery scoped(std::uint8_t scope) {
    // Everything but the scope stays at its default, which the tests rely on to mean insertion
    // with no root or family filter.
    RecommendationQuery query;
    query.scope = scope;
    return query;
}

// The whole catalog of `document` for `query`.
std::vector<RecommendationTarget> listed(const Document& document,
                                         const RecommendationQuery& query) {
    const auto place = catalog::placement(document, query.replace);
    // A fatal assertion needs a void function, so this one only records the failure and an empty
    // list is returned. Tests that expect targets then stop at their own check for an empty list.
    EXPECT_TRUE(place.has_value());
    if (!place) {
        return {};
    }
    return catalog::targets(document, query, *place);
}

TEST(RecommendationPlacement, FindsThePlaceAndItsNeighbours) {
    struct Row {
        const char* name;
        std::size_t steps;
        std::optional<std::size_t> selected;
        std::size_t realized;
        bool replace;
        Placement expected;
    };
    // An insertion goes directly after the selected step: with step 1 of four selected, the
    // neighbours are 1 and 2 and the new place is 2. Without a selection it goes to the end, so 3
    // comes before it and the place is 4. A replacement keeps the selected index and looks past
    // that step to either side, so replacing step 0 of three has no previous step and is followed
    // by 1. The third member lists those neighbours that have no positions.
    const Row rows[] = {
        {"empty progression, insertion", 0, std::nullopt, 0, false, {{}, {}, {}, 0, false, true}},
        {"replacing the first of three", 3, 0, 3, true, {{}, 1, {}, 0, true, false}},
        {"replacing the last of three", 3, 2, 3, true, {1, {}, {}, 2, true, false}},
        {"insertion at the end of four", 4, std::nullopt, 4, false, {3, {}, {}, 4, false, false}},
        {"insertion after the second", 4, 1, 4, false, {1, 2, {}, 2, false, false}},
        {"unrealized neighbours", 4, 1, 1, false, {1, 2, {1, 2}, 2, false, false}},
        {"unrealized following only", 3, 0, 1, false, {0, 1, {1}, 1, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto place =
            catalog::placement(steps_of(row.steps, row.selected, row.realized), row.replace);
        // The error message is read only when the assertion fails, and a failure ends the test
        // before *place is used.
        ASSERT_TRUE(place.has_value()) << place.error().message();
        EXPECT_EQ(*place, row.expected);
    }
}

TEST(RecommendationPlacement, RefusesAReplacementWithoutASelectedStep) {
    // Having steps makes no difference: three unselected steps are refused like none at all.
    // Insertion needs no selection, as the rows above show.
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(count);
        const auto place = catalog::placement(steps_of(count, std::nullopt), true);
        ASSERT_FALSE(place.has_value());
        EXPECT_EQ(place.error().kind, RecommendationErrorKind::ReplacementWithoutSelection);
        EXPECT_EQ(place.error().message(),
                  "Select a progression step before choosing a replacement");
    }
}

TEST(ShapePitchClasses, ComeFromThePositionsElseTheSymbol) {
    Document capo_two;
    capo_two.capo = 2;
    struct Row {
        const char* name;
        // A reference, so the documents must be declared before the rows and outlive them.
        const Document& document;
        Shape shape;
        std::vector<PitchClass> expected;
    };
    using enum PitchClass;
    const Document standard;
    // The expected lists are compared in order, and {E, B, G} shows that the order is not that of
    // pitch. Capo 2 raises C, E and G by two semitones to D, F sharp and A. Positions decide alone
    // when present, which is why the Am symbol over a C shape still gives C, E, G. A symbol that
    // cannot be parsed gives an empty list, not an error.
    const Row rows[] = {
        {"open C shape", standard, shape("C", c_major), {C, E, G}},
        {"positions win over the symbol", standard, shape("Am", c_major), {C, E, G}},
        {"C shape over capo 2", capo_two, shape("C", c_major), {D, Fs, A}},
        {"bare notes", standard, shape("", e_minor), {E, B, G}},
        {"symbol only", standard, Shape{"Am7", std::nullopt, std::nullopt}, {A, C, E, G}},
        {"slash bass not added", standard, Shape{"Am/F", std::nullopt, std::nullopt}, {A, C, E}},
        {"unparsable symbol", standard, Shape{"H7", std::nullopt, std::nullopt}, {}},
        {"nothing", standard, Shape{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(catalog::shape_pitch_classes(row.document, row.shape), row.expected);
    }
}

TEST(InterleaveByRoot, TakesOneTargetOfEachRootPerRound) {
    using enum PitchClass;
    struct Row {
        std::vector<PitchClass> roots;
        std::vector<PitchClass> expected;
    };
    // Roots take turns in the order they first appear, and that order holds in later rounds. In
    // the second row the targets left after round one are G, D, C in list order, yet round two
    // still gives G, C, D. In the first row C, G and D go out together, and the two remaining Cs
    // follow in rounds of their own.
    const Row rows[] = {
        {{C, C, G, C, D}, {C, G, D, C, C}},
        {{G, G, C, D, D, C}, {G, C, D, G, C, D}},
        {{A, A, A}, {A, A, A}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.roots));
        std::vector<PitchClass> emitted;
        // The function returns indices into the given roots, not the roots themselves, so they are
        // mapped back for comparison.
        for (const std::size_t i : catalog::interleave_by_root(row.roots)) {
            emitted.push_back(row.roots[i]);
        }
        EXPECT_EQ(emitted, row.expected);
    }
}

TEST(RecommendationTargets, TheScopeChoosesTheRoles) {
    const Document document = steps_of(2, 0); // the following C gives secondary dominants
    struct Row {
        std::uint8_t scope;
        std::vector<ChordFunctionKind> allowed;
    };
    using enum ChordFunctionKind;
    // Scope 1 can list secondary dominants only because a chord follows the place. A scope above 2
    // is not refused but behaves like 2, as the row with 7 shows.
    const Row rows[] = {
        {0, {Diatonic}},
        {1, {Diatonic, SecondaryDominant, Borrowed}},
        {2, {Diatonic, SecondaryDominant, Borrowed, Chromatic}},
        {7, {Diatonic, SecondaryDominant, Borrowed, Chromatic}},
    };
    for (const Row& row : rows) {
        // A std::uint8_t would be printed as a character, so it is widened to appear as a number.
        SCOPED_TRACE(static_cast<int>(row.scope));
        const std::vector<RecommendationTarget> targets = listed(document, scoped(row.scope));
        std::vector<ChordFunctionKind> seen;
        for (const RecommendationTarget& target : targets) {
            // A role is recorded at its first appearance only, so the comparison also fixes the
            // order in which the roles begin.
            if (std::ranges::find(seen, target.function.kind()) == seen.end()) {
                seen.push_back(target.function.kind());
            }
        }
        // Every allowed role occurs, in rank order, and no other.
        EXPECT_EQ(seen, row.allowed);
        // At the widest scope with no filter, nothing of the key's palette may be dropped or
        // listed twice over its size.
        if (row.scope >= 2) {
            EXPECT_EQ(targets.size(), harmony_core::key_palette_size);
        }
    }
}

TEST(RecommendationTargets, RootAndFamilyFiltersNarrowTheList) {
    RecommendationQuery query = scoped(scope_all);
    // The query holds the root as an index and the family as a number, so both enum values are
    // converted. The two filters apply together: a target must pass both.
    query.root = harmony_core::index_of(PitchClass::D);
    query.family = static_cast<std::uint8_t>(harmony_core::QualityFamily::Sevenths);
    const std::vector<RecommendationTarget> targets = listed(Document{}, query);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(targets.empty());
    for (const RecommendationTarget& target : targets) {
        SCOPED_TRACE(target.chord.name());
        EXPECT_EQ(target.chord.root(), PitchClass::D);
        EXPECT_EQ(target.chord.quality().family, harmony_core::QualityFamily::Sevenths);
    }

    // Nothing passes: a sharp root in C major has no diatonic chord.
    query = scoped(scope_diatonic);
    // The query was rebuilt just before, so the family filter is gone and the root alone empties
    // the list. An empty result is an ordinary answer here, since listed() would have reported a
    // failed placement.
    query.root = harmony_core::index_of(PitchClass::Cs);
    EXPECT_TRUE(listed(Document{}, query).empty());
}

TEST(RecommendationTargets, EqualTargetsKeepPaletteOrderWithinRootRounds) {
    // No neighbour sounds anything, so every shared count is 0: the first
    // round is each root's first diatonic quality in catalog order, the
    // second its next one.
    const std::vector<RecommendationTarget> targets =
        listed(sketch(std::nullopt, std::nullopt), scoped(scope_diatonic));
    std::vector<std::string> first_rounds = names_of(targets);
    // resize would pad a shorter list with empty names, so the length is checked first. Thirteen
    // names cover the seven roots of the first round, C to Bdim, and six of the second, C5 to A5.
    ASSERT_GE(first_rounds.size(), 13U);
    first_rounds.resize(13);
    EXPECT_EQ(first_rounds, (std::vector<std::string>{"C", "Dm", "Em", "F", "G", "Am", "Bdim", "C5",
                                                      "D5", "E5", "F5", "G5", "A5"}));
}

TEST(RecommendationTargets, MoreTonesSharedWithTheFollowingHarmonyComeFirst) {
    // Inserted between C and G: C major ninth sounds all of G's tones and all
    // of C's, and comes before anything on the roots above it.
    Document document = progression({step("C", c_major), step("G", g_major)}, 0);
    const std::vector<RecommendationTarget> targets = listed(document, scoped(scope_all));
    ASSERT_FALSE(targets.empty());
    const RecommendationTarget& first = targets.front();
    using enum PitchClass;
    EXPECT_EQ(first.chord.name(), "Cmaj9");
    // Cmaj9 is C, E, G, B, D. It shares G, B and D with the chord after it and C, E and G with the
    // one before, which is everything either triad has to share.
    EXPECT_EQ(first.shared_with_next, (std::vector<PitchClass>{G, B, D}));
    EXPECT_EQ(first.shared_with_previous, (std::vector<PitchClass>{C, E, G}));
}

TEST(RecommendationTargets, TheDraftIsThePreviousHarmonyOfAnEmptyProgression) {
    // The sketch has a draft but no steps, so the draft's positions stand in as the previous
    // harmony. Em is E, G, B and the draft sounds C, E, G, which leaves E and G in common.
    const std::vector<RecommendationTarget> targets =
        listed(sketch("C", c_major), scoped(scope_all));
    const RecommendationTarget* em = find_target(targets, "Em");
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->shared_with_previous, (std::vector<PitchClass>{PitchClass::E, PitchClass::G}));
    EXPECT_TRUE(em->shared_with_next.empty());
    // Without a following chord nothing is a secondary dominant.
    EXPECT_TRUE(std::ranges::none_of(targets, [](const RecommendationTarget& t) {
        return t.function.kind() == ChordFunctionKind::SecondaryDominant;
    }));
}

TEST(RecommendationTargets, ReplacingTheFirstStepSharesNothingWithAPreviousOne) {
    const Document document = steps_of(3, 0);
    // The selected step is about to go, so it does not count as its own neighbour. Step 1 is the
    // only neighbour left.
    RecommendationQuery query = scoped(scope_all);
    query.replace = true;
    const std::vector<RecommendationTarget> targets = listed(document, query);
    // all_of holds for an empty list, so the list must be shown to have entries first.
    ASSERT_FALSE(targets.empty());
    EXPECT_TRUE(std::ranges::all_of(
        targets, [](const RecommendationTarget& t) { return t.shared_with_previous.empty(); }));
    // Shows that shared tones are still worked out for the following step, so the empty lists
    // above come from the place and not from a missing calculation.
    EXPECT_TRUE(std::ranges::any_of(
        targets, [](const RecommendationTarget& t) { return !t.shared_with_next.empty(); }));
}

TEST(RecommendationTargets, CarryTheDegreeTheOutsideTonesAndTheRole) {
    // Before a step on F, C7 is its secondary dominant.
    const Document document = progression({step("C", c_major), step("F", c_major)}, 0);
    const std::vector<RecommendationTarget> targets = listed(document, scoped(scope_all));
    struct Row {
        const char* name;
        const char* degree;
        std::vector<PitchClass> outside;
        harmony_core::ChordFunction function;
    };
    using enum PitchClass;
    using harmony_core::ChordFunction;
    // Outside tones are those not in C major, written as sharps. C7 adds B flat, given as As. Fm
    // brings A flat, given as Gs. C# is C#, F, G#, and its F lies in the key, so only Cs and Gs
    // are listed. The degree is counted from the key even for a secondary dominant, so C7 is I7.
    const Row rows[] = {
        {"Cmaj7", "Imaj7", {}, ChordFunction::diatonic()},
        {"C7", "I7", {As}, ChordFunction::secondary_dominant()},
        {"Fm", "iv", {Gs}, ChordFunction::borrowed(harmony_core::Mode::NaturalMinor)},
        {"C#", "bII", {Cs, Gs}, ChordFunction::chromatic()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RecommendationTarget* target = find_target(targets, row.name);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->degree, row.degree);
        EXPECT_EQ(target->outside_key, row.outside);
        EXPECT_EQ(target->function, row.function);
        // The catalog only proposes targets. Realization and refusal are still empty at this
        // stage.
        EXPECT_FALSE(target->realization.has_value());
        EXPECT_FALSE(target->refusal.has_value());
    }
}

TEST(RecommendationTargets, InheritTheIntentOfThePlace) {
    VoicingIntent source;
    // The source sets many members at once, so one that is lost or wrongly kept shows up in the
    // comparison of whole intents.
    source.fixed[5] = o;
    source.top = PitchClass::E;
    source.min_strings = 4;
    source.allow_inner_mutes = true;
    source.omitted_intervals = {7};
    source.material = {PitchClass::C};
    source.keep_shape = true;
    source.author_fingering = true;

    // Both kinds of place drop the pitch material and the authored fingering. The fixed string,
    // top note, string minimum, inner mutes and omitted intervals carry over.
    VoicingIntent inherited = source;
    inherited.material.clear();
    inherited.author_fingering = false;
    // Only an insertion also drops keep_shape, so the two expectations differ in this one member.
    VoicingIntent inserted = inherited;
    inserted.keep_shape = false;

    Document document = progression({step("C", c_major), step("G", g_major)});
    document.steps[0].intent = source;
    // With step 0 selected, the same intent is the source for both rows: an insertion takes it
    // from the step before the new place, a replacement from the step being replaced.
    document.select_step(0);
    struct Row {
        const char* name;
        bool replace;
        VoicingIntent expected;
    };
    const Row rows[] = {
        {"insertion releases the kept shape", false, inserted},
        {"replacement keeps it", true, inherited},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecommendationQuery query = scoped(scope_diatonic);
        query.replace = row.replace;
        const std::vector<RecommendationTarget> targets = listed(document, query);
        ASSERT_FALSE(targets.empty());
        for (const RecommendationTarget& target : targets) {
            // Fatal on purpose within the loop: the first target that differs ends the test, and
            // its chord name is added to the message.
            ASSERT_EQ(target.intent, row.expected) << target.chord.name();
        }
    }
}

TEST(RecommendationTargets, TakeTheSourceChordsSlashBassUnlessTheIntentHasOne) {
    VoicingIntent bass_g;
    bass_g.bass = PitchClass::G;
    struct Row {
        const char* name;
        Document document;
        std::optional<PitchClass> bass;
        std::string suffix;
    };
    // The slash bass of the symbol is used only when the intent has none: Am/E gives E, but with a
    // G in the intent every target gets G. A symbol that fails to parse as a whole yields no bass
    // and still lists targets.
    const Row rows[] = {
        {"slash bass of the sketch", sketch("Am/E", std::nullopt), PitchClass::E, "/E"},
        {"the intent's own bass", sketch("Am/E", std::nullopt, bass_g), PitchClass::G, "/G"},
        {"no bass", sketch("Am", std::nullopt), std::nullopt, ""},
        {"unparsable symbol", sketch("Am/H", std::nullopt), std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<RecommendationTarget> targets =
            listed(row.document, scoped(scope_diatonic));
        ASSERT_FALSE(targets.empty());
        for (const RecommendationTarget& target : targets) {
            SCOPED_TRACE(target.chord.name());
            EXPECT_EQ(target.intent.bass, row.bass);
            // The bass is expected on the chord as well as in the intent, and on every target,
            // including those whose root is the bass note itself.
            EXPECT_EQ(target.chord.bass(), row.bass);
            const std::string& name = target.chord.name();
            // Compares the end of the name. With an empty suffix this compares two empty strings,
            // so for those rows the check of chord.bass() above is the one that matters.
            EXPECT_EQ(name.substr(name.size() - row.suffix.size()), row.suffix);
        }
        // An empty optional never equals E, so only the first row looks for C/E.
        if (row.bass == PitchClass::E) {
            EXPECT_NE(find_target(targets, "C/E"), nullptr);
        }
    }
}

} // namespace recommendations_catalog_test
} // namespace
