// Finishing a voicing search: familiar and library bonuses, bass filtering and the no-fingering
// refusal.
#include <fret_core/material/finishing/explanation.hpp>

#include "finishing_notation.hpp"
#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace finishing_explanation_test {

using fret_core::MaterialCandidate;
using fret_core::OpenPitches;
using fret_core::StringStates;
using harmony_core::PitchClass;
using namespace fret_core::explanation;
using namespace fret_core::notation;

// Candidates with chosen scores go through `explain_search`, and the tests compare the scores or
// the order of what comes back. Lower scores rank first, so a bonus is a subtraction. The
// `SearchSubject` decides whether the bonuses and the preference for the root in the bass apply,
// and tests start from `standard_subject` and change just the fields they are about. The open
// pitches are MIDI notes from index 0, the low E string, and a pitch modulo 12 is its pitch class:
// 40 gives 4, which is E.
constexpr OpenPitches standard = {40, 45, 50, 55, 59, 64};

constexpr StringStates g_open = {f(3), f(2), o, o, o, f(3)}; // the familiar G
constexpr StringStates g_no_low = {x, f(2), o, o, o, f(3)};  // bass B
constexpr StringStates c_open = {x, f(3), f(2), o, f(1), o}; // bass C
constexpr StringStates c_low_e = {o, f(3), f(2), o, f(1), o};
constexpr StringStates c_low_g = {f(3), f(3), f(2), o, f(1), o};
constexpr StringStates c_barre = {x, f(3), f(5), f(5), f(5), f(3)};   // bass C
constexpr StringStates c_high = {x, x, f(10), f(9), f(8), f(8)};      // bass C
constexpr StringStates c_fifth_bass = {x, x, f(5), f(5), f(5), f(8)}; // bass G

// Fields not set here keep the defaults of `SearchSubject`, so a change to those defaults reaches
// every test in this group.
SearchSubject standard_subject(std::string_view symbol, PitchClass root) {
    SearchSubject subject;
    subject.tuning_name = "E Standard";
    subject.sounding_open = standard;
    subject.chord_symbol = symbol;
    subject.chord_root = root;
    return subject;
}

std::vector<MaterialCandidate> finished(const SearchSubject& subject,
                                        std::vector<MaterialCandidate> candidates) {
    auto result = explain_search(subject, std::move(candidates));
    // A fatal assertion can't be used in a function that returns a value. A refusal is recorded
    // here and an empty list returned, so the caller's comparison can still run.
    EXPECT_TRUE(result.has_value());
    return result ? *result : std::vector<MaterialCandidate>{};
}

// Looks a fingering up by its frets, since finishing may reorder the candidates. A missing one is
// recorded as a failure, and the 0.0 returned then only lets the test go on.
float score_of(const std::vector<MaterialCandidate>& list, const StringStates& frets) {
    for (const MaterialCandidate& c : list) {
        if (c.frets == frets) {
            return c.score;
        }
    }
    ADD_FAILURE() << "fingering missing from the result";
    return 0.0f;
}

TEST(Explanation, FamiliarShapeBonusOnlyInStandardTuningWithoutCapo) {
    struct Row {
        std::string name;
        std::string_view tuning;
        bool custom;
        std::uint8_t capo;
        bool default_intent;
        std::optional<std::string_view> symbol;
        float expected;
    };
    // The familiar bonus is 8: a score of 3 becomes -5. Each row after the second changes one
    // condition of the first and loses the bonus. The chord symbol matches in either case, but the
    // tuning name must match exactly, so "e standard" doesn't count.
    const Row rows[] = {
        {"g in E Standard", "E Standard", false, 0, true, "g", -5.0f},
        {"G in E Standard", "E Standard", false, 0, true, "G", -5.0f},
        {"capo 1", "E Standard", false, 1, true, "g", 3.0f},
        {"capo 2", "E Standard", false, 2, true, "g", 3.0f},
        {"Drop D", "Drop D", false, 0, true, "g", 3.0f},
        {"custom tuning", "E Standard", true, 0, true, "g", 3.0f},
        {"tuning name spelled otherwise", "e standard", false, 0, true, "g", 3.0f},
        {"non-default intent", "E Standard", false, 0, false, "g", 3.0f},
        {"no chord symbol", "E Standard", false, 0, true, std::nullopt, 3.0f},
        {"another chord", "E Standard", false, 0, true, "Em", 3.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchSubject subject = standard_subject("g", PitchClass::G);
        subject.tuning_name = row.tuning;
        subject.has_custom_tuning = row.custom;
        subject.capo = row.capo;
        subject.default_intent = row.default_intent;
        subject.chord_symbol = row.symbol;
        // The two shapes press different frets, 3 2 0 0 0 3 and 0 2 0 0 0 3, so neither replaces
        // the other and both scores can be read. The second isn't the familiar G and must keep its
        // 3.0 in every row.
        const auto list = finished(subject, {candidate(g_open, 3.0f), candidate(g_no_low, 3.0f)});
        EXPECT_EQ(score_of(list, g_open), row.expected);
        EXPECT_EQ(score_of(list, g_no_low), 3.0f);
    }
}

TEST(Explanation, LibraryBonusCountsOnceAndAddsToTheFamiliarBonus) {
    SearchSubject subject = standard_subject("am", PitchClass::A);
    const StringStates am_open = {x, o, f(2), f(2), f(1), o};
    const StringStates am_barre = {o, o, f(7), f(5), f(5), f(5)};
    // `am_barre` is listed twice but earns the library bonus of 4 once: 2 - 4 = -2. `am_open` is
    // both familiar and in the library, so it gets 2 - 8 - 4 = -10.
    subject.library_frets = {am_barre, am_barre, am_open};
    const auto list = finished(subject, {candidate(am_open, 2.0f), candidate(am_barre, 2.0f)});
    EXPECT_EQ(score_of(list, am_open), -10.0f);
    EXPECT_EQ(score_of(list, am_barre), -2.0f);
}

TEST(Explanation, RootBassComesFirstWhenNothingElseNamesTheBass) {
    // None of them is the familiar C, so the scores alone give the order.
    const std::vector<MaterialCandidate> found = {
        candidate(c_low_g, 0.5f), candidate(c_fifth_bass, 0.75f), candidate(c_high, 4.0f),
        candidate(c_barre, 2.0f)};
    const auto preferred = finished(standard_subject("C", PitchClass::C), found);
    // The fingerings with C in the bass come first, by score 2.0 then 4.0, and those with G follow
    // at 0.5 and 0.75. The bass outweighs the score, and the score orders each group.
    EXPECT_EQ(frets_of(preferred),
              (std::vector<StringStates>{c_barre, c_high, c_low_g, c_fifth_bass}));

    struct Row {
        std::string name;
        std::uint8_t requested_bass;
        bool default_intent;
        bool parsed;
    };
    // Any one of these turns the root preference off and leaves plain score order. The bass value
    // 12 lies outside the pitch classes 0 through 11 and means no requested bass. The requested 4
    // is E, which no candidate has in the bass, yet all four stay, so the request itself filters
    // nothing here.
    const Row rows[] = {
        {"a requested bass", 4, true, true},
        {"a non-default intent", 12, false, true},
        {"a symbol that did not parse", 12, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchSubject subject = standard_subject("C", PitchClass::C);
        subject.requested_bass = row.requested_bass;
        subject.default_intent = row.default_intent;
        if (!row.parsed) {
            subject.chord_root.reset();
        }
        EXPECT_EQ(frets_of(finished(subject, found)),
                  (std::vector<StringStates>{c_low_g, c_fifth_bass, c_barre, c_high}));
    }
}

TEST(Explanation, APatternThatSoundsTheRootKeepsOnlyThoseFingerings) {
    // x32010 and 032010 press the same frets; without the preference the one
    // with six strings stands for both.
    const std::vector<MaterialCandidate> found = {candidate(c_low_e, 1.0f),
                                                  candidate(c_open, 2.0f)};
    // x32010 has the root C in the bass, so its pattern is collected, and 032010, which has the
    // same pattern over E, is dropped despite its extra string.
    EXPECT_EQ(frets_of(finished(standard_subject("C", PitchClass::C), found)),
              (std::vector<StringStates>{c_open}));

    SearchSubject no_preference = standard_subject("C", PitchClass::C);
    // A requested bass switches the root preference off, so no pattern is collected and six
    // sounding strings win over five.
    no_preference.requested_bass = 4;
    EXPECT_EQ(frets_of(finished(no_preference, found)), (std::vector<StringStates>{c_low_e}));
}

TEST(Explanation, OnlyFingeringsThatKeepTheStepContextCollectTheirPattern) {
    SearchSubject subject = standard_subject("C", PitchClass::C);
    // The predicate turns away x32010, the only candidate with the root in the bass. 032010 passes
    // it, but its bass is E, so it can't collect the pattern either.
    subject.keeps_step_context = [](const StringStates& frets) {
        return frets != c_open;
    };
    const auto list = finished(subject, {candidate(c_low_e, 1.0f), candidate(c_open, 2.0f)});
    // The pattern is not collected, so 032010 stays and replaces x32010.
    EXPECT_EQ(frets_of(list), (std::vector<StringStates>{c_low_e}));
}

TEST(Explanation, NothingLeftIsTheNoFingeringFailure) {
    // An empty list is refused with an error instead of being returned empty. The call is made
    // directly because `finished` would record that refusal as a test failure.
    const auto result = explain_search(standard_subject("C", PitchClass::C), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FinishingError::NoFingering);
    EXPECT_EQ(message(result.error()),
              "The bounded search found no fingering under these held strings, voices, "
              "omissions and hand limits. Other fingerings may exist");
}

} // namespace finishing_explanation_test
} // namespace
