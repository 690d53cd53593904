// Display and debug forms of render faults and their causes.
#include <synth_core/synth/common/render_fault.hpp>

#include "synth/common/debug_text.hpp"

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

constexpr std::array<std::string_view, 6> wavetable_names{
    "InvalidRate",       "UnsupportedArithmetic", "HarmonicPreparation",
    "TaylorPreparation", "ReaderPreparation",     "NonfiniteBounds",
};

// In variant order; the wavetable text is followed by the held error's name.
constexpr std::array<VariantRow, 4> cause_rows{{
    {"WavetablePreparation", "wavetable mixture preparation: "},
    {"NonfiniteSample", "nonfinite instrument source sample"},
    {"WorkOverflow", "instrument render work counter overflow"},
    {"SourceRejected", "instrument source rejected the frame"},
}};
static_assert(cause_rows.size() == std::variant_size_v<decltype(RenderFaultCause::value)>);

} // namespace

std::string_view message(WavetableMixtureError error) noexcept {
    return debug_form(error);
}

std::string_view debug_form(WavetableMixtureError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < wavetable_names.size() ? wavetable_names[index] : wavetable_names.front();
}

std::string message(const RenderFaultCause& cause) noexcept {
    const VariantRow& row = cause_rows[cause.value.index()];
    if (const auto* held = std::get_if<RenderFaultCause::WavetablePreparation>(&cause.value)) {
        return fmt::format("{}{}", row.text, message(held->error));
    }
    return std::string(row.text);
}

std::string debug_form(const RenderFaultCause& cause) noexcept {
    const VariantRow& row = cause_rows[cause.value.index()];
    if (const auto* held = std::get_if<RenderFaultCause::WavetablePreparation>(&cause.value)) {
        return fmt::format("{}({})", row.name, debug_form(held->error));
    }
    return std::string(row.name);
}

std::string message(const InstrumentRenderFault& fault) noexcept {
    std::string text = "instrument render failed";
    if (fault.voice) {
        text += fmt::format(" at voice {}", static_cast<unsigned>(*fault.voice));
    }
    if (fault.node) {
        text += fmt::format(" at node {}", *fault.node);
    }
    if (fault.lane) {
        text += fmt::format(" at lane {}", static_cast<unsigned>(*fault.lane));
    }
    text += ": ";
    text += message(fault.cause);
    return text;
}

std::string debug_form(const InstrumentRenderFault& fault) noexcept {
    return fmt::format("InstrumentRenderFault {{ voice: {}, node: {}, lane: {}, cause: {} }}",
                       debug_text::optional_number(fault.voice),
                       debug_text::optional_number(fault.node),
                       debug_text::optional_number(fault.lane), debug_form(fault.cause));
}

} // namespace synth_core
