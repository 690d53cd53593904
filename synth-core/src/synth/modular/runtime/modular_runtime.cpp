// The four block render forms of a modular voice and the entry that picks
// one per block.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/runtime/modular_runtime.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include "render_parts.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace modular_runtime_detail {

using namespace render_parts;

// Renders a voice block by block, mixing it into the caller's buffers. The public entry picks one
// of four forms by whether the voice has a glide and a transport ring, and each form is the same
// frame loop instantiated with those two facts fixed at compile time. For every output frame the
// loop takes one to four graph samples and hands them together to the output stage, which yields a
// single stereo frame. Whether the voice still sounds is asked again at each frame, so a block can
// end early.
[[nodiscard]] std::size_t factor_of_voice(const ModularVoice& voice) noexcept {
    const std::size_t factor = static_cast<std::size_t>(factor_of(voice.patch->program.quality));
    // The factor bounds the writes into the per-frame sample arrays, so a larger one would run
    // past their end.
    LUTMORA_INVARIANT(factor >= 1 && factor <= ModularRuntime::maximum_factor,
                      "a frame holds one to four graph samples");
    return factor;
}

// Checks once per block what the chosen form takes for granted: a glide for mono, a transport ring
// and its timing for timed forms.
template <Topology T, bool Timed>
void check_form(const ModularVoice& voice) noexcept {
    if constexpr (T == Topology::Mono) {
        LUTMORA_INVARIANT(voice.glide != nullptr, "mono topology constructs one glide");
    }
    if constexpr (Timed) {
        LUTMORA_INVARIANT(voice.transport_ring.has_value(), "timed loop owns transport");
        (void)timing_of(voice);
    }
}

// The frame loop of one form.
template <Topology T, bool Timed>
void render_form(ModularVoice& voice, std::span<float> left, std::span<float> right) noexcept {
    // With spans of unequal length only the shared part is rendered; an empty one leaves the voice
    // untouched.
    const std::size_t frames = std::min(left.size(), right.size());
    if (frames == 0) {
        return;
    }
    check_form<T, Timed>(voice);
    const std::size_t factor = factor_of_voice(voice);
    // The wide epoch's work is not reported by the block forms.
    StagedWorkTally scratch_work{};
    for (std::size_t f = 0; f < frames; ++f) {
        // A voice that falls silent within the block leaves the remaining frames as they were,
        // which is right for a mix since nothing needs adding.
        if (!ModularRuntime::sounding(voice)) {
            return;
        }
        SubSamples samples{};
        // Cleared per frame so that the tally, which is discarded, does not build up over the
        // block.
        scratch_work = StagedWorkTally{};
        for (std::size_t k = 0; k < factor; ++k) {
            // A wide carrier replaces the graph sample in all four forms. Both branches run on the
            // Ordinary path, which is why a failed result breaks an invariant here.
            const SampleResult sample = voice.wide_carrier
                                            ? wide_sample<GraphPath::Ordinary>(voice, scratch_work)
                                            : graph_sample<T, Timed, GraphPath::Ordinary>(voice);
            LUTMORA_INVARIANT(sample.has_value(), "ordinary graphs contain no checked source");
            samples.left[k] = sample->left;
            samples.right[k] = sample->right;
        }
        const fx_core::StereoFrame out = output_stage(voice, samples);
        // Adds to the buffers instead of overwriting them, so several voices can share them and
        // the caller must clear them beforehand.
        left[f] += out.left;
        right[f] += out.right;
    }
}

} // namespace modular_runtime_detail

using namespace modular_runtime_detail;

// A voice counts as sounding beyond its own end while a decimating return still has tail frames
// left, so that the filters and the delayed gain can ring out.
bool ModularRuntime::sounding(const ModularVoice& voice) noexcept {
    return voice.sounding() ||
           (voice.graph_return.decimating() && voice.graph_return.tail_countdown() != 0);
}

void ModularRuntime::render(ModularVoice& voice, std::span<float> left,
                            std::span<float> right) noexcept {
    // Read before rendering, because the frame loop changes the state this depends on.
    const bool was_sounding = sounding(voice);
    if (voice.glide) {
        if (voice.transport_ring) {
            render_mono_timed(voice, left, right);
        } else {
            render_mono(voice, left, right);
        }
    } else if (voice.transport_ring) {
        render_poly_timed(voice, left, right);
    } else {
        render_poly(voice, left, right);
    }
    // The flag is raised only when the voice sounded both before and after a block that had
    // frames. It is not lowered here, so clearing it is up to other code.
    if (was_sounding && !left.empty() && !right.empty() && sounding(voice)) {
        voice.sounding_after_render = true;
    }
}

void ModularRuntime::render_mono(ModularVoice& voice, std::span<float> left,
                                 std::span<float> right) noexcept {
    render_form<Topology::Mono, false>(voice, left, right);
}

void ModularRuntime::render_mono_timed(ModularVoice& voice, std::span<float> left,
                                       std::span<float> right) noexcept {
    render_form<Topology::Mono, true>(voice, left, right);
}

void ModularRuntime::render_poly_timed(ModularVoice& voice, std::span<float> left,
                                       std::span<float> right) noexcept {
    render_form<Topology::Poly, true>(voice, left, right);
}

void ModularRuntime::render_poly(ModularVoice& voice, std::span<float> left,
                                 std::span<float> right) noexcept {
    render_form<Topology::Poly, false>(voice, left, right);
}

// Forwards to the runtime entry, so a call through the voice gets the same choice of form.
void ModularVoice::render(std::span<float> left, std::span<float> right) noexcept {
    ModularRuntime::render(*this, left, right);
}

} // namespace synth_core::modular
