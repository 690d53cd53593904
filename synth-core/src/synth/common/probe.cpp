// Display and debug forms of the probe refusal.
#include <synth_core/synth/common/probe.hpp>

#include "synth/common/debug_text.hpp"

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// In kind order; the address text surrounds the address.
constexpr std::array<VariantRow, 6> probe_rows{{
    {"Unsupported", "instrument does not support modular probes"},
    {"EmptySelection", "select at least one graph signal or parameter"},
    {"AddressUnavailable", "graph probe address "},
    {"VoiceNotAudible", "selected voice is not audible"},
    {"NoteNotRendered", "selected note has not rendered yet"},
    {"ActivationsExhausted", "voice activation identities are exhausted"},
}};

const VariantRow& row_of(ProbeError::Kind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < probe_rows.size() ? probe_rows[index] : probe_rows.front();
}

} // namespace

std::string message(const ProbeError& error) noexcept {
    const VariantRow& row = row_of(error.kind);
    if (error.kind == ProbeError::Kind::AddressUnavailable) {
        return fmt::format("{}{} is unavailable", row.text, static_cast<unsigned>(error.address));
    }
    return std::string(row.text);
}

std::string debug_form(const ProbeError& error) noexcept {
    const VariantRow& row = row_of(error.kind);
    if (error.kind == ProbeError::Kind::AddressUnavailable) {
        return fmt::format("{}({})", row.name, static_cast<unsigned>(error.address));
    }
    return std::string(row.name);
}

} // namespace synth_core
