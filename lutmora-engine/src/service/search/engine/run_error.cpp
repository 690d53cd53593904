// Display sentences of phrase arrangement run failures.
#include <lutmora_engine/service/search/engine/run_error.hpp>

#include "domain/message_rows.hpp"

#include <base_core/invariant.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine::run {
namespace {

using Kind = PhraseRunErrorKind;

// Fixed sentences, or the pattern the carried step number fills. Kinds whose
// cause speaks for itself have an empty row.
constexpr std::array<detail::MessageRow<Kind>, 7> run_sentences{{
    {Kind::InvalidDocument, ""},
    {Kind::NoSteps, "Add progression steps before connecting voices"},
    {Kind::Cancelled, "Phrase arrangement cancelled"},
    {Kind::LockedStepUnrealized, "Locked step {} still needs a realization"},
    {Kind::StepSearch, "Step {}: {}"},
    {Kind::Arrangement, ""},
    {Kind::InvalidArrangement, ""},
}};
static_assert(detail::rows_in_order(run_sentences));

} // namespace

std::string PhraseRunError::message() const {
    const std::string_view text = detail::sentence_of<Kind>(kind, run_sentences);
    switch (kind) {
    case Kind::InvalidDocument:
    case Kind::InvalidArrangement:
        return detail::cause_of<ValidationError>(*this).message();
    case Kind::LockedStepUnrealized:
        return fmt::format(fmt::runtime(text), detail::cause_of<std::uint64_t>(*this));
    case Kind::StepSearch: {
        const StepSearchFailure& failed = detail::cause_of<StepSearchFailure>(*this);
        return fmt::format(fmt::runtime(text), failed.step, failed.failure.message());
    }
    case Kind::Arrangement:
        return detail::cause_of<fret_core::phrase::ArrangementError>(*this).fmt();
    case Kind::NoSteps:
    case Kind::Cancelled:
        return std::string(text);
    }
    return std::string(text);
}

} // namespace lutmora_engine::run
