// Texts of edit targets and of string-performance failures.
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

// `sentence_of` uses the kind's value as the row index, so the rows must follow the enumerators'
// order. A new kind needs a row at its own place and a larger array size.
constexpr std::array<base_core::MessageRow<PerformanceErrorKind>, 10> performance_sentences{{
    {PerformanceErrorKind::InvalidTarget, "Choose an existing step and physical string."},
    {PerformanceErrorKind::InvalidInstrument, "The physical tuning, capo or fret is invalid."},
    {PerformanceErrorKind::IsolatedSketchTie,
     "An isolated sketch has no previous source. Use Repluck for a fresh start."},
    {PerformanceErrorKind::MissingReturnTie,
     "The first step needs an explicit return tie before it can continue a previous pass."},
    {PerformanceErrorKind::ReturnTieWithoutTie,
     "This return is tied. Release the return tie to set the first step to Repluck."},
    {PerformanceErrorKind::TieNeedsPositions, "Both ends of a Tie need concrete string positions."},
    {PerformanceErrorKind::TieOnSilentString,
     "A muted string or rest cannot seed or receive a Tie."},
    {PerformanceErrorKind::ChokeBreaksTie, "A Choke breaks this string's earlier source."},
    {PerformanceErrorKind::TiedEndsDiffer,
     "The tied ends must use the same physical string, fret and absolute pitch."},
    {PerformanceErrorKind::SketchPerformanceMismatch,
     "The selected step and sketch performance disagree."},
}};
static_assert(base_core::rows_in_order(performance_sentences),
              "one row per kind, in declaration order");

// Begins with a space because `PerformanceError::message` joins it directly to the end of the
// kind's sentence.
constexpr std::string_view closing_sentence =
    " Release the tie explicitly before changing its source.";

} // namespace

// Step numbers shown count from one, so index 2 reads "Step 3". The last return covers a `kind`
// outside the enumerators.
std::string EditTarget::text() const {
    switch (kind) {
    case Kind::Draft:
        return "Sketch";
    case Kind::Step:
        return fmt::format("Step {}", index + 1);
    }
    return "Sketch";
}

std::string_view message(PerformanceErrorKind kind) noexcept {
    return base_core::sentence_of(kind, performance_sentences);
}

// Builds the full text from place, string, reason and closing advice. Index 0 is shown as string 6
// and index 5 as string 1. The subtraction is unsigned, so it must not run for larger indexes.
std::string PerformanceError::message() const {
    // Shown string numbers count from the highest string; an index past the
    // six strings (a refused target) shows 0 rather than wrapping.
    const std::size_t shown = string < 6 ? 6 - string : 0;
    // The namespace is spelled out because inside this member the plain name `message` finds the
    // member itself and hides the free function that takes a kind.
    return fmt::format("{} / string {}: {}{}", location.text(), shown,
                       lutmora_engine::message(kind), closing_sentence);
}

} // namespace lutmora_engine
