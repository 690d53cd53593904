// Sentences of the export service's refusals.
#include "service/export/export_refusal.hpp"

#include <base_core/message_table.hpp>

#include <array>

namespace lutmora_engine::export_refusal {
namespace {

constexpr std::array<base_core::MessageRow<Refusal>, 3> refusal_sentences{{
    {Refusal::OptionsOutOfBounds, "Export options exceed their supported bounds"},
    {Refusal::NoSteps, "Add progression steps or choose Current shape export scope"},
    {Refusal::TooLong, "Export duration exceeds the explicit ten-hour limit"},
}};
static_assert(base_core::rows_in_order(refusal_sentences));

} // namespace

std::unexpected<std::string> refuse(Refusal refusal) {
    return std::unexpected(std::string(base_core::sentence_of(refusal, refusal_sentences)));
}

} // namespace lutmora_engine::export_refusal
