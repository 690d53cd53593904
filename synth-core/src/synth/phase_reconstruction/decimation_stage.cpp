// Names and debug forms of the checked return's failures.
#include <synth_core/synth/phase_reconstruction/decimation_stage.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core::phase_reconstruction {

namespace {

// Turns a return's failure into text: name looks the stage up in the one table here, and
// debug_form puts that name beside the lane.
constexpr std::array<base_core::MessageRow<DecimationStage>, 6> stage_names{{
    {DecimationStage::Input, "Input"},
    {DecimationStage::Halfband1, "Halfband1"},
    {DecimationStage::Halfband2, "Halfband2"},
    {DecimationStage::Halfband3, "Halfband3"},
    {DecimationStage::Halfband4, "Halfband4"},
    {DecimationStage::FinalReturn, "FinalReturn"},
}};
// The build stops when the rows fail this order check, so a row moved or put in the wrong place is
// caught before name can use it.
static_assert(base_core::rows_in_order(stage_names));

} // namespace

std::string_view name(DecimationStage stage) noexcept {
    return base_core::sentence_of(stage, stage_names);
}

std::string debug_form(const PhaseReturnFailure& failure) {
    return fmt::format("PhaseReturnFailure {{ stage: {}, lane: {} }}", name(failure.stage),
                       failure.lane);
}

} // namespace synth_core::phase_reconstruction
