// Authored hands: the fit check in its order, interface sentences, adjusting and rebasing a hand.
#include <fret_core/authored/validation/checks.hpp>

#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace authored_checks_test {

using fret_core::AdjustedHand;
using fret_core::AuthoredBarre;
using fret_core::AuthoredFingering;
using fret_core::AuthoredHandError;
using fret_core::AuthoredHandErrorKind;
using fret_core::Finger;
using fret_core::RebasedHand;
using fret_core::StringState;
using fret_core::StringStates;
using namespace fret_core::checks;

using namespace fret_core::notation;

// Tables of literal hands and string states are run through the fit check, the error texts, the
// adjustment to new frets and the rebase along a slide. A refusal is compared by its text form, so
// a case fixes both the kind of error and the string or barre it names. Fingers and states are
// written from index 0, which is string 6, to index 5, which is string 1, so string n sits at
// index 6 - n. Adjusting and rebasing are expected to pass on the fit check's error when the old
// hand misfits.
constexpr Finger u = Finger::unknown;

// The order of `barres` matters to the tests: errors name a barre by its zero-based place in this
// vector.
AuthoredFingering hand(std::array<Finger, 6> fingers, std::vector<AuthoredBarre> barres = {}) {
    return AuthoredFingering{fingers, std::move(barres)};
}

// Barre fret 3 from string 5 to string 1 over strings 5, 4, 2 and 1 at fret 3.
StringStates under_barre(StringState string_3) {
    // String 6 is muted and lies outside a barre from 5 to 1, so string 3 alone decides whether
    // such a barre fits.
    return {x, f(3), f(3), string_3, f(3), f(3)};
}
// The fields are fret, from, to and finger, where from carries the higher string number.
const AuthoredBarre barre_3_5_1 = {3, 5, 1, Finger::index};

// Gives `count` barres that differ in fret or span, three spans to a fret, so the duplicate check
// can't fire before the count matters. For 32 the frets 1 through 10 give 30 barres and fret 11
// gives two more; for 33 fret 11 gives all three. The highest fret used is therefore 11, below the
// stops at 12 in the cases that call this.
std::vector<AuthoredBarre> many_barres(std::size_t count) {
    std::vector<AuthoredBarre> barres;
    for (std::uint8_t fret = 1; barres.size() < count; ++fret) {
        for (const auto& [from, to] : {std::pair{6, 1}, {5, 1}, {6, 2}}) {
            // The outer loop tests the count once per fret, so without this test 32 would be
            // rounded up to 33 and the accepting case would cross the limit.
            if (barres.size() < count) {
                barres.push_back({fret, static_cast<std::uint8_t>(from),
                                  static_cast<std::uint8_t>(to), Finger::index});
            }
        }
    }
    return barres;
}

// The accepting side of the limits: 32 barres pass where 33 are refused, and a stop at fret 20
// passes when the last fret is 20, so `last` is inclusive. A finger may rest on a muted string,
// here the thumb on string 6, and a barre may cross muted strings or lie under a higher stop.
TEST(AuthoredHand, AcceptsHandsThatFitTheShape) {
    struct Case {
        std::string name;
        AuthoredFingering hand;
        StringStates states;
        std::uint8_t last;
    };
    // The two barres that differ only in finger must both be kept, so the finger counts when
    // barres are compared for equality.
    const Case cases[] = {
        {"no annotation", hand({u, u, u, u, u, u}), {x, f(3), f(2), o, f(1), o}, 24},
        {"fingers on stops and on a muted string",
         hand({Finger::thumb, Finger::ring, Finger::middle, u, Finger::index, u}),
         {x, f(3), f(2), o, f(1), o},
         24},
        {"a barre under a higher stop", hand({u, u, u, u, u, u}, {barre_3_5_1}), under_barre(f(5)),
         24},
        {"a barre over a muted string", hand({u, u, u, u, u, u}, {barre_3_5_1}), under_barre(x),
         24},
        {"barres differing only in finger",
         hand({u, u, u, u, u, u}, {barre_3_5_1, {3, 5, 1, Finger::middle}}), under_barre(x), 24},
        {"32 barres",
         hand({u, u, u, u, u, u}, many_barres(32)),
         {f(12), f(12), f(12), f(12), f(12), f(12)},
         24},
        {"a stop at the last fret", hand({u, u, u, u, u, u}), {f(20), x, x, x, x, x}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto valid = validate_authored_hand(c.hand, c.states, c.last);
        EXPECT_TRUE(valid.has_value()) << (valid ? "" : text_form(valid.error()));
    }
}

// A case with two misfits shows which check comes first. In the last case string 3 is open under a
// ring finger and the barre runs from 3 to 3, and the finger is reported. The barre from 6 to 1
// has string 6 open and string 1 stopped at 2, below its fret 3; string 1 is reported, because the
// walk starts at the lower number.
TEST(AuthoredHand, ReportsTheFirstMisfitInCheckOrder) {
    struct Case {
        std::string name;
        AuthoredFingering hand;
        StringStates states;
        std::uint8_t last;
        std::string text;
    };
    // String 3, at index 3, is open here, which is why a finger at that index gives an error
    // naming string 3.
    const StringStates c_open = {x, f(3), f(2), o, f(1), o};
    const std::array<Finger, 6> none = {u, u, u, u, u, u};
    // `f(0)` is a fretted state at fret 0 and not the same as `o`, so it is refused as a shape
    // fret. The barre with from below to stands second in its list and is reported as barre 1. For
    // duplicates both places are given: equal barres at 0 and 2 with another between them yield
    // first 0 and second 2.
    const Case cases[] = {
        {"last 25", hand(none), c_open, 25, "InvalidNeckRange"},
        {"a stop above last 20",
         hand(none),
         {f(21), x, x, x, x, x},
         20,
         "InvalidShapeFret { string: 6, fret: 21 }"},
        {"a fretted zero",
         hand(none),
         {x, x, x, x, f(0), x},
         24,
         "InvalidShapeFret { string: 2, fret: 0 }"},
        {"a finger on an open string", hand({u, u, u, Finger::index, u, u}), c_open, 24,
         "FingerOnOpenString { string: 3 }"},
        {"33 barres",
         hand(none, many_barres(33)),
         {f(12), f(12), f(12), f(12), f(12), f(12)},
         24,
         "TooManyBarres"},
        {"from equal to to", hand(none, {{3, 3, 3, Finger::index}}), under_barre(x), 24,
         "InvalidBarreRange { barre: 0 }"},
        {"string number 7", hand(none, {{3, 7, 1, Finger::index}}), under_barre(x), 24,
         "InvalidBarreRange { barre: 0 }"},
        {"string number 0", hand(none, {{3, 5, 0, Finger::index}}), under_barre(x), 24,
         "InvalidBarreRange { barre: 0 }"},
        {"from below to", hand(none, {barre_3_5_1, {3, 1, 5, Finger::index}}), under_barre(x), 24,
         "InvalidBarreRange { barre: 1 }"},
        {"barre fret 0", hand(none, {{0, 5, 1, Finger::index}}), under_barre(x), 24,
         "InvalidBarreFret { barre: 0 }"},
        {"barre fret above last",
         hand(none, {{21, 6, 1, Finger::index}}),
         {x, x, x, x, x, x},
         20,
         "InvalidBarreFret { barre: 0 }"},
        {"an equal barre", hand(none, {barre_3_5_1, {2, 5, 4, u}, barre_3_5_1}), under_barre(x), 24,
         "DuplicateBarre { first: 0, second: 2 }"},
        {"two equal barres", hand(none, {barre_3_5_1, barre_3_5_1}), under_barre(x), 24,
         "DuplicateBarre { first: 0, second: 1 }"},
        {"a barre above a lower stop", hand(none, {barre_3_5_1}), under_barre(f(2)), 24,
         "BarreAboveSoundingFret { barre: 0, string: 3 }"},
        {"a barre over an open string", hand(none, {barre_3_5_1}), under_barre(o), 24,
         "BarreOverOpen { barre: 0, string: 3 }"},
        {"strings are checked from the barre's lower number",
         hand(none, {{3, 6, 1, Finger::index}}),
         {o, f(3), f(3), f(3), f(3), f(2)},
         24,
         "BarreAboveSoundingFret { barre: 0, string: 1 }"},
        {"a finger before a bad barre", hand({u, u, u, Finger::ring, u, u}, {{3, 3, 3, u}}), c_open,
         24, "FingerOnOpenString { string: 3 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto valid = validate_authored_hand(c.hand, c.states, c.last);
        // The next line reads the error, which exists only on a refusal, so this must be fatal. It
        // ends the whole test, and later cases are then not run.
        ASSERT_FALSE(valid.has_value());
        EXPECT_EQ(text_form(valid.error()), c.text);
    }
}

// Each error is checked in three forms: the text form with raw values, the template with
// placeholders, and the finished sentence.
TEST(AuthoredHandError, HasAnInterfaceSentencePerVariant) {
    struct Case {
        AuthoredHandError error;
        std::string text_form;
        std::string_view pattern;
        std::string sentence;
    };
    // Text forms keep the zero-based barre index, while sentences count barres from one: index 2
    // becomes "Barre 3" and index 4 becomes "Barre 5". String numbers already start at one and go
    // in unchanged. A duplicate is named by its later barre, so the pair 0 and 1 reads "Barre 2".
    const Case cases[] = {
        {AuthoredHandError::invalid_shape_fret(6, 21), "InvalidShapeFret { string: 6, fret: 21 }",
         "String {string}: fret {fret} lies outside the current neck.",
         "String 6: fret 21 lies outside the current neck."},
        {AuthoredHandError::finger_on_open_string(3), "FingerOnOpenString { string: 3 }",
         "String {string} is open: release its finger annotation.",
         "String 3 is open: release its finger annotation."},
        {AuthoredHandError::too_many_barres(), "TooManyBarres",
         "At most {limit} barre annotations can be stored.",
         "At most 32 barre annotations can be stored."},
        {AuthoredHandError::invalid_neck_range(), "InvalidNeckRange",
         "The playable fret range is invalid.", "The playable fret range is invalid."},
        {AuthoredHandError::invalid_barre_range(0), "InvalidBarreRange { barre: 0 }",
         "Barre {number} must span at least two strings, from a higher string number to a lower "
         "one.",
         "Barre 1 must span at least two strings, from a higher string number to a lower one."},
        {AuthoredHandError::invalid_barre_fret(2), "InvalidBarreFret { barre: 2 }",
         "Barre {number}: choose a fret from 1 through {last}.",
         "Barre 3: choose a fret from 1 through 20."},
        {AuthoredHandError::duplicate_barre(0, 1), "DuplicateBarre { first: 0, second: 1 }",
         "Barre {number} duplicates the same contact.", "Barre 2 duplicates the same contact."},
        {AuthoredHandError::barre_over_open(0, 3), "BarreOverOpen { barre: 0, string: 3 }",
         "Barre {number} crosses open string {string}. Shorten or remove the barre.",
         "Barre 1 crosses open string 3. Shorten or remove the barre."},
        {AuthoredHandError::barre_above_sounding_fret(4, 2),
         "BarreAboveSoundingFret { barre: 4, string: 2 }",
         "Barre {number} lies above the sounding stop on string {string}.",
         "Barre 5 lies above the sounding stop on string 2."},
        {AuthoredHandError::inconsistent_shift(5), "InconsistentShift { string: 5 }",
         "String {string} did not follow the reviewed same-string movement.",
         "String 5 did not follow the reviewed same-string movement."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_form);
        EXPECT_EQ(text_form(c.error), c.text_form);
        // The template is chosen by the kind alone, so it can be looked up without any string,
        // barre or fret value.
        EXPECT_EQ(interface_template(c.error.kind), c.pattern);
        // The 20 is the last playable fret. It fills `{last}` in the barre fret sentence and
        // appears in none of the other expected sentences.
        EXPECT_EQ(message(c.error, 20), c.sentence);
    }
}

TEST(AdjustHand, ReleasesOpenedStringsAndDropsBarresThatNoLongerFit) {
    // All six strings are stopped at fret 1 or above, so both barres at fret 1 fit before anything
    // changes.
    const StringStates old_states = {f(1), f(3), f(3), f(2), f(1), f(1)};
    const AuthoredBarre whole = {1, 6, 1, Finger::index};
    const AuthoredBarre top = {1, 2, 1, Finger::index};
    const AuthoredFingering before = hand(
        {Finger::index, Finger::ring, Finger::little, Finger::middle, Finger::index, Finger::index},
        {whole, top});

    // String 4 opens: its finger goes and the full barre now crosses it.
    const auto opened =
        adjust_hand_for_frets(before, old_states, {f(1), f(3), o, f(2), f(1), f(1)}, 24);
    ASSERT_TRUE(opened.has_value());
    // The result holds the new hand, the strings whose finger was released and the barres that
    // were dropped. String 4 sits at index 2, so the little finger there becomes `u`. The barre
    // from 6 to 1 crosses string 4 and goes, while the one from 2 to 1 doesn't reach it and stays.
    EXPECT_EQ(*opened, (AdjustedHand{hand({Finger::index, Finger::ring, u, Finger::middle,
                                           Finger::index, Finger::index},
                                          {top}),
                                     {4},
                                     {whole}}));

    // String 1 drops under the barre's fret only for the barres over it.
    const AuthoredBarre low = {2, 5, 4, Finger::ring};
    // String 4 falls from fret 3 to fret 1, below the barre at fret 2 over strings 5 and 4, so
    // that barre is dropped. The barre over strings 2 and 1 is untouched. No string opens and no
    // finger is set, so the list of released strings stays empty.
    const auto lowered =
        adjust_hand_for_frets(hand({u, u, u, u, u, u}, {low, top}), {x, f(3), f(3), x, f(1), f(2)},
                              {x, f(3), f(1), x, f(1), f(2)}, 24);
    ASSERT_TRUE(lowered.has_value());
    EXPECT_EQ(*lowered, (AdjustedHand{hand({u, u, u, u, u, u}, {top}), {}, {low}}));

    // Unchanged strings keep everything.
    const auto same = adjust_hand_for_frets(before, old_states, old_states, 24);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, (AdjustedHand{before, {}, {}}));
}

// Both ways of carrying a hand over must refuse the same input with the same error, so each case
// runs through `adjust_hand_for_frets` and `rebase_hand`.
TEST(AdjustHand, RefusesAHandThatDidNotFitOrANewShapeOffTheNeck) {
    struct Case {
        std::string name;
        AuthoredFingering hand;
        StringStates old_states;
        StringStates new_states;
        std::uint8_t last;
        std::string text;
    };
    // In the first case the finger on string 6 would fit the new stop at fret 1. It is still
    // refused, since the hand has to fit the old states before it is carried over.
    const Case cases[] = {
        {"the old hand misfits",
         hand({Finger::index, u, u, u, u, u}),
         {o, x, x, x, x, x},
         {f(1), x, x, x, x, x},
         24,
         "FingerOnOpenString { string: 6 }"},
        {"the new shape leaves the neck",
         hand({u, u, u, u, u, u}),
         {f(20), x, x, x, x, x},
         {f(21), x, x, x, x, x},
         20,
         "InvalidShapeFret { string: 6, fret: 21 }"},
        {"an invalid neck",
         hand({u, u, u, u, u, u}),
         {x, x, x, x, x, x},
         {x, x, x, x, x, x},
         25,
         "InvalidNeckRange"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto adjusted = adjust_hand_for_frets(c.hand, c.old_states, c.new_states, c.last);
        ASSERT_FALSE(adjusted.has_value());
        EXPECT_EQ(text_form(adjusted.error()), c.text);
        // A shift of 1 agrees with every movement in the table, open to 1, 20 to 21 and muted to
        // muted, so an inconsistent shift can't hide the error under test.
        const auto rebased = rebase_hand(c.hand, c.old_states, c.new_states, 1, c.last);
        ASSERT_FALSE(rebased.has_value());
        EXPECT_EQ(text_form(rebased.error()), c.text);
    }
}

// Stops and barre frets move by `shift`, fingers stay on their strings, and whatever no longer
// fits is listed beside the new hand.
TEST(RebaseHand, CarriesTheHandAlongASlide) {
    struct Case {
        std::string name;
        AuthoredFingering hand;
        StringStates old_states;
        StringStates new_states;
        std::int8_t shift;
        std::uint8_t last;
        RebasedHand expected;
    };
    // The outer entries are `u` because string 6 is muted and string 1 is open in `up_from`; a
    // finger on the open string would already fail the fit check.
    const std::array<Finger, 6> fingers = {
        u, Finger::index, Finger::ring, Finger::little, Finger::index, u};
    const StringStates up_from = {x, f(3), f(5), f(5), f(3), o};
    // These barres end at string 2, so the open string 1 is never crossed.
    const AuthoredBarre barre_3 = {3, 5, 2, Finger::index};
    const AuthoredBarre barre_5 = {5, 5, 2, Finger::index};
    const AuthoredBarre barre_2 = {2, 5, 2, Finger::index};
    const AuthoredBarre muted_19 = {19, 6, 2, Finger::index};
    // The three lists after the expected hand are the released strings, the strings that were open
    // and are now stopped, and the dropped barres. Going down 3, the stops at 3 reach 0 and open,
    // which releases strings 5 and 2 in that order, the stops at 5 reach 2, and the barre at 2
    // would reach -1 and is dropped. Going up 2 with last 20, the barre at 19 would reach 21 and
    // is dropped, although it covers only muted strings.
    const Case cases[] = {
        {"up 2, the open string stays open",
         hand(fingers, {barre_3}),
         up_from,
         {x, f(5), f(7), f(7), f(5), o},
         2,
         24,
         {hand(fingers, {barre_5}), {}, {}, {}}},
        {"up 2, the open string is stopped at 2",
         hand(fingers, {barre_3}),
         up_from,
         {x, f(5), f(7), f(7), f(5), f(2)},
         2,
         24,
         {hand(fingers, {barre_5}), {}, {1}, {}}},
        {"down 3, stops at 3 open and the barre at 2 goes",
         hand({u, Finger::middle, Finger::ring, Finger::little, Finger::middle, u}, {barre_2}),
         {x, f(3), f(5), f(5), f(3), x},
         {x, o, f(2), f(2), o, x},
         -3,
         24,
         {hand({u, u, Finger::ring, Finger::little, u, u}), {5, 2}, {}, {barre_2}}},
        {"a barre over muted strings leaves the neck",
         hand({u, u, u, u, u, u}, {muted_19}),
         {x, x, x, x, x, f(1)},
         {x, x, x, x, x, f(3)},
         2,
         20,
         {hand({u, u, u, u, u, u}), {}, {}, {muted_19}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rebased = rebase_hand(c.hand, c.old_states, c.new_states, c.shift, c.last);
        // The text after `<<` is evaluated only when the assertion fails, so `error()` isn't
        // called on a success.
        ASSERT_TRUE(rebased.has_value()) << text_form(rebased.error());
        EXPECT_EQ(*rebased, c.expected);
    }
}

// A muted string must stay muted, a stop must move by exactly the shift, and an open string may
// stay open or be stopped at the shift itself. Each case breaks this on one string, and the error
// names that string.
TEST(RebaseHand, EveryStringMustFollowTheSlide) {
    struct Case {
        std::string name;
        StringStates new_states;
        std::int8_t shift;
        std::string text;
    };
    // Old shape: muted, stopped at 3, open, stopped at 1, muted, open.
    const StringStates old_states = {x, f(3), o, f(1), x, o};
    // With shift 2 an open string may be stopped at 2, so a stop at 3 on string 4 is refused. With
    // shift -1 the stop at 1 reaches 0 and must become `o`, not `f(1)`. With shift -3 string 5
    // opens correctly from 3, but string 3 would reach -2, and opening it instead is refused.
    const Case cases[] = {
        {"a muted string opens", {o, f(5), o, f(3), x, o}, 2, "InconsistentShift { string: 6 }"},
        {"fret 3 moves by 3 instead of 2",
         {x, f(6), o, f(3), x, o},
         2,
         "InconsistentShift { string: 5 }"},
        {"an open string is stopped at another fret",
         {x, f(5), f(3), f(3), x, o},
         2,
         "InconsistentShift { string: 4 }"},
        {"fret 1 must open when it slides to 0",
         {x, f(2), o, f(1), x, o},
         -1,
         "InconsistentShift { string: 3 }"},
        {"fret 3 mutes", {x, x, o, f(3), x, o}, 2, "InconsistentShift { string: 5 }"},
        {"fret 1 cannot slide below zero",
         {x, o, o, o, x, o},
         -3,
         "InconsistentShift { string: 3 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hand has no fingers and no barres, so the refusal can come only from how the strings
        // moved.
        const auto rebased =
            rebase_hand(hand({u, u, u, u, u, u}), old_states, c.new_states, c.shift, 24);
        ASSERT_FALSE(rebased.has_value());
        EXPECT_EQ(text_form(rebased.error()), c.text);
    }
}

} // namespace authored_checks_test
} // namespace
