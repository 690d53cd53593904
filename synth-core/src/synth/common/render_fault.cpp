// Display and debug forms of render faults and their causes.
#include <synth_core/synth/common/render_fault.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/message_table.hpp>

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// Turns render faults into display and debug text, built from the inside out. An
// InstrumentRenderFault adds the location to the text of its RenderFaultCause, which in turn may
// wrap a phase error, a wavetable error or a source program refusal. Each level calls the same
// function, message() or debug_form(), on the level below. These names are indexed by the numeric
// value of WavetableMixtureError, so their order must follow the enum.
constexpr std::array<std::string_view, 6> wavetable_names{
    "InvalidRate",       "UnsupportedArithmetic", "HarmonicPreparation",
    "TaylorPreparation", "ReaderPreparation",     "NonfiniteBounds",
};

using Refusal = SourceProgramRefusal;

constexpr std::array<base_core::MessageRow<Refusal>, 3> refusal_sentences{{
    {Refusal::EventCapacity, "source program event block exceeds the shared callback budget"},
    {Refusal::ExternalCommand,
     "legacy input attempted to mutate a track reserved by source programs"},
    {Refusal::CursorCommit, "source program cursor rejected its applied prefix"},
}};
// Both refusal tables are checked at compile time, so a row out of order in either stops the
// build.
static_assert(base_core::rows_in_order(refusal_sentences));

constexpr std::array<base_core::MessageRow<Refusal>, 3> refusal_names{{
    {Refusal::EventCapacity, "EventCapacity"},
    {Refusal::ExternalCommand, "ExternalCommand"},
    {Refusal::CursorCommit, "CursorCommit"},
}};
static_assert(base_core::rows_in_order(refusal_names));

// In variant order; the wavetable and source program texts are followed by
// what the variant holds.
constexpr std::array<VariantRow, 6> cause_rows{{
    {"Phase", ""},
    {"WavetablePreparation", "wavetable mixture preparation: "},
    {"NonfiniteSample", "nonfinite instrument source sample"},
    {"WorkOverflow", "instrument render work counter overflow"},
    {"SourceRejected", "instrument source rejected the frame"},
    {"SourceProgram", "source program refused the block: "},
}};
// Guards the lookup by variant index in the two cause functions; it compares counts, not order.
static_assert(cause_rows.size() == std::variant_size_v<decltype(RenderFaultCause::value)>);

} // namespace

// This error has no separate sentence, so its name also serves as the display text.
std::string_view message(WavetableMixtureError error) noexcept {
    return debug_form(error);
}

// A value outside the table falls back to the first name, InvalidRate. The view refers to a string
// literal and stays valid after the call.
std::string_view debug_form(WavetableMixtureError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < wavetable_names.size() ? wavetable_names[index] : wavetable_names.front();
}

std::string_view message(SourceProgramRefusal refusal) noexcept {
    return base_core::sentence_of(refusal, refusal_sentences);
}

std::string_view debug_form(SourceProgramRefusal refusal) noexcept {
    return base_core::sentence_of(refusal, refusal_names);
}

// Three causes hold a payload and are tested in turn; the other three fall through to their fixed
// text.
std::string message(const RenderFaultCause& cause) noexcept {
    const VariantRow& row = cause_rows[cause.value.index()];
    // The row text for Phase is empty because the phase error supplies the whole sentence.
    if (const auto* held = std::get_if<RenderFaultCause::Phase>(&cause.value)) {
        return phase_reconstruction::message(held->error);
    }
    if (const auto* held = std::get_if<RenderFaultCause::WavetablePreparation>(&cause.value)) {
        // The row text ends in ": ", so a NonfiniteBounds error reads "wavetable mixture
        // preparation: NonfiniteBounds".
        return fmt::format("{}{}", row.text, message(held->error));
    }
    if (const auto* held = std::get_if<RenderFaultCause::SourceProgram>(&cause.value)) {
        return fmt::format("{}{}", row.text, message(held->refusal));
    }
    return std::string(row.text);
}

// Follows the same three cases as message(), but wraps each payload in parentheses after the cause
// name, such as SourceProgram(CursorCommit).
std::string debug_form(const RenderFaultCause& cause) noexcept {
    const VariantRow& row = cause_rows[cause.value.index()];
    if (const auto* held = std::get_if<RenderFaultCause::Phase>(&cause.value)) {
        return fmt::format("{}({})", row.name, phase_reconstruction::debug_form(held->error));
    }
    if (const auto* held = std::get_if<RenderFaultCause::WavetablePreparation>(&cause.value)) {
        return fmt::format("{}({})", row.name, debug_form(held->error));
    }
    if (const auto* held = std::get_if<RenderFaultCause::SourceProgram>(&cause.value)) {
        return fmt::format("{}({})", row.name, debug_form(held->refusal));
    }
    return std::string(row.name);
}

// Adds only the location parts that are known, always in the order voice, node, lane. Voice 2 and
// lane 1 without a node, with a NonfiniteSample cause, give "instrument render failed at voice 2
// at lane 1: nonfinite instrument source sample".
std::string message(const InstrumentRenderFault& fault) noexcept {
    std::string text = "instrument render failed";
    if (fault.voice) {
        // The test is for presence, not for a nonzero value, so voice 0 is still reported.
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

// Unlike message(), this keeps a missing location visible as None: the same fault shows voice:
// Some(2), node: None, lane: Some(1), cause: NonfiniteSample.
std::string debug_form(const InstrumentRenderFault& fault) noexcept {
    return fmt::format("InstrumentRenderFault {{ voice: {}, node: {}, lane: {}, cause: {} }}",
                       debug_text::optional_number(fault.voice),
                       debug_text::optional_number(fault.node),
                       debug_text::optional_number(fault.lane), debug_form(fault.cause));
}

} // namespace synth_core
