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

// Whether every parameter of the node rests where it stands: then each
// further step returns its current value.
[[nodiscard]] bool all_at_rest(std::span<const SmoothedParameter> parameters) noexcept {
    return std::ranges::all_of(parameters,
                               [](const SmoothedParameter& p) { return p.smoother.at_rest(); });
}

// One frame of a node with a processor of the first twelve kinds: its
// parameters stepped and handed on (none for a node without any), then the
// processing. Unstepped, for a node whose parameters are at rest, only the
// processing: a step would return every current value unchanged, and each
// processor ignores a hand-over of the values it holds.
template <bool Stepped, typename Processor>
[[nodiscard, gnu::always_inline]] inline auto slotted_frame(EffectRuntimeNode& node) noexcept {
    Processor& processor = processor_of<Processor>(node);
    // Captured by default: an unstepped routine reads only the processor.
    return [&](StereoFrame in) noexcept -> StereoSample {
        if constexpr (Stepped) {
            if (!node.parameters.empty()) {
                (void)processor.set_parameters(stepped_slots(node.parameters));
            }
        }
        return processor.process_frame(in);
    };
}

// Calls `run` with the node's one-frame routine (its parameter steps, unless
// `Stepped` is false, and its processing, the input given), its kind chosen
// here once: a per-frame caller pays the choice every frame, a per-piece
// caller once per piece.
template <bool Stepped, typename Run>
[[gnu::always_inline]] inline void with_frame_routine(EffectRuntimeNode& node, double tempo,
                                                      Run&& run) noexcept {
    const auto step = [&]() noexcept {
        if constexpr (Stepped) {
            step_parameters(node.parameters);
        }
    };
    switch (node.tag) {
    case RuntimeNodeTag::Input:
        run([&step](StereoFrame in) noexcept -> StereoSample {
            step();
            return {in.left, in.right};
        });
        return;
    case RuntimeNodeTag::Gain:
        LUTMORA_INVARIANT(node.parameters.size() >= 2, "a gain node has level and pan");
        run([&node, &step](StereoFrame in) noexcept -> StereoSample {
            step();
            const double level = current(node, 0);
            const double pan = current(node, 1);
            return {in.left * level * (1.0 - std::max(pan, 0.0)),
                    in.right * level * (1.0 + std::min(pan, 0.0))};
        });
        return;
    case RuntimeNodeTag::Mixer:
        LUTMORA_INVARIANT(!node.parameters.empty(), "a mixer node has a level");
        run([&node, &step](StereoFrame in) noexcept -> StereoSample {
            step();
            const double level = current(node, 0);
            return {in.left * level, in.right * level};
        });
        return;
    case RuntimeNodeTag::Equalizer:
        run(slotted_frame<Stepped, EqualizerNode>(node));
        return;
    case RuntimeNodeTag::Echo:
        run(slotted_frame<Stepped, EchoNode>(node));
        return;
    case RuntimeNodeTag::Reverb:
        run(slotted_frame<Stepped, ReverbNode>(node));
        return;
    case RuntimeNodeTag::StereoWidth:
        run(slotted_frame<Stepped, StereoWidthNode>(node));
        return;
    case RuntimeNodeTag::LinkedBusDynamics:
        run(slotted_frame<Stepped, LinkedBusDynamicsNode>(node));
        return;
    case RuntimeNodeTag::Compressor:
        run(slotted_frame<Stepped, CompressorNode>(node));
        return;
    case RuntimeNodeTag::SoftClipper:
        run(slotted_frame<Stepped, SoftClipperNode>(node));
        return;
    case RuntimeNodeTag::Chorus:
        run(slotted_frame<Stepped, ChorusNode>(node));
        return;
    case RuntimeNodeTag::Phaser:
        run(slotted_frame<Stepped, PhaserNode>(node));
        return;
    case RuntimeNodeTag::Studio: {
        // A studio node takes its whole list unadvanced and steps it itself;
        // every studio kind, too, ignores a hand-over of the values it holds.
        StudioNode& studio = processor_of<StudioNode>(node);
        run([&, tempo](StereoFrame in) noexcept -> StereoSample {
            if constexpr (Stepped) {
                studio.set_parameters(node.parameters);
            }
            return studio.process_frame(in, tempo);
        });
        return;
    }
    }
    base_core::program_fault("an effect node runs only with its processor", __FILE__, __LINE__);
}

// A studio node over a piece: it picks its kind's processor once for the
// piece, and its frames are those of with_frame_routine's per-frame routine,
// stepped unless the node's parameters rest.
void studio_piece(EffectRuntimeNode& node, std::span<const StereoFrame> in,
                  std::span<StereoFrame> out, double tempo) noexcept {
    StudioNode& studio = processor_of<StudioNode>(node);
    std::array<StereoSample, EffectGraphRuntime::block_piece_frames> exact;
    const std::span<StereoSample> results = std::span(exact).first(in.size());
    if (node.parameters_at_rest) {
        studio.process_piece(in, results, tempo);
    } else {
        studio.process_piece(in, results, tempo, node.parameters);
        node.parameters_at_rest = all_at_rest(node.parameters);
    }
    for (std::size_t n = 0; n < in.size(); ++n) {
        out[n] = sanitise(results[n]);
    }
}

} // namespace runtime_process
} // namespace

using namespace runtime_process;

void EffectGraphRuntime::set_tempo(double bpm) noexcept {
    if (std::isfinite(bpm) && bpm > 0.0) {
        tempo_ = bpm;
    }
}

template <std::size_t Frames, typename SourceFrame>
void EffectGraphRuntime::sum_inputs(std::size_t index, std::span<StereoFrame> sums,
                                    SourceFrame source_frame) noexcept {
    LUTMORA_INVARIANT(sums.size() <= Frames, "a node's inputs are summed for at most a piece");
    EffectRuntimeNode& node = nodes_[index];
    // Connection by connection over the frames: each frame's sum still adds
    // its connections in their order, and each alignment line still meets
    // its frames in time order.
    std::array<StereoSample, Frames> exact{};
    const std::size_t count = sums.size();
    const std::vector<EffectConnection>& connections = connections_[index];
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const std::size_t source = connections[i].source;
        const double gain = connections[i].gain;
        const auto add = [&](std::size_t n, StereoFrame frame) {
            exact[n].left += static_cast<double>(frame.left) * gain;
            exact[n].right += static_cast<double>(frame.right) * gain;
        };
        if (i < node.delays.size() && node.delays[i].has_buffer()) {
            ConnectionDelay& delay = node.delays[i];
            for (std::size_t n = 0; n < count; ++n) {
                add(n, delay.exchange(source_frame(source, n)));
            }
        } else {
            for (std::size_t n = 0; n < count; ++n) {
                add(n, source_frame(source, n));
            }
        }
    }
    for (std::size_t n = 0; n < count; ++n) {
        sums[n] = sanitise(exact[n]);
    }
}

StereoFrame EffectGraphRuntime::process_frame(float left, float right) noexcept {
    const StereoFrame external = sanitise(StereoSample{left, right});
    for (const std::size_t index : order_) {
        EffectRuntimeNode& node = nodes_[index];
        StereoFrame in = external;
        if (node.tag != RuntimeNodeTag::Input) {
            sum_inputs<1>(index, std::span(&in, 1),
                          [this](std::size_t source, std::size_t) { return outputs_[source]; });
        }
        with_frame_routine<true>(node, tempo_,
                                 [&](auto frame) { outputs_[index] = sanitise(frame(in)); });
    }
    return outputs_[output_];
}

void EffectGraphRuntime::run_piece(std::size_t index, std::span<const StereoFrame> external,
                                   std::size_t count) noexcept {
    EffectRuntimeNode& node = nodes_[index];
    std::span<const StereoFrame> in = external;
    if (node.tag != RuntimeNodeTag::Input) {
        sum_inputs<block_piece_frames>(
            index, std::span(piece_inputs_).first(count),
            [this](std::size_t source, std::size_t n) { return piece_of(source)[n]; });
        in = piece_inputs_;
    }
    const std::span<StereoFrame> out = piece_of(index);
    if (node.tag == RuntimeNodeTag::Studio) {
        studio_piece(node, in.first(count), out.first(count), tempo_);
        return;
    }
    const auto piece = [&](auto frame) {
        for (std::size_t n = 0; n < count; ++n) {
            out[n] = sanitise(frame(in[n]));
        }
    };
    if (node.parameters_at_rest) {
        with_frame_routine<false>(node, tempo_, piece);
        return;
    }
    with_frame_routine<true>(node, tempo_, piece);
    // Checked once a piece: a node found at rest has just been handed the
    // values it rests on.
    node.parameters_at_rest = all_at_rest(node.parameters);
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
