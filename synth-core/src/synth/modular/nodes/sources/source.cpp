// The binary32 FM operator's two phase-source laws.
#include <synth_core/synth/modular/nodes/sources/source.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace synth_core::modular {
namespace fm_source_detail {

void check_operator_ports(std::size_t inputs, std::size_t controls) noexcept {
    LUTMORA_INVARIANT(inputs >= SourceNode::input_count && controls >= SourceNode::control_count,
                      "an FM operator has its four inputs and seven controls");
}

} // namespace fm_source_detail

using namespace fm_source_detail;

TuningCache empty_tuning_cache() noexcept {
    return TuningCache{std::bit_cast<float>(~std::uint32_t{0}), 0.0f};
}

float operator_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate)
               ? std::clamp(sample_rate, phase_reconstruction::lowest_sample_rate,
                            phase_reconstruction::highest_sample_rate)
               : phase_reconstruction::default_sample_rate;
}

SourceNode::SourceNode(PhaseSourceLaw law, const phase_reconstruction::PhaseTablesHandle* tables,
                       double start_phase, float sample_rate)
    : state_(Point{phase_reconstruction::PhaseAccumulator(start_phase), empty_tuning_cache()}) {
    LUTMORA_INVARIANT(law != PhaseSourceLaw::Moment20,
                      "internal error: entered unreachable code: compiler restricts Moment20 to "
                      "wavetables");
    if (law == PhaseSourceLaw::Reconstructed20) {
        LUTMORA_INVARIANT(tables != nullptr, "prepared reconstructed phase source plan");
        state_ = std::make_unique<Reconstruction>(
            Reconstruction{phase_reconstruction::PhaseReconstructor(
                               tables->clone(), operator_rate(sample_rate), start_phase),
                           empty_tuning_cache()});
    }
}

float SourceNode::process(std::span<const float> inputs, std::span<const float> controls,
                          float rate) noexcept {
    check_operator_ports(inputs.size(), controls.size());
    const double modulation = static_cast<double>(controls[4]) * static_cast<double>(inputs[3]);
    if (auto* point = std::get_if<Point>(&state_)) {
        const float r = operator_rate(rate);
        const float f = operator_frequency(TuningLaw::apply(point->tuning, inputs, controls), r);
        const double phase = point->phase.advance_hz(static_cast<double>(f), r);
        return static_cast<float>(std::sin(modulation + 2.0 * std::numbers::pi * phase)) *
               controls[3];
    }
    Reconstruction& reconstruction = *std::get<std::unique_ptr<Reconstruction>>(state_);
    const float r = reconstruction.reconstructor.sample_rate();
    const float f =
        operator_frequency(TuningLaw::apply(reconstruction.tuning, inputs, controls), r);
    return static_cast<float>(reconstruction.reconstructor.render_binary32(
        {.modulation = modulation, .frequency = f, .amplitude = controls[3], .position = 0.0f}));
}

void SourceNode::set_phase(double phase) noexcept {
    if (auto* point = std::get_if<Point>(&state_)) {
        point->phase = phase_reconstruction::PhaseAccumulator(phase);
        return;
    }
    std::get<std::unique_ptr<Reconstruction>>(state_)->reconstructor.reset(phase);
}

double SourceNode::phase() const noexcept {
    if (const auto* point = std::get_if<Point>(&state_)) {
        return point->phase.phase();
    }
    return std::get<std::unique_ptr<Reconstruction>>(state_)->reconstructor.phase();
}

void SourceNode::copy_from(const SourceNode& other) noexcept {
    LUTMORA_INVARIANT(law() == other.law(),
                      "internal error: entered unreachable code: checkpoint construction law");
    if (const auto* point = std::get_if<Point>(&other.state_)) {
        state_ = *point;
        return;
    }
    const Reconstruction& from = *std::get<std::unique_ptr<Reconstruction>>(other.state_);
    Reconstruction& to = *std::get<std::unique_ptr<Reconstruction>>(state_);
    const phase_reconstruction::PhaseReconstructor& source = from.reconstructor;
    to.reconstructor.store(source.accumulator(), source.history(), source.primed(),
                           source.decimator().state());
    to.tuning = from.tuning;
}

} // namespace synth_core::modular
