// Frame processing of the effect graph runtime.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Every signal stays within this magnitude at every node boundary.
constexpr double signal_bound = 1e6;

// Taken in binary64: not finite becomes 0, a finite value is clamped, and
// only then rounded to binary32. Always inlined: it runs at every node
// boundary of every frame.
[[nodiscard, gnu::always_inline]] inline float sanitise(double sample) noexcept {
    if (!std::isfinite(sample)) {
        return 0.0F;
    }
    return static_cast<float>(std::clamp(sample, -signal_bound, signal_bound));
}

[[nodiscard, gnu::always_inline]] inline StereoFrame sanitise(StereoSample sample) noexcept {
    return {sanitise(sample.left), sanitise(sample.right)};
}

[[nodiscard]] double current(const EffectRuntimeNode& node, std::size_t index) noexcept {
    return node.parameters[index].smoother.current();
}

} // namespace

void EffectGraphRuntime::set_tempo(double bpm) noexcept {
    if (std::isfinite(bpm) && bpm > 0.0) {
        tempo_ = bpm;
    }
}

StereoFrame EffectGraphRuntime::node_input(std::size_t index, StereoFrame external) noexcept {
    EffectRuntimeNode& node = nodes_[index];
    if (node.tag == RuntimeNodeTag::Input) {
        return external;
    }
    double left = 0.0;
    double right = 0.0;
    const std::vector<EffectConnection>& connections = connections_[index];
    for (std::size_t i = 0; i < connections.size(); ++i) {
        StereoFrame frame = outputs_[connections[i].source];
        if (i < node.delays.size() && node.delays[i].has_buffer()) {
            frame = node.delays[i].exchange(frame);
        }
        const double gain = connections[i].gain;
        left += static_cast<double>(frame.left) * gain;
        right += static_cast<double>(frame.right) * gain;
    }
    return sanitise(StereoSample{left, right});
}

StereoSample EffectGraphRuntime::process_node(EffectRuntimeNode& node, StereoFrame in,
                                              double tempo) noexcept {
    switch (node.tag) {
    case RuntimeNodeTag::Input:
        return {in.left, in.right};
    case RuntimeNodeTag::Gain: {
        LUTMORA_INVARIANT(node.parameters.size() >= 2, "a gain node has level and pan");
        const double level = current(node, 0);
        const double pan = current(node, 1);
        return {in.left * level * (1.0 - std::max(pan, 0.0)),
                in.right * level * (1.0 + std::min(pan, 0.0))};
    }
    case RuntimeNodeTag::Mixer: {
        LUTMORA_INVARIANT(!node.parameters.empty(), "a mixer node has a level");
        const double level = current(node, 0);
        return {in.left * level, in.right * level};
    }
    case RuntimeNodeTag::Equalizer:
        return processor_of<EqualizerNode>(node).process_frame(in);
    case RuntimeNodeTag::Echo:
        return processor_of<EchoNode>(node).process_frame(in);
    case RuntimeNodeTag::Reverb:
        return processor_of<ReverbNode>(node).process_frame(in);
    case RuntimeNodeTag::StereoWidth:
        return processor_of<StereoWidthNode>(node).process_frame(in);
    case RuntimeNodeTag::LinkedBusDynamics:
        return processor_of<LinkedBusDynamicsNode>(node).process_frame(in);
    case RuntimeNodeTag::Compressor:
        return processor_of<CompressorNode>(node).process_frame(in);
    case RuntimeNodeTag::SoftClipper:
        return processor_of<SoftClipperNode>(node).process_frame(in);
    case RuntimeNodeTag::Chorus:
        return processor_of<ChorusNode>(node).process_frame(in);
    case RuntimeNodeTag::Phaser:
        return processor_of<PhaserNode>(node).process_frame(in);
    case RuntimeNodeTag::Studio:
        return processor_of<StudioNode>(node).process_frame(in, tempo);
    }
    base_core::program_fault("an effect node runs only with its processor", __FILE__, __LINE__);
}

StereoFrame EffectGraphRuntime::process_frame(float left, float right) noexcept {
    const StereoFrame external = sanitise(StereoSample{left, right});
    for (const std::size_t index : order_) {
        const StereoFrame in = node_input(index, external);
        EffectRuntimeNode& node = nodes_[index];
        apply_smoothed_parameters(node);
        outputs_[index] = sanitise(process_node(node, in, tempo_));
    }
    return outputs_[output_];
}

} // namespace fx_core
