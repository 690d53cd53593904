// One staged frame of a modular voice: the block forms' graph samples on
// the checked path, with any failure handed back instead of stopping the
// program.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/runtime/staged/staged_render.hpp>

#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include "../render_parts.hpp"

#include <base_core/invariant.hpp>

namespace synth_core::modular {
namespace staged_render_detail {

using namespace render_parts;

// The phase-mixture work of the checked sources one binary32 graph sample
// evaluated, in evaluation order: every node up to the one that failed,
// each as its last sample left it.
void add_checked_source_work(const ModularVoice& voice, const SampleResult& sample,
                             StagedWorkTally& work) noexcept {
    const CompiledProgram& program = voice.patch->program;
    for (const std::uint32_t index : program.evaluation_order) {
        add_source_work(voice.nodes[index], work);
        if (!sample && sample.error().origin == RenderFault::Origin::Node &&
            static_cast<std::uint32_t>(program.nodes[index].id) == sample.error().node) {
            return;
        }
    }
}

// One graph sample of the voice's form with its sources' work added to
// `work`; the form is looked up per call, which the staged path accepts (a
// frame at a time).
[[nodiscard]] SampleResult checked_sample(ModularVoice& voice, StagedWorkTally& work) noexcept {
    if (voice.wide_carrier) {
        // The wide epoch adds its sources' work as it evaluates them.
        return wide_sample<GraphPath::Checked>(voice, work);
    }
    SampleResult sample;
    if (voice.glide) {
        sample = voice.transport_ring
                     ? graph_sample<Topology::Mono, true, GraphPath::Checked>(voice)
                     : graph_sample<Topology::Mono, false, GraphPath::Checked>(voice);
    } else {
        sample = voice.transport_ring
                     ? graph_sample<Topology::Poly, true, GraphPath::Checked>(voice)
                     : graph_sample<Topology::Poly, false, GraphPath::Checked>(voice);
    }
    add_checked_source_work(voice, sample, work);
    return sample;
}

} // namespace staged_render_detail

using namespace staged_render_detail;

StagedFrameResult ModularRuntime::render_staged(ModularVoice& voice, float& left, float& right,
                                                StagedWorkTally& work) noexcept {
    if (!sounding(voice)) {
        return false;
    }
    if (voice.transport_ring && !voice.wide_carrier) {
        (void)timing_of(voice);
    }
    const std::size_t factor = static_cast<std::size_t>(factor_of(voice.patch->program.quality));
    LUTMORA_INVARIANT(factor >= 1 && factor <= maximum_factor,
                      "a frame holds one to four graph samples");
    SubSamples samples{};
    for (std::size_t k = 0; k < factor; ++k) {
        const SampleResult sample = checked_sample(voice, work);
        if (!sample) {
            return std::unexpected(RenderFault{sample.error().origin, sample.error().node,
                                               sample.error().failure,
                                               static_cast<std::uint8_t>(k)});
        }
        samples.left[k] = sample->left;
        samples.right[k] = sample->right;
    }
    const fx_core::StereoFrame out = output_stage(voice, samples);
    left = out.left;
    right = out.right;
    if (sounding(voice)) {
        voice.sounding_after_render = true;
    }
    return true;
}

} // namespace synth_core::modular
