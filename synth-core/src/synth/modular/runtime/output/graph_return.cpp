// The voice's graph return in its two forms.
#include <synth_core/synth/modular/runtime/output/graph_return.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {
namespace graph_return_detail {

// Gives a voice one of two return forms and forwards each call to the one it holds. The output
// layout decides the form at construction, and the presence of a kernel in the resources must
// agree with it. Afterwards frames, resets and state copies go to the held alternative, so two
// returns can exchange state only if they hold the same one.
[[nodiscard]] std::variant<StereoHistory, DecimatingReturn>
form_of(RenderQuality quality, const ReturnResources& resources, const OutputLayout& layout) {
    // The quality's numeric value serves as the mode of both forms, which derive their factor as 1
    // << mode: mode 2 means four samples a frame.
    const auto mode = static_cast<std::uint8_t>(quality);
    if (const auto* legacy = std::get_if<LegacyOutputLayout>(&layout)) {
        LUTMORA_INVARIANT(!resources.kernel, "resources and output layout share one program");
        return GraphReturn::prepare_history(mode, *legacy);
    }
    // Checked before the kernel is dereferenced below; a decimating layout without one cannot be
    // built.
    LUTMORA_INVARIANT(resources.kernel.has_value(),
                      "resources and output layout share one program");
    return DecimatingReturn(*resources.kernel, mode,
                            std::get<DecimatingOutputLayout>(layout).gain_delay);
}

} // namespace graph_return_detail

GraphReturn::GraphReturn(RenderQuality quality, const ReturnResources& resources,
                         const OutputLayout& layout)
    : form_(graph_return_detail::form_of(quality, resources, layout)) {}

// Takes only the final tap count from the layout; the history starts with empty state of its own.
StereoHistory GraphReturn::prepare_history(std::uint8_t mode,
                                           const LegacyOutputLayout& layout) noexcept {
    return StereoHistory(mode, layout.final_taps);
}

// The legacy form applies gain and fade as one product after its filters. The decimating form
// needs them apart, because it delays the gain and applies it before filtering, but fades the
// result.
fx_core::StereoFrame GraphReturn::process_frame(std::span<const float> left,
                                                std::span<const float> right, float gain,
                                                float fade) noexcept {
    if (auto* history = std::get_if<StereoHistory>(&form_)) {
        return history->process(left, right, gain * fade);
    }
    return std::get<DecimatingReturn>(form_).process_frame(left, right, gain, fade);
}

void GraphReturn::reset() noexcept {
    std::visit([](auto& form) { form.reset(); }, form_);
}

void GraphReturn::copy_state_from(const GraphReturn& other) noexcept {
    // Without matching forms the std::get on the other return would throw, which ends the program
    // in a noexcept function.
    LUTMORA_INVARIANT(form_.index() == other.form_.index(),
                      "same program and resources bind return law");
    if (auto* history = std::get_if<StereoHistory>(&form_)) {
        history->copy_state_from(std::get<StereoHistory>(other.form_));
    } else {
        std::get<DecimatingReturn>(form_).copy_state_from(std::get<DecimatingReturn>(other.form_));
    }
}

std::uint64_t GraphReturn::factor() const noexcept {
    return std::visit([](const auto& form) { return form.factor(); }, form_);
}

// Only the decimating form counts a tail; for the legacy form this is 0, so it never prolongs a
// voice.
std::uint64_t GraphReturn::tail_countdown() const noexcept {
    const auto* decimating_form = std::get_if<DecimatingReturn>(&form_);
    return decimating_form == nullptr ? 0 : decimating_form->tail_countdown();
}

} // namespace synth_core::modular
