// Display sentences of harmony errors, one table row per kind.
#include <harmony_core/note/harmony_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace harmony_core {
namespace {

// Each kind's fixed prefix; the carried text follows it.
constexpr std::array<base_core::MessageRow<HarmonyErrorKind>, 7> error_prefixes{{
    {HarmonyErrorKind::InvalidRoot, "invalid root: "},
    {HarmonyErrorKind::InvalidChordName, "invalid chord name: "},
    {HarmonyErrorKind::UnsupportedQuality, "unsupported chord quality: "},
    {HarmonyErrorKind::InvalidDegree, "invalid degree: "},
    {HarmonyErrorKind::InvalidScale, "invalid scale: "},
    {HarmonyErrorKind::InvalidPitch, "invalid pitch: "},
    {HarmonyErrorKind::InvalidMelodyTargets, "invalid melody targets: "},
}};

static_assert(base_core::rows_in_order(error_prefixes));

} // namespace

std::string HarmonyError::message() const {
    std::string sentence(base_core::sentence_of(kind, error_prefixes));
    sentence += text;
    return sentence;
}

} // namespace harmony_core
