// Display and debug forms of the scene error.
#include <synth_core/synth/scene/scene_error.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/overloaded.hpp>

#include <array>

namespace synth_core {
namespace {

using debug_text::VariantRow;

// In variant order; the last three take their text from their payload.
constexpr std::array<VariantRow, 10> scene_rows{{
    {"SampleRate", "scene sample rate must be 8..=384kHz"},
    {"Limit", "scene exceeds its bounded document/assets/notes limit"},
    {"Noncanonical", "invalid or noncanonical scene file"},
    {"Unsupported", "unsupported scene schema or engine/work-model contract"},
    {"StreamedAssetNeedsResolver", "streamed scene asset requires an explicit resolver"},
    {"ExternalAssetMismatch", "external scene asset content differs from its saved reference"},
    {"PianoStreamingUnsupported", "scene source requires piano-streaming support"},
    {"InvalidDescription", "invalid scene description: "},
    {"Synth", ""},
    {"Io", ""},
}};
// Checks the number of rows only. A new error case without a row fails to compile, but two rows in
// the wrong order would pass and give the wrong text, so the order must be kept by hand.
static_assert(scene_rows.size() == std::variant_size_v<decltype(SceneError::value)>);

} // namespace

// Picks the row by the active case's index, then lets the visitor decide whether the payload adds
// to that text or replaces it.
std::string message(const SceneError& error) noexcept {
    const VariantRow& row = scene_rows[error.value.index()];
    return std::visit(base_core::Overloaded{
                          [&row](const SceneError::InvalidDescription& e) {
                              // The row text serves as a prefix here: a payload of "no tracks"
                              // gives "invalid scene description: no tracks".
                              return fmt::format("{}{}", row.text, e.text);
                          },
                          [](const SceneError::Synth& e) { return message(e.error); },
                          [](const SceneError::Io& e) { return e.error.message(); },
                          [&row](const auto&) { return std::string(row.text); },
                      },
                      error.value);
}

// Follows the same lookup as message but builds on the row's name. Cases without a handler of
// their own give the bare name, such as Limit, while the three with a payload put its debug form
// in parentheses.
std::string debug_form(const SceneError& error) noexcept {
    const VariantRow& row = scene_rows[error.value.index()];
    return std::visit(base_core::Overloaded{
                          [&row](const SceneError::InvalidDescription& e) {
                              // The text goes through quoted, so its extent stays visible inside
                              // the parentheses.
                              return fmt::format("{}({})", row.name, debug_text::quoted(e.text));
                          },
                          [&row](const SceneError::Synth& e) {
                              return fmt::format("{}({})", row.name, debug_form(e.error));
                          },
                          [&row](const SceneError::Io& e) {
                              // The error code is rendered by the debug helper, whereas message
                              // uses the code's own message text.
                              return fmt::format("{}({})", row.name,
                                                 debug_text::error_code(e.error));
                          },
                          [&row](const auto&) { return std::string(row.name); },
                      },
                      error.value);
}

} // namespace synth_core
