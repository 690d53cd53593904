// The bounded material search: refusals, the rules every result keeps and its exact evaluation
// counts.
#include <fret_core/material/search/entry.hpp>

#include "pitch/class/fret_range.hpp"
#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {
namespace material_search_test {

using fret_core::CancellationTest;
using fret_core::Difficulty;
using fret_core::MaterialCandidate;
using fret_core::OpenPitches;
using fret_core::StringState;
using fret_core::StringStates;
using namespace fret_core::material;

using namespace fret_core::notation;

// Index i is string number 6 - i, which is how the row names below count: fixed[1] is string 5 and
// fixed[4] is string 2.
constexpr OpenPitches standard = {40, 45, 50, 55, 59, 64};

// C major in standard tuning over frets 0..3, every open string preferred
// (all six open pitch classes lie in the key of C).
MaterialRequest c_major_low() {
    MaterialRequest request;
    // Pitch classes with C as 0, so 0, 4 and 7 are C, E and G. The material is what strings may
    // sound, while required lists what must be obtainable from the material, the bass, the top or
    // a pin.
    request.material = {0, 4, 7};
    request.required = {0, 4, 7};
    // The largest limit accepted; 257 is refused below.
    request.limit = 256;
    request.open_preferred = {1, 1, 1, 1, 1, 1};
    request.open_pitches = standard;
    request.barre = true;
    request.root = 0;
    request.first = 0;
    request.last = 3;
    // The span is the highest stopped fret minus the lowest. With frets 0..3 it cannot exclude
    // anything here, so tests that need it to matter change the window as well.
    request.span = 3;
    request.min_strings = 1;
    return request;
}

MaterialRequest c_major_neck() {
    MaterialRequest request = c_major_low();
    // The highest last fret the bounds accept; 25 is refused below.
    request.last = 24;
    request.span = 4;
    return request;
}

MaterialSearchResult search(const MaterialRequest& request) {
    auto result = search_voicings(request, CancellationTest::never());
    // A fatal assertion cannot be used in a function that returns a value, so a refusal is
    // recorded here and an empty result is returned, letting the caller continue without reading a
    // missing value.
    EXPECT_TRUE(result.has_value()) << (result ? "" : message(result.error()));
    return result ? *result : MaterialSearchResult{};
}

// The pointer refers into the result's candidate list, so the result must outlive it. Passing a
// temporary result works only where the pointer is compared with null in the same expression. Null
// means the shape was not kept.
const MaterialCandidate* find_shape(const MaterialSearchResult& result, const StringStates& frets) {
    const auto it = std::find_if(result.candidates.begin(), result.candidates.end(),
                                 [&](const MaterialCandidate& c) { return c.frets == frets; });
    return it == result.candidates.end() ? nullptr : &*it;
}

bool is_sorted_best_first(const MaterialSearchResult& result) {
    // Only a candidate that ranks strictly ahead of its predecessor fails this; neighbours that
    // compare equal pass in either order.
    return std::is_sorted(result.candidates.begin(), result.candidates.end(),
                          [](const MaterialCandidate& a, const MaterialCandidate& b) {
                              return MaterialCandidate::compare(a, b) < 0;
                          });
}

// The starting values lie outside the MIDI range, so the first sounding pitch replaces both. If
// nothing sounds they remain 1000 and -1, and only the count of zero is meaningful.
struct Extremes {
    int lowest = 1000;
    int highest = -1;
    int sounding = 0;
};

Extremes extremes_of(const MaterialCandidate& c) {
    Extremes e;
    for (const auto& pitch : c.sounding) {
        if (pitch) {
            e.lowest = std::min<int>(e.lowest, *pitch);
            e.highest = std::max<int>(e.highest, *pitch);
            ++e.sounding;
        }
    }
    return e;
}

// An inner mute is a muted string with sounding strings on both sides. In {x, f(3), x, o, f(1), o}
// the first mute is ignored because nothing has sounded yet, index 2 sets muted_after, and the
// open string at index 3 returns true. Mutes at the high end never return true because nothing
// sounds after them.
bool has_inner_mute(const StringStates& frets) {
    bool sounded = false;
    bool muted_after = false;
    for (const StringState state : frets) {
        if (state.sounds() && muted_after) {
            return true;
        }
        muted_after = muted_after || (sounded && state.is_muted());
        sounded = sounded || state.sounds();
    }
    return false;
}

int fretted_span(const StringStates& frets) {
    return fret_core::FretRange::of(frets).width();
}

TEST(FretRange, CoversTheFrettedStringsOnly) {
    using fret_core::FretRange;
    struct Case {
        std::string name;
        StringStates frets;
        FretRange range;
        int width;
    };
    // The expected ranges read lowest stop, highest stop and number of stopped strings. Width is
    // the difference of the first two, so x32010 gives 3 - 1 = 2 and a single stop gives 0.
    // Counting an open string as fret 0 would turn the width of frets 8 and 7 from 1 into 8.
    const Case cases[] = {
        {"nothing stopped", {x, o, o, x, o, o}, {0, 0, 0}, 0},
        {"x32010", {x, f(3), f(2), o, f(1), o}, {1, 3, 3}, 2},
        {"open strings beside high stops", {f(8), f(7), x, o, x, x}, {7, 8, 2}, 1},
        {"one stop", {x, x, x, x, x, f(5)}, {5, 5, 1}, 0},
        {"a full barre", {f(1), f(3), f(3), f(2), f(1), f(1)}, {1, 3, 6}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FretRange::of(c.frets), c.range);
        EXPECT_EQ(FretRange::of(c.frets).width(), c.width);
    }
    // String by string, in any order.
    EXPECT_EQ(FretRange{}.with(o), FretRange{});
    // An empty range has 0 as its lowest fret, so the first stop has to replace that value instead
    // of being compared with it. Here 4, then 2, then 6 end as lowest 2, highest 6 and three
    // stops, with the muted string leaving no trace.
    EXPECT_EQ(FretRange{}.with(f(4)).with(x).with(f(2)).with(f(6)), (FretRange{2, 6, 3}));
}

TEST(MaterialSearch, FindsTheOpenCMajorShapeWithItsFingeringAndDifficulty) {
    const MaterialSearchResult result = search(c_major_low());
    EXPECT_FALSE(result.exhausted);
    EXPECT_GT(result.evaluated, 0u);
    // Only complete assignments count as evaluated, as the counting test below confirms, while
    // visits count more of the traversal.
    EXPECT_GT(result.visited, result.evaluated);
    EXPECT_TRUE(is_sorted_best_first(result));

    const MaterialCandidate* c = find_shape(result, {x, f(3), f(2), o, f(1), o});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sounding, (fret_core::SoundingPitches{std::nullopt, 48, 52, 55, 60, 64}));
    EXPECT_EQ(c->pitch_classes, (std::vector<std::uint8_t>{0, 4, 7}));
    // The first number of each stop is the string number, not the index: indices 1, 2 and 4 appear
    // as strings 5, 4 and 2. Open strings have no entry.
    EXPECT_EQ(c->stops, (std::vector<fret_core::FingerStop>{{5, 3, 3}, {4, 2, 2}, {2, 1, 1}}));
    EXPECT_FALSE(c->barre.has_value());
    // 1.4*2 + 0.8*3 + 0.25*1 - 0.4*2 (two preferred open strings).
    EXPECT_EQ(c->score, 0x1.299998p+2f);
    EXPECT_EQ(c->difficulty, Difficulty::Easy);

    // The three-string inversion over open G and E scores lower still.
    ASSERT_FALSE(result.candidates.empty());
    // It sounds 55, 60 and 64, which are classes 7, 0 and 4, so one stop is enough for all
    // required notes.
    EXPECT_EQ(result.candidates.front().frets, (StringStates{x, x, x, o, f(1), o}));
}

TEST(MaterialSearch, RefusesBeforeSearching) {
    struct Case {
        std::string name;
        std::function<void(MaterialRequest&)> change;
        SearchError error;
        std::string_view text;
    };
    // Each row alters a request that is otherwise accepted. Fret 0 is refused as a pin even though
    // the window starts at 0, because an open string has to be pinned as o.
    const Case cases[] = {
        {"first above last", [](MaterialRequest& r) { r.first = 4; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"last 25", [](MaterialRequest& r) { r.last = 25; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"span 9", [](MaterialRequest& r) { r.span = 9; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"min strings 0", [](MaterialRequest& r) { r.min_strings = 0; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"min strings 7", [](MaterialRequest& r) { r.min_strings = 7; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"limit 0", [](MaterialRequest& r) { r.limit = 0; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"limit 257", [](MaterialRequest& r) { r.limit = 257; }, SearchError::InvalidBounds,
         "Invalid physical voicing search bounds"},
        {"open pitch 120 with last 8",
         [](MaterialRequest& r) {
             // The highest pitch this string could reach is 120 + 8 = 128, one above the MIDI
             // limit, so the request is refused before any shape is built.
             r.open_pitches[2] = 120;
             r.last = 8;
         },
         SearchError::InvalidBounds, "Invalid physical voicing search bounds"},
        {"a pin at fret 3 outside 5..9",
         [](MaterialRequest& r) {
             r.first = 5;
             r.last = 9;
             r.fixed[1] = f(3);
         },
         SearchError::PinnedFretOutsideWindow, "A pinned fret lies outside the hand window"},
        {"a pin at fret 0", [](MaterialRequest& r) { r.fixed[1] = f(0); },
         SearchError::PinnedFretOutsideWindow, "A pinned fret lies outside the hand window"},
        {"bounds are checked before pins",
         [](MaterialRequest& r) {
             // Both faults are present: fret 9 lies outside 0..3 and span 9 is too wide. The
             // expected error shows which check runs first.
             r.fixed[1] = f(9);
             r.span = 9;
         },
         SearchError::InvalidBounds, "Invalid physical voicing search bounds"},
        {"a required C sharp that nothing sounds", [](MaterialRequest& r) { r.required = {1}; },
         SearchError::RequiredOutsideMaterial, "Required notes are outside the allowed material"},
        {"a required value above 11", [](MaterialRequest& r) { r.required = {12}; },
         SearchError::RequiredOutsideMaterial, "Required notes are outside the allowed material"},
        {"a pinned muted string sounds nothing",
         [](MaterialRequest& r) {
             // Index 4 could sound C sharp at fret 2, but a pin replaces the string's choices, and
             // a muted pin contributes no pitch class.
             r.required = {1};
             r.fixed[4] = x;
         },
         SearchError::RequiredOutsideMaterial, "Required notes are outside the allowed material"},
        {"pins are checked before the material",
         [](MaterialRequest& r) {
             // Fret 4 is outside 0..3 and C sharp is outside the material, so this row fixes pins
             // before material.
             r.required = {1};
             r.fixed[0] = f(4);
         },
         SearchError::PinnedFretOutsideWindow, "A pinned fret lies outside the hand window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh request for each row keeps one row's change from reaching the next.
        MaterialRequest request = c_major_low();
        c.change(request);
        const auto result = search_voicings(request, CancellationTest::never());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(message(result.error()), c.text);
    }
}

TEST(MaterialSearch, RequiredNotesMayComeFromBassTopOrPins) {
    struct Case {
        std::string name;
        std::function<void(MaterialRequest&)> change;
    };
    const Case cases[] = {
        {"bass",
         [](MaterialRequest& r) {
             r.bass = 1;
         }},
        {"top",
         [](MaterialRequest& r) {
             r.top = 1;
         }},
        {"top pitch",
         [](MaterialRequest& r) {
             // 61 % 12 = 1, so a wanted top pitch supplies its class just as a wanted top class
             // does.
             r.top_midi = 61;
         }},
        {"a fretted pin",
         [](MaterialRequest& r) {
             // 59 + 2 = 61, a C sharp.
             r.fixed[4] = f(2);
         }},
        {"an open pin in any window",
         [](MaterialRequest& r) {
             // The open string itself becomes C sharp. The window starts at fret 2, so the row
             // also shows that an open pin is exempt from the window, unlike a pin at fret 0.
             r.open_pitches[5] = 61;
             r.fixed[5] = o;
             r.first = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRequest request = c_major_low();
        request.required = {1};
        c.change(request);
        // Only acceptance is tested. Nothing here requires that a candidate was found.
        EXPECT_TRUE(search_voicings(request, CancellationTest::never()).has_value());
    }
}

TEST(MaterialSearch, EveryResultKeepsTheRequestsRules) {
    struct Case {
        std::string name;
        std::function<void(MaterialRequest&)> change;
    };
    const Case cases[] = {
        {"whole neck",
         [](MaterialRequest&) {
         }},
        {"inner mutes allowed",
         [](MaterialRequest& r) {
             r.allow_inner_mutes = true;
         }},
        {"at least four strings",
         [](MaterialRequest& r) {
             r.min_strings = 4;
         }},
        {"span 3 high up",
         [](MaterialRequest& r) {
             r.first = 5;
             r.last = 12;
             r.span = 3;
         }},
        {"top pitch 64",
         [](MaterialRequest& r) {
             r.top_midi = 64;
         }},
        {"bass E",
         [](MaterialRequest& r) {
             r.bass = 4;
         }},
        {"bass F sharp outside the material",
         [](MaterialRequest& r) {
             r.bass = 6;
         }},
        {"top D outside the material",
         [](MaterialRequest& r) {
             r.top = 2;
         }},
        {"string 5 pinned muted",
         [](MaterialRequest& r) {
             r.fixed[1] = x;
         }},
        {"string 2 pinned to a D",
         [](MaterialRequest& r) {
             // 59 + 3 = 62, class 2, which is outside the material. Such a note is allowed because
             // the caller pinned it.
             r.fixed[4] = f(3);
             r.allow_inner_mutes = true;
         }},
        {"no barres",
         [](MaterialRequest& r) {
             r.barre = false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRequest request = c_major_neck();
        c.change(request);
        const MaterialSearchResult result = search(request);
        // Without this check an empty result would pass, since the loop below would have nothing
        // to examine.
        EXPECT_FALSE(result.candidates.empty());
        EXPECT_LE(result.candidates.size(), request.limit);
        EXPECT_TRUE(is_sorted_best_first(result));
        for (const MaterialCandidate& candidate : result.candidates) {
            const Extremes e = extremes_of(candidate);
            EXPECT_GE(e.sounding, request.min_strings);
            EXPECT_LE(fretted_span(candidate.frets), request.span);
            if (!request.allow_inner_mutes) {
                EXPECT_FALSE(has_inner_mute(candidate.frets));
            }
            if (request.top_midi) {
                EXPECT_EQ(e.highest, *request.top_midi);
            }
            // Classes run from 0 to 11, so 12 stands for no wish about the bass; the top uses the
            // same value.
            if (request.bass != 12) {
                EXPECT_EQ(e.lowest % 12, request.bass);
            }
            if (request.top != 12) {
                EXPECT_EQ(e.highest % 12, request.top);
            }
            for (std::size_t i = 0; i < 6; ++i) {
                const StringState state = candidate.frets[i];
                if (request.fixed[i]) {
                    EXPECT_EQ(state, *request.fixed[i]);
                }
                // The window limits stopped strings only. Open strings may appear even when it
                // starts at fret 5.
                if (state.is_fretted()) {
                    EXPECT_GE(state.fret, request.first);
                    EXPECT_LE(state.fret, request.last);
                }
                if (!candidate.sounding[i]) {
                    continue;
                }
                // A note outside the material is only the bass, the top or a pin.
                const int pitch = *candidate.sounding[i];
                const bool in_material = std::find(request.material.begin(), request.material.end(),
                                                   pitch % 12) != request.material.end();
                // With no bass or top wish the value is 12, which pitch % 12 can never equal, so
                // those excuses disappear by themselves. The comparison is by pitch, so a second
                // string in unison with the bass or top is excused too.
                const bool excused = (pitch == e.lowest && pitch % 12 == request.bass) ||
                                     (pitch == e.highest && pitch % 12 == request.top) ||
                                     request.fixed[i].has_value();
                EXPECT_TRUE(in_material || excused) << "string index " << i;
            }
        }
    }
}

TEST(MaterialSearch, InnerMutesAppearOnlyWhenAllowed) {
    // Index 2 is muted between sounding strings, while the mute at index 0 is an outer one. The
    // shape sounds 48, 55, 60 and 64 and still lacks nothing but permission, so only the flag
    // decides.
    const StringStates inner = {x, f(3), x, o, f(1), o};
    EXPECT_EQ(find_shape(search(c_major_low()), inner), nullptr);
    MaterialRequest request = c_major_low();
    request.allow_inner_mutes = true;
    EXPECT_NE(find_shape(search(request), inner), nullptr);
}

TEST(MaterialSearch, TheSpanIgnoresOpenStrings) {
    MaterialRequest request = c_major_low();
    request.first = 5;
    request.last = 8;
    request.span = 1;
    request.allow_inner_mutes = true;
    const MaterialSearchResult result = search(request);
    // Open G beside stops at frets 8 and 7, open E beside three stops at 5.
    EXPECT_NE(find_shape(result, {f(8), f(7), x, o, x, x}), nullptr);
    // Fret 5 on index 4 and the open string at index 5 both sound 64, so unisons are not filtered
    // out.
    EXPECT_NE(find_shape(result, {x, x, f(5), f(5), f(5), o}), nullptr);
    for (const MaterialCandidate& c : result.candidates) {
        EXPECT_LE(fretted_span(c.frets), 1);
    }
}

// Counts the complete assignments the traversal must reach: every product of
// the option lists that keeps the span, the inner-mute rule and the fewest
// sounding strings.
std::uint64_t count_complete_assignments(const MaterialRequest& request) {
    std::array<std::vector<StringState>, 6> options;
    for (std::size_t i = 0; i < 6; ++i) {
        // The lists come from the same function the library offers, so this count tests how they
        // are combined, not what they contain; the lists have their own test below. Each list must
        // hold at least one state, because index 0 of each is read at once.
        options[i] = string_options(request, i);
    }
    std::uint64_t count = 0;
    // One position per string, advanced together like the digits of a counter.
    std::array<std::size_t, 6> pick{};
    while (true) {
        StringStates frets{};
        int sounding = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            frets[i] = options[i][pick[i]];
            sounding += frets[i].sounds() ? 1 : 0;
        }
        // Required notes are not looked at. Since the totals must agree, an assignment that misses
        // one still counts as evaluated.
        if (sounding >= request.min_strings && fretted_span(frets) <= request.span &&
            (request.allow_inner_mutes || !has_inner_mute(frets))) {
            ++count;
        }
        std::size_t i = 6;
        // The highest string moves fastest. When its position reaches the end of its list it
        // returns to 0 and the next lower string advances, so with two options each the last two
        // positions run 00, 01, 10, 11. If index 0 also wraps, i reaches 0 and each product has
        // been seen once.
        while (i > 0 && ++pick[i - 1] == options[i - 1].size()) {
            pick[--i] = 0;
        }
        if (i == 0) {
            return count;
        }
    }
}

TEST(MaterialSearch, EvaluatesExactlyTheAssignmentsThatKeepTheRules) {
    struct Case {
        std::string name;
        std::function<void(MaterialRequest&)> change;
    };
    const Case cases[] = {
        {"one string",
         [](MaterialRequest&) {
         }},
        {"four strings",
         [](MaterialRequest& r) {
             r.min_strings = 4;
         }},
        {"six strings with inner mutes",
         [](MaterialRequest& r) {
             r.min_strings = 6;
             r.allow_inner_mutes = true;
         }},
        {"span 1 up the neck",
         [](MaterialRequest& r) {
             r.first = 3;
             r.last = 9;
             r.span = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRequest request = c_major_low();
        c.change(request);
        // The totals can match only while the search finishes within its budget, so a row with a
        // much larger window could fail without any rule being broken.
        EXPECT_EQ(search(request).evaluated, count_complete_assignments(request));
    }
}

TEST(MaterialSearch, FewerStringsThanRequiredAreNeverEvaluated) {
    MaterialRequest one = c_major_low();
    MaterialRequest four = c_major_low();
    four.min_strings = 4;
    const MaterialSearchResult all = search(one);
    const MaterialSearchResult some = search(four);
    EXPECT_LT(some.evaluated, all.evaluated);
    for (const MaterialCandidate& c : all.candidates) {
        const bool kept = find_shape(some, c.frets) != nullptr;
        // This works in both directions: a thinner shape that remains and a fuller one that
        // disappears each fail.
        EXPECT_EQ(kept, extremes_of(c).sounding >= 4);
    }
}

TEST(MaterialSearch, ALimitKeepsTheBestCandidates) {
    const MaterialSearchResult all = search(c_major_neck());
    // More than five candidates are needed for a limit of 5 to remove something, and for the
    // prefix comparison below to stay inside the full list.
    ASSERT_GT(all.candidates.size(), 5u);
    for (const std::uint64_t limit : {1u, 5u}) {
        SCOPED_TRACE(limit);
        MaterialRequest request = c_major_neck();
        request.limit = limit;
        const MaterialSearchResult kept = search(request);
        ASSERT_EQ(kept.candidates.size(), limit);
        // The limited list must be the beginning of the full one, in the same order, not merely
        // some good candidates.
        EXPECT_TRUE(
            std::equal(kept.candidates.begin(), kept.candidates.end(), all.candidates.begin()));
        // A lower limit shortens what is kept but does not stop the traversal earlier.
        EXPECT_EQ(kept.evaluated, all.evaluated);
    }
}

TEST(MaterialSearch, StringOptionsListMutedThenTheAllowedFrets) {
    struct Case {
        std::string name;
        std::function<void(MaterialRequest&)> change;
        std::size_t index;
        std::vector<StringState> options;
    };
    // On index 0 the open 40 is class 4 and fret 3 gives 43, class 7, so both are listed. The open
    // strings at indices 1 and 4 are classes 9 and 11, outside the material, so only C at 48 and
    // at 60 remains beside the mute.
    const Case cases[] = {
        {"low E string, frets 0..3", [](MaterialRequest&) {}, 0, {x, o, f(3)}},
        {"A string, frets 0..3", [](MaterialRequest&) {}, 1, {x, f(3)}},
        {"B string, frets 0..3", [](MaterialRequest&) {}, 4, {x, f(1)}},
        {"the open string survives a high window",
         [](MaterialRequest& r) {
             // Frets 8 and 12 give 48 and 52, a C and an E. The open E stays although fret 0 is
             // below the window.
             r.first = 5;
             r.last = 12;
         },
         0,
         {x, o, f(8), f(12)}},
        {"bass, top and top pitch add options",
         [](MaterialRequest& r) {
             // Fret 1 gives 41, class 5, admitted by the bass, and fret 2 gives 42, the wanted top
             // pitch. Fret 3 is there anyway as a G. Class 9 would need fret 5, beyond this
             // window.
             r.bass = 5;
             r.top = 9;
             r.top_midi = 42;
         },
         0,
         {x, o, f(1), f(2), f(3)}},
        {"a pin is the only option", [](MaterialRequest& r) { r.fixed[2] = f(2); }, 2, {f(2)}},
        {"a muted pin", [](MaterialRequest& r) { r.fixed[2] = x; }, 2, {x}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRequest request = c_major_low();
        c.change(request);
        EXPECT_EQ(string_options(request, c.index), c.options);
    }
}

// All twelve pitch classes over the whole neck reach the evaluation budget.
MaterialRequest chromatic_neck() {
    MaterialRequest request = c_major_neck();
    request.material = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // With no required notes, no shape can be turned down for lacking one.
    request.required = {};
    // The widest span the bounds accept, which leaves the most combinations.
    request.span = 8;
    request.allow_inner_mutes = true;
    return request;
}

TEST(MaterialSearch, ABudgetReturnsTheCandidatesKeptSoFar) {
    const MaterialSearchResult result = search(chromatic_neck());
    // Running out of budget is not an error: the result has a value and this flag marks it as
    // incomplete.
    EXPECT_TRUE(result.exhausted);
    EXPECT_EQ(result.evaluated, max_evaluations);
    // Shows that the evaluation budget ended the search and not the limit on visits.
    EXPECT_LT(result.visited, max_visits);
    EXPECT_EQ(result.candidates.size(), 256u);
    EXPECT_TRUE(is_sorted_best_first(result));
}

TEST(MaterialSearch, AsksTheCancellationTestAtEntryAndEvery128Visits) {
    std::uint64_t calls = 0;
    auto counting = [&] {
        // The counter is captured by reference, so calls are counted here even if the callable is
        // copied.
        ++calls;
        return false;
    };
    const auto result = search_voicings(c_major_neck(), counting);
    ASSERT_TRUE(result.has_value());
    // Integer division drops the unfinished interval. With an interval of 128, 300 visits would
    // give 1 + 2 = 3 calls.
    EXPECT_EQ(calls, 1 + result->visited / cancellation_interval);
}

TEST(MaterialSearch, CancellationDiscardsEverything) {
    struct Case {
        std::string name;
        std::uint64_t cancel_on_call;
    };
    // Call 1 is the one at entry, call 2 comes after 128 visits and call 3 after 256, so the
    // second row stops a search already under way.
    const Case cases[] = {{"at entry", 1}, {"during the traversal", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t calls = 0;
        auto cancel = [&] {
            return ++calls >= c.cancel_on_call;
        };
        const auto result = search_voicings(c_major_neck(), cancel);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), SearchError::Cancelled);
        EXPECT_EQ(message(result.error()), "Voicing search cancelled");
        // Once the answer is yes, the test must not be asked again.
        EXPECT_EQ(calls, c.cancel_on_call);
    }
}

// A plain function, to show that a function is accepted as well as a lambda.
bool always_cancelled() {
    return true;
}

TEST(MaterialSearch, CancellationAtEntryComesBeforeTheBounds) {
    MaterialRequest request = c_major_low();
    // Beyond the highest fret, so without cancellation this request would be refused for its
    // bounds.
    request.last = 30;
    const auto by_lambda = search_voicings(request, [] { return true; });
    ASSERT_FALSE(by_lambda.has_value());
    EXPECT_EQ(by_lambda.error(), SearchError::Cancelled);
    const auto by_function = search_voicings(request, always_cancelled);
    ASSERT_FALSE(by_function.has_value());
    EXPECT_EQ(by_function.error(), SearchError::Cancelled);
}

} // namespace material_search_test
} // namespace
