// Hearing an export before it is written: the export's performance
// auditioned through the audio controller, with the export's tone, scope,
// style, repeats and tail, and for a WAV export at exactly its rate.
#pragma once

#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::export_preview {

// The device's rates a WAV preview may ask for.
inline constexpr std::array<std::uint32_t, 3> wav_preview_rates{44100, 48000, 96000};

// Checks `options`; takes the controller's output settings with the
// export's sound; for WAV asks the device for the export's rate (44100,
// 48000 or 96000 Hz, else "WAV preview at {rate} Hz is not supported by
// native audition; choose 44100, 48000 or 96000 Hz") and requires it;
// checks the request against `document`; then submits it. The first
// refusal, or the controller's answer.
[[nodiscard]] std::expected<void, std::string> request_preview(AudioController& controller,
                                                               const Document& document,
                                                               const ExportOptions& options);

} // namespace lutmora_engine::export_preview
