/*
 * Turns export options into one audition request to the audio controller. The checks run in a
 * fixed order and the first refusal is returned, so nothing is submitted unless all of them pass.
 * The sound, scope, repeats, style and tail come from the options, the remaining settings from the
 * controller. Nothing is kept here between calls.
 */
#include "state/behaviour/export_preview.hpp"

#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace lutmora::state::behaviour {

using lutmora_engine::ExportFormat;
using lutmora_engine::ExportScope;
using lutmora_engine::PerformanceMode;
using lutmora_engine::PerformanceOptions;

namespace {

constexpr std::array<std::uint32_t, 3> preview_rates{44'100, 48'000, 96'000};

} // namespace

std::expected<void, std::string>
request_export_preview(lutmora_engine::AudioController& audio,
                       const lutmora_engine::Document& document,
                       const lutmora_engine::ExportOptions& options) {
    if (auto valid = options.validate(); !valid) {
        return valid;
    }
    // A local copy: the export's sound applies to this request and leaves the controller's own
    // settings as they were.
    lutmora_engine::AuditionSettings settings = audio.settings();
    settings.sound = options.sound;
    std::optional<std::uint32_t> required_rate;
    if (options.format == ExportFormat::Wav) {
        // A rate of 48000 passes and becomes the required rate; 22050 is refused with a message
        // naming it. Other formats skip this and leave the required rate empty.
        if (std::ranges::find(preview_rates, options.sample_rate) == preview_rates.end()) {
            return std::unexpected(fmt::format("WAV preview at {} Hz is not supported by native "
                                               "audition; choose 44100, 48000 or 96000 Hz",
                                               options.sample_rate));
        }
        required_rate = options.sample_rate;
    }
    auto checked = lutmora_engine::audition::validate_request(document, settings);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const PerformanceOptions performance{options.scope == ExportScope::Current
                                             ? PerformanceMode::CurrentShape
                                             : PerformanceMode::Progression,
                                         false, options.current_beats, options.repeats};
    return audio.submit_request(document, performance.packed(), options.style, *checked,
                                required_rate, options.tail_ms);
}

} // namespace lutmora::state::behaviour
