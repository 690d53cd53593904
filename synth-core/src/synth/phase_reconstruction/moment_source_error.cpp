// Messages and debug forms of the Moment20 errors.
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include "synth/phase_reconstruction/decimal_text.hpp"

#include <base_core/overloaded.hpp>

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace synth_core::phase_reconstruction {

namespace {

using detail::plain_decimal;

// One variant of an error record: its debug name and the fixed piece of its
// message (the whole sentence, or what the payload follows).
struct VariantRow {
    std::string_view name;
    // Integration leaves this empty because its sentence comes from the nested error; an edit to
    // that row would change no message.
    std::string_view text;
};

// In variant order.
constexpr std::array<VariantRow, 6> source_rows{{
    {"UnsupportedArithmetic",
     "moment source requires supported IEEE rounding and underflow controls"},
    {"LookupRateMismatch", "moment source requires lookup rate "},
    {"Integration", ""},
    {"Prefilter", "nonfinite moment prefilter output at dense interval "},
    {"Return", "nonfinite phase return at "},
    {"Bounds", "nonfinite moment source bound at "},
}};
// Rows are picked by the variant's index(), so a new alternative without a row stops the build
// here. Two swapped rows would still compile, so the order has to be kept by hand.
static_assert(source_rows.size() == std::variant_size_v<decltype(MomentSourceError::value)>);

// Indexed by ReturnStage::value.index(), in the order Prefilter, Return, Output. The debug form of
// a stage reads these names.
constexpr std::array<std::string_view, 3> return_stage_names{"Prefilter", "Return", "Output"};
static_assert(return_stage_names.size() == std::variant_size_v<decltype(ReturnStage::value)>);

// Joined around two rates these give, for an expected 48000 and an actual 44100, "moment source
// requires lookup rate 48000 Hz, received 44100 Hz".
constexpr std::string_view received_text = " Hz, received ";
constexpr std::string_view hertz_text = " Hz";
constexpr std::string_view lane_text = ", lane ";

} // namespace

// Of the work record this sentence takes just the candidate count; debug_form prints the whole
// record. message(MomentSourceError) returns this text unchanged for its Integration variant, so a
// change in wording shows up there too.
std::string message(const PhaseMixtureIntegrationError& error) {
    return fmt::format(
        "moving wavetable integration {} at interval {}, [{}, {}] after {} candidates",
        name(error.failure), error.interval_index, plain_decimal(error.begin),
        plain_decimal(error.end), error.work.candidate_panels);
}

// Doubled braces in the format string are fmt's escape for one literal brace, so the text reads
// "PhaseMixtureIntegrationError { failure: ... }". The debug form of MomentSourceError nests this
// text inside "Integration(...)".
std::string debug_form(const PhaseMixtureIntegrationError& error) {
    return fmt::format(
        "PhaseMixtureIntegrationError {{ failure: {}, interval_index: {}, begin: {}, "
        "end: {}, work: {} }}",
        name(error.failure), error.interval_index, plain_decimal(error.begin),
        plain_decimal(error.end), debug_form(error.work));
}

// The index chooses the printed name while the visit chooses the shape: braces for a named field,
// parentheses around a nested failure, and the bare name for Output, which has no payload to
// print.
std::string debug_form(const ReturnStage& stage) {
    const std::string_view stage_name = return_stage_names[stage.value.index()];
    return std::visit(base_core::Overloaded{
                          [&](const ReturnStage::Prefilter& held) {
                              return fmt::format("{} {{ interval_index: {} }}", stage_name,
                                                 held.interval_index);
                          },
                          [&](const ReturnStage::Return& held) {
                              return fmt::format("{}({})", stage_name, debug_form(held.failure));
                          },
                          [&](const ReturnStage::Output&) { return std::string(stage_name); },
                      },
                      stage.value);
}

// The table row and the visited lambda must speak of the same alternative; both follow from
// error.value, one by index and one by type. Work counters held by the Prefilter, Return and
// Bounds variants are left out here and appear in the debug form.
std::string message(const MomentSourceError& error) {
    const VariantRow& row = source_rows[error.value.index()];
    return std::visit(
        base_core::Overloaded{
            [&](const MomentSourceError::UnsupportedArithmetic&) { return std::string(row.text); },
            [&](const MomentSourceError::LookupRateMismatch& held) {
                // The expected rate comes first because row.text ends in "requires lookup rate ";
                // swapping the arguments would still compile and would reverse the meaning.
                return fmt::format("{}{}{}{}{}", row.text, plain_decimal(held.expected),
                                   received_text, plain_decimal(held.actual), hertz_text);
            },
            [&](const MomentSourceError::Integration& held) { return message(held.error); },
            [&](const MomentSourceError::Prefilter& held) {
                return fmt::format("{}{}", row.text, held.interval_index);
            },
            [&](const MomentSourceError::Return& held) {
                // The stage goes through name() here and not through debug_form, which keeps the
                // sentence short: the stage name, then ", lane 3" for lane 3.
                return fmt::format("{}{}{}{}", row.text, name(held.failure.stage), lane_text,
                                   held.failure.lane);
            },
            [&](const MomentSourceError::Bounds& held) {
                // The failure is embedded in its debug form, so changing that form also changes
                // this message.
                return fmt::format("{}{}", row.text, debug_form(held.failure));
            },
        },
        error.value);
}

// Uses the same rows as message() but reads the name column, so both functions depend on one row
// order. Integration wraps its error in parentheses; the other variants with a payload list named
// fields in braces.
std::string debug_form(const MomentSourceError& error) {
    const std::string_view variant = source_rows[error.value.index()].name;
    return std::visit(
        base_core::Overloaded{
            [&](const MomentSourceError::UnsupportedArithmetic&) { return std::string(variant); },
            [&](const MomentSourceError::LookupRateMismatch& held) {
                return fmt::format("{} {{ expected: {}, actual: {} }}", variant,
                                   plain_decimal(held.expected), plain_decimal(held.actual));
            },
            [&](const MomentSourceError::Integration& held) {
                return fmt::format("{}({})", variant, debug_form(held.error));
            },
            [&](const MomentSourceError::Prefilter& held) {
                return fmt::format("{} {{ interval_index: {}, work: {} }}", variant,
                                   held.interval_index, debug_form(held.work));
            },
            [&](const MomentSourceError::Return& held) {
                return fmt::format("{} {{ failure: {}, work: {} }}", variant,
                                   debug_form(held.failure), debug_form(held.work));
            },
            [&](const MomentSourceError::Bounds& held) {
                return fmt::format("{} {{ failure: {}, work: {} }}", variant,
                                   debug_form(held.failure), debug_form(held.work));
            },
        },
        error.value);
}

} // namespace synth_core::phase_reconstruction
