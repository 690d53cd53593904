// Display sentences of harmony errors, one table row per kind.
#include <harmony_core/note/harmony_error.hpp>

#include "rows_in_value_order.hpp"

#include <base_core/invariant.hpp>

#include <array>
#include <string_view>

namespace harmony_core {
namespace {

struct ErrorPrefixRow {
    HarmonyErrorKind kind;
    std::string_view prefix;
};

constexpr std::array<ErrorPrefixRow, 7> error_prefixes{{
    {HarmonyErrorKind::InvalidRoot, "invalid root: "},
    {HarmonyErrorKind::InvalidChordName, "invalid chord name: "},
    {HarmonyErrorKind::UnsupportedQuality, "unsupported chord quality: "},
    {HarmonyErrorKind::InvalidDegree, "invalid degree: "},
    {HarmonyErrorKind::InvalidScale, "invalid scale: "},
    {HarmonyErrorKind::InvalidPitch, "invalid pitch: "},
    {HarmonyErrorKind::InvalidMelodyTargets, "invalid melody targets: "},
}};

// The rows are indexed by the kind's value.
static_assert(detail::rows_in_value_order(error_prefixes, &ErrorPrefixRow::kind));

} // namespace

std::string harmony_error_text(const HarmonyError& error) {
    const auto index = static_cast<std::size_t>(error.kind);
    LUTMORA_INVARIANT(index < error_prefixes.size(), "a harmony error has a declared kind");
    std::string sentence(error_prefixes[index].prefix);
    sentence += error.text;
    return sentence;
}

} // namespace harmony_core
