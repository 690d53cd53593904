// Display and debug forms of the instrument and MPE input preparation error.
#include <synth_core/synth/common/preparation_error.hpp>

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core {
namespace {

// Describes a failed instrument or MPE input preparation in two forms. message() writes a sentence
// for each alternative, while debug_form() takes the name from this table by variant index and
// appends the fields in parentheses. Admission passes its carried error on to that error's own
// overload. The names must stay in variant order, as debug_form() relies on position alone.
constexpr std::array<std::string_view, 6> preparation_names{
    "Admission",   "InputOutOfRange",  "InputDuplicated",
    "TrackShared", "TrackUnsupported", "MemberCounts",
};
// Catches a missing or surplus name, but not two names in swapped positions.
static_assert(preparation_names.size() == std::variant_size_v<decltype(PreparationError::value)>);

// Widens the byte-sized input, track and count fields so that they reach the formatter as plain
// unsigned integers.
unsigned number(std::uint8_t value) noexcept {
    return value;
}

} // namespace

// Has one handler for each of the six alternatives and no generic one, so a new alternative does
// not compile until it has a sentence here.
std::string message(const PreparationError& error) noexcept {
    using E = PreparationError;
    return std::visit(
        base_core::Overloaded{
            [](const E::Admission& e) { return message(e.error); },
            [](const E::InputOutOfRange& e) {
                return fmt::format("MPE input {} is outside 0..16", number(e.input));
            },
            [](const E::InputDuplicated& e) {
                return fmt::format("MPE input {} is configured more than once", number(e.input));
            },
            [](const E::TrackShared& e) {
                return fmt::format("MPE track {} is shared by multiple zones or inputs",
                                   number(e.track));
            },
            [](const E::TrackUnsupported& e) {
                // The adjacent literals join into one format string; the space at the end of the
                // first piece separates "global" from "expression".
                return fmt::format(
                    "MPE input {} track {} does not support independent notes and global "
                    "expression",
                    number(e.input), number(e.track));
            },
            [](const E::MemberCounts& e) {
                return fmt::format("invalid MPE member counts: lower {}, upper {}", number(e.lower),
                                   number(e.upper));
            },
        },
        error.value);
}

// Prints the fields by position, without names, so their order carries the meaning.
std::string debug_form(const PreparationError& error) noexcept {
    using E = PreparationError;
    // The view refers to a string literal, so the lambdas can capture it by value without copying
    // text.
    const std::string_view name = preparation_names[error.value.index()];
    return std::visit(
        base_core::Overloaded{
            [name](const E::Admission& e) {
                return fmt::format("{}({})", name, debug_form(e.error));
            },
            [name](const E::InputOutOfRange& e) {
                return fmt::format("{}({})", name, number(e.input));
            },
            [name](const E::InputDuplicated& e) {
                return fmt::format("{}({})", name, number(e.input));
            },
            [name](const E::TrackShared& e) {
                return fmt::format("{}({})", name, number(e.track));
            },
            [name](const E::TrackUnsupported& e) {
                // Input first, then track: input 3 and track 7 give TrackUnsupported(3, 7).
                return fmt::format("{}({}, {})", name, number(e.input), number(e.track));
            },
            [name](const E::MemberCounts& e) {
                // Lower first, then upper.
                return fmt::format("{}({}, {})", name, number(e.lower), number(e.upper));
            },
        },
        error.value);
}

} // namespace synth_core
