// The bounds of the export options.
#include <lutmora_engine/service/export/export_options.hpp>

#include "service/export/export_refusal.hpp"

#include <base_core/utf8.hpp>

namespace lutmora_engine {

// Checks the export options against their bounds, the sound settings first. A sound error keeps
// its own message, while all other bounds share one refusal that does not say which was broken.
std::expected<void, std::string> ExportOptions::validate() const {
    if (auto valid = sound.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    // Both ends of each range are allowed. The title is counted in scalar values, not bytes.
    const bool within = repeats >= fewest_export_repeats && repeats <= most_export_repeats &&
                        current_beats >= fewest_export_current_beats &&
                        current_beats <= most_export_current_beats &&
                        sample_rate >= lowest_export_rate && sample_rate <= highest_export_rate &&
                        tail_ms <= most_export_tail_ms &&
                        base_core::count_scalar_values(title) <= most_export_title_characters;
    if (!within) {
        return export_refusal::refuse(export_refusal::Refusal::OptionsOutOfBounds);
    }
    return {};
}

} // namespace lutmora_engine
