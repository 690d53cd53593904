// Candidate profiles and the measures and cost of a move between two shapes.
#include <fret_core/phrase/plan/arrangement_plan.hpp>
#include <fret_core/phrase/transition/metrics.hpp>
#include <fret_core/phrase/transition/phrase_transition.hpp>
#include <fret_core/phrase/transition/profile.hpp>

#include "phrase_shapes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {
namespace phrase_transition_test {

using namespace fret_core::phrase;
using namespace fret_core::notation;
using fret_core::sounding;
using fret_core::StringStates;

// Builds a profile from string states. The weights matter already here, because the static cost is
// fixed when the profile is built. States that are not valid in standard tuning fail the running
// test inside `sounding`.
CandidateProfile profile(const StringStates& states, const Weights& weights = {}) {
    return CandidateProfile::build(sounding(states), weights);
}

// Entries run from string 0, tuned to 40, up to string 5, tuned to 64. The expected voices and
// held strings below use the same numbering.
constexpr StringStates c_major = {x, f(3), f(2), o, f(1), o};
constexpr StringStates a_minor = {x, o, f(2), f(2), f(1), o};
constexpr StringStates g_major = {f(3), f(2), o, o, o, f(3)};
constexpr StringStates d_major = {x, x, o, f(2), f(3), f(2)};
constexpr StringStates f_barre = {f(1), f(3), f(3), f(2), f(1), f(1)};
// This shape and the next have no pressed string, so they have no hand position to compare. This
// one has no voices either, which leaves bass and top undefined.
constexpr StringStates all_muted = {x, x, x, x, x, x};
constexpr StringStates open_strings = {o, o, o, o, o, o};

// Checks what is derived from one shape alone, under the default weights. Open strings sound as
// voices but add nothing to span or fingers.
TEST(CandidateProfile, MeasuresVoicesHandAndStaticCost) {
    // The hand summary lists fingers, lowest pressed fret, barre, pressed strings and span, in
    // that order. The finger count is empty when no fingering exists, and the lowest fret is empty
    // when nothing is pressed.
    struct Case {
        std::string name;
        StringStates states;
        std::vector<Voice> voices;
        std::uint64_t static_cost;
        HandSummary hand;
    };
    // In the last case frets 5, 9 and 1 give a span of 8, plus 3 fingers. Strings 0 and 1 both
    // sound 45 and stay in string order, while string 4 at 60 comes before string 3 at 64.
    const Case cases[] = {
        {"x32010: span 2 + 3 fingers",
         c_major,
         {{1, 48}, {2, 52}, {3, 55}, {4, 60}, {5, 64}},
         5,
         {3, 1, BarreUse::No, 3, 2}},
        {"133211: span 2 + 4 fingers + barre",
         f_barre,
         {{0, 41}, {1, 48}, {2, 53}, {3, 57}, {4, 60}, {5, 65}},
         7,
         {4, 1, BarreUse::Yes, 6, 2}},
        {"123456 has no fingering: span 5 + 6 pressed strings",
         {f(1), f(2), f(3), f(4), f(5), f(6)},
         {{0, 41}, {1, 47}, {2, 53}, {3, 59}, {4, 64}, {5, 70}},
         11,
         {std::nullopt, 1, BarreUse::Unknown, 6, 5}},
        {"open strings cost nothing",
         open_strings,
         {{0, 40}, {1, 45}, {2, 50}, {3, 55}, {4, 59}, {5, 64}},
         0,
         {0, std::nullopt, BarreUse::No, 0, 0}},
        {"nothing sounds", all_muted, {}, 0, {0, std::nullopt, BarreUse::No, 0, 0}},
        {"voices sort by pitch, then string",
         {f(5), o, x, f(9), f(1), o},
         {{0, 45}, {1, 45}, {4, 60}, {3, 64}, {5, 64}},
         8 + 3,
         {3, 1, BarreUse::No, 3, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CandidateProfile p = profile(c.states);
        EXPECT_TRUE(std::ranges::equal(p.voices.view(), c.voices));
        EXPECT_EQ(p.shape, sounding(c.states));
        EXPECT_EQ(p.static_cost, c.static_cost);
        EXPECT_EQ(HandSummary::of(p), c.hand);
    }
}

// Weights a power of ten apart keep the terms readable in the sum: 20 + 400 + 1000 = 1420 for the
// barre shape. Without a fingering, the six pressed strings replace the finger count and no barre
// term is added, which gives 650.
TEST(CandidateProfile, WeightsTheStaticTerms) {
    Weights weights;
    weights.static_span = 10;
    weights.static_fingers = 100;
    weights.static_barre = 1000;
    EXPECT_EQ(profile(f_barre, weights).static_cost, 10u * 2 + 100u * 4 + 1000u);
    EXPECT_EQ(profile({f(1), f(2), f(3), f(4), f(5), f(6)}, weights).static_cost,
              10u * 5 + 100u * 6);
}

// Starts from a default record, so a field that a test does not set is expected to keep its
// default. The whole record is compared later, which means a newly added measure is checked here
// as well.
PhraseTransition expected_record(std::vector<VoiceMatch> alignment, std::vector<std::uint64_t> held,
                                 std::vector<std::uint8_t> shared) {
    PhraseTransition record;
    record.alignment = std::move(alignment);
    record.held_string_positions = std::move(held);
    record.shared_absolute_midi = std::move(shared);
    return record;
}

// Pairs two voices with the signed change from the first to the second, so 48 to 45 gives -3.
// Voices that enter or leave have no partner and no motion, and are written out by hand instead.
VoiceMatch moved(Voice from, Voice to) {
    return {from, to, static_cast<std::int16_t>(int{to.pitch} - int{from.pitch})};
}

// Checks the full record, its cost and the direct cost function on the same moves. The eight terms
// stand in the order voice motion, entries and exits, bass, top, hand, pressed frets, presses and
// changed strings.
TEST(PhraseTransition, RecordsEveryMeasureOfTheMove) {
    // String 1 goes from fret 3 to open and string 3 from open to fret 2; the others stay. A
    // string counts as held only if it sounds, so string 0, muted in both shapes, is not listed.
    PhraseTransition c_to_am =
        expected_record({moved({1, 48}, {1, 45}), moved({2, 52}, {2, 52}), moved({3, 55}, {3, 57}),
                         moved({4, 60}, {4, 60}), moved({5, 64}, {5, 64})},
                        {2, 4, 5}, {52, 60, 64});
    c_to_am.bass_present = true;
    c_to_am.bass_motion = -3;
    c_to_am.top_present = true;
    c_to_am.top_motion = 0;
    c_to_am.hand_present = true;
    c_to_am.hand_motion = 0;
    c_to_am.voice_motion_semitones = 5;
    c_to_am.kept_presses = 2;
    c_to_am.released_presses = 1;
    c_to_am.new_presses = 1;
    c_to_am.changed_strings = 2;
    // With the default weights: 5 semitones * 4, bass 3 * 2, one release and one new press * 2,
    // and two changed strings * 2. The sum is 34.
    c_to_am.terms = {20, 0, 6, 0, 0, 0, 4, 4};

    // Six voices become four, so at least two must go unmatched; here the two lowest leave. The
    // bass is still compared between the lowest voices of each shape, 43 and 50, although those
    // two are not paired.
    PhraseTransition g_to_d = expected_record({{Voice{0, 43}, std::nullopt, std::nullopt},
                                               {Voice{1, 47}, std::nullopt, std::nullopt},
                                               moved({2, 50}, {2, 50}),
                                               moved({3, 55}, {3, 57}),
                                               moved({4, 59}, {4, 62}),
                                               moved({5, 67}, {5, 66})},
                                              {2}, {50});
    g_to_d.bass_present = true;
    g_to_d.bass_motion = 7;
    g_to_d.top_present = true;
    g_to_d.top_motion = -1;
    g_to_d.hand_present = true;
    g_to_d.hand_motion = 0;
    g_to_d.voice_motion_semitones = 6;
    // Only string 5 is pressed in both shapes, and it moves from fret 3 to 2. A press that changes
    // fret is not kept: it counts as one release and one new press, besides its distance.
    g_to_d.pressed_fret_movement = 1;
    g_to_d.departed_voices = 2;
    g_to_d.released_presses = 3;
    g_to_d.new_presses = 3;
    g_to_d.changed_strings = 5;
    // 6 * 4, two exits at 48 each, bass 7 * 2, top 1 * 3, no hand motion, 1 * 2, six press changes
    // * 2 and five changed strings * 2 add up to 161.
    g_to_d.terms = {24, 96, 14, 3, 0, 2, 12, 10};

    PhraseTransition silence_to_triad =
        expected_record({{std::nullopt, Voice{2, 50}, std::nullopt},
                         {std::nullopt, Voice{3, 55}, std::nullopt},
                         {std::nullopt, Voice{4, 59}, std::nullopt}},
                        {}, {});
    // Nothing sounds before the move, so the bass, top and hand flags stay false and their terms
    // zero. What remains is three entries at 48 and three changed strings at 2, 150 in total.
    silence_to_triad.entered_voices = 3;
    silence_to_triad.changed_strings = 3;
    silence_to_triad.terms = {0, 144, 0, 0, 0, 0, 0, 6};

    PhraseTransition open_to_open_e = expected_record({moved({0, 40}, {0, 40}),
                                                       {Voice{1, 45}, std::nullopt, std::nullopt},
                                                       {Voice{2, 50}, std::nullopt, std::nullopt},
                                                       {Voice{3, 55}, std::nullopt, std::nullopt},
                                                       {Voice{4, 59}, std::nullopt, std::nullopt},
                                                       moved({5, 64}, {5, 64})},
                                                      {0, 5}, {40, 64});
    // Both outer voices exist and stand still, so the flags are set while the motions keep their
    // default of zero. No hand is present, as neither shape presses a string.
    open_to_open_e.bass_present = true;
    open_to_open_e.top_present = true;
    open_to_open_e.departed_voices = 4;
    open_to_open_e.changed_strings = 4;
    open_to_open_e.terms = {0, 192, 0, 0, 0, 0, 0, 8};

    struct Case {
        std::string name;
        StringStates from;
        StringStates to;
        PhraseTransition record;
        std::uint64_t cost;
    };
    const Case cases[] = {
        {"x32010 to x02210", c_major, a_minor, c_to_am, 34},
        {"320003 to xx0232", g_major, d_major, g_to_d, 161},
        {"silence to three open strings", all_muted, {x, x, o, o, o, x}, silence_to_triad, 150},
        {"open strings without presses", open_strings, {o, x, x, x, x, o}, open_to_open_e, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CandidateProfile a = profile(c.from);
        const CandidateProfile b = profile(c.to);
        const PhraseTransition record = PhraseTransition::build(a, b, Weights{});
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(record.cost(), c.cost);
        // The direct cost takes another way than the full record, and both must give the same
        // number.
        EXPECT_EQ(transition::movement_cost(a, b, Weights{}), c.cost);
    }
}

// Covers the shape without any sound too, where the held list and the kept presses must both come
// out empty.
TEST(PhraseTransition, AShapeMovingToItselfHoldsEverySoundingStringAndCostsNothing) {
    const StringStates shapes[] = {c_major, g_major, f_barre, open_strings, all_muted};
    for (const StringStates& states : shapes) {
        const CandidateProfile p = profile(states);
        const PhraseTransition record = PhraseTransition::build(p, p, Weights{});
        std::vector<std::uint64_t> sounding_strings;
        for (std::uint64_t s = 0; s < 6; ++s) {
            // Open strings count as held just like pressed ones, whereas the kept presses below
            // include only the pressed strings.
            if (states[s].sounds()) {
                sounding_strings.push_back(s);
            }
        }
        EXPECT_EQ(record.held_string_positions, sounding_strings);
        EXPECT_EQ(record.cost(), 0u);
        EXPECT_EQ(record.kept_presses, p.pressed_strings);
    }
}

// A move and its reverse must cost the same, so direction shows only in the signs and in which
// side enters or leaves. The pairs include shapes with different voice counts and one with no
// voices, where the missing motions compare as zero.
TEST(PhraseTransition, ReversingAMoveFlipsItsSignsAndKeepsItsCost) {
    const std::pair<StringStates, StringStates> moves[] = {
        {c_major, a_minor},
        {g_major, d_major},
        {f_barre, c_major},
        {all_muted, g_major},
        {{x, f(5), f(7), f(7), f(6), f(5)}, {f(8), f(10), f(10), f(9), f(8), f(8)}},
    };
    for (const auto& [first, second] : moves) {
        const CandidateProfile a = profile(first);
        const CandidateProfile b = profile(second);
        const PhraseTransition forward = PhraseTransition::build(a, b, Weights{});
        const PhraseTransition backward = PhraseTransition::build(b, a, Weights{});
        EXPECT_EQ(forward.cost(), backward.cost());
        EXPECT_EQ(forward.bass_motion, -backward.bass_motion);
        EXPECT_EQ(forward.top_motion, -backward.top_motion);
        EXPECT_EQ(forward.hand_motion, -backward.hand_motion);
        EXPECT_EQ(forward.entered_voices, backward.departed_voices);
        EXPECT_EQ(forward.released_presses, backward.new_presses);
    }
}

TEST(TransitionMetrics, MeasuresTheHandAcrossPositions) {
    // A barre chord moved from the fifth to the eighth fret.
    const CandidateProfile a = profile({f(5), f(7), f(7), f(6), f(5), f(5)});
    const CandidateProfile b = profile({f(8), f(10), f(10), f(9), f(8), f(8)});
    const TransitionMetrics metrics = transition::measure(a, b);
    EXPECT_TRUE(metrics.hand_present);
    EXPECT_EQ(metrics.hand_motion, 3);
    // Each of the six pressed strings moves three frets, 6 * 3 = 18. Since no fret stays the same,
    // the move also counts six releases and six new presses.
    EXPECT_EQ(metrics.pressed_fret_movement, 18);
    EXPECT_EQ(metrics.kept_presses, 0);
    EXPECT_EQ(metrics.released_presses, 6);
    EXPECT_EQ(metrics.new_presses, 6);
    EXPECT_EQ(metrics.changed_strings, 6);
    // All strings still sound but with new pitches, so none is held and the mask equals the
    // default one.
    EXPECT_EQ(transition::per_string_array(a, b), HeldMask{});
    const transition::Measurement measured = transition::measure_move(a, b, Weights{});
    // 18 semitones * 4, no entries, bass 3 * 2, top 3 * 3, hand 3 * 6, 18 frets * 2, 12 press
    // changes * 2 and 6 changed strings * 2.
    EXPECT_EQ(measured.terms, (TransitionTerms{72, 0, 6, 9, 18, 36, 24, 12}));
}

// The packed costs the edge tables use, one move at a time and a row at a
// time (lanes of eight and the rest), against the sum of the measured terms:
// random shapes in a narrow fret range (so held strings, unisons, kept and
// moved presses all occur), under weights that tell every term apart, at the
// largest alignment steps and other terms the lanes take exactly, and past
// them.
TEST(MoveProfile, CostsEveryMoveAsTheSumOfItsMeasuredTerms) {
    // Fields not named keep their default weights. Six changed strings at 9941 come to 59646,
    // above 2^15 but below 2^16, while at 20000 they reach 120000 and no longer fit 16 bits.
    const Weights weightings[] = {
        Weights{},
        {.voice_semitone = 3,
         .voice_entry_exit = 5,
         .bass_semitone = 7,
         .top_semitone = 11,
         .hand_fret = 13,
         .pressed_fret = 17,
         .press_coordinate = 19,
         .changed_string = 23},
        {.voice_semitone = 5, .voice_entry_exit = 1365},
        {.voice_semitone = 100, .voice_entry_exit = 1},
        {.voice_semitone = 1, .voice_entry_exit = 1366},
        // The other terms at the largest weight their lanes take (sums past
        // 2^15 in an unsigned lane), and past it with sums past 2^16.
        {.changed_string = 9941},
        {.changed_string = 20000},
    };
    // The fixed seed makes a failure repeatable. The engine is not reset between weightings, so
    // each weighting is tested on different shapes.
    std::mt19937 engine(41);
    const auto random_states = [&] {
        StringStates states{};
        for (fret_core::StringState& state : states) {
            const auto kind = engine() % 4;
            state =
                kind == 0 ? fret_core::StringState::muted()
                : kind == 1
                    ? fret_core::StringState::open()
                    : fret_core::StringState::fretted(static_cast<std::uint8_t>(1 + engine() % 5));
        }
        return states;
    };
    // Two full groups of eight and five left over, so one row runs through both the grouped code
    // and the remainder.
    constexpr std::size_t row_length = 21;
    for (const Weights& weights : weightings) {
        SCOPED_TRACE(to_string(weights));
        for (int trial = 0; trial < 200; ++trial) {
            const StringStates from = random_states();
            const CandidateProfile a = profile(from, weights);
            const transition::MoveProfile packed_a = transition::MoveProfile::of(a);
            std::vector<CandidateProfile> row;
            std::vector<transition::MoveProfile> packed_row;
            for (std::size_t c = 0; c < row_length; ++c) {
                // Columns 0, 7 and 14 repeat the starting shape, so moves that change nothing are
                // sure to occur, and at different places within a group.
                row.push_back(profile(c % 7 == 0 ? from : random_states(), weights));
                packed_row.push_back(transition::MoveProfile::of(row.back()));
            }
            // Sized before the call, with one slot for each column that the loop below reads.
            std::vector<std::uint64_t> costs(row_length);
            transition::movement_costs(packed_a, transition::MoveColumns(packed_row), weights,
                                       costs);
            for (std::size_t c = 0; c < row_length; ++c) {
                // The reference value comes from the unpacked profiles and the separate terms, so
                // a fault in the packing cannot cancel itself out in the comparison.
                const std::uint64_t measured =
                    term_sum(transition::measure_move(a, row[c], weights).terms);
                ASSERT_EQ(costs[c], measured) << "trial " << trial << ", column " << c;
                // The single move has to match as well, which ties the row version and the
                // one-move version to the same sum.
                ASSERT_EQ(transition::movement_cost(packed_a, packed_row[c], weights), measured)
                    << "trial " << trial << ", column " << c;
            }
        }
    }
}

} // namespace phrase_transition_test
} // namespace
