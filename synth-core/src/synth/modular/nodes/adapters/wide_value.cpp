// The wide value node's variants, their frame and their restarts.
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <type_traits>
#include <variant>

namespace synth_core::modular {
namespace {

using State = std::variant<SampleHold<double>, std::unique_ptr<SampleHoldBank<double>>,
                           SequentialSwitch<double>, UnitDelayValue<double>>;

// Holds one of several double-precision value nodes in a variant and forwards frames, restarts and
// checkpoint copies to whichever is active. The kind code picks the alternative at construction,
// and the code here never switches to another one afterwards. Controls may be binary32 or
// binary64, so shared templates do the work and thin public methods choose the control type. The
// bank alternative lives in a box, which matters for lookup and copying.
template <typename Control>
[[nodiscard]] State wide_state_of(std::uint32_t kind_code, std::span<const InputPlan> inputs,
                                  std::span<const Control> controls) {
    // The low byte selects the family and the next byte is passed to the bank; for 0x0305 the tag
    // is 0x05 and the bank receives 0x03.
    const auto tag = static_cast<std::uint8_t>(kind_code & 0xFFU);
    switch (static_cast<NodeKindTag>(tag)) {
    case NodeKindTag::SampleHold:
        return SampleHold<double>{};
    case NodeKindTag::SampleHoldBank:
        return std::make_unique<SampleHoldBank<double>>(
            static_cast<std::uint8_t>((kind_code >> 8U) & 0xFFU), inputs);
    case NodeKindTag::SequentialSwitch:
        return SequentialSwitch<double>(controls, inputs);
    case NodeKindTag::UnitDelay:
        return UnitDelayValue<double>{};
    default:
        LUTMORA_INVARIANT(false,
                          "internal error: entered unreachable code: compiled wide value family");
        break;
    }
    // Gives the function a return value on the path that leaves the default case; the handled
    // kinds have already returned.
    return SampleHold<double>{};
}

} // namespace

WideValueNode::WideValueNode(std::uint32_t kind_code, std::span<const InputPlan> inputs,
                             std::span<const float> controls)
    : state_(wide_state_of(kind_code, inputs, controls)) {}

WideValueNode::WideValueNode(std::uint32_t kind_code, std::span<const InputPlan> inputs,
                             std::span<const double> controls)
    : state_(wide_state_of(kind_code, inputs, controls)) {}

// Returns a borrowed pointer that this node still owns, or null when another alternative is
// active.
const SampleHoldBank<double>* WideValueNode::bank() const noexcept {
    const auto* box = std::get_if<std::unique_ptr<SampleHoldBank<double>>>(&state_);
    return box ? box->get() : nullptr;
}

// The visitor names each alternative, so a new one added to State fails to compile until it is
// handled here. A unit delay writes nothing to out in this call, so its output slots keep what
// they held.
template <typename Control>
void WideValueNode::run(std::span<const double> in, std::span<const Control> controls,
                        std::span<double> out) noexcept {
    std::visit(base_core::Overloaded{
                   [&](SampleHold<double>& hold) {
                       // Checked here because this branch indexes the spans directly, while the
                       // bank and the switch receive them whole.
                       LUTMORA_INVARIANT(in.size() >= 2 && !out.empty(),
                                         "a sample and hold has its two inputs and its output");
                       out[0] = hold.process(in[0], in[1]);
                   },
                   [&](std::unique_ptr<SampleHoldBank<double>>& bank) {
                       bank->process(in, controls, out);
                   },
                   [&](SequentialSwitch<double>& stages) { stages.process(in, controls, out); },
                   [](UnitDelayValue<double>&) {},
               },
               state_);
}

void WideValueNode::process(std::span<const double> inputs, std::span<const double> controls,
                            std::span<double> outputs) noexcept {
    run(inputs, controls, outputs);
}

// Signals stay in double precision; only the control table is binary32, and it reaches the active
// state unconverted.
void WideValueNode::process_binary32_controls(std::span<const double> inputs,
                                              std::span<const float> controls,
                                              std::span<double> outputs) noexcept {
    run(inputs, controls, outputs);
}

// Restarts unconditionally, unlike note_restart. Only the sequential switch needs the controls for
// it; a unit delay simply drops its stored value to zero.
template <typename Control>
void WideValueNode::restart_on(std::span<const Control> controls) noexcept {
    std::visit(base_core::Overloaded{
                   [](SampleHold<double>& hold) { hold.restart(); },
                   [](std::unique_ptr<SampleHoldBank<double>>& bank) { bank->restart(); },
                   [&](SequentialSwitch<double>& stages) { stages.restart(controls); },
                   [](UnitDelayValue<double>& delay) { delay.value = 0.0; },
               },
               state_);
}

void WideValueNode::restart(std::span<const double> controls) noexcept {
    restart_on(controls);
}

void WideValueNode::restart_binary32_controls(std::span<const float> controls) noexcept {
    restart_on(controls);
}

// Restarts at a note only where a control asks for it. A plain sample and hold or a unit delay
// matches neither branch and keeps its value across notes.
void WideValueNode::note_restart(std::span<const float> controls) noexcept {
    if (auto* box = std::get_if<std::unique_ptr<SampleHoldBank<double>>>(&state_)) {
        // The bank's switch is control 0; an empty table counts as off, and so does 0.49.
        if (!controls.empty() && controls[0] >= 0.5f) {
            (*box)->restart();
        }
        return;
    }
    if (auto* stages = std::get_if<SequentialSwitch<double>>(&state_)) {
        // The sequential switch keeps its flag in control 5, so a table of five values or fewer
        // leaves it running.
        if (controls.size() > 5 && controls[5] >= 0.5f) {
            stages->restart(controls);
        }
    }
}

void WideValueNode::copy_state_from(const WideValueNode& other) noexcept {
    // Must hold before the visit below, because std::get for the destination's alternative throws
    // on a mismatch and this function is noexcept.
    LUTMORA_INVARIANT(other.state_.index() == state_.index(),
                      "internal error: entered unreachable code: checkpoint wide value family");
    // Keeps the copy a plain assignment that neither allocates nor throws; a member that owns
    // memory would break the build here.
    static_assert(std::is_trivially_copyable_v<SampleHold<double>> &&
                  std::is_trivially_copyable_v<SampleHoldBank<double>> &&
                  std::is_trivially_copyable_v<SequentialSwitch<double>> &&
                  std::is_trivially_copyable_v<UnitDelayValue<double>>);
    std::visit(
        [&other](auto& state) {
            using Member = std::decay_t<decltype(state)>;
            const Member& twin = std::get<Member>(other.state_);
            // The box cannot be copied as a pointer, so the bank inside is assigned and each node
            // keeps its own allocation.
            if constexpr (std::is_same_v<Member, std::unique_ptr<SampleHoldBank<double>>>) {
                *state = *twin;
            } else {
                state = twin;
            }
        },
        state_);
}

} // namespace synth_core::modular
