// The function generator node's frame step in both forms.
#include <synth_core/synth/modular/nodes/mseg/node.hpp>

#include <base_core/invariant.hpp>

#include <vector>

namespace synth_core::modular {
namespace mseg_node {

// Runs a function generator node on an engine held in a variant, MsegEngine for binary32 or
// WideMsegEngine for binary64. The constructors settle which one, reading the segment list through
// segments_of, and the process calls assert that it matches. A frame goes through step, which
// writes the controls into the engine, passes it the gate flags and turns the returned frame into
// nine outputs. Binary32 controls meant for a binary64 engine are widened on the stack first.
template <class T>
[[nodiscard]] std::vector<BasicMsegSegment<T>> segments_of(std::uint8_t count,
                                                           std::span<const T> controls) {
    LUTMORA_INVARIANT(count >= 1 && count <= MsegNode::most_segments,
                      "a function generator has 1 to 64 segments");
    LUTMORA_INVARIANT(controls.size() >=
                          MsegNode::head_controls + MsegNode::controls_per_segment * count,
                      "a function generator has its segment controls");
    std::vector<BasicMsegSegment<T>> segments;
    segments.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        segments.push_back(MsegNode::segment_controls(controls, i));
    }
    return segments;
}

// The loop runs over the segments the engine already has, not over the length of the controls, so
// the controls must cover the count the node was built with. The segment count never changes here,
// only the segments' values.
template <class T, class Engine>
void apply(Engine& engine, std::span<const T> controls, T time_offset) noexcept {
    engine.set_settings(BasicMsegSettings<T>::from_controls(controls, time_offset));
    const std::size_t count = engine.segments().size();
    for (std::size_t i = 0; i < count; ++i) {
        engine.set_segment(i, MsegNode::segment_controls(controls, i));
    }
}

template <class T, class Engine, class Number>
void step(Engine& engine, std::span<const T> inputs, std::span<const T> controls,
          std::span<Number> outputs) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= MsegNode::input_count,
                      "a function generator has its inputs");
    LUTMORA_INVARIANT(outputs.size() >= MsegNode::output_count,
                      "a function generator has its nine outputs");
    // The controls go in before handle_gate so that the frame is computed with this frame's
    // settings. Input 4 is the time offset, while inputs 0 to 3 are the flags.
    apply(engine, controls, inputs[4]);
    const auto high = [&inputs](std::size_t port) {
        // Exactly 0.5 already counts as high. A NaN fails the comparison and so reads as low.
        return inputs[port] >= T{0.5};
    };
    std::uint32_t flags = 0;
    flags |= high(0) ? Engine::gate_flag : 0U;
    flags |= high(1) ? Engine::trigger_flag : 0U;
    flags |= high(2) ? Engine::reset_flag : 0U;
    flags |= high(3) ? Engine::hold_flag : 0U;
    const MsegFrame frame = engine.handle_gate(flags);
    const auto flag = [](bool on) {
        return on ? Number{1} : Number{0};
    };
    // Scale and offset are applied in double and rounded once, at the end. A frame value of 0.75
    // with controls[8] at 2 and controls[9] at -1 gives 0.5, while output 1 keeps the plain 0.75.
    outputs[0] = static_cast<Number>(frame.value * static_cast<double>(controls[8]) +
                                     static_cast<double>(controls[9]));
    outputs[1] = static_cast<Number>(frame.value);
    outputs[2] = static_cast<Number>(frame.progress);
    // The segment number is shifted up by one so that 0 can mean inactive: segment 0 gives 1 while
    // the generator is active.
    outputs[3] = frame.active ? static_cast<Number>(frame.segment) + Number{1} : Number{0};
    outputs[4] = flag(frame.active);
    outputs[5] = flag(frame.segment_ended);
    outputs[6] = flag(frame.looped);
    outputs[7] = flag(frame.finished);
    outputs[8] = flag(frame.stalled);
}

// Binary32 controls widened for the binary64 form, without allocating.
struct WidenedControls {
    // Room for the largest node, one with most_segments segments, so the array has a fixed size.
    static constexpr std::size_t most =
        MsegNode::head_controls + MsegNode::controls_per_segment * MsegNode::most_segments;
    std::array<double, most> values{};
    std::size_t count = 0;

    // A list longer than most is cut to it. A shorter one leaves zeros at the end of the array,
    // which span() leaves out through count.
    explicit WidenedControls(std::span<const float> controls) noexcept
        : count(std::min(controls.size(), most)) {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = static_cast<double>(controls[i]);
        }
    }
    // The span points into this object, so the object has to outlive every use of it. The callers
    // keep it in a local variable for the length of the call.
    [[nodiscard]] std::span<const double> span() const noexcept {
        return std::span<const double>(values).first(count);
    }
};

} // namespace mseg_node

namespace mn = mseg_node;

// The engine is built in place with a time offset of 0; each process call then replaces the offset
// with input 4.
MsegNode::MsegNode(std::uint8_t segments, FunctionMode mode, std::span<const float> controls,
                   double rate)
    : engine_(std::in_place_type<MsegEngine>, mn::segments_of(segments, controls),
              MsegSettings::from_controls(controls, 0.0f), rate, mode == FunctionMode::Gated),
      mode_(mode) {}

MsegNode::MsegNode(FunctionMode mode, WideMsegEngine engine)
    : engine_(std::move(engine)), mode_(mode) {}

// Builds the wide engine from binary64 controls directly, so they never pass through binary32.
MsegNode MsegNode::new_precise(std::uint8_t segments, FunctionMode mode,
                               std::span<const double> controls, double rate) {
    return MsegNode(mode, WideMsegEngine(mn::segments_of(segments, controls),
                                         WideMsegSettings::from_controls(controls, 0.0), rate,
                                         mode == FunctionMode::Gated));
}

void MsegNode::process(std::span<const float> inputs, std::span<const float> controls,
                       std::span<float> outputs) noexcept {
    auto* engine = std::get_if<MsegEngine>(&engine_);
    LUTMORA_INVARIANT(engine != nullptr, "native function cannot enter binary32 dispatcher");
    mn::step(*engine, inputs, controls, outputs);
}

void MsegNode::process_precise(std::span<const double> inputs, std::span<const double> controls,
                               std::span<double> outputs) noexcept {
    auto* engine = std::get_if<WideMsegEngine>(&engine_);
    LUTMORA_INVARIANT(engine != nullptr, "a binary64 function runs a binary64 engine");
    mn::step(*engine, inputs, controls, outputs);
}

void MsegNode::process_precise(std::span<const double> inputs, std::span<const float> controls,
                               std::span<double> outputs) noexcept {
    const mn::WidenedControls wide(controls);
    process_precise(inputs, wide.span(), outputs);
}

// Works with either engine: a binary32 engine takes the controls as they are, a binary64 one gets
// a widened copy.
void MsegNode::apply_controls(std::span<const float> controls, float time_offset) noexcept {
    if (auto* engine = std::get_if<MsegEngine>(&engine_)) {
        mn::apply(*engine, controls, time_offset);
        return;
    }
    const mn::WidenedControls wide(controls);
    apply_controls_precise(wide.span(), static_cast<double>(time_offset));
}

// Has no path for a binary32 engine, so binary64 controls may only be given to a node that holds
// the wide one.
void MsegNode::apply_controls_precise(std::span<const double> controls,
                                      double time_offset) noexcept {
    auto* engine = std::get_if<WideMsegEngine>(&engine_);
    LUTMORA_INVARIANT(engine != nullptr, "a binary64 function runs a binary64 engine");
    mn::apply(*engine, controls, time_offset);
}

// The controls are applied before the retrigger, so the engine holds the new note's values when it
// starts over. No inputs exist at this point, hence the time offset of 0.
void MsegNode::note_start(std::span<const float> controls) noexcept {
    apply_controls(controls, 0.0f);
    std::visit([](auto& engine) { engine.retrigger(); }, engine_);
}

void MsegNode::note_start(std::span<const double> controls) noexcept {
    apply_controls_precise(controls, 0.0);
    std::visit([](auto& engine) { engine.retrigger(); }, engine_);
}

// Same order as note_start, but it ends in the engine's restart instead of its retrigger.
void MsegNode::reset(std::span<const float> controls) noexcept {
    apply_controls(controls, 0.0f);
    std::visit([](auto& engine) { engine.restart(); }, engine_);
}

void MsegNode::reset(std::span<const double> controls) noexcept {
    apply_controls_precise(controls, 0.0);
    std::visit([](auto& engine) { engine.restart(); }, engine_);
}

void MsegNode::copy_state_from(const MsegNode& other) noexcept {
    // Both nodes must hold the same engine type, or the std::get below would throw out of a
    // noexcept function and end the program.
    LUTMORA_INVARIANT(other.engine_.index() == engine_.index() && other.mode_ == mode_,
                      "checkpoint function law");
    std::visit(
        [&other](auto& engine) {
            using Engine = std::decay_t<decltype(engine)>;
            engine.copy_state_from(std::get<Engine>(other.engine_));
        },
        engine_);
}

} // namespace synth_core::modular
