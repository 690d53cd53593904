// Sentences of the renderer's refusals.
#include "infra/audio/runtime/performance/performance_refusal.hpp"

#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine::performance {
namespace {

// Words a refusal by looking up its sentence in a table and adding the caller's tail. The rows for
// ShapeWithoutFrets and RenderingRefused end in a space because the tail completes them; the
// others are whole sentences.
constexpr std::array<base_core::MessageRow<PerformanceRefusal>, 7> refusal_sentences{{
    {PerformanceRefusal::UnsupportedSampleRate, "Unsupported sample rate"},
    {PerformanceRefusal::OptionsOutOfBounds, "Performance options exceed their supported bounds"},
    {PerformanceRefusal::TooManyAttacks, "Performance contains too many scheduled attacks"},
    {PerformanceRefusal::ShapeWithoutFrets, "Choose a shape for "},
    {PerformanceRefusal::BlockTooLarge, "Performance block is too large"},
    {PerformanceRefusal::RenderingRefused, "Performance rendering refused: "},
    {PerformanceRefusal::EndedEarly, "Performance render ended before the requested audio prefix"},
}};
// Checks the row order at compile time, so a new refusal needs its row in the matching place and a
// larger array size.
static_assert(base_core::rows_in_order(refusal_sentences));

} // namespace

std::string refusal_text(PerformanceRefusal refusal, std::string_view tail) {
    std::string sentence(base_core::sentence_of(refusal, refusal_sentences));
    // The tail is added with no separator: RenderingRefused with "x" gives "Performance rendering
    // refused: x".
    sentence += tail;
    return sentence;
}

} // namespace lutmora_engine::performance
