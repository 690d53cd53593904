// Display and debug forms of the engine construction error.
#include <synth_core/synth/engine/render/synth_error.hpp>

#include "synth/common/debug_text.hpp"

#include <base_core/overloaded.hpp>

#include <array>

namespace synth_core {
namespace {

// Turns an engine construction error into text, as a sentence for display or as a nested debug
// form. The names are looked up by the variant's index, so they must stand in the order of its
// alternatives.
constexpr std::array<std::string_view, 6> synth_error_names{
    "MusicalTime", "EffectGraph", "Preparation", "GraphWork", "Replacement", "Admission",
};
// Catches an added or removed alternative, but not a changed order.
static_assert(synth_error_names.size() == std::variant_size_v<decltype(SynthError::value)>);

} // namespace

std::string message(const SynthError& error) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const SynthError::MusicalTime& e) {
                              // Only this case gets a prefix; the others pass on the inner error's
                              // own message.
                              return fmt::format("invalid musical time: {}", message(e.error));
                          },
                          [](const auto& e) { return message(e.error); },
                      },
                      error.value);
}

std::string debug_form(const SynthError& error) noexcept {
    const std::string_view name = synth_error_names[error.value.index()];
    return std::visit(
        base_core::Overloaded{
            [name](const SynthError::MusicalTime& e) {
                // Wraps the quoted display message, where the general case nests the inner error's
                // debug form.
                return fmt::format("{}({})", name, debug_text::quoted(message(e.error)));
            },
            [name](const auto& e) { return fmt::format("{}({})", name, debug_form(e.error)); },
        },
        error.value);
}

} // namespace synth_core
