// Auditions, their ids and stopping.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/controller.hpp>
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include "infra/audio/session/commands.hpp"
#include "infra/audio/session/session_refusal.hpp"

#include <lutmora_engine/infra/audio/runtime/performance/performance_options.hpp>

#include <limits>
#include <variant>

namespace lutmora_engine {
namespace {

constexpr std::uint64_t largest_id = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint8_t audition_beats = 4;

// The counter advanced from n to n + 1 by compare-and-swap; none at the
// largest value.
std::optional<std::uint64_t> next_request_id(std::atomic<std::uint64_t>& counter) {
    std::uint64_t current = counter.load();
    do {
        if (current == largest_id) {
            return std::nullopt;
        }
    } while (!counter.compare_exchange_weak(current, current + 1));
    return current + 1;
}

// A queued Stop only wakes the worker, which acts on the stop cell at the
// top of every turn whether woken or not: a later Stop or audition wakes it
// as well, so it takes the queued Stop's place rather than filling the
// channel behind it. Queued auditions are never replaced.
bool queued_stop(const AudioCommand& queued) {
    return std::holds_alternative<StopCommand>(queued.command);
}

} // namespace

std::expected<void, std::string> AudioController::audition(const Document& document,
                                                           bool progression, PlayingStyle style,
                                                           bool loop) {
    auto checked = audition::validate_request(document, settings());
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const PerformanceOptions options =
        progression ? PerformanceOptions{PerformanceMode::Progression, loop, audition_beats, 1}
                    : PerformanceOptions{PerformanceMode::ShapeAudition, false, audition_beats, 1};
    return submit_request(document, options.packed(), style, *checked, std::nullopt,
                          progression ? progression_tail_ms : 0);
}

std::expected<void, std::string>
AudioController::submit_request(const Document& document, std::uint32_t options, PlayingStyle style,
                                const audition::CheckedRequest& validated,
                                std::optional<std::uint32_t> required_sample_rate,
                                std::uint16_t tail_ms) {
    const auto id = next_request_id(cells_->request_counter);
    if (!id) {
        return refuse(SessionRefusal::IdentityExhausted);
    }
    AuditionRequest request{document,
                            validated.settings,
                            validated.strings,
                            required_sample_rate,
                            *id,
                            options,
                            tail_ms,
                            style};
    if (commands_.try_send_in_place(AudioCommand{std::move(request)}, queued_stop) ==
        base_core::SendOutcome::Sent) {
        return {};
    }
    // The request is never played, and neither is anything given out before.
    cells_->stop_cell.store(*id);
    (void)commands_.try_send_in_place(AudioCommand{StopCommand{}}, queued_stop);
    return refuse(SessionRefusal::BusyAudition);
}

void AudioController::stop_playback() {
    std::atomic<std::uint64_t>& counter = cells_->request_counter;
    std::uint64_t current = counter.load();
    while (current != largest_id && !counter.compare_exchange_weak(current, current + 1)) {
    }
    cells_->stop_cell.store(current == largest_id ? largest_id : current + 1);
    (void)commands_.try_send_in_place(AudioCommand{StopCommand{}}, queued_stop);
}

} // namespace lutmora_engine
