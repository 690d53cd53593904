// Display and debug forms of the mapping continuation refusal.
#include <synth_core/synth/common/mapping_continuation.hpp>

#include "synth/common/debug_text.hpp"

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// In variant order; Resource takes its text from the admission error.
constexpr std::array<VariantRow, 6> mapping_rows{{
    {"Resource", ""},
    {"UnsupportedInstrument", "mapping continuation requires a modular instrument"},
    {"IncompatibleTopology", "mapping continuation requires the same DSP topology"},
    {"WrongSource", "mapping continuation belongs to a different installed source"},
    {"IncompatibleRuntime", "mapping continuation has an incompatible runtime owner or layout"},
    {"InvalidControls", "mapping continuation contains invalid authored control updates"},
}};
// The row is found by variant index, so a new alternative needs its row at the same position; this
// catches a missing row, not a swapped one.
static_assert(mapping_rows.size() ==
              std::variant_size_v<decltype(MappingContinuationError::value)>);

} // namespace

// Resource is handled first because its row text is empty: the sentence comes from the carried
// admission error. The other five return a copy of their row's fixed text.
std::string message(const MappingContinuationError& error) noexcept {
    if (const auto* resource = std::get_if<MappingContinuationError::Resource>(&error.value)) {
        return message(resource->error);
    }
    return std::string(mapping_rows[error.value.index()].text);
}

// Only Resource wraps a payload, giving Resource(...) around the carried error's own debug form;
// the rest return the bare name.
std::string debug_form(const MappingContinuationError& error) noexcept {
    const VariantRow& row = mapping_rows[error.value.index()];
    if (const auto* resource = std::get_if<MappingContinuationError::Resource>(&error.value)) {
        return fmt::format("{}({})", row.name, debug_form(resource->error));
    }
    return std::string(row.name);
}

} // namespace synth_core
