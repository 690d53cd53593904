// What every export writer starts from: the document as exported and its
// performance, prepared once by `check_export_scope`.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine {

// No export lasts longer than this much music.
inline constexpr std::uint64_t longest_export_seconds = 36'000; // ten hours

struct ExportInput {
    // The project, or for the Current scope a copy whose one step is the
    // draft (all six strings replucked, the step selected, no return ties).
    Document document;
    PreparedPerformance performance;
    std::uint64_t musical_frames = 0; // the performance without a tail
    std::uint64_t note_count = 0;     // compiled notes over all six strings
    std::uint64_t beats = 0;          // over all repeats
    std::uint32_t sample_rate = 0;    // the options' for WAV, 384000 otherwise
    bool all_rest = false;            // nothing sounds
};

// Prepares an export of `document` with `options`. Refused, first failure
// in order, with the document's sentence, the options' sentence, "Add
// progression steps or choose Current shape export scope" (Progression
// without steps), the renderer's sentence, or the ten-hour limit. MIDI and
// WAV are prepared on the project itself in the scope's mode without loop,
// with the options' style, beats and repeats; SVG and HTML as a
// progression struck together (for the Current scope the draft as its one
// step, its ties replucked and its chokes kept).
[[nodiscard]] std::expected<ExportInput, std::string>
check_export_scope(const Document& document, const ExportOptions& options);

// Refuses more than ten hours of music at `sample_rate` with "Export
// duration exceeds the explicit ten-hour limit".
[[nodiscard]] std::expected<void, std::string> check_export_duration(std::uint64_t musical_frames,
                                                                     std::uint32_t sample_rate);

} // namespace lutmora_engine
