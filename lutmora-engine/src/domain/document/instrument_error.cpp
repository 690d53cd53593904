// Display sentences of refused instrument changes.
#include <lutmora_engine/domain/document/instrument_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

// Fixed sentences, or the text written before the carried check's sentence;
// a kind whose cause speaks for itself has an empty row.
constexpr std::array<base_core::MessageRow<InstrumentErrorKind>, 4> instrument_sentences{{
    {InstrumentErrorKind::Check, ""},
    {InstrumentErrorKind::CapoOutOfRange, "Capo must be 0–12"},
    {InstrumentErrorKind::FretBeyondNeck, "This capo would place an authored fret beyond the neck"},
    {InstrumentErrorKind::Conflict,
     "This tuning conflicts with a kept fingering or voice target: "},
}};
// A new kind needs its row at the matching place in the table and its own case in `message`.
static_assert(base_core::rows_in_order(instrument_sentences),
              "one row per kind, in declaration order");

// Follows the carried sentence directly and supplies its closing full stop.
constexpr std::string_view conflict_advice = ". Release that constraint or use a different tuning.";

// Requires a cause. In `change_instrument`, refusals made from a `ValidationError` supply one,
// while the plain kinds are built from the kind alone.
std::string carried_sentence(const InstrumentError& error) {
    LUTMORA_INVARIANT(error.cause.has_value(),
                      "an instrument refusal carries the cause of its kind");
    return error.cause->message();
}

} // namespace

// A conflict reads as the table's text, the cause's sentence and the advice, in that order; a
// failed check shows its cause alone, and the other kinds show only their table text.
std::string InstrumentError::message() const {
    const std::string_view text = base_core::sentence_of(kind, instrument_sentences);
    switch (kind) {
    case InstrumentErrorKind::Check:
        return carried_sentence(*this);
    case InstrumentErrorKind::Conflict:
        return fmt::format("{}{}{}", text, carried_sentence(*this), conflict_advice);
    case InstrumentErrorKind::CapoOutOfRange:
    case InstrumentErrorKind::FretBeyondNeck:
        return std::string(text);
    }
    // Reached only by a value outside the enumerators; the function still has to return a string
    // then.
    return std::string(text);
}

} // namespace lutmora_engine
