// Voice alignment between neighbouring steps: the cheapest matching that keeps held strings.
#include <fret_core/phrase/alignment/matching.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace phrase_alignment_test {

using namespace fret_core::phrase;

constexpr Voice v(std::uint64_t string_index, std::uint8_t pitch) {
    return Voice{string_index, pitch};
}

// Marks strings by index, 0 to 5, and leaves the others false. The index is not checked here.
HeldMask held_on(std::initializer_list<std::size_t> strings) {
    HeldMask held{};
    for (const std::size_t s : strings) {
        held[s] = true;
    }
    return held;
}

VoiceMatch match(Voice from, Voice to) {
    // Both pitches are widened to int before subtracting, so a falling voice gives a negative
    // step: 48 to 45 is -3. The cast is needed because braces do not allow the narrowing back.
    return {from, to, static_cast<std::int16_t>(int{to.pitch} - int{from.pitch})};
}
// A departure has neither a target nor a step, and an entry has neither a source nor a step.
// Leaving the step empty keeps them distinct from a match that moves by 0.
VoiceMatch departure(Voice from) {
    return {from, std::nullopt, std::nullopt};
}
VoiceMatch entry(Voice to) {
    return {std::nullopt, to, std::nullopt};
}

TEST(VoiceAlignment, FindsTheCheapestMatchingThatKeepsHeldStrings) {
    struct Case {
        std::string name;
        std::vector<Voice> a;
        std::vector<Voice> b;
        HeldMask held;
        std::uint64_t cost;
        std::uint16_t semitones;
        std::uint8_t entered;
        std::uint8_t departed;
        // The order is part of the expectation. Where one voice is replaced by another without a
        // match, the entry is listed before the departure, as in the 25-semitone row.
        std::vector<VoiceMatch> entries;
    };
    // The costs follow 4 per semitone and 48 per entry or departure. Six voices to four gives 4 *
    // (2 + 3 + 1) + 48 * 2 = 120. A match and a replacement tie at 24 semitones, 4 * 24 = 96 = 2 *
    // 48, and the match wins; 25 semitones would cost 100, so the voice is replaced. In the held
    // row, string 2 must stay matched to itself, which leaves its neighbours on opposite sides,
    // and matching them would cross it, so 96 is paid instead of 52.
    const Case cases[] = {
        {"five voices, three held, all matched",
         {v(1, 48), v(2, 52), v(3, 55), v(4, 60), v(5, 64)},
         {v(1, 45), v(2, 52), v(3, 57), v(4, 60), v(5, 64)},
         held_on({2, 4, 5}),
         20,
         5,
         0,
         0,
         {match(v(1, 48), v(1, 45)), match(v(2, 52), v(2, 52)), match(v(3, 55), v(3, 57)),
          match(v(4, 60), v(4, 60)), match(v(5, 64), v(5, 64))}},
        {"six voices to four: the two lowest depart",
         {v(0, 43), v(1, 47), v(2, 50), v(3, 55), v(4, 59), v(5, 67)},
         {v(2, 50), v(3, 57), v(4, 62), v(5, 66)},
         held_on({2}),
         120,
         6,
         0,
         2,
         {departure(v(0, 43)), departure(v(1, 47)), match(v(2, 50), v(2, 50)),
          match(v(3, 55), v(3, 57)), match(v(4, 59), v(4, 62)), match(v(5, 67), v(5, 66))}},
        {"a held voice stays on its string although another match is cheaper",
         {v(2, 50), v(3, 62)},
         {v(1, 49), v(2, 50)},
         held_on({2}),
         96,
         0,
         1,
         1,
         {entry(v(1, 49)), match(v(2, 50), v(2, 50)), departure(v(3, 62))}},
        {"the same voices without a held string match in order",
         {v(2, 50), v(3, 62)},
         {v(1, 49), v(2, 50)},
         held_on({}),
         52,
         13,
         0,
         0,
         {match(v(2, 50), v(1, 49)), match(v(3, 62), v(2, 50))}},
        {"40 to 64 ties with a departure and an entry: the match wins",
         {v(0, 40)},
         {v(5, 64)},
         held_on({}),
         96,
         24,
         0,
         0,
         {match(v(0, 40), v(5, 64))}},
        {"an octave stays matched",
         {v(1, 48)},
         {v(4, 60)},
         held_on({}),
         48,
         12,
         0,
         0,
         {match(v(1, 48), v(4, 60))}},
        {"13 semitones stay matched",
         {v(1, 48)},
         {v(4, 61)},
         held_on({}),
         52,
         13,
         0,
         0,
         {match(v(1, 48), v(4, 61))}},
        {"25 semitones become a departure and an entry",
         {v(0, 40)},
         {v(5, 65)},
         held_on({}),
         96,
         0,
         1,
         1,
         {entry(v(5, 65)), departure(v(0, 40))}},
        {"two empty lists", {}, {}, held_on({}), 0, 0, 0, 0, {}},
        {"three voices enter",
         {},
         {v(2, 50), v(3, 55), v(4, 59)},
         held_on({}),
         144,
         0,
         3,
         0,
         {entry(v(2, 50)), entry(v(3, 55)), entry(v(4, 59))}},
        {"three voices leave",
         {v(2, 50), v(3, 55), v(4, 59)},
         {},
         held_on({}),
         144,
         0,
         0,
         3,
         {departure(v(2, 50)), departure(v(3, 55)), departure(v(4, 59))}},
    };
    const Weights weights;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlignmentTable table = matching::align(c.a, c.b, c.held, weights);
        const AlignmentCell& result = table.result();
        // An empty cost marks a cell that no path reached, so it has to be ruled out before the
        // value is read.
        ASSERT_TRUE(result.cost.has_value());
        EXPECT_EQ(*result.cost, c.cost);
        EXPECT_EQ(result.semitones, c.semitones);
        EXPECT_EQ(result.entered, c.entered);
        EXPECT_EQ(result.departed, c.departed);
        // Recomputes the cost from the counters, so a table that updates one without the other is
        // caught even if a row's numbers were copied from its output.
        EXPECT_EQ(*result.cost,
                  std::uint64_t{weights.voice_semitone} * result.semitones +
                      std::uint64_t{weights.voice_entry_exit} * (result.entered + result.departed));
        EXPECT_EQ(matching::entries(table, c.a, c.b), c.entries);
    }
}

TEST(VoiceAlignment, FollowsTheWeightsItIsGiven) {
    const std::vector<Voice> a = {v(1, 48)};
    const std::vector<Voice> b = {v(4, 60)};
    Weights cheap_entries;
    // Replacing the voice now costs 5 + 5 = 10, while matching it over 12 semitones still costs 4
    // * 12 = 48, so the octave that stayed matched above is split.
    cheap_entries.voice_entry_exit = 5;
    const AlignmentTable table = matching::align(a, b, held_on({}), cheap_entries);
    EXPECT_EQ(table.result().cost, 10u);
    EXPECT_EQ(matching::entries(table, a, b), (std::vector{entry(v(4, 60)), departure(v(1, 48))}));
}

TEST(VoiceAlignmentDeathTest, AWalkThatMeetsAnUnreachedCellIsAProgramFault) {
    const std::vector<Voice> a = {v(0, 40)};
    AlignmentTable unfilled;
    // The table claims one source voice, but no cell was ever filled, so the walk back from the
    // end finds no step to follow. It must stop the program there rather than return a partial
    // list.
    unfilled.from_count = 1;
    EXPECT_DEATH((void)matching::entries(unfilled, a, {}), "alignment boundary has a predecessor");
}

TEST(VoiceAlignmentDeathTest, MoreThanSixVoicesOrAStringAboveFiveAreProgramFaults) {
    // Seven identical voices, because only their number matters: one more than a shape has
    // strings.
    const std::vector<Voice> seven(7, v(0, 40));
    EXPECT_DEATH((void)matching::align(seven, {}, held_on({}), Weights{}),
                 "a shape has at most six voices");
    // Index 6 is the first one past the six strings, and the held mask is indexed by string, so it
    // must be stopped before any lookup.
    const std::vector<Voice> bad_string = {v(6, 40)};
    EXPECT_DEATH((void)matching::align(bad_string, {}, held_on({}), Weights{}),
                 "a voice's string index is 0..5");
}

} // namespace phrase_alignment_test
} // namespace
