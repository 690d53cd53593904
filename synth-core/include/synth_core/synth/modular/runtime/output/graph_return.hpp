// The last stage of a modular voice: the 1, 2 or 4 graph samples of one
// output frame per channel become one stereo frame with the voice gain and
// the fade applied. The compiled patch's return law picks the form: the
// legacy stereo history over the effect graph's decimators (gain × fade
// applied at once, never a tail), or the decimating return over the
// patch's shared kernel (the gain delayed, the fade applied at once, and a
// tail during which the voice still sounds after its gain reached 0).
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/runtime/output/decimating_return.hpp>
#include <synth_core/synth/modular/runtime/output/legacy/stereo_history.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace synth_core::modular {

// The patch's prepared return resources: the shared kernel of a decimating
// return law, none for the legacy law.
struct ReturnResources {
    std::optional<ReturnKernelHandle> kernel{};
};

class GraphReturn {
public:
    // The form the layout names, at `quality`. Resources and layout that
    // disagree on the law are the program fault "resources and output
    // layout share one program".
    GraphReturn(RenderQuality quality, const ReturnResources& resources,
                const OutputLayout& layout);

    // The legacy form: both decimators for `mode` with the layout's final
    // tap count; the layout's second value is not used by the design.
    [[nodiscard]] static StereoHistory prepare_history(std::uint8_t mode,
                                                       const LegacyOutputLayout& layout) noexcept;

    // One frame: `factor()` samples per channel (at most 4).
    [[nodiscard]] fx_core::StereoFrame process_frame(std::span<const float> left,
                                                     std::span<const float> right, float gain,
                                                     float fade) noexcept;

    void reset() noexcept;
    // A twin's running state; twins of different forms are the program
    // fault "same program and resources bind return law".
    void copy_state_from(const GraphReturn& other) noexcept;

    [[nodiscard]] std::uint64_t factor() const noexcept;
    [[nodiscard]] bool decimating() const noexcept { return form_.index() == 1; }
    // Output frames the voice still sounds; always 0 for the legacy form.
    [[nodiscard]] std::uint64_t tail_countdown() const noexcept;
    [[nodiscard]] bool keeps_sounding() const noexcept { return tail_countdown() != 0; }

    [[nodiscard]] const std::variant<StereoHistory, DecimatingReturn>& form() const noexcept {
        return form_;
    }

private:
    std::variant<StereoHistory, DecimatingReturn> form_;
};

} // namespace synth_core::modular
