// Sentences of the export service's refusals.
#include "service/export/export_refusal.hpp"

#include <lutmora_engine/service/export/export_control.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine::export_refusal {
namespace {

// Holds one sentence per refusal and wraps it as the unexpected value that export functions return
// directly. The cancellation check at the end draws its text from the same table.
constexpr std::array<base_core::MessageRow<Refusal>, 6> refusal_sentences{{
    {Refusal::OptionsOutOfBounds, "Export options exceed their supported bounds"},
    {Refusal::NoSteps, "Add progression steps or choose Current shape export scope"},
    {Refusal::TooLong, "Export duration exceeds the explicit ten-hour limit"},
    {Refusal::NotRegularDestination,
     "The export destination is not a regular file; it was preserved"},
    {Refusal::Cancelled, export_cancelled_sentence},
    {Refusal::PreviewRate, "WAV preview at {} Hz is not supported by native audition; choose "
                           "44100, 48000 or 96000 Hz"},
}};
// Rows must follow the enum's order; a new refusal needs its row at the matching place.
static_assert(base_core::rows_in_order(refusal_sentences));

} // namespace

// Does no formatting, so PreviewRate needs the overload below or its braces would stay in the
// text.
std::unexpected<std::string> refuse(Refusal refusal) {
    return std::unexpected(std::string(base_core::sentence_of(refusal, refusal_sentences)));
}

std::unexpected<std::string> refuse(Refusal refusal, std::uint64_t value) {
    // The pattern is looked up at run time, hence fmt::runtime. A value of 22050 gives "WAV
    // preview at 22050 Hz is not supported…".
    return std::unexpected(
        fmt::format(fmt::runtime(base_core::sentence_of(refusal, refusal_sentences)), value));
}

} // namespace lutmora_engine::export_refusal

namespace lutmora_engine {

std::optional<std::string> cancelled_error(const ExportControl& control) {
    // An unset callback means the export cannot be cancelled; it is tested before being called.
    if (!control.cancelled || !control.cancelled()) {
        return std::nullopt;
    }
    return export_refusal::refuse(export_refusal::Refusal::Cancelled).error();
}

} // namespace lutmora_engine
