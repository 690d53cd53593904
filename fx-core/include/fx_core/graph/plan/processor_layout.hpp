// The per-kind record that fixes the size of a node's processor state at a
// sample rate.
#pragma once

#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/effect_kind.hpp>

#include <dsp_core/memory/storage.hpp>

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

using EffectProcessorLayout = std::variant<StatelessLayout, EqualizerLayout>;

// The layout of a node of `kind` at `sample_rate`. A kind whose processor
// has not arrived yet is refused with Invalid "<name> nodes are not
// available in this build".
[[nodiscard]] std::expected<EffectProcessorLayout, EffectGraphError>
plan_processor_layout(const EffectKind& kind, float sample_rate);

// The storage a layout keeps outside its node record (its histories), one
// allocation per separate buffer.
[[nodiscard]] dsp_core::StorageSize layout_storage(const EffectProcessorLayout& layout) noexcept;

} // namespace fx_core
