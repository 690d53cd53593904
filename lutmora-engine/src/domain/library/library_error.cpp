// Display sentences of refused personal library edits.
#include <lutmora_engine/domain/library/library_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine {
namespace {

using Kind = LibraryErrorKind;

// Fixed sentences; kinds whose cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<Kind>, 8> library_sentences{{
    {Kind::InvalidName, "Give the shape a name of 1–80 characters"},
    {Kind::LibraryFull, "Personal library is full (256 shapes)"},
    {Kind::NoConcreteShape, "Choose a concrete shape first"},
    {Kind::NothingSounds, "Add sounding notes before saving a personal shape"},
    {Kind::IdentityExhausted, "Shape identity exhausted"},
    {Kind::MissingShape, "Personal shape is missing"},
    {Kind::Check, ""},
    {Kind::Instrument, ""},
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
    case Kind::Check:
    case Kind::Instrument:
        return std::visit(CarriedSentence{}, cause);
    case Kind::InvalidName:
    case Kind::LibraryFull:
    case Kind::NoConcreteShape:
    case Kind::NothingSounds:
    case Kind::IdentityExhausted:
    case Kind::MissingShape:
        return std::string(base_core::sentence_of(kind, library_sentences));
    }
    return std::string(base_core::sentence_of(kind, library_sentences));
}

} // namespace lutmora_engine
