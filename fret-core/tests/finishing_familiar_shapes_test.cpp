// The familiar chord shapes and their case-folded names.
#include <fret_core/material/finishing/familiar_shapes.hpp>

#include "shape_notation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {
namespace finishing_familiar_shapes_test {

using fret_core::StringState;
using fret_core::StringStates;
using fret_core::familiar_shapes::find;

// "x32010": one character per string from index 0, x muted, digits frets
// (0 open).
StringStates written(std::string_view spelling) {
    StringStates states{};
    for (std::size_t index = 0; index < states.size(); ++index) {
        // The spelling must have at least six characters; a shorter one would be read past its
        // end, as the index isn't checked.
        const char c = spelling[index];
        // One digit per string limits this notation to fret 9. '3' - '0' gives fret 3, and '0' is
        // taken before the subtraction so that it becomes open and not fretted at 0.
        states[index] = c == 'x'   ? StringState::muted()
                        : c == '0' ? StringState::open()
                                   : StringState::fretted(static_cast<std::uint8_t>(c - '0'));
    }
    return states;
}

TEST(FamiliarShapes, EveryChordHasItsStandardFingering) {
    struct Row {
        std::string_view name;
        std::string_view frets;
    };
    const Row rows[] = {
        {"C", "x32010"},     {"Am", "x02210"}, {"A", "x02220"},   {"G", "320003"},
        {"E", "022100"},     {"Em", "022000"}, {"D", "xx0232"},   {"Dm", "xx0231"},
        {"F", "133211"},     {"B", "x24442"},  {"Bm", "x24432"},  {"G7", "320001"},
        {"Cmaj7", "x32000"}, {"D7", "xx0212"}, {"Dm7", "xx0211"}, {"E7", "020100"},
        {"A7", "x02020"},    {"C7", "x32310"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        // The optionals are compared whole, so a name that isn't found fails its row without an
        // empty result being read.
        EXPECT_EQ(find(row.name), std::optional(written(row.frets)));
    }
}

TEST(FamiliarShapes, NamesMatchUnderAsciiCaseFoldingOnly) {
    struct Row {
        std::string_view text;
        std::optional<std::string_view> frets;
    };
    // Spaces are neither trimmed nor skipped, so " C", "C " and "C maj7" find nothing. The last
    // row puts the UTF-8 bytes of a no-break space after G, and those aren't stripped either.
    const Row rows[] = {
        {"C", "x32010"},       {"c", "x32010"},
        {"CMAJ7", "x32000"},   {"cmaj7", "x32000"},
        {"am", "x02210"},      {"AM", "x02210"},
        {"g", "320003"},       {"C maj7", std::nullopt},
        {"Am7", std::nullopt}, {"Cadd9", std::nullopt},
        {" C", std::nullopt},  {"C ", std::nullopt},
        {"", std::nullopt},    {"G\xC2\xA0", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        // `written` must run only for rows that have frets, and both branches need the same
        // optional type, hence the spelled-out empty value.
        const auto expected =
            row.frets ? std::optional(written(*row.frets)) : std::optional<StringStates>();
        EXPECT_EQ(find(row.text), expected);
    }
}

} // namespace finishing_familiar_shapes_test
} // namespace
