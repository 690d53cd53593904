// Display sentences of the source transport refusals.
#include <synth_core/synth/common/source_transport_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core {
namespace {

// Renders a refusal of the source transport as text. Each kind has one row, and message() returns
// that row as it stands, except for the fractional tick refusal, whose row is a format pattern
// with a named field.
constexpr std::array<base_core::MessageRow<SourceTransportErrorKind>, 4> transport_sentences{{
    {SourceTransportErrorKind::TickOverflow, "source transport tick arithmetic overflow"},
    {SourceTransportErrorKind::EpochPrecedesInput,
     "source transport epoch precedes an aligned input"},
    {SourceTransportErrorKind::FractionalTicks,
     "fractional source transport InternalPhaseTicks({ticks}) is unsupported by the whole-frame "
     "runtime"},
    {SourceTransportErrorKind::CapacityExceeded,
     "source transport exceeds the whole-frame runtime capacity"},
}};
static_assert(base_core::rows_in_order(transport_sentences));

} // namespace

std::string SourceTransportError::message() const {
    const std::string_view text = base_core::sentence_of(kind, transport_sentences);
    if (kind == SourceTransportErrorKind::FractionalTicks) {
        // The pattern comes from the table at run time, so it needs fmt::runtime, and the field
        // name must stay equal to the one in the row. A ticks of 3 prints InternalPhaseTicks(3).
        return fmt::format(fmt::runtime(text), fmt::arg("ticks", ticks));
    }
    return std::string(text);
}

} // namespace synth_core
