// Processor layouts by kind.
#include <fx_core/graph/plan/processor_layout.hpp>

#include "graph/kind_registry.hpp"

#include <base_core/overloaded.hpp>

namespace fx_core {

std::expected<EffectProcessorLayout, EffectGraphError>
plan_processor_layout(const EffectKind& kind, float /*sample_rate*/) {
    using T = EffectKindTag;
    switch (kind.tag()) {
    case T::Input:
    case T::Gain:
    case T::Mixer:
        return StatelessLayout{};
    case T::Equalizer:
        return EqualizerLayout{kind.band_shape()};
    default:
        // Every kind whose processor has not arrived yet.
        break;
    }
    return std::unexpected(kind_not_available(kind.tag()));
}

dsp_core::StorageSize layout_storage(const EffectProcessorLayout& layout) noexcept {
    return std::visit(base_core::Overloaded{
                          [](const StatelessLayout&) { return dsp_core::StorageSize{}; },
                          [](const EqualizerLayout&) { return dsp_core::StorageSize{}; },
                      },
                      layout);
}

} // namespace fx_core
