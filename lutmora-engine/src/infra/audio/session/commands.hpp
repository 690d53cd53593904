// What the audio controller and its session worker share: the commands on
// their channel, and the atomic cells through which the controller cancels
// and shuts down.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/settings/audition_settings.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <variant>

namespace lutmora_engine {

struct AuditionRequest {
    Document document;
    AuditionSettings settings;
    audition::OpenStrings strings;
    // Set only by the preview of a WAV export: the rate the device must run at.
    std::optional<std::uint32_t> required_sample_rate;
    std::uint64_t request_id = 0;
    std::uint32_t options = 0; // a packed PerformanceOptions
    std::uint16_t tail_ms = 0;
    PlayingStyle style = PlayingStyle::Strum;
};

struct RefreshDevices {};
// Only wakes the worker, which acts on the stop cell.
struct StopCommand {};

struct AudioCommand {
    std::variant<AuditionRequest, RefreshDevices, StopCommand> command;
};

struct AudioSessionCells {
    // The last request id given out.
    std::atomic<std::uint64_t> request_counter{0};
    // 0: no stop pending; otherwise every request up to this id is cancelled.
    std::atomic<std::uint64_t> stop_cell{0};
    std::atomic<bool> shutdown{false};
    std::atomic<bool> worker_exited{false};
};

} // namespace lutmora_engine
