// Display sentences of refused personal library edits.
#include <lutmora_engine/domain/library/library_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine {
namespace {

// Fixed sentences; kinds whose cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<LibraryErrorKind>, 8> library_sentences{{
    {LibraryErrorKind::InvalidName, "Give the shape a name of 1–80 characters"},
    {LibraryErrorKind::LibraryFull, "Personal library is full (256 shapes)"},
    {LibraryErrorKind::NoConcreteShape, "Choose a concrete shape first"},
    {LibraryErrorKind::NothingSounds, "Add sounding notes before saving a personal shape"},
    {LibraryErrorKind::IdentityExhausted, "Shape identity exhausted"},
    {LibraryErrorKind::MissingShape, "Personal shape is missing"},
    {LibraryErrorKind::Check, ""},
    {LibraryErrorKind::Instrument, ""},
}};
static_assert(base_core::rows_in_order(library_sentences),
              "one row per kind, in declaration order");

// The sentence of the check a refusal passes on; a refusal of such a kind
// built without its cause is a program fault.
struct CarriedSentence {
    std::string operator()(std::monostate) const {
        LUTMORA_INVARIANT(false, "a library refusal carries the cause of its kind");
        return {};
    }
    std::string operator()(const ValidationError& error) const { return error.message(); }
    std::string operator()(const InstrumentError& error) const { return error.message(); }
};

} // namespace

std::string LibraryError::message() const {
    switch (kind) {
    case LibraryErrorKind::Check:
    case LibraryErrorKind::Instrument:
        return std::visit(CarriedSentence{}, cause);
    case LibraryErrorKind::InvalidName:
    case LibraryErrorKind::LibraryFull:
    case LibraryErrorKind::NoConcreteShape:
    case LibraryErrorKind::NothingSounds:
    case LibraryErrorKind::IdentityExhausted:
    case LibraryErrorKind::MissingShape:
        return std::string(base_core::sentence_of(kind, library_sentences));
    }
    return std::string(base_core::sentence_of(kind, library_sentences));
}

} // namespace lutmora_engine
