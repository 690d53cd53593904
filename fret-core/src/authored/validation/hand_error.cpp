// Text forms of authored-hand failures, read from one table.
#include <fret_core/authored/validation/hand_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace fret_core {
namespace {

// Builds authored-hand errors and turns each into text in two ways: a structural form with the
// kind's name and fields, and a sentence for the interface. The factory methods set the fields
// their kind uses and leave the rest at zero. Both text paths then go through row_of, which uses
// the numeric value of the kind as an index into error_rows. The row decides which fields are
// printed and which template is filled, so a new kind needs its enumerator, its row at the same
// position and a factory that fills the listed fields.
enum class Field : std::uint8_t { string, fret, barre, first, second };

// An entry of fields that a row leaves out is value-initialized to Field::string, the enumerator
// with value zero. The array alone therefore cannot tell an unused slot from a real string field;
// field_count does that.
struct ErrorRow {
    AuthoredHandErrorKind kind;
    std::string_view name;
    // The fields in the order the text form lists them.
    std::array<Field, 2> fields;
    // Number of leading entries in fields that count. It must be kept in step with the initializer
    // by hand: a larger number would print an extra string field, a smaller one would hide a
    // field.
    std::size_t field_count;
    // Placeholders are named, and message supplies exactly number, limit, last, string and fret.
    // Another name here would make formatting throw at run time.
    std::string_view interface_template;
};

// The order inside fields is the printing order and may differ from the order in the struct:
// BarreOverOpen lists the barre before the string, although the struct stores the string first.
constexpr std::array<ErrorRow, 10> error_rows{{
    {AuthoredHandErrorKind::InvalidShapeFret,
     "InvalidShapeFret",
     {Field::string, Field::fret},
     2,
     "String {string}: fret {fret} lies outside the current neck."},
    {AuthoredHandErrorKind::FingerOnOpenString,
     "FingerOnOpenString",
     {Field::string},
     1,
     "String {string} is open: release its finger annotation."},
    {AuthoredHandErrorKind::TooManyBarres,
     "TooManyBarres",
     {},
     0,
     "At most {limit} barre annotations can be stored."},
    {AuthoredHandErrorKind::InvalidNeckRange,
     "InvalidNeckRange",
     {},
     0,
     "The playable fret range is invalid."},
    {AuthoredHandErrorKind::InvalidBarreRange,
     "InvalidBarreRange",
     {Field::barre},
     1,
     "Barre {number} must span at least two strings, from a higher string number to a lower "
     "one."},
    {AuthoredHandErrorKind::InvalidBarreFret,
     "InvalidBarreFret",
     {Field::barre},
     1,
     "Barre {number}: choose a fret from 1 through {last}."},
    {AuthoredHandErrorKind::DuplicateBarre,
     "DuplicateBarre",
     {Field::first, Field::second},
     2,
     "Barre {number} duplicates the same contact."},
    {AuthoredHandErrorKind::BarreOverOpen,
     "BarreOverOpen",
     {Field::barre, Field::string},
     2,
     "Barre {number} crosses open string {string}. Shorten or remove the barre."},
    {AuthoredHandErrorKind::BarreAboveSoundingFret,
     "BarreAboveSoundingFret",
     {Field::barre, Field::string},
     2,
     "Barre {number} lies above the sounding stop on string {string}."},
    {AuthoredHandErrorKind::InconsistentShift,
     "InconsistentShift",
     {Field::string},
     1,
     "String {string} did not follow the reviewed same-string movement."},
}};
// The lookup in row_of does no search, so a row out of enum order would give a kind the name and
// template of another. This turns such a slip into a build error.
static_assert(base_core::rows_in_order(error_rows, &ErrorRow::kind));

// Works for in-range kinds only; the bound is checked before the table is indexed. The returned
// reference points into a constant table, so callers may keep it and the string views in it.
const ErrorRow& row_of(AuthoredHandErrorKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    LUTMORA_INVARIANT(index < error_rows.size(), "authored hand error kind has its table row");
    return error_rows[index];
}

std::string_view field_name(Field field) {
    constexpr std::array<base_core::MessageRow<Field>, 5> names{{
        {Field::string, "string"},
        {Field::fret, "fret"},
        {Field::barre, "barre"},
        {Field::first, "first"},
        {Field::second, "second"},
    }};
    static_assert(base_core::rows_in_order(names));
    return base_core::sentence_of(field, names);
}

// Widens each field to 64 bits so that text_form can print them through one format call. Barre
// indexes come back raw and zero-based, unlike the numbers in message.
std::uint64_t field_value(const AuthoredHandError& error, Field field) {
    switch (field) {
    case Field::string:
        return error.string;
    case Field::fret:
        return error.fret;
    case Field::barre:
        return error.barre;
    case Field::first:
        return error.first;
    case Field::second:
        return error.second;
    }
    // Reached only when the value matches none of the enumerators, since each case returns. The
    // return after it gives the function a result on this path too.
    LUTMORA_INVARIANT(false, "authored hand error field is known");
    return 0;
}

} // namespace

// Fields in declaration order: kind, string, fret, barre, first, second.
AuthoredHandError AuthoredHandError::invalid_shape_fret(std::uint8_t string,
                                                        std::uint8_t fret) noexcept {
    // The zeros are fillers. The table row for this kind lists only string and fret, so text_form
    // does not print the others.
    return {AuthoredHandErrorKind::InvalidShapeFret, string, fret, 0, 0, 0};
}

AuthoredHandError AuthoredHandError::finger_on_open_string(std::uint8_t string) noexcept {
    return {AuthoredHandErrorKind::FingerOnOpenString, string, 0, 0, 0, 0};
}

AuthoredHandError AuthoredHandError::too_many_barres() noexcept {
    return {AuthoredHandErrorKind::TooManyBarres, 0, 0, 0, 0, 0};
}

AuthoredHandError AuthoredHandError::invalid_neck_range() noexcept {
    return {AuthoredHandErrorKind::InvalidNeckRange, 0, 0, 0, 0, 0};
}

AuthoredHandError AuthoredHandError::invalid_barre_range(std::uint64_t barre) noexcept {
    return {AuthoredHandErrorKind::InvalidBarreRange, 0, 0, barre, 0, 0};
}

AuthoredHandError AuthoredHandError::invalid_barre_fret(std::uint64_t barre) noexcept {
    return {AuthoredHandErrorKind::InvalidBarreFret, 0, 0, barre, 0, 0};
}

AuthoredHandError AuthoredHandError::duplicate_barre(std::uint64_t first,
                                                     std::uint64_t second) noexcept {
    // The barre field stays 0 here because both indexes have their own fields. This is why message
    // has to treat this kind apart.
    return {AuthoredHandErrorKind::DuplicateBarre, 0, 0, 0, first, second};
}

AuthoredHandError AuthoredHandError::barre_over_open(std::uint64_t barre,
                                                     std::uint8_t string) noexcept {
    // The parameters come barre first, but the initializer follows the struct, so the string goes
    // into the second slot and the barre into the fourth.
    return {AuthoredHandErrorKind::BarreOverOpen, string, 0, barre, 0, 0};
}

AuthoredHandError AuthoredHandError::barre_above_sounding_fret(std::uint64_t barre,
                                                               std::uint8_t string) noexcept {
    return {AuthoredHandErrorKind::BarreAboveSoundingFret, string, 0, barre, 0, 0};
}

AuthoredHandError AuthoredHandError::inconsistent_shift(std::uint8_t string) noexcept {
    return {AuthoredHandErrorKind::InconsistentShift, string, 0, 0, 0, 0};
}

// Prints the name, then the fields that the row selects. For example, barre_over_open(1, 3) gives
// "BarreOverOpen { barre: 1, string: 3 }", while a kind without fields, such as TooManyBarres,
// gives its bare name with no braces.
std::string text_form(const AuthoredHandError& error) {
    const ErrorRow& row = row_of(error.kind);
    std::string text(row.name);
    if (row.field_count == 0) {
        return text;
    }
    text += " {";
    for (std::size_t i = 0; i < row.field_count; ++i) {
        text += i == 0 ? " " : ", ";
        text += fmt::format("{}: {}", field_name(row.fields[i]), field_value(error, row.fields[i]));
    }
    text += " }";
    return text;
}

std::string_view interface_template(AuthoredHandErrorKind kind) noexcept {
    return row_of(kind).interface_template;
}

// Fills the template for the user. The caller passes last, the highest allowed fret, because the
// error does not store it; only the InvalidBarreFret template uses it.
std::string message(const AuthoredHandError& error, std::uint8_t last) {
    // A duplicate is named by the later of the two equal barres.
    const std::uint64_t barre_index =
        error.kind == AuthoredHandErrorKind::DuplicateBarre ? error.second : error.barre;
    const std::string_view pattern = interface_template(error.kind);
    try {
        // Indexes are stored from zero but shown from one: a duplicate with first 0 and second 1
        // reads "Barre 2 duplicates the same contact." All arguments are passed for every kind,
        // and fmt ignores the ones a template does not name.
        return fmt::format(fmt::runtime(pattern), fmt::arg("number", barre_index + 1),
                           fmt::arg("limit", max_authored_barres),
                           fmt::arg("last", static_cast<unsigned>(last)),
                           fmt::arg("string", static_cast<unsigned>(error.string)),
                           fmt::arg("fret", static_cast<unsigned>(error.fret)));
    } catch (const fmt::format_error&) {
        // The pattern is chosen at run time, so fmt reports a bad template by throwing instead of
        // failing the build. The fallback is the unfilled template.
        LUTMORA_INVARIANT(false, "authored hand interface templates are valid format strings");
        return std::string(pattern);
    }
}

} // namespace fret_core
