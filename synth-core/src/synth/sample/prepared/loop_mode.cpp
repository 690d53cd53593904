// The document texts of the sample loop modes.
#include <synth_core/synth/sample/prepared/loop_mode.hpp>

#include "synth/common/text_rows.hpp"

#include <array>

namespace synth_core {
namespace {

constexpr std::array<detail::TextRow<SampleLoopMode>, 2> loop_mode_texts{{
    {SampleLoopMode::Clamp, "clamp"},
    {SampleLoopMode::Periodic, "periodic"},
}};
static_assert(detail::text_rows_in_order(loop_mode_texts));

} // namespace

std::string_view serialize(SampleLoopMode mode) noexcept {
    return detail::text_in(loop_mode_texts, mode);
}

} // namespace synth_core
