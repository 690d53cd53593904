// The spectrum state of a noise source: the tilt shelves or the retuned
// physical-Hz bank, chosen when it is built and kept for its life.
#pragma once

#include <synth_core/synth/noise/shelves/tilt.hpp>
#include <synth_core/synth/noise/spectrum/physical.hpp>
#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <cstdint>
#include <variant>

namespace synth_core {

class NoiseSpectrumLaw {
public:
    // A RetunedNoiseBank when `physical`, else TiltShelves, each built from
    // the section count byte, the settings and the sample rate.
    NoiseSpectrumLaw(std::uint8_t count, const NoiseTiltSettings& settings, bool physical,
                     float sample_rate) noexcept;

    [[nodiscard]] bool is_physical() const noexcept {
        return std::holds_alternative<RetunedNoiseBank>(form_);
    }
    // The form held, or null.
    [[nodiscard]] const TiltShelves* shelves() const noexcept {
        return std::get_if<TiltShelves>(&form_);
    }
    [[nodiscard]] const RetunedNoiseBank* bank() const noexcept {
        return std::get_if<RetunedNoiseBank>(&form_);
    }

    // New settings for the form held (TiltShelves::update or
    // RetunedNoiseBank::retune); one sample through it; its states cleared.
    void update(const NoiseTiltSettings& settings) noexcept;
    [[nodiscard]] float process(float input) noexcept;
    void reset() noexcept;

    // Copies `source` into `target`, which must hold the same form (the
    // program fault "internal error: entered unreachable code: checkpoint
    // construction law" otherwise): the shelves whole, a bank all but its
    // kernel.
    static void copy_checkpoint(NoiseSpectrumLaw& target, const NoiseSpectrumLaw& source) noexcept;

private:
    std::variant<TiltShelves, RetunedNoiseBank> form_;
};

} // namespace synth_core
