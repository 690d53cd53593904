// The registry of effect node kinds: one row per kind, in tag order, with
// its JSON name, the schema it needs, its parameter rows and its latency.
//
// A new kind that runs touches these places, and no others:
//   1. its processor, in the module folder of its craft below graph/
//      (history/, tone/, delay/, modulation/, reverb/ ...: the processor's
//      own settings, frame, reset and silence test, knowing nothing of the
//      graph), and its node: include/fx_core/graph/nodes/<kind>_node.hpp and
//      src/graph/nodes/<kind>_node.cpp — the processor with `process_frame`,
//      `set_parameters` (the values handed on, compared with the last ones
//      bit for bit), `reset` and `is_silent`, and `state_shape` (with a
//      StateShapeCode in graph/nodes/node_state_shape.hpp) where a state is
//      checked before it is exchanged;
//   2. its descriptor rows (src/graph/descriptor_rows/) and its row below;
//   3. its layout: an alternative of EffectProcessorLayout, its arm in
//      `plan_processor_layout` and `layout_storage`
//      (src/graph/plan/processor_layout.cpp), and its arm in `history_of`
//      (src/graph/plan/history_storage.cpp) where it keeps a delay line;
//   4. its runtime: an alternative of ProcessorState
//      (graph/runtime/effect_runtime_node.hpp), and its arms in
//      `build_processor` (effect_graph_runtime_build.cpp) and
//      `with_frame_routine` (effect_graph_runtime_process.cpp), and in
//      `node_state_shape_matches`
//      (effect_graph_runtime_lifecycle.cpp) where its kind carries a setting
//      the state must still match; reset, silence and the shape recorded at
//      build reach its processor by themselves;
//   5. its tests, its sources in fx-core/CMakeLists.txt, a benchmark in
//      bench/fx-core, and its line in docs/ARCHITECTURE.md.
// A kind from tag 12 up runs as a studio node instead: its processor, its
// place in the studio dispatch and its layout follow the list at the top of
// include/fx_core/graph/studio/studio_kind.hpp (steps 1, 3 and 4 above do
// not apply; its descriptor rows and registry row are here, and
// `plan_processor_layout` and `history_of` hand it to `StudioSpec::of`).
#pragma once

#include <fx_core/graph/effect_kind.hpp>

#include "graph/descriptor_rows/core_kinds.hpp"
#include "graph/descriptor_rows/dynamics_kinds.hpp"
#include "graph/descriptor_rows/time_kinds.hpp"

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace fx_core {

// Keys a kind gained after its first schema: a node that sets one needs
// `version` at least.
struct SchemaRaise {
    std::span<const EffectParameterKey> keys;
    std::uint32_t version = 0;
};

struct KindRow {
    EffectKindTag tag;
    std::string_view name;
    std::uint32_t base_schema;
    std::span<const EffectParameterDescriptor> descriptors;
    SchemaRaise raise;
    std::uint32_t latency_frames; // fixed, whatever the sample rate
};

namespace kind_rows_detail {

using K = EffectParameterKey;
using namespace descriptor_rows;

inline constexpr std::array<EffectParameterDescriptor, 0> no_rows{};
inline constexpr std::array echo_raise{K::Width, K::LowCutHz, K::HighCutHz, K::StereoOffsetMs};
inline constexpr std::array reverb_raise{K::Width, K::LowCutHz, K::HighCutHz, K::Diffusion,
                                         K::TankDiffusion};
inline constexpr std::array stereo_width_raise{K::GainDb,      K::ImageBassHz, K::ImageBassSlope,
                                               K::MidTrimDb,   K::SideShelfHz, K::SideShelfDb,
                                               K::ImageMonitor};
inline constexpr std::array compressor_raise{K::LowCutHz,   K::HighCutHz,  K::RangeDb,
                                             K::DetectorMs, K::StereoLink, K::ListenKey,
                                             K::RmsBlend,   K::HoldMs,     K::ProgramRelease};

// The latency-bearing drive stages oversample with a fixed filter.
inline constexpr std::uint32_t oversampler_latency = 42;
inline constexpr std::uint32_t true_peak_latency = 384;

} // namespace kind_rows_detail

inline constexpr std::array<KindRow, effect_kind_count> kind_rows = [] {
    using namespace kind_rows_detail;
    using T = EffectKindTag;
    return std::array<KindRow, effect_kind_count>{{
        {T::Input, "input", 1, no_rows, {}, 0},
        {T::Gain, "gain", 1, gain_rows, {}, 0},
        {T::Mixer, "mixer", 1, mixer_rows, {}, 0},
        {T::Equalizer, "equalizer", 1, equalizer_rows, {}, 0},
        {T::Echo, "echo", 1, echo_rows, {echo_raise, 5}, 0},
        {T::Reverb, "reverb", 1, reverb_rows, {reverb_raise, 5}, 0},
        {T::StereoWidth, "stereo_width", 2, stereo_width_rows, {stereo_width_raise, 18}, 0},
        {T::LinkedBusDynamics, "linked_bus_dynamics", 2, linked_bus_dynamics_rows, {}, 0},
        {T::Compressor, "compressor", 3, compressor_rows, {compressor_raise, 5}, 0},
        {T::SoftClipper, "soft_clipper", 2, soft_clipper_rows, {}, 0},
        {T::Chorus, "chorus", 2, chorus_rows, {}, 0},
        {T::Phaser, "phaser", 2, phaser_rows, {}, 0},
        {T::StereoDelay, "stereo_delay", 5, stereo_delay_rows, {}, 0},
        {T::RoomReverb, "room_reverb", 5, room_reverb_rows, {}, 0},
        {T::DeEsser, "de_esser", 5, de_esser_rows, {}, 0},
        {T::TransientShaper, "transient_shaper", 5, transient_shaper_rows, {}, 0},
        {T::StereoTremolo, "stereo_tremolo", 5, stereo_tremolo_rows, {}, 0},
        {T::AutoPan, "auto_pan", 5, auto_pan_rows, {}, 0},
        {T::Flanger, "flanger", 5, flanger_rows, {}, 0},
        {T::Saturation, "saturation", 5, saturation_rows, {}, oversampler_latency},
        {T::StereoChorus, "stereo_chorus", 5, stereo_chorus_rows, {}, 0},
        {T::TruePeakLimiter, "true_peak_limiter", 5, true_peak_limiter_rows, {}, true_peak_latency},
        {T::DynamicEqualizer, "dynamic_equalizer", 5, dynamic_equalizer_rows, {}, 0},
        {T::MultibandCompressor, "multiband_compressor", 6, multiband_compressor_rows, {}, 0},
        // The expander's latency is its lookahead's (expander_lookahead_frames).
        {T::Expander, "expander", 7, expander_rows, {}, 0},
        {T::RotarySpeaker, "rotary_speaker", 8, rotary_speaker_rows, {}, 0},
        {T::StereoPhaser, "stereo_phaser", 9, stereo_phaser_rows, {}, 0},
        {T::AcousticRoom, "acoustic_room", 10, acoustic_room_rows, {}, 0},
        {T::PatternDelay, "pattern_delay", 11, pattern_delay_rows, {}, 0},
        {T::HarmonicDrive, "harmonic_drive", 12, harmonic_drive_rows, {}, oversampler_latency},
        {T::ResonanceSuppressor, "resonance_suppressor", 13, resonance_suppressor_rows, {}, 0},
        {T::OctaveSynth, "octave_synth", 14, octave_synth_rows, {}, 0},
        {T::StereoDetune, "stereo_detune", 15, stereo_detune_rows, {}, 0},
        {T::HarmonicTremolo, "harmonic_tremolo", 16, harmonic_tremolo_rows, {}, 0},
        {T::EnvelopeFilter, "envelope_filter", 17, envelope_filter_rows, {}, 0},
    }};
}();
static_assert(base_core::rows_in_order(kind_rows, &KindRow::tag));

// The longest parameter list of any kind.
inline constexpr std::size_t max_kind_parameters = [] {
    std::size_t longest = 0;
    for (const KindRow& row : kind_rows) {
        longest = std::max(longest, row.descriptors.size());
    }
    return longest;
}();

// The expander's lookahead buffer, and so its latency, in frames by
// lookahead (off, short, medium, long).
inline constexpr std::array<std::uint32_t, 4> expander_lookahead_frames{0, 96, 240, 480};

// The row of `tag`; a tag outside the enumeration is a program fault.
[[nodiscard]] constexpr const KindRow& kind_row(EffectKindTag tag) noexcept {
    const auto index = static_cast<std::size_t>(tag);
    LUTMORA_INVARIANT(index < kind_rows.size(), "every effect kind has its registry row");
    return kind_rows[index];
}

// The latency a node of `kind` adds, in frames.
[[nodiscard]] constexpr std::uint32_t node_latency(const EffectKind& kind) noexcept {
    if (kind.tag() == EffectKindTag::Expander) {
        const auto lookahead = static_cast<std::size_t>(kind.lookahead());
        LUTMORA_INVARIANT(lookahead < expander_lookahead_frames.size(),
                          "an expander lookahead is one of four");
        return expander_lookahead_frames[lookahead];
    }
    return kind_row(kind.tag()).latency_frames;
}

} // namespace fx_core
