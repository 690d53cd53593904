// The export preview.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>
#include <lutmora_engine/service/export/preview.hpp>

#include "service/export/export_refusal.hpp"

#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>

#include <algorithm>

namespace lutmora_engine::export_preview {

// Auditions the document with the settings an export would use, returning the first refusal met.
// The options are validated before anything else; then a local copy of the controller's settings
// is overlaid with the export's sound and, for WAV, its sample rate. The merged settings must pass
// audition::validate_request, and only the checked result is submitted, together with the scope as
// a performance mode, the style and the tail.
std::expected<void, std::string> request_preview(AudioController& controller,
                                                 const Document& document,
                                                 const ExportOptions& options) {
    if (auto valid = options.validate(); !valid) {
        return valid;
    }
    AuditionSettings settings = controller.settings();
    settings.sound = options.sound;
    std::optional<std::uint32_t> required_rate;
    // Only WAV ties the preview to a rate, which must be one of wav_preview_rates; for other
    // formats the controller's own rate stays and required_rate is empty.
    if (options.format == ExportFormat::Wav) {
        if (std::find(wav_preview_rates.begin(), wav_preview_rates.end(), options.sample_rate) ==
            wav_preview_rates.end()) {
            return export_refusal::refuse(export_refusal::Refusal::PreviewRate,
                                          options.sample_rate);
        }
        settings.output.sample_rate = options.sample_rate;
        required_rate = options.sample_rate;
    }
    auto checked = audition::validate_request(document, settings);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const PerformanceMode mode = options.scope == ExportScope::Current
                                     ? PerformanceMode::CurrentShape
                                     : PerformanceMode::Progression;
    const PerformanceOptions performance{mode, false, options.current_beats, options.repeats};
    return controller.submit_request(document, performance.packed(), options.style, *checked,
                                     required_rate, options.tail_ms);
}

} // namespace lutmora_engine::export_preview
