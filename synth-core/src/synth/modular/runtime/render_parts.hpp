// The steps the block render forms and the staged frame share: one binary32
// graph sample per form (a template over topology, timing and path, so
// that each form's loop carries no test of them), the two pitch laws and
// the frame's output stage. Private to the runtime's render files.
#pragma once

#include <synth_core/synth/modular/runtime/graph/graph_evaluation.hpp>
#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/wide/wide_epoch.hpp>

#include "synth/modular/runtime/graph/graph_step.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <span>

namespace synth_core::modular::render_parts {

enum class Topology : std::uint8_t { Mono, Poly };

// The 1, 2 or 4 graph samples of one frame per channel.
struct SubSamples {
    std::array<float, ModularRuntime::maximum_factor> left{};
    std::array<float, ModularRuntime::maximum_factor> right{};
};

// The node at which a graph sample stopped.
struct SampleFault {
    RenderFault::Origin origin = RenderFault::Origin::Node;
    std::uint32_t node = 0;
    phase_reconstruction::MomentSourceError failure{};
};

using SampleResult = std::expected<EpochSample, SampleFault>;

inline constexpr double reference_hz = 440.0;
inline constexpr float reference_note = 69.0f;
inline constexpr float note_limit = 150.0f;
inline constexpr double lowest_hz = 1e-6;
inline constexpr double highest_hz = 1e6;
inline constexpr double semitones_per_octave = 12.0;

[[nodiscard]] inline bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
[[nodiscard]] inline bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// base·2^(x/12) (base when x is not finite) within 1e-6 ..= 1e6 Hz, in
// binary32, through the cache on the bits of (base, x).
[[nodiscard]] inline float cached_frequency(FrequencyCache& cache, double base, double x) noexcept {
    if (same_bits(cache.last_base, base) && same_bits(cache.last_exponent, x)) {
        return cache.last_frequency;
    }
    cache.last_base = base;
    cache.last_exponent = x;
    const double hz = std::isfinite(x) ? base * std::exp2(x / semitones_per_octave) : base;
    cache.last_frequency = static_cast<float>(std::clamp(hz, lowest_hz, highest_hz));
    return cache.last_frequency;
}

// The pitch-offset smoother's step: its value.
[[nodiscard]] inline double step_pitch_offset(ModularVoice& voice) noexcept {
    return voice.pitch_offset_smoother.advance_one();
}

[[nodiscard]] inline float mono_frequency(ModularVoice& voice, float lane0) noexcept {
    double x = voice.glide->step() + static_cast<double>(lane0);
    if (voice.pitch_offset_active) {
        x = x + step_pitch_offset(voice);
    }
    return cached_frequency(voice.frequency, reference_hz, x);
}

// 440·2^((n − 69)/12) in binary32 of n = note + lane 0, cached on n's bits.
[[nodiscard]] inline float note_pitch(ModularVoice& voice, float lane0) noexcept {
    const float n = voice.note + lane0;
    NotePitchCache& cache = voice.note_pitch;
    if (same_bits(cache.last_input, n)) {
        return cache.last_frequency;
    }
    cache.last_input = n;
    const float sane = std::isfinite(n) ? std::clamp(n, -note_limit, note_limit) : reference_note;
    cache.last_frequency =
        static_cast<float>(reference_hz) *
        std::exp2((sane - reference_note) / static_cast<float>(semitones_per_octave));
    return cache.last_frequency;
}

[[nodiscard]] inline float poly_frequency(ModularVoice& voice, float lane0) noexcept {
    if (!voice.pitch_offset_active) {
        return note_pitch(voice, lane0);
    }
    const double p = step_pitch_offset(voice);
    if (voice.patch->key_pitch) {
        const float pitch = note_pitch(voice, lane0);
        if (p == 0.0) {
            // A NaN setting keeps the smoother running.
            voice.pitch_offset_active = !(voice.pitch_offset_setting == 0.0);
            return pitch;
        }
        return cached_frequency(voice.frequency, static_cast<double>(pitch), p);
    }
    const double x = p + (static_cast<double>(lane0) + voice.pitch_offset);
    return cached_frequency(voice.frequency, voice.key_frequency, x);
}

// One graph sample of the binary32 lanes: the four binary32 smoothers always
// step; a note with expression takes the summed lanes instead.
[[nodiscard]] inline std::array<float, PerformanceSignals::lane_count>
advance_lanes(PerformanceSignals& lanes) noexcept {
    std::array<float, PerformanceSignals::lane_count> values{};
    for (std::size_t i = 0; i < PerformanceSignals::lane_count; ++i) {
        Binary32Smoother& smoother = lanes.lanes32[i];
        smoother.current =
            smoother.current + (smoother.target - smoother.current) * smoother.coefficient;
        values[i] = smoother.current;
    }
    if (lanes.note_started) {
        for (std::size_t i = 0; i < PerformanceSignals::lane_count; ++i) {
            values[i] = lanes.advance_binary32(i);
        }
    }
    return values;
}

// The clock a musical clock node reads: the voice's transport, counted in
// graph samples at the graph rate.
[[nodiscard]] inline TransportClock transport_clock(const VoiceTransport& transport) noexcept {
    const WideFrameCount frames = (static_cast<WideFrameCount>(transport.counter_high) << 64U) |
                                  static_cast<WideFrameCount>(transport.counter_low);
    return TransportClock{frames, transport.beats_base, transport.tempo, transport.graph_rate,
                          transport.running};
}

// The clock this graph sample's musical clocks read, held in `clock`; none
// for a voice without one.
[[nodiscard]] inline const TransportClock* voice_clock(const ModularVoice& voice,
                                                       TransportClock& clock) noexcept {
    if (!voice.has_clock) {
        return nullptr;
    }
    clock = transport_clock(voice.transport);
    return &clock;
}

[[nodiscard]] inline std::size_t ring_index(std::uint64_t base, std::uint64_t position,
                                            std::size_t length) noexcept {
    LUTMORA_INVARIANT(base < length && position < length - base,
                      "a transport ring index lies within the ring");
    return static_cast<std::size_t>(base + position);
}

// ring[base + position] = signal[slot] for each history entry of node `index`.
template <typename Value>
inline void write_histories(const TransportMetadata& metadata, std::uint32_t index,
                            std::span<const Value> slots, std::span<Value> ring,
                            std::uint64_t position) noexcept {
    LUTMORA_INVARIANT(index < metadata.history.size(), "a timed graph plans every node's history");
    for (const HistoryEntry& entry : metadata.history[index]) {
        LUTMORA_INVARIANT(entry.signal_slot < slots.size(),
                          "a history's signal slot lies within the signal slots");
        ring[ring_index(entry.ring_base, position, ring.size())] =
            slots[static_cast<std::size_t>(entry.signal_slot)];
    }
}

// The gate into its history when the metadata keeps one.
template <typename Value>
inline void write_gate(const TransportMetadata& metadata, std::span<Value> ring,
                       std::uint64_t position, Value gate) noexcept {
    if (metadata.gate_history_base) {
        ring[ring_index(*metadata.gate_history_base, position, ring.size())] = gate;
    }
}

[[nodiscard]] inline const TransportMetadata& timing_of(const ModularVoice& voice) noexcept {
    LUTMORA_INVARIANT(voice.patch->transport.has_value(), "compiled transport");
    return *voice.patch->transport;
}

// One binary32 graph sample of a voice of the form (T, Timed) on `Path`.
template <Topology T, bool Timed, GraphPath Path>
[[nodiscard]] SampleResult graph_sample(ModularVoice& voice) noexcept {
    const std::array<float, PerformanceSignals::lane_count> lanes = advance_lanes(voice.lanes);
    float hz = 0.0f;
    if constexpr (T == Topology::Mono) {
        hz = mono_frequency(voice, lanes[0]);
    } else {
        hz = poly_frequency(voice, lanes[0]);
    }
    TransportClock clock{};
    const TransportClock* transport = voice_clock(voice, clock);
    const float gate = voice.gate ? 1.0f : 0.0f;
    const VoiceContext<float> inputs{hz, voice.note, gate, voice.velocity, lanes, transport};
    const CompiledProgram& program = voice.patch->program;
    const GraphSignals signals = voice.graph_signals();
    TimedReads timed{};
    const TransportMetadata* metadata = nullptr;
    TransportRing* ring = nullptr;
    if constexpr (Timed) {
        metadata = &timing_of(voice);
        ring = &*voice.transport_ring;
        timed = TimedReads{ring, metadata};
        write_gate(*metadata, ring->values(), ring->position(), gate);
    }
    graph_step::publish_unit_delays(program, signals);
    if constexpr (Timed) {
        for (const std::uint32_t index : program.unit_delays) {
            write_histories<float>(*metadata, index, signals.slots, ring->values(),
                                   ring->position());
        }
    }
    for (const std::uint32_t index : program.evaluation_order) {
        const EvaluationResult result =
            graph_step::step_node(program, signals, index, inputs, voice.graph_rate, Path, timed);
        if (!result) {
            return std::unexpected(SampleFault{RenderFault::Origin::Node,
                                               static_cast<std::uint32_t>(program.nodes[index].id),
                                               result.error()});
        }
        if constexpr (Timed) {
            write_histories<float>(*metadata, index, signals.slots, ring->values(),
                                   ring->position());
        }
    }
    graph_step::latch_unit_delays(program, signals, inputs, timed);
    if constexpr (Timed) {
        ring->set_position((ring->position() + 1) & ring->mask());
    }
    voice.advance_transport();
    const std::array<float, 2> sample = voice.graph_sample();
    return EpochSample{sample[0], sample[1]};
}

// The work of the last sample of a checked source into `work`, nothing for
// any other node: a staged graph sample reports it for every node it
// evaluated, a failing source included (it did its work too).
inline void add_source_work(const NodeStorage& storage, StagedWorkTally& work) noexcept {
    if (storage.render_mode != RenderMode::Checked) {
        return;
    }
    if (const auto* source = storage.state.get_if<StorageKind::WavetableSource>()) {
        work.add_source_work(source->last_work());
    }
}

// The wide epoch's variant for the voice's carrier, ordinary or checked.
template <GraphPath Path>
[[nodiscard]] SampleResult wide_sample(ModularVoice& voice, StagedWorkTally& work) noexcept {
    const bool timed = voice.wide_carrier->ring() != nullptr;
    EpochResult result;
    if constexpr (Path == GraphPath::Checked) {
        result = timed ? WideEpoch::render_timed_checked(voice, work)
                       : WideEpoch::render_checked(voice, work);
    } else {
        result = timed ? WideEpoch::render_timed(voice, work) : WideEpoch::render(voice, work);
    }
    if (!result) {
        return std::unexpected(SampleFault{RenderFault::Origin::WideEpoch, result.error().node,
                                           result.error().failure});
    }
    return *result;
}

// The frame's output stage: velocity sensitivity, envelope, voice gain,
// the return with the fade, then the fade's step (and the reset at its
// floor). The frame.
[[nodiscard]] inline fx_core::StereoFrame output_stage(ModularVoice& voice,
                                                       const SubSamples& samples) noexcept {
    Binary32Smoother& sensitivity = voice.velocity_amount_smoother;
    sensitivity.current =
        sensitivity.current + (sensitivity.target - sensitivity.current) * sensitivity.coefficient;
    const float v = std::isfinite(voice.velocity) ? std::clamp(voice.velocity, 0.0f, 1.0f) : 0.0f;
    const float velocity_gain = sensitivity.current * (v * v - 1.0f) + 1.0f;
    const float level = static_cast<float>(voice.envelope.next());
    Binary32Smoother& gain = voice.gain_smoother;
    gain.current = gain.current + (gain.target - gain.current) * gain.coefficient;
    const std::size_t factor = static_cast<std::size_t>(voice.graph_return.factor());
    const fx_core::StereoFrame frame =
        voice.graph_return.process_frame(std::span<const float>(samples.left).first(factor),
                                         std::span<const float>(samples.right).first(factor),
                                         level * gain.current * velocity_gain, voice.fade_gain);
    if (voice.fading) {
        voice.fade_gain = voice.fade_gain * voice.fade_factor;
        if (voice.fade_gain <= ModularRuntime::fade_floor) {
            (void)voice.reset();
        }
    }
    return frame;
}

} // namespace synth_core::modular::render_parts
