// Display and debug forms of the piano construction error.
#include <synth_core/synth/common/audio_error.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/overloaded.hpp>

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// In variant order: the name and the leading piece of the display.
constexpr std::array<VariantRow, 7> audio_rows{{
    {"IoError", "io error: "},
    {"DecodeError", "decode failed: "},
    {"EncodeError", "encode failed: "},
    {"UnsupportedSampleRate", "unsupported sample rate: "},
    {"InvalidInput", "invalid input: "},
    {"AllocationFailed", "audio allocation failed for "},
    {"BackendUnavailable", "backend unavailable: "},
}};
// Both functions index audio_rows with the variant index, so the table must have one row for each
// alternative. Only the count is checked here: reordering the alternatives without moving the rows
// still compiles and pairs a payload with the wrong name and text.
static_assert(audio_rows.size() == std::variant_size_v<decltype(AudioError::value)>);

} // namespace

// The variant index picks the row and std::visit picks the formatting for the payload. The three
// typed lambdas win overload resolution over the generic one, which serves DecodeError,
// EncodeError, InvalidInput and BackendUnavailable and needs a `text` member in each.
std::string message(const AudioError& error) noexcept {
    const VariantRow& row = audio_rows[error.value.index()];
    return std::visit(base_core::Overloaded{
                          [&row](const AudioError::IoError& e) {
                              return fmt::format("{}{}", row.text, e.error.message());
                          },
                          [&row](const AudioError::UnsupportedSampleRate& e) {
                              return fmt::format("{}{}", row.text, e.rate);
                          },
                          [&row](const AudioError::AllocationFailed& e) {
                              // A context of "mix" and 4096 bytes give "audio allocation failed
                              // for mix (4096 bytes requested)".
                              return fmt::format("{}{} ({} bytes requested)", row.text, e.context,
                                                 e.requested_bytes);
                          },
                          [&row](const auto& e) { return fmt::format("{}{}", row.text, e.text); },
                      },
                      error.value);
}

// Same dispatch as message(), but built from the row's name, with string payloads quoted and
// escaped.
std::string debug_form(const AudioError& error) noexcept {
    const VariantRow& row = audio_rows[error.value.index()];
    return std::visit(
        base_core::Overloaded{
            [&row](const AudioError::IoError& e) {
                return fmt::format("{}({})", row.name, debug_text::error_code(e.error));
            },
            [&row](const AudioError::UnsupportedSampleRate& e) {
                return fmt::format("{}({})", row.name, e.rate);
            },
            [&row](const AudioError::AllocationFailed& e) {
                // Doubled braces print as single ones: AllocationFailed { context: "mix",
                // requested_bytes: 4096 }.
                return fmt::format("{} {{ context: {}, requested_bytes: {} }}", row.name,
                                   debug_text::quoted(e.context), e.requested_bytes);
            },
            [&row](const auto& e) {
                // Quoting keeps a payload that itself contains parentheses or quotes distinct from
                // the surrounding form.
                return fmt::format("{}({})", row.name, debug_text::quoted(e.text));
            },
        },
        error.value);
}

} // namespace synth_core
