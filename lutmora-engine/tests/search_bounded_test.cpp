// The bounded voicing search over hand windows: refusals, cancellation, rests and ranked results.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/mailbox/latest_request_mailbox.hpp>
#include <lutmora_engine/service/search/engine/bounded.hpp>

#include "search_notation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {
namespace search_bounded_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using fret_core::CancellationTest;
using harmony_core::PitchClass;
using search::PlacementContext;

// Drives generate_candidates from a hand-built request to its results or its refusal. A test takes
// a Query from query(), changes the parts it cares about, and passes it to run(), which keeps a
// refusal as an error to compare, or to found(), which reports a refusal as a test failure and
// hands back the results. Cancellation is the one input kept outside the Query, as an argument of
// run(). Scores are compared throughout on the footing that lower is better. The last test checks
// only how errors of the material search are turned into failures, without running a search.
constexpr std::string_view no_fingering =
    "The bounded search found no fingering under these held strings, voices, omissions and hand "
    "limits. Other fingerings may exist";
constexpr std::string_view cancelled = "Voicing search cancelled";

// Six muted strings are a value of their own and differ from a shape without frets: with no chord
// or material the first is a rest, while the second is refused.
constexpr Frets all_muted = {x, x, x, x, x, x};
// Entries run from the low E string at index 0 to the high E string at index 5, so this reads
// x32010.
constexpr Frets c_open = {x, f(3), f(2), o, f(1), o};
// Differs from c_open only in the open low E string. The pressed frets 3, 2 and 1 are the same,
// which makes the two rivals for one pattern.
constexpr Frets c_low_e = {o, f(3), f(2), o, f(1), o};
constexpr Frets g_open = {f(3), f(2), o, o, o, f(3)};
// Muting the low E string leaves fret 2 of the A string as the bass, 45 + 2 = 47, a B. One pressed
// fret fewer than g_open also means a different pattern, so both can appear in one result list.
constexpr Frets g_over_b = {x, f(2), o, o, o, f(3)};

// Holds the arguments of the search together, so that a table row can alter any of them through
// one function taking a Query&.
struct Query {
    Document document;
    Shape shape;
    VoicingIntent intent;
    SearchOptions options;
    PlacementContext context = search::NoPlacement{};
};

// Passing std::nullopt leaves the shape without a chord, which the rest and "Notes" tests depend
// on. An empty string would be a symbol that is present.
Query query(std::optional<std::string> symbol) {
    Query q;
    q.shape.chord = std::move(symbol);
    return q;
}

std::expected<search::VoicingResults, search::SearchFailure>
run(const Query& q, CancellationTest cancellation = CancellationTest::never()) {
    return search::generate_candidates(q.document, q.shape, q.intent, q.options, cancellation,
                                       q.context);
}

// EXPECT is used because ASSERT needs a function returning void. After a refusal the caller
// therefore goes on with an empty result, and must check the candidate list before indexing it.
search::VoicingResults found(const Query& q) {
    auto result = run(q);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? *result : search::VoicingResults{};
}

// Two steps holding 032010, the second tied to the first on the low E
// string.
void tie_two_steps(Document& document) {
    // Both steps hold the same frets, so the tie on string 0 joins two equal notes. A fingering
    // placed on step 1 then has to keep the low E string sounding open.
    Step held;
    held.shape = shape("C", c_low_e);
    Step tied = held;
    tied.performance[0] = StringConnection::Tie;
    document.steps = {held, tied};
}

// Each row starts from a plain "C" query and must yield one exact sentence. A row with two faults
// shows which check comes first, so reordering the checks in the search changes the result here.
TEST(BoundedSearch, RefusesInTheOrderOfItsChecks) {
    struct Row {
        std::string name;
        std::function<void(Query&)> change;
        std::string_view expected;
    };
    const Row rows[] = {
        {"capo 13 before the tuning",
         [](Query& q) {
             // Both the capo and the tuning are wrong, and only the capo is reported, which fixes
             // the capo check ahead of the tuning lookup.
             q.document.capo = 13;
             q.document.tuning = "Nope";
         },
         "Capo must be 0–12"},
        {"unknown tuning", [](Query& q) { q.document.tuning = "Nope"; },
         "unsupported tuning: Nope"},
        {"custom open pitches below C1",
         [](Query& q) { q.document.custom_tuning = OpenPitches{20, 45, 50, 55, 59, 64}; },
         "Open-string pitches must be between C1 and C7"},
        {"span above 5", [](Query& q) { q.options.span = 6; },
         "The requested hand window lies beyond the available neck with this capo"},
        {"first fret beyond a capo-12 neck",
         [](Query& q) {
             // Frets are counted from the capo, so capo 12 on a 24-fret neck leaves frets 0 to 12.
             // A window starting at 13 has nothing left to cover, even though 13 to 15 exist
             // without a capo.
             q.document.capo = 12;
             q.options.first = 13;
             q.options.last = 15;
         },
         "The requested hand window lies beyond the available neck with this capo"},
        {"intent out of its ranges", [](Query& q) { q.intent.min_strings = 0; },
         "Invalid voicing intent"},
        {"held fret beyond a capo-12 neck",
         [](Query& q) {
             // The same limit of 24 - 12 = 12 applies to held frets, but here the intent is
             // refused and not the hand window.
             q.document.capo = 12;
             q.intent.fixed[0] = f(13);
         },
         "Invalid voicing intent"},
        {"repeated omitted interval",
         [](Query& q) {
             q.intent.omitted_intervals = {7, 7};
         },
         "Duplicate omitted interval"},
        {"melody note and octave apart",
         [](Query& q) {
             // MIDI note 61 is a C sharp, since 61 mod 12 is 1 and a C gives 0. The two melody
             // targets contradict each other, and neither is preferred over the other.
             q.intent.top = PitchClass::C;
             q.intent.top_midi = 61;
         },
         "Melody note and octave disagree"},
        {"unknown root", [](Query& q) { q.shape.chord = "H7"; }, "invalid root: H7"},
        {"unknown quality", [](Query& q) { q.shape.chord = "Cfoo"; },
         "unsupported chord quality: foo"},
        {"no symbol, material or frets", [](Query& q) { q.shape.chord.reset(); },
         "Place notes or choose a harmonic target first"},
        {"every chord tone omitted",
         [](Query& q) {
             // Intervals are semitones above the root: 0, 4 and 7 are C, E and G. With all three
             // left out there is no note to search for, the same end as having no symbol.
             q.intent.omitted_intervals = {0, 4, 7};
         },
         "Place notes or choose a harmonic target first"},
        {"muted shape with a string held open",
         [](Query& q) {
             // A string held open contradicts six muted strings, so the shape does not count as a
             // rest and the query fails for want of notes.
             q.shape = shape("", all_muted);
             q.intent.fixed[5] = o;
         },
         "Place notes or choose a harmonic target first"},
        {"muted rest whose melody cannot sound",
         [](Query& q) {
             // A rest has no highest note, so it cannot meet a melody target. The refusal names
             // the melody and not the missing notes.
             q.shape = shape("", all_muted);
             q.intent.top = PitchClass::C;
         },
         "The realized highest note does not match the melody target"},
        {"muted rest the step's ties refuse",
         [](Query& q) {
             // Step 1 is tied to step 0 on the low E string, and a rest would cut that note off.
             // The placement rules the rest out, and nothing is left to offer.
             q.shape = shape("", all_muted);
             tie_two_steps(q.document);
             q.context = search::StepPlacement{1};
         },
         no_fingering},
        {"held fret below the only window",
         [](Query& q) {
             // A nonzero first fret gives a single window starting there. Fret 5 lies below 7, so
             // no window can hold it and the query is refused before any fingering is tried.
             q.options.first = 7;
             q.intent.fixed[0] = f(5);
         },
         "The held frets lie outside this hand window"},
        {"melody out of the guitar's reach",
         [](Query& q) {
             // 127 mod 12 is 7, a G, so note and octave agree and the intent passes its check. The
             // highest fret of the high E string reaches only 64 + 24 = 88, so the search itself
             // comes back empty.
             q.intent.top = PitchClass::G;
             q.intent.top_midi = 127;
         },
         no_fingering},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh query for each row keeps one row's change from leaking into the next.
        Query q = query("C");
        row.change(q);
        EXPECT_EQ(outcome(run(q)), row.expected);
    }
}

// Three queries with the same stale token pin down where the first cancellation check sits. A bad
// symbol is reported as cancelled, so the check precedes chord parsing, while a bad intent is
// still reported as such, so the check follows the intent.
TEST(BoundedSearch, AStaleTokenStopsItAfterTheIntentAndBeforeTheChord) {
    // The tokens keep the address of this counter, so it has to be declared before them and
    // outlive them. The count stands at 2, which makes a token of generation 1 stale.
    const std::atomic<std::uint64_t> counter{2};
    const mailbox::GenerationToken stale{&counter, 1};

    Query valid = query("C");
    EXPECT_EQ(outcome(run(valid, stale)), cancelled);

    Query bad_symbol = query("H7");
    EXPECT_EQ(outcome(run(bad_symbol, stale)), cancelled);

    Query bad_intent = query("C");
    bad_intent.intent.min_strings = 7;
    EXPECT_EQ(outcome(run(bad_intent, stale)), "Invalid voicing intent");

    // The counterpart with a matching generation: the same query now succeeds, so the
    // cancellations above came from the token and not from the query.
    const mailbox::GenerationToken current{&counter, 2};
    EXPECT_TRUE(run(valid, current).has_value());
}

// A first run counts the questions, and later runs cancel at chosen ones. This relies on the
// search asking equally often for equal input: a varying count could leave the last chosen
// question unreached.
TEST(BoundedSearch, CancellationDuringTheSearchDiscardsEverything) {
    // Counts how often the search asks, and answers "cancelled" from call
    // `from` on.
    struct CountingTest {
        std::uint64_t from = 0;
        // The count lives outside the object, so the const call operator can advance it and the
        // test can read it after the search has returned.
        std::uint64_t* calls = nullptr;
        // The count is raised before it is compared, so `from` = 2 lets one question pass and
        // cancels at the second. Later questions stay cancelled too.
        bool operator()() const { return ++*calls >= from; }
    };
    const Query q = query("C");
    std::uint64_t total = 0;
    ASSERT_TRUE(run(q, CountingTest{UINT64_MAX, &total}).has_value());
    // More than three questions keep total / 2 at 2 or above and the final question apart from the
    // second one.
    ASSERT_GT(total, 3u);
    // The first window, somewhere inside the searches, and the very last
    // question after the ranking.
    for (const std::uint64_t from : {std::uint64_t{2}, total / 2, total}) {
        SCOPED_TRACE(from);
        std::uint64_t calls = 0;
        EXPECT_EQ(outcome(run(q, CountingTest{from, &calls})), cancelled);
    }
}

// Without chord or material, a fully muted shape is answered with exactly one candidate. The rows
// vary placement and held strings in ways that a rest can still satisfy.
TEST(BoundedSearch, AMutedShapeWithoutMaterialIsOneRest) {
    struct Row {
        std::string name;
        std::function<void(Query&)> change;
    };
    const Row rows[] = {
        {"no placement",
         [](Query&) {
         }},
        {"the draft without a cursor",
         [](Query& q) {
             q.context = search::DraftPlacement{};
         }},
        {"a step without ties",
         [](Query& q) {
             tie_two_steps(q.document);
             // Replucking removes the tie set by the helper, so silence on this step breaks
             // nothing. With the tie in place the same placement refuses the rest.
             q.document.steps[1].performance[0] = StringConnection::Repluck;
             q.context = search::StepPlacement{1};
         }},
        {"a string held muted",
         [](Query& q) {
             // A string held muted agrees with the rest, unlike a string held open.
             q.intent.fixed[2] = x;
         }},
        {"starting a progression",
         [](Query& q) {
             q.context = search::RealizationPlacement{HarmonyPlacement::StartProgression, 0};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Query q = query(std::nullopt);
        q.shape.frets = all_muted;
        row.change(q);
        const auto results = found(q);
        ASSERT_EQ(results.candidates.size(), 1u);
        const search::VoicingCandidate& rest = results.candidates[0];
        EXPECT_EQ(rest.label, "Rest");
        EXPECT_EQ(to_string_fret(rest.frets), all_muted);
        EXPECT_EQ(rest.score, 0.0f);
        EXPECT_TRUE(rest.stops.empty());
        EXPECT_FALSE(rest.barre.has_value());
        // Zero completed and visited counts show that the rest is answered directly and does not
        // come out of the enumeration of fingerings.
        EXPECT_EQ(results.completed, 0u);
        EXPECT_EQ(results.visited, 0u);
        EXPECT_FALSE(results.budget_reached);
    }
}

TEST(BoundedSearch, ARestThePlacementRefusesFindsNothing) {
    Query q = query(std::nullopt);
    q.shape.frets = all_muted;
    // The document has no steps, so there is no position 3 to insert at. The refused rest ends in
    // the same sentence as a search without results.
    q.context = search::RealizationPlacement{HarmonyPlacement::InsertAt, 3};
    EXPECT_EQ(outcome(run(q)), no_fingering);
}

TEST(BoundedSearch, FamiliarGLeadsAndEarnsItsBonus) {
    const auto familiar = found(query("g"));
    ASSERT_FALSE(familiar.candidates.empty());
    EXPECT_EQ(to_string_fret(familiar.candidates[0].frets), g_open);
    // The label repeats the symbol as typed: a lower-case "g" is understood as the chord but not
    // rewritten.
    EXPECT_EQ(familiar.candidates[0].label, "g");
    const auto* over_b = find_positions(familiar.candidates, g_over_b);
    ASSERT_NE(over_b, nullptr);

    // Inner mutes change nothing for these two fingerings, but a
    // non-default intent earns no familiar bonus.
    Query plain = query("g");
    plain.intent.allow_inner_mutes = true;
    const auto without = found(plain);
    const auto* g_plain = find_positions(without.candidates, g_open);
    const auto* over_b_plain = find_positions(without.candidates, g_over_b);
    ASSERT_NE(g_plain, nullptr);
    ASSERT_NE(over_b_plain, nullptr);
    // Lower scores rank better, so the familiar bonus is a subtraction of 8.
    EXPECT_EQ(familiar.candidates[0].score, g_plain->score - 8.0f);
    // The other G fingering scores the same in both runs, which shows that the bonus belongs to
    // the familiar shape alone and that the changed intent adds no cost of its own.
    EXPECT_EQ(over_b->score, over_b_plain->score);
}

TEST(BoundedSearch, OnePatternOfPressedFretsPerShape) {
    // x32010 and 032010 press the same frets: with the default intent the
    // C bass decides, otherwise the fuller fingering stands for both.
    const auto preferred = found(query("C"));
    EXPECT_NE(find_positions(preferred.candidates, c_open), nullptr);
    EXPECT_EQ(find_positions(preferred.candidates, c_low_e), nullptr);

    Query plain = query("C");
    plain.intent.allow_inner_mutes = true;
    const auto fuller = found(plain);
    EXPECT_EQ(find_positions(fuller.candidates, c_open), nullptr);
    EXPECT_NE(find_positions(fuller.candidates, c_low_e), nullptr);
}

// Checks properties of the whole list and not a fixed list, so it survives changes of scoring that
// keep results valid, distinct and grouped by bass.
TEST(BoundedSearch, WholeNeckResultsAreValidDistinctAndRootFirst) {
    const Query q = query("C");
    const auto results = found(q);
    ASSERT_GT(results.candidates.size(), 1u);
    EXPECT_GT(results.completed, 0u);
    EXPECT_GT(results.visited, results.completed);

    std::set<fret_core::CandidateKey> seen;
    bool in_root_group = true;
    for (const search::VoicingCandidate& candidate : results.candidates) {
        const Frets frets = to_string_fret(candidate.frets);
        SCOPED_TRACE(testing::PrintToString(frets));
        EXPECT_EQ(candidate.label, "C");
        // insert().second is false for a key already present, so two candidates with one key fail
        // here.
        EXPECT_TRUE(seen.insert(fret_core::candidate_key(candidate.frets)).second);
        EXPECT_TRUE(shape("C", frets).validate_with_intent(q.document, q.intent).has_value());
        const bool root_bass = Shape::bass_pitch_class(q.document, frets) == PitchClass::C;
        // The flag starts true and falls for good at the first bass other than C. Basses C, C, E
        // pass, while C, E, C fail at the third candidate, whatever the scores are.
        EXPECT_TRUE(in_root_group || !root_bass) << "a C bass after another bass";
        in_root_group = in_root_group && root_bass;
    }
}

TEST(BoundedSearch, AHeldFretIsKeptByEveryFingering) {
    Query q = query("E");
    q.intent.fixed[1] = f(14); // B on the A string, the fifth of E
    const auto results = found(q);
    // A loop over an empty list would pass without checking anything, so the list has to hold
    // something first.
    ASSERT_FALSE(results.candidates.empty());
    for (const search::VoicingCandidate& candidate : results.candidates) {
        EXPECT_EQ(to_string_fret(candidate.frets)[1], f(14));
    }
}

TEST(BoundedSearch, OpenStringsInTheKeyArePreferred) {
    // x32010 sounds open G and E strings: both lie in C major, neither in
    // F# major.
    const auto score_in = [](PitchClass tonic, bool open_first) {
        // Runs a complete search per call and reads the score of one fixed fingering, so the tonic
        // and the flag are the only things that can move the number.
        Query q = query("C");
        q.document.key.tonic = tonic;
        q.options.open_first = open_first;
        const auto results = found(q);
        const auto* candidate = find_positions(results.candidates, c_open);
        EXPECT_NE(candidate, nullptr);
        return candidate == nullptr ? 0.0f : candidate->score;
    };
    const float unflagged = score_in(PitchClass::C, false);
    EXPECT_LT(score_in(PitchClass::C, true), unflagged);
    // With F# as tonic neither open note is in the key, so the flag must leave the score exactly
    // as it was, with no penalty either.
    EXPECT_EQ(score_in(PitchClass::Fs, true), unflagged);
}

TEST(BoundedSearch, NotesWithoutAChordSymbol) {
    struct Row {
        std::string name;
        std::function<void(Query&)> change;
    };
    const Row rows[] = {
        {"the intent's material",
         [](Query& q) {
             q.intent.material = {PitchClass::C, PitchClass::E, PitchClass::G};
         }},
        {"the notes the shape sounds",
         [](Query& q) {
             // x32010 sounds 48, 52, 55, 60 and 64, that is C, E, G, C and E. The shape therefore
             // supplies the same three notes that the first row lists by hand.
             q.shape.frets = c_open;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Query q = query(std::nullopt);
        row.change(q);
        const auto results = found(q);
        ASSERT_FALSE(results.candidates.empty());
        EXPECT_EQ(results.candidates[0].label, "Notes");
        // Without a root there is no bass preference: 032010 stands for
        // x32010.
        EXPECT_NE(find_positions(results.candidates, c_low_e), nullptr);
        EXPECT_EQ(find_positions(results.candidates, c_open), nullptr);
    }
}

// Cancellation keeps a kind of its own, so callers can tell it from a real refusal without reading
// text. The other errors share one kind and differ only in their sentence.
TEST(SearchFailure, MaterialSearchRefusalsKeepTheirSentences) {
    using fret_core::material::SearchError;
    struct Row {
        SearchError error;
        search::SearchFailureKind kind;
        std::string_view sentence;
    };
    const Row rows[] = {
        {SearchError::Cancelled, search::SearchFailureKind::Cancelled, cancelled},
        {SearchError::InvalidBounds, search::SearchFailureKind::MaterialSearch,
         "Invalid physical voicing search bounds"},
        {SearchError::PinnedFretOutsideWindow, search::SearchFailureKind::MaterialSearch,
         "A pinned fret lies outside the hand window"},
        {SearchError::RequiredOutsideMaterial, search::SearchFailureKind::MaterialSearch,
         "Required notes are outside the allowed material"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sentence));
        const search::SearchFailure failure = search::SearchFailure::of(row.error);
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_EQ(failure.message(), row.sentence);
    }
}

} // namespace search_bounded_test
} // namespace
