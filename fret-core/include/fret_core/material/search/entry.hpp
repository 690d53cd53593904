// The bounded material search: every fretting of a set of pitch classes on
// six strings inside one hand window, best candidates first.
#pragma once

#include <fret_core/cancellation.hpp>
#include <fret_core/material/search/candidate.hpp>
#include <fret_core/pitch/class/string_state.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace fret_core::material {

// Limits of one search. A visit whose count exceeds `max_visits` - 1, or one
// reached after `max_evaluations` complete assignments, stops the traversal
// with `exhausted` set.
inline constexpr std::uint64_t max_visits = 2'000'000;
inline constexpr std::uint64_t max_evaluations = 250'000;
inline constexpr std::uint64_t cancellation_interval = 128;
inline constexpr std::uint64_t max_limit = 256;
inline constexpr std::uint8_t max_span = 8;

// Pitch classes are bytes 0..11; 12 (`harmony_core::no_pitch_class`) means
// "no requirement" in `root`, `bass` and `top`.
struct MaterialRequest {
    // Pitch classes a string may sound freely.
    std::vector<std::uint8_t> material;
    // Pitch classes that must all sound.
    std::vector<std::uint8_t> required;
    // How many candidates are kept, 1..256.
    std::uint64_t limit = max_limit;
    // Per string: free, or the one state the string must take.
    PinnedStates fixed{};
    // Per string (0 or 1): an open string here earns the open-string bonus.
    std::array<std::uint8_t, string_count> open_preferred{};
    // The exact pitch of the highest sounding note.
    std::optional<std::uint8_t> top_midi;
    // Open-string pitches with the capo added.
    OpenPitches open_pitches{};
    bool barre = false;
    bool allow_inner_mutes = false;
    std::uint8_t root = harmony_core::no_pitch_class;
    // Required class of the lowest and of the highest sounding note.
    std::uint8_t bass = harmony_core::no_pitch_class;
    std::uint8_t top = harmony_core::no_pitch_class;
    // The hand window: frets `first`..`last` (at most 24), and the largest
    // distance between fretted frets (at most 8).
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::uint8_t span = 0;
    // The fewest strings that must sound, 1..6.
    std::uint8_t min_strings = 1;
};

struct MaterialSearchResult {
    // Best first under `MaterialCandidate::compare`.
    std::vector<MaterialCandidate> candidates;
    // Complete assignments reached, rejected ones included.
    std::uint64_t evaluated = 0;
    std::uint64_t visited = 0;
    // The search stopped at a budget: better fingerings may exist beyond it.
    bool exhausted = false;
};

enum class SearchError {
    Cancelled,
    InvalidBounds,
    PinnedFretOutsideWindow,
    RequiredOutsideMaterial,
};

[[nodiscard]] std::string_view message(SearchError error) noexcept;

// Runs one bounded depth-first search over the strings, lowest first, keeping
// the `limit` best candidates. Refuses, in this order: a test already
// cancelled at entry; bounds outside first <= last <= 24, span <= 8,
// min_strings 1..6, limit 1..256, open pitch + last <= 127; a pinned fret
// outside the window; a required pitch class that nothing can sound (a value
// above 11 never can). The test is asked at entry and after every 128 node
// visits; cancellation during the traversal discards everything. A budget is
// no failure: the candidates kept so far return with `exhausted` set.
[[nodiscard]] std::expected<MaterialSearchResult, SearchError>
search_voicings(const MaterialRequest& request, CancellationTest cancellation);

// The states string `index` may take, in traversal order: the pin alone for a
// pinned string; otherwise `Muted`, then each fret 0 and `first`..`last`
// whose pitch is in the material, the bass or top class, or the top pitch.
// An index above 5 is a program fault.
[[nodiscard]] std::vector<StringState> string_options(const MaterialRequest& request,
                                                      std::size_t index);

} // namespace fret_core::material
