// The wavetable source's construction, its Moment20 sample, its restart
// and its checkpoint copy. The point read lives beside the FM operator's in
// source.cpp.
#include <synth_core/synth/modular/nodes/sources/moment.hpp>

#include <synth_core/synth/modular/nodes/sources/source.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <type_traits>
#include <utility>

namespace synth_core::modular {
namespace wavetable_source_detail {

namespace moment_pr = phase_reconstruction;

// The work counters a failure carries; the two raised before the step
// carry none.
[[nodiscard]] moment_pr::PhaseMixtureWork
work_of(const moment_pr::MomentSourceError& error) noexcept {
    // The branches are settled at compile time for each kind of failure. Integration comes first
    // because its counters sit one level deeper, in the nested error. Any other kind with a work
    // member is read directly, and a kind without one yields zeroed counters.
    return std::visit(
        [](const auto& failure) -> moment_pr::PhaseMixtureWork {
            using Failure = std::decay_t<decltype(failure)>;
            if constexpr (std::is_same_v<Failure, moment_pr::MomentSourceError::Integration>) {
                return failure.error.work;
            } else if constexpr (requires { failure.work; }) {
                return failure.work;
            } else {
                return {};
            }
        },
        error.value);
}

// Builds the failure for an output that is not finite. It serves samples that do not fit binary32
// and, with empty counters, banks that could not be bound.
[[nodiscard]] moment_pr::MomentSourceError
nonfinite_output(const moment_pr::PhaseMixtureWork& work) noexcept {
    return {moment_pr::MomentSourceError::Bounds{{moment_pr::ReturnStage::Output{}}, work}};
}

} // namespace wavetable_source_detail

using namespace wavetable_source_detail;

// Returns a pointer to the geometry that also keeps the plan alive, so holders of the bank need
// not know about the plan behind it.
std::shared_ptr<const phase_reconstruction::MomentMixtureGeometry>
share_moment_bank(std::shared_ptr<const wavetable::BoundMixturePlan> plan) {
    LUTMORA_INVARIANT(plan != nullptr, "compiled moment bank");
    // The member order matters. Members are initialised in the order of declaration and geometry
    // is built from *plan, so plan has to stand first. It is also destroyed last, after the
    // geometry made from it.
    struct Owned {
        std::shared_ptr<const wavetable::BoundMixturePlan> plan;
        wavetable::MomentBankGeometry geometry;
        explicit Owned(std::shared_ptr<const wavetable::BoundMixturePlan> p)
            : plan(std::move(p)), geometry(*plan) {}
    };
    auto owned = std::make_shared<const Owned>(std::move(plan));
    // This is the aliasing constructor of shared_ptr: it shares the count of owned but points at
    // the geometry inside. The pair is freed once the last such pointer goes.
    return {owned, &owned->geometry};
}

// Unsupported arithmetic keeps its own kind. The remaining binding errors are all reported as a
// non-finite output with no work done.
phase_reconstruction::MomentSourceError moment_bank_failure(WavetableMixtureError error) noexcept {
    if (error == WavetableMixtureError::UnsupportedArithmetic) {
        return {moment_pr::MomentSourceError::UnsupportedArithmetic{}};
    }
    return nonfinite_output({});
}

phase_reconstruction::IntegrationSettings WavetableSourceNode::moment_settings() noexcept {
    return phase_reconstruction::IntegrationSettings::for_processor();
}

// Construction starts out as a point reader. LegacyPoint needs its levels and stops there, while
// Moment20 checks its parts and then replaces the state with a moment block on the heap.
WavetableSourceNode::WavetableSourceNode(PhaseSourceLaw law,
                                         const WavetableSourceResources& resources,
                                         double start_phase, float sample_rate)
    : state_(
          Point{resources.levels, moment_pr::PhaseAccumulator(start_phase), empty_tuning_cache()}) {
    LUTMORA_INVARIANT(law != PhaseSourceLaw::Reconstructed20,
                      "internal error: entered unreachable code: compiler restricts "
                      "Reconstructed20 to FM");
    if (law == PhaseSourceLaw::LegacyPoint) {
        LUTMORA_INVARIANT(resources.levels != nullptr && !resources.levels->empty(),
                          "prepared wavetable levels");
        return;
    }
    LUTMORA_INVARIANT(resources.tables != nullptr, "prepared source reconstruction");
    LUTMORA_INVARIANT(resources.kernel != nullptr, "prepared moment prefilter");
    // A bank or a recorded failure must be present. If both are given, the bank wins and the
    // failure is not stored.
    LUTMORA_INVARIANT(resources.bank != nullptr || resources.bank_failure.has_value(),
                      "compiled moment bank");
    auto moment = std::make_unique<Moment>();
    moment->tuning = empty_tuning_cache();
    moment->work = std::make_unique<WorkArea>();
    if (resources.bank != nullptr) {
        moment->source.emplace(resources.tables->clone(), resources.kernel, resources.bank,
                               moment_settings(), operator_rate(sample_rate), start_phase);
    } else {
        // The node is still built, with no source in it. From then on process_moment20 returns
        // this failure, phase reads 0 and set_phase has no effect.
        moment->bank_failure = resources.bank_failure;
    }
    state_ = std::move(moment);
}

// Renders one sample or says why it could not. On the moment path last_work_ is updated at every
// exit, while the source itself advances only after the whole sample has succeeded, so a failed
// sample leaves phase and histories where they were.
std::expected<float, phase_reconstruction::MomentSourceError>
WavetableSourceNode::process_moment20(std::span<const float> inputs,
                                      std::span<const float> controls, float rate) noexcept {
    // 1. The point read renders as on the ordinary path.
    if (auto* point = std::get_if<Point>(&state_)) {
        return read_point(*point, inputs, controls, rate);
    }
    Moment& moment = *std::get<std::unique_ptr<Moment>>(state_);
    // 2. A bank that could not be bound fails every sample.
    if (moment.bank_failure) {
        // This test has to come before the source is dereferenced, since a node with a bank
        // failure has none.
        last_work_ = work_of(*moment.bank_failure);
        return std::unexpected(*moment.bank_failure);
    }
    LUTMORA_INVARIANT(inputs.size() >= input_count && controls.size() >= control_count,
                      "a wavetable source has its five inputs and eight controls");
    moment_pr::Moment20Source& source = *moment.source;
    // 3. The controls of the sample.
    const float r = source.sample_rate();
    const float f = operator_frequency(TuningLaw::apply(moment.tuning, inputs, controls), r);
    // Both modulation factors are widened before the product. Two 24-bit significands need at most
    // 48 bits, so the product is exact in double, where a float product would round.
    const moment_pr::PhaseControl32 control{
        .modulation = static_cast<double>(controls[modulation_control]) *
                      static_cast<double>(inputs[modulation_input]),
        .frequency = f,
        .amplitude = controls[level_control],
        .position = controls[position_control] + inputs[position_input]};
    // 4. The lookup rate, then the arithmetic.
    if (auto checked = moment_pr::moment_source_preflight(source.bank(), r); !checked) {
        // Nothing has run yet, so the counters are cleared. Otherwise those of the previous sample
        // would appear to belong to this failure.
        last_work_ = {};
        return std::unexpected(checked.error());
    }
    // 5. The step on copies; stored only when the whole sample succeeds.
    const std::expected<moment_pr::MomentStep, moment_pr::MomentSourceError> step =
        moment_pr::MomentPrefilter::process(source, control, source.bank());
    if (!step) {
        last_work_ = work_of(step.error());
        return std::unexpected(step.error());
    }
    // 7. The sample in binary32; one that does not fit is a failure too,
    //    and like every failure it leaves the state as it was.
    last_work_ = step->work;
    // A finite double can still be too large here: 1e39 exceeds the binary32 maximum of about
    // 3.4e38 and becomes infinite.
    const float y = static_cast<float>(step->sample);
    if (!std::isfinite(y)) {
        return std::unexpected(nonfinite_output(step->work));
    }
    // Storing has to wait for the finiteness check. Done earlier, a rejected sample would already
    // have moved the phase and histories on.
    moment_pr::MomentPrefilter::store(source, *step);
    // The observer gets the sample in double, before narrowing, and sees successful moment samples
    // only.
    if (observer_ != nullptr) {
        observer_->last =
            moment_pr::MomentSample{step->sample, step->enclosure, step->radius, step->work};
    }
    return y;
}

// Restarts the phase under either law. The point state changes its phase alone and keeps levels
// and tuning; a moment state resets its source if it has one.
void WavetableSourceNode::set_phase(double phase) noexcept {
    if (auto* point = std::get_if<Point>(&state_)) {
        point->phase = moment_pr::PhaseAccumulator(phase);
        return;
    }
    Moment& moment = *std::get<std::unique_ptr<Moment>>(state_);
    if (moment.source) {
        moment.source->reset(phase);
    }
}

double WavetableSourceNode::phase() const noexcept {
    if (const auto* point = std::get_if<Point>(&state_)) {
        return point->phase.phase();
    }
    const Moment& moment = *std::get<std::unique_ptr<Moment>>(state_);
    return moment.source ? moment.source->reconstructor().phase() : 0.0;
}

// Gives null both for a point reader and for a moment node whose bank failed. The pointer leads
// into this node's own state, so it must not outlive the node.
const phase_reconstruction::Moment20Source* WavetableSourceNode::moment_source() const noexcept {
    const auto* moment = std::get_if<std::unique_ptr<Moment>>(&state_);
    return moment != nullptr && (*moment)->source ? &*(*moment)->source : nullptr;
}

// Copies the running state between two nodes of the same law. What was set up at construction,
// such as levels or bank, stays the receiver's own, so both nodes should have been built from the
// same resources.
void WavetableSourceNode::copy_from(const WavetableSourceNode& other) noexcept {
    LUTMORA_INVARIANT(law() == other.law(),
                      "internal error: entered unreachable code: checkpoint program binds source "
                      "law");
    last_work_ = other.last_work_;
    if (const auto* point = std::get_if<Point>(&other.state_)) {
        Point& to = std::get<Point>(state_);
        to.phase = point->phase;
        to.tuning = point->tuning;
        return;
    }
    const Moment& from = *std::get<std::unique_ptr<Moment>>(other.state_);
    Moment& to = *std::get<std::unique_ptr<Moment>>(state_);
    // Sources must be present in both nodes or in neither. Otherwise the store at the end would
    // write into an empty optional, or a receiver with a source would keep its old state
    // unnoticed.
    LUTMORA_INVARIANT(from.work != nullptr && to.work != nullptr &&
                          from.source.has_value() == to.source.has_value(),
                      "internal error: entered unreachable code: checkpoint alignment");
    to.tuning = from.tuning;
    to.bank_failure = from.bank_failure;
    *to.work = *from.work;
    if (!from.source) {
        return;
    }
    const moment_pr::Moment20Source& source = *from.source;
    // The state travels as a step, so a checkpoint is written by the same store that commits a
    // rendered sample. The sample, enclosure, radius and work fields are not filled in, as they
    // describe a result and not a state to resume from. A new piece of running state in the source
    // needs a line here too.
    moment_pr::MomentStep carried;
    carried.phase = source.reconstructor().accumulator();
    carried.history = source.reconstructor().history();
    carried.primed = source.reconstructor().primed();
    carried.decimator = source.reconstructor().decimator().state();
    carried.prefilter_history = source.prefilter_history();
    carried.bound_history = source.bound_history();
    carried.bound_target = source.bound_target();
    carried.alignment = source.alignment();
    moment_pr::MomentPrefilter::store(*to.source, carried);
}

} // namespace synth_core::modular
