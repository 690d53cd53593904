// Display sentences and debug forms of storage amounts and refusals.
#include <dsp_core/memory/storage.hpp>

#include <fmt/format.h>

#include <array>

namespace dsp_core {

namespace {

// Turns storage refusals and amounts into text, either a sentence for display or a structured
// debug form. Layout reasons are looked up in one table that holds both their name and their
// sentence, while limit refusals use a fixed sentence and a debug form nested from those of their
// parts.
struct LayoutRow {
    StorageLayoutError reason;
    std::string_view name;
    std::string_view text;
};

constexpr std::array layout_rows{
    LayoutRow{StorageLayoutError::InvalidShape, "InvalidShape",
              "synthesis storage does not match a valid construction shape"},
    LayoutRow{StorageLayoutError::CapacityOverflow, "CapacityOverflow",
              "synthesis storage exceeds an addressable allocation layout"},
};

constexpr std::string_view limit_exceeded_text = "synthesis memory budget exceeded";

// A linear search by reason, so the order of the rows matters only for the fallback to the first
// one.
const LayoutRow& row_of(StorageLayoutError reason) noexcept {
    for (const LayoutRow& row : layout_rows) {
        if (row.reason == reason) {
            return row;
        }
    }
    // Only reachable through a value cast from outside the enumeration.
    return layout_rows.front();
}

} // namespace

std::string_view message(StorageLayoutError reason) noexcept {
    return row_of(reason).text;
}

// Only the member that matches the kind is read. The return after the switch serves a kind outside
// the two enumerators.
std::string_view message(const StorageError& error) noexcept {
    switch (error.kind) {
    case StorageErrorKind::Layout:
        return message(error.layout);
    case StorageErrorKind::LimitExceeded:
        return limit_exceeded_text;
    }
    return limit_exceeded_text;
}

// Doubled braces print as single ones, so 8 bytes in 1 allocation give StorageSize { bytes: 8,
// allocations: 1 }.
std::string debug_form(const StorageSize& size) {
    return fmt::format("StorageSize {{ bytes: {}, allocations: {} }}", size.bytes,
                       size.allocations);
}

std::string debug_form(const ResourceLimits& limits) {
    return fmt::format("ResourceLimits {{ maximum_bytes: {}, maximum_allocations: {} }}",
                       limits.maximum_bytes, limits.maximum_allocations);
}

std::string debug_form(StorageLayoutError reason) {
    return std::string(row_of(reason).name);
}

std::string debug_form(const LimitExceeded& refusal) {
    return fmt::format("LimitExceeded {{ required: {}, retained: {}, limits: {} }}",
                       debug_form(refusal.required), debug_form(refusal.retained),
                       debug_form(refusal.limits));
}

// A layout reason is wrapped, as in Layout(InvalidShape), while a limit refusal prints as its own
// form, without a wrapper around it.
std::string debug_form(const StorageError& error) {
    switch (error.kind) {
    case StorageErrorKind::Layout:
        return fmt::format("Layout({})", debug_form(error.layout));
    case StorageErrorKind::LimitExceeded:
        return debug_form(error.limit_exceeded);
    }
    return debug_form(error.limit_exceeded);
}

} // namespace dsp_core
