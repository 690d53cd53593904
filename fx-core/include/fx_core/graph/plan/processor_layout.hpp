// The per-kind record that fixes the size of a node's processor state at a
// sample rate.
#pragma once

#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/effect_kind.hpp>

#include <fx_core/graph/studio/studio_kind.hpp>
#include <fx_core/reverb/dattorro_layout.hpp>

#include <dsp_core/memory/storage.hpp>

#include <cstdint>

#include <expected>
#include <variant>

namespace fx_core {

// Input, gain and mixer nodes hold no processor state.
struct StatelessLayout {
    friend bool operator==(const StatelessLayout&, const StatelessLayout&) = default;
};

// An equalizer holds one biquad section, inside its node record.
struct EqualizerLayout {
    FilterBandShape shape = FilterBandShape::Peak;
    friend bool operator==(const EqualizerLayout&, const EqualizerLayout&) = default;
};

// An echo holds two lines of `frames` samples.
struct EchoLayout {
    std::uint64_t frames = 0;
    friend bool operator==(const EchoLayout&, const EchoLayout&) = default;
};

// A reverb holds the 17 buffers of its layout.
struct ReverbLayout {
    DattorroLayout buffers;
    friend bool operator==(const ReverbLayout&, const ReverbLayout&) = default;
};

// The stereo width, the linked bus dynamics and the compressor hold their
// filters and envelopes inside their node records.
struct StereoWidthLayout {
    friend bool operator==(const StereoWidthLayout&, const StereoWidthLayout&) = default;
};
struct LinkedBusDynamicsLayout {
    friend bool operator==(const LinkedBusDynamicsLayout&,
                           const LinkedBusDynamicsLayout&) = default;
};
struct CompressorLayout {
    friend bool operator==(const CompressorLayout&, const CompressorLayout&) = default;
};

// A soft clipper holds its two channel records, inside its node record.
struct SoftClipperLayout {
    SoftClipperMode mode = SoftClipperMode::Cubic;
    friend bool operator==(const SoftClipperLayout&, const SoftClipperLayout&) = default;
};

// A chorus holds one history of `frames` samples a channel.
struct ChorusLayout {
    std::uint64_t frames = 0;
    friend bool operator==(const ChorusLayout&, const ChorusLayout&) = default;
};

// A phaser holds `stages` all-pass sections a channel.
struct PhaserLayout {
    std::uint32_t stages = 0;
    friend bool operator==(const PhaserLayout&, const PhaserLayout&) = default;
};

// A studio node holds the boxed state of its studio kind and the kind's
// payload.
struct StudioLayout {
    StudioSpec spec;
    friend bool operator==(const StudioLayout&, const StudioLayout&) = default;
};

using EffectProcessorLayout =
    std::variant<StatelessLayout, EqualizerLayout, EchoLayout, ReverbLayout, StereoWidthLayout,
                 LinkedBusDynamicsLayout, CompressorLayout, SoftClipperLayout, ChorusLayout,
                 PhaserLayout, StudioLayout>;

// The layout of a node of `kind` at `sample_rate`, or the layout error of a
// studio kind's lines that cannot be laid out.
[[nodiscard]] std::expected<EffectProcessorLayout, EffectGraphError>
plan_processor_layout(const EffectKind& kind, float sample_rate);

// The storage a layout keeps outside its node record (its histories), one
// allocation per separate buffer.
[[nodiscard]] dsp_core::StorageSize layout_storage(const EffectProcessorLayout& layout) noexcept;

} // namespace fx_core
