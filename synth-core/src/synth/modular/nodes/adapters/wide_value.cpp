// The wide value node's variants, their frame and their restarts.
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

namespace synth_core::modular {
namespace {

using State = std::variant<SampleHold<double>, std::unique_ptr<SampleHoldBank<double>>,
                           UnitDelayValue<double>>;

[[nodiscard]] State wide_state_of(std::uint32_t kind_code, std::span<const InputPlan> inputs) {
    const auto tag = static_cast<std::uint8_t>(kind_code & 0xFFU);
    switch (static_cast<NodeKindTag>(tag)) {
    case NodeKindTag::SampleHold:
        return SampleHold<double>{};
    case NodeKindTag::SampleHoldBank:
        return std::make_unique<SampleHoldBank<double>>(
            static_cast<std::uint8_t>((kind_code >> 8U) & 0xFFU), inputs);
    case NodeKindTag::UnitDelay:
        return UnitDelayValue<double>{};
    case NodeKindTag::SequentialSwitch:
        LUTMORA_INVARIANT(false, "the storage plan refuses a wide sequential switch");
        break;
    default:
        LUTMORA_INVARIANT(false,
                          "internal error: entered unreachable code: compiled wide value family");
        break;
    }
    return SampleHold<double>{};
}

} // namespace

WideValueNode::WideValueNode(std::uint32_t kind_code, std::span<const InputPlan> inputs)
    : state_(wide_state_of(kind_code, inputs)) {}

const SampleHoldBank<double>* WideValueNode::bank() const noexcept {
    const auto* box = std::get_if<std::unique_ptr<SampleHoldBank<double>>>(&state_);
    return box ? box->get() : nullptr;
}

template <typename Control>
void WideValueNode::run(std::span<const double> in, std::span<const Control> controls,
                        std::span<double> out) noexcept {
    std::visit(base_core::Overloaded{
                   [&](SampleHold<double>& hold) {
                       LUTMORA_INVARIANT(in.size() >= 2 && !out.empty(),
                                         "a sample and hold has its two inputs and its output");
                       out[0] = hold.process(in[0], in[1]);
                   },
                   [&](std::unique_ptr<SampleHoldBank<double>>& bank) {
                       bank->process(in, controls, out);
                   },
                   [](UnitDelayValue<double>&) {},
               },
               state_);
}

void WideValueNode::process(std::span<const double> inputs, std::span<const double> controls,
                            std::span<double> outputs) noexcept {
    run(inputs, controls, outputs);
}

void WideValueNode::process_binary32_controls(std::span<const double> inputs,
                                              std::span<const float> controls,
                                              std::span<double> outputs) noexcept {
    run(inputs, controls, outputs);
}

void WideValueNode::restart() noexcept {
    std::visit(base_core::Overloaded{
                   [](SampleHold<double>& hold) { hold.restart(); },
                   [](std::unique_ptr<SampleHoldBank<double>>& bank) { bank->restart(); },
                   [](UnitDelayValue<double>& delay) { delay.value = 0.0; },
               },
               state_);
}

void WideValueNode::note_restart(std::span<const float> controls) noexcept {
    auto* box = std::get_if<std::unique_ptr<SampleHoldBank<double>>>(&state_);
    if (box != nullptr && !controls.empty() && controls[0] >= 0.5f) {
        (*box)->restart();
    }
}

} // namespace synth_core::modular
