// The binary32 FM operator's two phase-source laws and the wavetable
// source's point read.
#include <synth_core/synth/modular/nodes/sources/source.hpp>

#include <synth_core/synth/modular/nodes/sources/moment.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace synth_core::modular {
namespace fm_source_detail {

// process indexes controls[3], controls[4] and inputs[3] directly, and a span's operator[] does no
// bounds check, so this has to pass before any port is read. Longer spans are accepted.
void check_operator_ports(std::size_t inputs, std::size_t controls) noexcept {
    LUTMORA_INVARIANT(inputs >= SourceNode::input_count && controls >= SourceNode::control_count,
                      "an FM operator has its four inputs and seven controls");
}

} // namespace fm_source_detail

using namespace fm_source_detail;

// The first field gets all 32 bits set, which is a NaN. A NaN compares unequal to every float,
// itself included, so no finite value can equal this one.
TuningCache empty_tuning_cache() noexcept {
    return TuningCache{std::bit_cast<float>(~std::uint32_t{0}), 0.0f};
}

// The finite test comes before the clamp because std::clamp would hand a NaN back unchanged and
// would turn +infinity into the highest rate instead of the default. A zero or negative rate is
// finite and is raised to the lowest rate.
float operator_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate)
               ? std::clamp(sample_rate, phase_reconstruction::lowest_sample_rate,
                            phase_reconstruction::highest_sample_rate)
               : phase_reconstruction::default_sample_rate;
}

// The point state is built first whatever the law and is replaced below for Reconstructed20, so
// tables may be null for LegacyPoint.
SourceNode::SourceNode(PhaseSourceLaw law, const phase_reconstruction::PhaseTablesHandle* tables,
                       double start_phase, float sample_rate)
    : state_(Point{phase_reconstruction::PhaseAccumulator(start_phase), empty_tuning_cache()}) {
    LUTMORA_INVARIANT(law != PhaseSourceLaw::Moment20,
                      "internal error: entered unreachable code: compiler restricts Moment20 to "
                      "wavetables");
    if (law == PhaseSourceLaw::Reconstructed20) {
        LUTMORA_INVARIANT(tables != nullptr, "prepared reconstructed phase source plan");
        // The reconstructor gets its own clone of the table handle, and its sample rate is fixed
        // here. The point law instead takes its rate afresh on each process call.
        state_ = std::make_unique<Reconstruction>(
            Reconstruction{phase_reconstruction::PhaseReconstructor(
                               tables->clone(), operator_rate(sample_rate), start_phase),
                           empty_tuning_cache()});
    }
}

float SourceNode::process(std::span<const float> inputs, std::span<const float> controls,
                          float rate) noexcept {
    check_operator_ports(inputs.size(), controls.size());
    // Both factors are widened before the multiplication, so the product of the two floats is
    // exact in binary64. The result is a phase offset in radians.
    const double modulation = static_cast<double>(controls[4]) * static_cast<double>(inputs[3]);
    if (auto* point = std::get_if<Point>(&state_)) {
        const float r = operator_rate(rate);
        const float f = operator_frequency(TuningLaw::apply(point->tuning, inputs, controls), r);
        const double phase = point->phase.advance_hz(static_cast<double>(f), r);
        // The accumulator's phase is in cycles, so it is scaled by 2π before the radian modulation
        // is added. With phase 0.25, no modulation and controls[3] at 0.5, the sine is 1 and the
        // output 0.5.
        return static_cast<float>(std::sin(modulation + 2.0 * std::numbers::pi * phase)) *
               controls[3];
    }
    Reconstruction& reconstruction = *std::get<std::unique_ptr<Reconstruction>>(state_);
    // The rate argument plays no part under this law: the frequency is bounded by the rate the
    // reconstructor was built with.
    const float r = reconstruction.reconstructor.sample_rate();
    const float f =
        operator_frequency(TuningLaw::apply(reconstruction.tuning, inputs, controls), r);
    return static_cast<float>(reconstruction.reconstructor.render_binary32(
        {.modulation = modulation, .frequency = f, .amplitude = controls[3], .position = 0.0f}));
}

// Only the phase side of the state is replaced. The tuning cache stays, since it does not depend
// on where the phase stands.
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

// Both nodes must have the same law, because the reconstruction branch writes into the state this
// node already holds and cannot change one kind into the other.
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
    // The unique_ptr cannot be copied, so the running values are stored into the existing
    // reconstructor: accumulator, history, primed flag and decimator state. The tables and the
    // sample rate are not among the values passed.
    to.reconstructor.store(source.accumulator(), source.history(), source.primed(),
                           source.decimator().state());
    to.tuning = from.tuning;
}

// Takes the first level whose harmonic limit times the frequency fits in the band, then a weight
// towards the next one. With band 20000, limits 512, 256, 128 and magnitude 60, 512 × 60 is too
// much but 256 × 60 = 15360 fits, so level 1 is taken. Its range runs from 39.0625 to 78.125,
// which gives weight 0.536.
WavetableLevelChoice choose_wavetable_level(std::span<const wavetable::LevelBank> levels,
                                            double band, double magnitude) noexcept {
    LUTMORA_INVARIANT(!levels.empty(), "a wavetable bank has a level");
    const double a = std::isfinite(magnitude) ? magnitude : 0.0;
    // The last level is the fallback when no level fits the band.
    std::size_t o = levels.size() - 1;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        if (band >= static_cast<double>(levels[k].harmonic_limit) * a) {
            o = k;
            break;
        }
    }
    // The last level has no successor to blend with, so its weight is 0.
    if (o + 1 == levels.size()) {
        return {o, 0.0};
    }
    const double hi = band / static_cast<double>(levels[o].harmonic_limit);
    // Level 0 has no predecessor to mark where its range begins, so the range is taken as the
    // octave below its upper limit.
    const double lo = o > 0 ? band / static_cast<double>(levels[o - 1].harmonic_limit) : hi / 2.0;
    // Equal neighbouring limits give hi equal to lo, and the test avoids dividing by that zero
    // width. The weight reaches 1 at hi, where the next level takes over at weight 0, so the blend
    // has no jump there.
    const double t = hi - lo > 0.0 ? std::clamp((a - lo) / (hi - lo), 0.0, 1.0) : 0.0;
    return {o, t};
}

float WavetableSourceNode::process_legacy(std::span<const float> inputs,
                                          std::span<const float> controls, float rate) noexcept {
    auto* point = std::get_if<Point>(&state_);
    LUTMORA_INVARIANT(point != nullptr,
                      "internal error: entered unreachable code: Moment20 uses checked graph "
                      "rendering");
    return read_point(*point, inputs, controls, rate);
}

float WavetableSourceNode::read_point(Point& point, std::span<const float> inputs,
                                      std::span<const float> controls, float rate) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= input_count && controls.size() >= control_count,
                      "a wavetable source has its five inputs and eight controls");
    const float level = controls[level_control];
    // A rate that is not a positive normal number cannot step the phase:
    // silence, and the phase is kept rather than spoilt for later samples.
    if (!(std::isnormal(rate) && rate > 0.0f)) {
        return 0.0f * level;
    }
    // 1. The tuning law, 440 Hz when not finite, within ±0.45 × the rate.
    const float f = operator_frequency(TuningLaw::apply(point.tuning, inputs, controls), rate);
    // 2. The phase in cycles with the phase modulation.
    const double modulation = static_cast<double>(controls[modulation_control]) *
                              static_cast<double>(inputs[modulation_input]);
    // Modulation is in radians and is divided by 2π to match the phase in cycles: π shifts the
    // read by half a cycle. It is added to the returned value only, so it never builds up in the
    // accumulator.
    const double phase = point.phase.advance_hz(static_cast<double>(f), rate) +
                         modulation / (2.0 * std::numbers::pi);
    if (!std::isfinite(phase)) {
        return 0.0f * level;
    }
    // 3. and 5. The level and the next level's weight.
    const WavetableLevels& levels = *point.levels;
    const double band = band_share * static_cast<double>(rate);
    // The magnitude is used because a negative frequency runs the phase backwards but needs the
    // same harmonic limit.
    const WavetableLevelChoice choice =
        choose_wavetable_level(levels, band, std::fabs(static_cast<double>(f)));
    // 4. The read at the frame position.
    const float position = controls[position_control] + inputs[position_input];
    float v = levels[choice.level].bank.read_morph(phase, position);
    if (choice.level + 1 < levels.size()) {
        const float next = levels[choice.level + 1].bank.read_morph(phase, position);
        // A linear blend: v = 0.2, next = 0.6 and weight 0.25 give 0.3.
        v = v + (next - v) * static_cast<float>(choice.weight);
    }
    // 6. At the level.
    return v * level;
}

} // namespace synth_core::modular
