// Display sentences of phrase arrangement run failures.
#include <lutmora_engine/service/search/engine/run_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine::run {
namespace {

using Kind = PhraseRunErrorKind;

// Fixed sentences, or the pattern the carried step number fills. Kinds whose
// cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<Kind>, 7> run_sentences{{
    {Kind::InvalidDocument, ""},
    {Kind::NoSteps, "Add progression steps before connecting voices"},
    {Kind::Cancelled, "Phrase arrangement cancelled"},
    {Kind::LockedStepUnrealized, "Locked step {} still needs a realization"},
    {Kind::StepSearch, "Step {}: {}"},
    {Kind::Arrangement, ""},
    {Kind::InvalidArrangement, ""},
}};
static_assert(base_core::rows_in_order(run_sentences));

} // namespace

std::string PhraseRunError::message() const {
    const std::string_view text = base_core::sentence_of(kind, run_sentences);
    switch (kind) {
    case Kind::InvalidDocument:
    case Kind::InvalidArrangement:
        return base_core::cause_of<ValidationError>(*this).message();
    case Kind::LockedStepUnrealized:
        return fmt::format(fmt::runtime(text), base_core::cause_of<std::uint64_t>(*this));
    case Kind::StepSearch: {
        const StepSearchFailure& failed = base_core::cause_of<StepSearchFailure>(*this);
        return fmt::format(fmt::runtime(text), failed.step, failed.failure.message());
    }
    case Kind::Arrangement:
        return base_core::cause_of<fret_core::phrase::ArrangementError>(*this).message();
    case Kind::NoSteps:
    case Kind::Cancelled:
        return std::string(text);
    }
    return std::string(text);
}

} // namespace lutmora_engine::run
