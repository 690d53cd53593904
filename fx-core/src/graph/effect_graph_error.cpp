// Display and debug forms of the effect graph refusal.
#include <fx_core/graph/effect_graph_error.hpp>

#include <base_core/overloaded.hpp>
#include <base_core/quoted_text.hpp>

#include <fmt/format.h>

#include <array>

namespace fx_core {
namespace {

using E = EffectGraphError;

// Turns an effect graph refusal into a display sentence or a debug form by visiting the
// alternative it holds. Storage, Layout and Invalid build their text from their payload, while the
// others take it from a table indexed by the variant's own index. The rows must therefore stand in
// the order of the alternatives.
struct VariantRow {
    std::string_view name;
    std::string_view sentence; // empty where the payload forms the sentence
};

// In variant order.
constexpr std::array<VariantRow, 7> variant_rows{{
    {"Storage", ""},
    {"Layout", ""},
    {"Invalid", ""},
    {"Limit", "effect graph exceeds its document/node/connection/history limit"},
    {"UnsupportedSchema", "unsupported effect graph schema"},
    {"SampleRate", "effect graph sample rate must be finite8..=384kHz"},
    {"UnequalStereoLengths", "effect block has unequal stereo lengths"},
}};
// This checks the number of rows, not their order: two swapped rows still compile and give each
// other's text.
static_assert(variant_rows.size() == std::variant_size_v<decltype(E::value)>);

} // namespace

std::string message(const EffectGraphError& error) noexcept {
    return std::visit(
        base_core::Overloaded{
            [](const E::Storage& e) { return std::string(dsp_core::message(e.error)); },
            [](const E::Layout& e) { return std::string(dsp_core::message(e.reason)); },
            [](const E::Invalid& e) { return fmt::format("invalid effect graph: {}", e.reason); },
            [&error](const auto&) {
                // The generic arm does not know which alternative it was given, so the row comes
                // from the index; an error at index 3 gives the Limit sentence.
                return std::string(variant_rows[error.value.index()].sentence);
            },
        },
        error.value);
}

// The name is looked up once before the visit, so the arms differ only in how they print the
// payload; alternatives without one print the bare name.
std::string debug_form(const EffectGraphError& error) noexcept {
    const std::string_view name = variant_rows[error.value.index()].name;
    return std::visit(base_core::Overloaded{
                          [name](const E::Storage& e) {
                              return fmt::format("{}({})", name, dsp_core::debug_form(e.error));
                          },
                          [name](const E::Layout& e) {
                              return fmt::format("{}({})", name, dsp_core::debug_form(e.reason));
                          },
                          [name](const E::Invalid& e) {
                              return fmt::format("{}({})", name, base_core::quoted_text(e.reason));
                          },
                          [name](const auto&) { return std::string(name); },
                      },
                      error.value);
}

} // namespace fx_core
