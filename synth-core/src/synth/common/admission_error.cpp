// Display and debug forms of the storage admission error.
#include <synth_core/synth/common/admission_error.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/overloaded.hpp>

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// In variant order; the Layout text comes from the layout reason, the
// UnavailableInstrument text is formed with its kind.
constexpr std::array<VariantRow, 6> admission_rows{{
    {"Layout", ""},
    {"LimitExceeded", "synthesis memory budget exceeded"},
    {"UnsupportedInstrument", "this instrument has no admitted synthesis storage layout"},
    {"UnadmittedAssets", "prepared source payloads have not been admitted to this resource pool"},
    {"UnadmittedPreparation",
     "compiled patch and document have not been admitted to this resource pool"},
    {"UnavailableInstrument", ""},
}};
// The rows are picked by the variant's index, so each alternative needs one. Only the number is
// checked here: a reordered variant still compiles and would give the wrong texts, so the rows
// must be moved with it.
static_assert(admission_rows.size() == std::variant_size_v<decltype(AdmissionError::value)>);

} // namespace

AdmissionError AdmissionError::from_storage(const dsp_core::StorageError& error) noexcept {
    switch (error.kind) {
    case dsp_core::StorageErrorKind::Layout:
        return AdmissionError{Layout{error.layout}};
    case dsp_core::StorageErrorKind::LimitExceeded:
        return AdmissionError{error.limit_exceeded};
    }
    // Reached only when kind holds a value outside the enumerators; such an error is reported as
    // an exceeded limit.
    return AdmissionError{error.limit_exceeded};
}

// Layout and UnavailableInstrument are handled before the table lookup because their rows hold
// empty texts. The other alternatives take their fixed sentence by index, so LimitExceeded, at
// index 1, gives the memory budget text.
std::string message(const AdmissionError& error) noexcept {
    if (const auto* layout = std::get_if<AdmissionError::Layout>(&error.value)) {
        return std::string(dsp_core::message(layout->reason));
    }
    if (const auto* unavailable =
            std::get_if<AdmissionError::UnavailableInstrument>(&error.value)) {
        return fmt::format("instrument kind {} is not available in this build", unavailable->kind);
    }
    return std::string(admission_rows[error.value.index()].text);
}

// Alternatives that carry details have their own handler, which overload resolution prefers to the
// generic one at the end. Those left, such as UnadmittedAssets, print as their bare row name. A
// new alternative with a payload would compile through the generic handler and lose its details,
// so give it a handler of its own.
std::string debug_form(const AdmissionError& error) noexcept {
    return std::visit(
        base_core::Overloaded{
            [](const AdmissionError::Layout& layout) {
                return fmt::format("Layout({})", dsp_core::debug_form(layout.reason));
            },
            [](const AdmissionError::LimitExceeded& refusal) {
                return dsp_core::debug_form(refusal);
            },
            [](const AdmissionError::UnavailableInstrument& unavailable) {
                return fmt::format("UnavailableInstrument({})", unavailable.kind);
            },
            [&error](const auto&) { return std::string(admission_rows[error.value.index()].name); },
        },
        error.value);
}

} // namespace synth_core
