// Per-frame cost of effect graph runtimes at 48 kHz: an eight-node graph of
// gains and equalizers, and graphs of one node of each kind that runs (the
// equalizer, the echo, the plate reverb, the soft clipper, the chorus, the
// phaser, and the studio kinds: the stereo delay, the flanger, the room, the
// acoustic room, the rotary speaker, the resonance suppressor, the
// saturation, the harmonic drive, the stereo tremolo, the auto-pan, the
// harmonic tremolo, the stereo phaser, the stereo chorus, the pattern
// delay, the octave synth, the stereo detune and the envelope filter), and
// the dynamics kinds (the stereo width, the linked bus
// dynamics, the compressor and the multiband compressor; the de-esser,
// dynamic equalizer, transient shaper, expander and true-peak limiter), to
// compare with the plain biquad step of bench/filter-core (BM_BiquadStereo);
// and the kinds of bench/compare_side_roads.py run in blocks
// (BM_GraphInBlocks/<kind>).
#include <fx_core/drive/harmonic_drive.hpp>
#include <fx_core/drive/saturation.hpp>
#include <fx_core/gate/expander.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/loudness/true_peak_limiter.hpp>
#include <fx_core/multiband/multiband_compressor.hpp>
#include <fx_core/oversample/oversampler.hpp>
#include <fx_core/resonance/suppressor.hpp>
#include <fx_core/spatial/room/room_processor.hpp>
#include <fx_core/spatial/rotary/rotary_speaker.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {
namespace fx_bench {

using namespace fx_core;
using K = EffectParameterKey;

constexpr float sample_rate = 48000.0F;
constexpr std::size_t block = 4800; // 100 ms

// A plucked-like test tone: two partials under a decaying envelope, the
// right channel a quarter period behind.
const std::vector<float>& test_signal() {
    static const std::vector<float> signal = [] {
        std::vector<float> s;
        s.reserve(block);
        const double step = 2.0 * std::numbers::pi * 196.0 / sample_rate;
        for (std::size_t n = 0; n < block; ++n) {
            const double phase = step * static_cast<double>(n);
            const double envelope = std::exp(-2.0 * static_cast<double>(n) / sample_rate);
            s.push_back(static_cast<float>(envelope *
                                           (0.6 * std::sin(phase) + 0.2 * std::sin(3.0 * phase))));
        }
        return s;
    }();
    return signal;
}

EffectNodeDocument equalizer(std::uint32_t id, FilterBandShape shape, std::uint32_t source,
                             std::map<K, double> parameters) {
    return {id, EffectKind::equalizer(shape), std::move(parameters), {{source, 1.0}}};
}

EffectNodeDocument gain(std::uint32_t id, std::vector<EffectInput> inputs, double level,
                        double pan) {
    return {id,
            EffectKind::of(EffectKindTag::Gain),
            {{K::Level, level}, {K::Pan, pan}},
            std::move(inputs)};
}

// Input, four equalizers of the usual shapes, two gains and a mixer that
// sums the equalized path with a dry path.
EffectGraphDocument eight_node_graph() {
    return EffectGraphDocument{
        1,
        {
            {0, EffectKind::of(EffectKindTag::Input), {}, {}},
            equalizer(1, FilterBandShape::Highpass, 0, {{K::Frequency, 80.0}, {K::Q, 0.7}}),
            equalizer(2, FilterBandShape::LowShelf, 1,
                      {{K::Frequency, 200.0}, {K::GainDb, 3.0}, {K::Q, 0.7}}),
            equalizer(3, FilterBandShape::Peak, 2,
                      {{K::Frequency, 1500.0}, {K::GainDb, -4.0}, {K::Q, 1.2}}),
            equalizer(4, FilterBandShape::HighShelf, 3,
                      {{K::Frequency, 6000.0}, {K::GainDb, 2.0}, {K::Q, 0.7}}),
            gain(5, {{4, 1.0}}, 0.8, 0.1),
            gain(6, {{0, 1.0}}, 0.5, -0.2),
            {7, EffectKind::of(EffectKindTag::Mixer), {{K::Level, 0.9}}, {{5, 1.0}, {6, 0.5}}},
        },
        7};
}

EffectGraphDocument one_equalizer_graph() {
    return EffectGraphDocument{1,
                               {{0, EffectKind::of(EffectKindTag::Input), {}, {}},
                                equalizer(1, FilterBandShape::Peak, 0,
                                          {{K::Frequency, 1500.0}, {K::GainDb, 6.0}, {K::Q, 1.2}})},
                               1};
}

EffectGraphRuntime runtime_of(const EffectGraphDocument& document) {
    auto prepared = prepare(document, sample_rate);
    if (!prepared) {
        std::abort();
    }
    auto runtime = EffectGraphRuntime::build(std::move(*prepared));
    if (!runtime) {
        std::abort();
    }
    return std::move(*runtime);
}

void run_graph(benchmark::State& state, const EffectGraphDocument& document) {
    EffectGraphRuntime runtime = runtime_of(document);
    const auto& x = test_signal();
    for (auto _ : state) {
        for (const float v : x) {
            const StereoFrame out = runtime.process_frame(v, 0.5F * v);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block));
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Eight nodes: four equalizer sections, two gains, a mixer and the input.
void BM_EightNodeGainEqualizerGraph(benchmark::State& state) {
    run_graph(state, eight_node_graph());
}
BENCHMARK(BM_EightNodeGainEqualizerGraph);

// The runtime around one section: to set beside BM_BiquadStereo.
void BM_OneEqualizerGraph(benchmark::State& state) {
    run_graph(state, one_equalizer_graph());
}
BENCHMARK(BM_OneEqualizerGraph);

// The input and one node of `kind` with `parameters`.
EffectGraphDocument one_node_graph(EffectKind kind, std::map<K, double> parameters,
                                   std::uint32_t schema) {
    return EffectGraphDocument{schema,
                               {{0, EffectKind::of(EffectKindTag::Input), {}, {}},
                                {1, kind, std::move(parameters), {{0, 1.0}}}},
                               1};
}

// A 350 ms echo with feedback, ping-pong, an offset and the wet stage's cuts.
void BM_EchoGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::echo(1000.0F),
                                    {{K::Feedback, 0.5},
                                     {K::PingPong, 1.0},
                                     {K::StereoOffsetMs, 12.0},
                                     {K::LowCutHz, 150.0},
                                     {K::HighCutHz, 7000.0}},
                                    5));
}
BENCHMARK(BM_EchoGraph);

// The plate reverb with its defaults.
void BM_ReverbGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::Reverb), {}, 1));
}
BENCHMARK(BM_ReverbGraph);

// The soft clipper on each curve, 12 dB of drive.
void BM_SoftClipperGraph(benchmark::State& state) {
    const auto mode = static_cast<SoftClipperMode>(state.range(0));
    run_graph(state, one_node_graph(EffectKind::soft_clipper(mode), {{K::DriveDb, 12.0}}, 2));
}
BENCHMARK(BM_SoftClipperGraph)->DenseRange(0, 3)->ArgName("mode");

// The chorus with its four voices.
void BM_ChorusGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::Chorus), {{K::Voices, 4.0}}, 2));
}
BENCHMARK(BM_ChorusGraph);

// The phaser with 4 and 12 stages.
void BM_PhaserGraph(benchmark::State& state) {
    const auto stages = static_cast<std::uint32_t>(state.range(0));
    run_graph(state, one_node_graph(EffectKind::phaser(stages), {}, 2));
}
BENCHMARK(BM_PhaserGraph)->Arg(4)->Arg(12)->ArgName("stages");

// The stereo delay with feedback, crossfeed, modulation and ducking, at the
// runtime's tempo.
void BM_StereoDelayGraph(benchmark::State& state) {
    run_graph(state,
              one_node_graph(EffectKind::of(EffectKindTag::StereoDelay),
                             {{K::Feedback, 0.45}, {K::Crossfeed, 0.3}, {K::DuckDb, 8.0}}, 5));
}
BENCHMARK(BM_StereoDelayGraph);

// The flanger with its defaults and some feedback.
void BM_FlangerGraph(benchmark::State& state) {
    run_graph(state,
              one_node_graph(EffectKind::of(EffectKindTag::Flanger), {{K::Feedback, 0.7}}, 5));
}
BENCHMARK(BM_FlangerGraph);

// The room with its defaults, fully wet.
void BM_RoomGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::RoomReverb), {{K::Mix, 1.0}}, 5));
}
BENCHMARK(BM_RoomGraph);

// The acoustic room with its defaults, fully wet (ducking on).
void BM_AcousticRoomGraph(benchmark::State& state) {
    run_graph(state,
              one_node_graph(EffectKind::of(EffectKindTag::AcousticRoom), {{K::Mix, 1.0}}, 10));
}
BENCHMARK(BM_AcousticRoomGraph);

// The rotary speaker with both rotors fast.
void BM_RotarySpeakerGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::RotarySpeaker),
                                    {{K::RotaryMode, 1.0}}, 8));
}
BENCHMARK(BM_RotarySpeakerGraph);

// The processors alone, without the runtime around them: `process` is
// called on each frame of the test signal.
template <typename Processor>
void run_processor(benchmark::State& state, Processor& processor) {
    const auto& x = test_signal();
    for (auto _ : state) {
        for (const float v : x) {
            const auto out = processor.process(v, 0.5F * v);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The bound defaults of `kind`, with the mix at 1.
std::vector<double> wet_defaults(EffectKindTag tag) {
    std::vector<double> values;
    for (const auto& descriptor : EffectKind::of(tag).parameter_descriptors()) {
        values.push_back(descriptor.key == K::Mix ? 1.0 : descriptor.default_value);
    }
    return values;
}

void BM_RoomProcessor(benchmark::State& state) {
    const bool acoustic = state.range(0) != 0;
    const auto values =
        wet_defaults(acoustic ? EffectKindTag::AcousticRoom : EffectKindTag::RoomReverb);
    RoomLines lines = RoomLines::of(*RoomLayout::plan(sample_rate));
    RoomProcessor room =
        acoustic ? RoomProcessor::new_acoustic(std::move(lines), sample_rate,
                                               std::span<const double, 18>(values.data(), 18))
                 : RoomProcessor::new_room(std::move(lines), sample_rate,
                                           std::span<const double, 13>(values.data(), 13));
    run_processor(state, room);
}
BENCHMARK(BM_RoomProcessor)->Arg(0)->Arg(1)->ArgName("acoustic");

void BM_RotarySpeakerProcessor(benchmark::State& state) {
    auto values = wet_defaults(EffectKindTag::RotarySpeaker);
    values[0] = 1.0; // fast
    std::array<double, 8> capacities{};
    capacities.fill(RotarySpeaker::line_capacity_ms);
    RotarySpeaker rotary(HistoryBuffer::bank(*DelayLinePlan::eight(capacities, sample_rate)),
                         sample_rate, std::span<const double, 18>(values.data(), 18));
    run_processor(state, rotary);
}
BENCHMARK(BM_RotarySpeakerProcessor);

// The resonance suppressor with its defaults but no persistence and the
// detection down to 150 Hz, so that two notches cut the test tone's
// partials (196 and 588 Hz).
void BM_ResonanceSuppressorGraph(benchmark::State& state) {
    run_graph(state,
              one_node_graph(EffectKind::of(EffectKindTag::ResonanceSuppressor),
                             {{K::ResonancePersistenceMs, 0.0}, {K::ResonanceLowHz, 150.0}}, 13));
}
BENCHMARK(BM_ResonanceSuppressorGraph);

ResonanceSuppressor suppressor_of_defaults() {
    auto values = wet_defaults(EffectKindTag::ResonanceSuppressor);
    values[0] = 150.0; // detection low
    values[6] = 0.0;   // no persistence
    return ResonanceSuppressor(*ResonancePlan::of(sample_rate), sample_rate,
                               std::span<const double, 11>(values.data(), 11));
}

// A processor alone whose frame is `process_frame` (left, right).
template <typename Processor>
void run_frames(benchmark::State& state, Processor& processor) {
    const auto& x = test_signal();
    for (auto _ : state) {
        for (const float v : x) {
            benchmark::DoNotOptimize(processor.process_frame(v, 0.5F * v));
        }
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The mean frame of the suppressor alone.
void BM_ResonanceSuppressorProcessor(benchmark::State& state) {
    ResonanceSuppressor suppressor = suppressor_of_defaults();
    run_frames(state, suppressor);
}
BENCHMARK(BM_ResonanceSuppressorProcessor);

// Its worst frame: the one that runs the 2048-point transform, the power
// spectrum and the peak picking. The frames up to it are not timed.
void BM_ResonanceSuppressorTransformFrame(benchmark::State& state) {
    ResonanceSuppressor suppressor = suppressor_of_defaults();
    const auto& x = test_signal();
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (suppressor.analyzer().stage() != ResonanceAnalyzer::Stage::Ready) {
            (void)suppressor.process_frame(x[n], 0.5F * x[n]);
            n = (n + 1) % x.size();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(suppressor.process_frame(x[n], 0.5F * x[n]));
        n = (n + 1) % x.size();
    }
}
BENCHMARK(BM_ResonanceSuppressorTransformFrame);

// The dynamics kinds. The stereo width neutral (its binary32 fast path) and
// with bass mono, shelf and trims (its binary64 path).
void BM_StereoWidthGraph(benchmark::State& state) {
    std::map<K, double> parameters{{K::Width, 1.3}};
    if (state.range(0) != 0) {
        parameters = {{K::Width, 1.3},
                      {K::ImageBassHz, 120.0},
                      {K::ImageBassSlope, 1.0},
                      {K::SideShelfDb, 4.0},
                      {K::MidTrimDb, -1.0}};
    }
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::StereoWidth),
                                    std::move(parameters), 18));
}
BENCHMARK(BM_StereoWidthGraph)->Arg(0)->Arg(1)->ArgName("full");

// The bus compressor on, and the guard after it.
void BM_LinkedBusDynamicsGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::LinkedBusDynamics),
                                    {{K::CompressorEnabled, 1.0}, {K::ThresholdDb, -24.0}}, 2));
}
BENCHMARK(BM_LinkedBusDynamicsGraph);

// The compressor with a parallel mix, a sidechain low cut, an RMS blend and
// a partial link (all three computers step).
void BM_CompressorGraph(benchmark::State& state) {
    run_graph(state,
              one_node_graph(
                  EffectKind::of(EffectKindTag::Compressor),
                  {{K::Mix, 0.7}, {K::LowCutHz, 100.0}, {K::RmsBlend, 0.5}, {K::StereoLink, 0.5}},
                  5));
}
BENCHMARK(BM_CompressorGraph);

// The multiband compressor with its defaults.
void BM_MultibandCompressorGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::MultibandCompressor), {}, 6));
}
BENCHMARK(BM_MultibandCompressorGraph);

// The same processors alone.
void BM_CompressorNode(benchmark::State& state) {
    auto values = wet_defaults(EffectKindTag::Compressor);
    values[6] = 0.7;   // mix
    values[7] = 100.0; // low cut
    values[10] = 0.5;  // RMS blend
    values[14] = 0.5;  // link
    CompressorNode compressor(values, sample_rate);
    const auto& x = test_signal();
    for (auto _ : state) {
        for (const float v : x) {
            benchmark::DoNotOptimize(compressor.process_frame({v, 0.5F * v}));
        }
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompressorNode);

void BM_MultibandCompressorProcessor(benchmark::State& state) {
    const auto values = wet_defaults(EffectKindTag::MultibandCompressor);
    MultibandCompressor multiband(std::span<const double, 32>(values.data(), 32), sample_rate);
    const auto& x = test_signal();
    for (auto _ : state) {
        for (const float v : x) {
            benchmark::DoNotOptimize(multiband.process_frame(v, 0.5F * v));
        }
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_MultibandCompressorProcessor);

void BM_StereoWidthNode(benchmark::State& state) {
    const std::array<double, 8> values{1.3, 120.0, 1.0, -1.0, 3500.0, 4.0, 0.0, 0.0};
    StereoWidthNode width(sample_rate, values);
    run_processor(state, width);
}
BENCHMARK(BM_StereoWidthNode);

// The de-esser, dynamic equalizer, transient shaper, expander (by its
// lookahead) and true-peak limiter with their defaults, in a graph.
void BM_DeEsserGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::DeEsser), {}, 5));
}
BENCHMARK(BM_DeEsserGraph);

void BM_DynamicEqualizerGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::DynamicEqualizer), {}, 5));
}
BENCHMARK(BM_DynamicEqualizerGraph);

void BM_TransientShaperGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::TransientShaper), {}, 5));
}
BENCHMARK(BM_TransientShaperGraph);

void BM_ExpanderGraph(benchmark::State& state) {
    const auto lookahead = static_cast<ExpanderLookahead>(state.range(0));
    run_graph(state, one_node_graph(EffectKind::expander(lookahead), {}, 7));
}
BENCHMARK(BM_ExpanderGraph)->DenseRange(0, 3)->ArgName("lookahead");

// The limiter 12 dB hot, so every frame measures and lowers gains.
void BM_TruePeakLimiterGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::TruePeakLimiter),
                                    {{K::InputTrimDb, 12.0}}, 5));
}
BENCHMARK(BM_TruePeakLimiterGraph);

constexpr std::array<float, 8> hot_limiter{12.0F, -1.0F, 75.0F, 0.0F, 0.35F, 1.0F, 1.0F, 0.65F};

void BM_TruePeakLimiterProcessor(benchmark::State& state) {
    TruePeakLimiter limiter(hot_limiter, sample_rate);
    run_processor(state, limiter);
}
BENCHMARK(BM_TruePeakLimiterProcessor);

// Only the last frame of each 128-frame block, which also settles a block's
// gains (link, hold, release): the limiter's worst frame.
void BM_TruePeakLimiterBlockEndFrame(benchmark::State& state) {
    TruePeakLimiter limiter(hot_limiter, sample_rate);
    const auto& x = test_signal();
    std::size_t n = 0;
    for (auto _ : state) {
        for (std::uint64_t c = 0; c + 1 < TruePeakLimiter::block_frames; ++c) {
            benchmark::DoNotOptimize(limiter.process(x[n], 0.5F * x[n]));
            n = (n + 1) % x.size();
        }
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(limiter.process(x[n], 0.5F * x[n]));
        const auto end = std::chrono::steady_clock::now();
        n = (n + 1) % x.size();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
// Timed one frame in 128, the untimed frames dominate a run: a short
// measuring time keeps it to seconds.
BENCHMARK(BM_TruePeakLimiterBlockEndFrame)->UseManualTime()->MinTime(0.02);

void BM_ExpanderProcessor(benchmark::State& state) {
    const auto values = wet_defaults(EffectKindTag::Expander);
    Expander expander(96, std::span<const double, 16>(values.data(), 16), sample_rate);
    const auto& x = test_signal();
    for (auto _ : state) {
        for (const float v : x) {
            benchmark::DoNotOptimize(expander.process_frame(v, 0.5F * v));
        }
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpanderProcessor);
// The 4x shaping chain of both channels with the identity curve: three
// halfband interpolations, two decimations and the 79-tap FIR a channel.
void BM_ShaperChainStereo(benchmark::State& state) {
    struct Chains {
        oversample::ShaperOversampler left;
        oversample::ShaperOversampler right;

        std::array<float, 2> process_frame(float l, float r) noexcept {
            const auto identity = [](float x) {
                return x;
            };
            return {left.process(l, identity), right.process(r, identity)};
        }
    } chains;
    run_frames(state, chains);
}
BENCHMARK(BM_ShaperChainStereo);

// The saturation with its defaults (7 dB of drive), in a graph and alone.
void BM_SaturationGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::Saturation), {}, 12));
}
BENCHMARK(BM_SaturationGraph);

void BM_SaturationProcessor(benchmark::State& state) {
    const auto values = wet_defaults(EffectKindTag::Saturation);
    Saturation saturation(sample_rate, std::span<const double, 8>(values.data(), 8));
    run_frames(state, saturation);
}
BENCHMARK(BM_SaturationProcessor);

// The harmonic drive with its defaults (three bands, one curve each), in a
// graph and alone.
void BM_HarmonicDriveGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::HarmonicDrive), {}, 12));
}
BENCHMARK(BM_HarmonicDriveGraph);

void BM_HarmonicDriveProcessor(benchmark::State& state) {
    const auto values = wet_defaults(EffectKindTag::HarmonicDrive);
    HarmonicDrive drive(sample_rate, std::span<const double, 21>(values.data(), 21));
    run_frames(state, drive);
}
BENCHMARK(BM_HarmonicDriveProcessor);

// The stereo tremolo and the auto-pan with their defaults.
void BM_StereoMotionGraph(benchmark::State& state) {
    const auto tag = state.range(0) == 0 ? EffectKindTag::StereoTremolo : EffectKindTag::AutoPan;
    run_graph(state, one_node_graph(EffectKind::of(tag), {}, 12));
}
BENCHMARK(BM_StereoMotionGraph)->Arg(0)->Arg(1)->ArgName("auto_pan");

// The harmonic tremolo with its defaults.
void BM_HarmonicTremoloGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::HarmonicTremolo), {}, 16));
}
BENCHMARK(BM_HarmonicTremoloGraph);

// The stereo phaser with its defaults and with all 12 stages.
void BM_StereoPhaserGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::StereoPhaser),
                                    {{K::PhaserStages, static_cast<double>(state.range(0))}}, 9));
}
BENCHMARK(BM_StereoPhaserGraph)->Arg(1)->Arg(3)->ArgName("stages");

// The stereo chorus with its defaults (three voices) and with four.
void BM_StereoChorusGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::StereoChorus),
                                    {{K::Voices, static_cast<double>(state.range(0))}}, 9));
}
BENCHMARK(BM_StereoChorusGraph)->Arg(1)->Arg(4)->ArgName("voices");

// The pattern delay with its defaults (four taps sounding, feedback).
void BM_PatternDelayGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::PatternDelay), {}, 11));
}
BENCHMARK(BM_PatternDelayGraph);

// The octave synth with its defaults, locked on the 196 Hz test tone (its
// detector analyses every 11th decimated pair).
void BM_OctaveSynthGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::OctaveSynth), {}, 14));
}
BENCHMARK(BM_OctaveSynthGraph);

// The stereo detune with its defaults (two voices, drift, protection, both
// wet filters), its splice searches included.
void BM_StereoDetuneGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::StereoDetune), {}, 15));
}
BENCHMARK(BM_StereoDetuneGraph);

// The envelope filter with its defaults (the main filters re-tuned every
// frame).
void BM_EnvelopeFilterGraph(benchmark::State& state) {
    run_graph(state, one_node_graph(EffectKind::of(EffectKindTag::EnvelopeFilter), {}, 17));
}
BENCHMARK(BM_EnvelopeFilterGraph);

// The kinds the comparison with outside effects runs, each with its
// defaults (and its structural setting) as render-effect-file runs them, in
// blocks of the export's 1024 frames: the path an export and the engine
// take, where every node runs a piece of frames at a time.
constexpr std::size_t export_block = 1024;

void run_graph_in_blocks(benchmark::State& state, const EffectKind& kind) {
    EffectNodeDocument node{1, kind, {}, {{0, 1.0}}};
    const std::uint32_t schema = node.minimum_schema();
    EffectGraphRuntime runtime = runtime_of(EffectGraphDocument{
        schema, {{0, EffectKind::of(EffectKindTag::Input), {}, {}}, std::move(node)}, 1});
    const auto& x = test_signal();
    std::vector<StereoFrame> frames(x.size());
    for (auto _ : state) {
        for (std::size_t n = 0; n < x.size(); ++n) {
            frames[n] = {x[n], 0.5F * x[n]};
        }
        for (std::size_t at = 0; at < frames.size(); at += export_block) {
            runtime.process_block(
                std::span(frames).subspan(at, std::min(export_block, frames.size() - at)));
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block));
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(block),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

const bool graphs_in_blocks_registered = [] {
    const EffectKind kinds[] = {
        EffectKind::of(EffectKindTag::Reverb),
        EffectKind::of(EffectKindTag::RoomReverb),
        EffectKind::of(EffectKindTag::AcousticRoom),
        EffectKind::of(EffectKindTag::StereoChorus),
        EffectKind::of(EffectKindTag::Chorus),
        EffectKind::of(EffectKindTag::Flanger),
        EffectKind::phaser(4),
        EffectKind::of(EffectKindTag::StereoPhaser),
        EffectKind::of(EffectKindTag::StereoTremolo),
        EffectKind::of(EffectKindTag::HarmonicTremolo),
        EffectKind::echo(1000.0F),
        EffectKind::of(EffectKindTag::StereoDelay),
        EffectKind::of(EffectKindTag::Compressor),
        EffectKind::of(EffectKindTag::Saturation),
        EffectKind::soft_clipper(SoftClipperMode{1}),
        EffectKind::of(EffectKindTag::HarmonicDrive),
    };
    for (const EffectKind& kind : kinds) {
        benchmark::RegisterBenchmark(
            ("BM_GraphInBlocks/" + std::string(kind_name(kind.tag()))).c_str(),
            [kind](benchmark::State& state) { run_graph_in_blocks(state, kind); });
    }
    return true;
}();

} // namespace fx_bench
} // namespace
