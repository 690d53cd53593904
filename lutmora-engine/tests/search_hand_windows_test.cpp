// Hand windows over the neck and the held frets that narrow them.
#include <lutmora_engine/service/search/engine/bounded.hpp>

#include "search_notation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace search_hand_windows_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using search::HandWindow;

// Checks the two steps that decide where on the neck a hand may be placed. hand_windows turns the
// first and last fret and the capo into a list of fret ranges, and windows_holding then drops the
// ranges that cannot contain the held frets. The first refuses impossible input with an error,
// whereas the second answers with an empty list when nothing fits.
constexpr std::string_view beyond_neck =
    "The requested hand window lies beyond the available neck with this capo";

// From fret 0, windows are twelve frets wide, start every four frets and are cut at the end of the
// neck, which is 24 minus the capo: capo 3 ends at 21. Twelve frets or fewer need one window, and
// a nonzero first fret gives one window of any length.
TEST(HandWindows, CoverTheNeckInOverlappingWindowsOrOneWindow) {
    struct Row {
        std::string name;
        std::uint8_t first;
        std::uint8_t last;
        std::uint8_t capo;
        std::vector<HandWindow> windows;
    };
    const Row rows[] = {
        {"whole neck",
         0,
         24,
         0,
         {{0, 11}, {4, 15}, {8, 19}, {12, 23}, {16, 24}, {20, 24}, {24, 24}}},
        {"below twelve frets", 0, 11, 0, {{0, 11}}},
        {"exactly twelve frets", 0, 12, 0, {{0, 11}, {4, 12}, {8, 12}, {12, 12}}},
        {"capo 3 shortens the neck",
         0,
         24,
         3,
         {{0, 11}, {4, 15}, {8, 19}, {12, 21}, {16, 21}, {20, 21}}},
        {"capo 12 on the whole neck", 0, 24, 12, {{0, 11}, {4, 12}, {8, 12}, {12, 12}}},
        {"capo 12, first 12, last 15", 12, 15, 12, {{12, 12}}},
        {"a first fret gives one window", 5, 24, 0, {{5, 24}}},
        {"a single fret", 7, 7, 0, {{7, 7}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchOptions options;
        options.first = row.first;
        options.last = row.last;
        const auto windows = search::hand_windows(options, row.capo);
        // Stops before the dereference below, which needs a value.
        ASSERT_TRUE(windows.has_value()) << windows.error().message();
        EXPECT_EQ(*windows, row.windows);
    }
}

// A last fret above 24 is refused, while one that only the capo puts out of reach is cut back, as
// 15 with capo 12 is above. The first fret gets no such leniency: with capo 2 the neck ends at 22,
// so 23 is refused.
TEST(HandWindows, RefuseAWindowBeyondTheNeck) {
    struct Row {
        std::string name;
        std::uint8_t first;
        std::uint8_t last;
        std::uint8_t span;
        std::uint8_t capo;
    };
    const Row rows[] = {
        {"capo 12, first 13, last 15", 13, 15, 4, 12},
        {"last above 24", 0, 25, 4, 0},
        {"span above 5", 0, 24, 6, 0},
        {"first above last", 9, 8, 4, 0},
        {"first beyond the neck", 23, 24, 4, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchOptions options;
        options.first = row.first;
        options.last = row.last;
        options.span = row.span;
        EXPECT_EQ(outcome(search::hand_windows(options, row.capo)), beyond_neck);
    }
}

TEST(HandWindows, HeldFretsKeepOnlyTheWindowsThatContainThem) {
    // Written out by hand, so a fault in hand_windows cannot hide one in the filter.
    const std::vector<HandWindow> neck = {{0, 11},  {4, 15},  {8, 19}, {12, 23},
                                          {16, 24}, {20, 24}, {24, 24}};
    struct Row {
        std::string name;
        PinnedFrets fixed;
        std::vector<HandWindow> windows;
    };
    // One window must hold all held frets together. Fret 14 alone fits 4–15, 8–19 and 12–23, but
    // adding fret 9 removes 12–23, which starts too high.
    const Row rows[] = {
        {"fret 14",
         {std::nullopt, f(14), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {{4, 15}, {8, 19}, {12, 23}}},
        {"frets 9 and 14",
         {f(9), f(14), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {{4, 15}, {8, 19}}},
        {"open and muted strings do not count",
         {o, x, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         neck},
        {"frets 3 and 14 share no window",
         {f(3), f(14), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(search::windows_holding(neck, row.fixed), row.windows);
    }
}

} // namespace search_hand_windows_test
} // namespace
