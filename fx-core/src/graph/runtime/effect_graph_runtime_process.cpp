// Frame and block processing of the effect graph runtime, and the per-frame
// parameter steps of every node.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace fx_core {
namespace {
namespace runtime_process {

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

[[nodiscard, gnu::always_inline]] inline double current(const EffectRuntimeNode& node,
                                                        std::size_t index) noexcept {
    return node.parameters[index].smoother.current();
}

// Every parameter (up to the slot count) advanced one frame, the slots past
// them 0. Built in place of value-initialised slots that are then
// overwritten: that zeroing was a string store on every node and frame.
[[nodiscard, gnu::always_inline]] inline ParameterSlots
stepped_slots(std::span<SmoothedParameter> parameters) noexcept {
    const std::size_t count = std::min(parameters.size(), parameter_slot_count);
    std::array<double, parameter_slot_count> values;
    for (std::size_t i = 0; i < parameter_slot_count; ++i) {
        values[i] = i < count ? parameters[i].smoother.advance_one() : 0.0;
    }
    return ParameterSlots{values, count};
}

// The same steps for a node without a processor to hand them to.
[[gnu::always_inline]] inline void
step_parameters(std::span<SmoothedParameter> parameters) noexcept {
    const std::size_t count = std::min(parameters.size(), parameter_slot_count);
    for (std::size_t i = 0; i < count; ++i) {
        (void)parameters[i].smoother.advance_one();
    }
}

// One frame of a node with a processor of the first twelve kinds: its
// parameters stepped and handed on (none for a node without any), then the
// processing.
template <typename Processor>
[[nodiscard, gnu::always_inline]] inline auto slotted_frame(EffectRuntimeNode& node) noexcept {
    Processor& processor = processor_of<Processor>(node);
    return [&node, &processor](StereoFrame in) noexcept -> StereoSample {
        if (!node.parameters.empty()) {
            (void)processor.set_parameters(stepped_slots(node.parameters));
        }
        return processor.process_frame(in);
    };
}

// Calls `run` with the node's one-frame routine (its parameter steps and its
// processing, the input given), its kind chosen here once: a per-frame
// caller pays the choice every frame, a per-piece caller once per piece.
template <typename Run>
[[gnu::always_inline]] inline void with_frame_routine(EffectRuntimeNode& node, double tempo,
                                                      Run&& run) noexcept {
    switch (node.tag) {
    case RuntimeNodeTag::Input:
        run([&node](StereoFrame in) noexcept -> StereoSample {
            step_parameters(node.parameters);
            return {in.left, in.right};
        });
        return;
    case RuntimeNodeTag::Gain:
        LUTMORA_INVARIANT(node.parameters.size() >= 2, "a gain node has level and pan");
        run([&node](StereoFrame in) noexcept -> StereoSample {
            step_parameters(node.parameters);
            const double level = current(node, 0);
            const double pan = current(node, 1);
            return {in.left * level * (1.0 - std::max(pan, 0.0)),
                    in.right * level * (1.0 + std::min(pan, 0.0))};
        });
        return;
    case RuntimeNodeTag::Mixer:
        LUTMORA_INVARIANT(!node.parameters.empty(), "a mixer node has a level");
        run([&node](StereoFrame in) noexcept -> StereoSample {
            step_parameters(node.parameters);
            const double level = current(node, 0);
            return {in.left * level, in.right * level};
        });
        return;
    case RuntimeNodeTag::Equalizer:
        run(slotted_frame<EqualizerNode>(node));
        return;
    case RuntimeNodeTag::Echo:
        run(slotted_frame<EchoNode>(node));
        return;
    case RuntimeNodeTag::Reverb:
        run(slotted_frame<ReverbNode>(node));
        return;
    case RuntimeNodeTag::StereoWidth:
        run(slotted_frame<StereoWidthNode>(node));
        return;
    case RuntimeNodeTag::LinkedBusDynamics:
        run(slotted_frame<LinkedBusDynamicsNode>(node));
        return;
    case RuntimeNodeTag::Compressor:
        run(slotted_frame<CompressorNode>(node));
        return;
    case RuntimeNodeTag::SoftClipper:
        run(slotted_frame<SoftClipperNode>(node));
        return;
    case RuntimeNodeTag::Chorus:
        run(slotted_frame<ChorusNode>(node));
        return;
    case RuntimeNodeTag::Phaser:
        run(slotted_frame<PhaserNode>(node));
        return;
    case RuntimeNodeTag::Studio: {
        // A studio node takes its whole list unadvanced and steps it itself.
        StudioNode& studio = processor_of<StudioNode>(node);
        run([&node, &studio, tempo](StereoFrame in) noexcept -> StereoSample {
            studio.set_parameters(node.parameters);
            return studio.process_frame(in, tempo);
        });
        return;
    }
    }
    base_core::program_fault("an effect node runs only with its processor", __FILE__, __LINE__);
}

} // namespace runtime_process
} // namespace

using namespace runtime_process;

void EffectGraphRuntime::set_tempo(double bpm) noexcept {
    if (std::isfinite(bpm) && bpm > 0.0) {
        tempo_ = bpm;
    }
}

template <typename SourceFrame>
StereoFrame EffectGraphRuntime::summed_input(std::size_t index, SourceFrame source_frame) noexcept {
    EffectRuntimeNode& node = nodes_[index];
    double left = 0.0;
    double right = 0.0;
    const std::vector<EffectConnection>& connections = connections_[index];
    for (std::size_t i = 0; i < connections.size(); ++i) {
        StereoFrame frame = source_frame(connections[i].source);
        if (i < node.delays.size() && node.delays[i].has_buffer()) {
            frame = node.delays[i].exchange(frame);
        }
        const double gain = connections[i].gain;
        left += static_cast<double>(frame.left) * gain;
        right += static_cast<double>(frame.right) * gain;
    }
    return sanitise(StereoSample{left, right});
}

StereoFrame EffectGraphRuntime::process_frame(float left, float right) noexcept {
    const StereoFrame external = sanitise(StereoSample{left, right});
    for (const std::size_t index : order_) {
        EffectRuntimeNode& node = nodes_[index];
        const StereoFrame in =
            node.tag == RuntimeNodeTag::Input
                ? external
                : summed_input(index, [this](std::size_t source) { return outputs_[source]; });
        with_frame_routine(node, tempo_,
                           [&](auto frame) { outputs_[index] = sanitise(frame(in)); });
    }
    return outputs_[output_];
}

void EffectGraphRuntime::run_piece(std::size_t index, std::span<const StereoFrame> external,
                                   std::size_t count) noexcept {
    EffectRuntimeNode& node = nodes_[index];
    std::span<const StereoFrame> in = external;
    if (node.tag != RuntimeNodeTag::Input) {
        for (std::size_t n = 0; n < count; ++n) {
            piece_inputs_[n] =
                summed_input(index, [this, n](std::size_t source) { return piece_of(source)[n]; });
        }
        in = piece_inputs_;
    }
    const std::span<StereoFrame> out = piece_of(index);
    with_frame_routine(node, tempo_, [&](auto frame) {
        for (std::size_t n = 0; n < count; ++n) {
            out[n] = sanitise(frame(in[n]));
        }
    });
}

void EffectGraphRuntime::process_block(std::span<StereoFrame> frames) noexcept {
    while (!frames.empty()) {
        const std::size_t count = std::min(frames.size(), block_piece_frames);
        const std::span<StereoFrame> piece = frames.first(count);
        for (StereoFrame& frame : piece) {
            frame = sanitise(StereoSample{frame.left, frame.right});
        }
        for (const std::size_t index : order_) {
            run_piece(index, piece, count);
        }
        for (const std::size_t index : order_) {
            outputs_[index] = piece_of(index)[count - 1];
        }
        std::ranges::copy(piece_of(output_).first(count), piece.begin());
        frames = frames.subspan(count);
    }
}

} // namespace fx_core
