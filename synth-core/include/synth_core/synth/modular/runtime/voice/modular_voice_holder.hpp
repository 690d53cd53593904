// The modular instrument's voice holder: modular voices in the bank mode
// the compiled patch's voice configuration picks, each built from the one
// compiled patch and the instrument's prepared resources.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/runtime/output/graph_return.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/voice/mono_records.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>
#include <synth_core/synth/voice/allocation/bank/voice_holder.hpp>

#include <cstdint>
#include <memory>

namespace synth_core::modular {

using ModularVoiceHolder = VoiceHolder<ModularVoice, MonoVoiceRecords>;

// What every voice of one holder is built from.
struct VoiceBuildContext {
    std::shared_ptr<const CompiledPatch> compiled;
    std::shared_ptr<const PreparedResources> resources;
    StorageRecipe recipe;
    float sample_rate = 48000.0f;
    ReturnResources returns{};

    // Voice `index`, holding its own strong references to the patch and
    // the resources.
    [[nodiscard]] ModularVoice voice(std::uint32_t index) const {
        return ModularVoice(compiled, resources, recipe, index, sample_rate, returns);
    }
};

[[nodiscard]] inline ModularVoiceHolder build_voice_holder(const CompiledVoiceConfig& config,
                                                           const VoiceBuildContext& context) {
    return ModularVoiceHolder::build(
        config, [&context](std::uint32_t index) { return context.voice(index); });
}

} // namespace synth_core::modular
