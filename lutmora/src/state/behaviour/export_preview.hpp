// The sound preview of an export, started through the application's audio
// controller: what the export would contain, heard at the device's current
// rate for MIDI and at exactly the export's rate for WAV.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <expected>
#include <string>

namespace lutmora::state::behaviour {

// The options' own check, then the WAV rate (44100, 48000 or 96000 Hz),
// then the current output settings with the options' sound against the
// document; the first refusal, or the controller's answer.
[[nodiscard]] std::expected<void, std::string>
request_export_preview(lutmora_engine::AudioController& audio,
                       const lutmora_engine::Document& document,
                       const lutmora_engine::ExportOptions& options);

} // namespace lutmora::state::behaviour
