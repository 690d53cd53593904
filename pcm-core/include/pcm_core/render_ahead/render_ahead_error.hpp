// The render-ahead producer's outcomes and the start-up refusals, and the
// sentences that say so.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace pcm_core::render_ahead {

// In tag order, 0 to 7.
enum class RenderAheadErrorKind : std::uint8_t {
    InvalidSettings,           // block frames outside 1..=4096 or ahead blocks outside 2..=16
    WorkerNotCreated,          // carries the system's reason
    InitialAudioTimedOut,      // no initial audio within five seconds
    StoppedBeforeInitialAudio, // the producer ended normally before its initial audio
    SourcePanicked,            // the producer thread failed abnormally
    SourceRefused,             // fewer frames than asked, or a reported failure
    SourceOverreported,        // carries the completed and requested counts
    FrameClockExhausted,       // the absolute frame number would pass 2^64 - 1
};

// What a source claimed against what it was asked for.
struct FrameCounts {
    std::uint64_t completed = 0;
    std::uint64_t requested = 0;

    friend bool operator==(const FrameCounts&, const FrameCounts&) = default;
};

struct RenderAheadError {
    using Cause = std::variant<std::monostate, std::string, FrameCounts>;

    RenderAheadErrorKind kind = RenderAheadErrorKind::InvalidSettings;
    Cause cause{};

    [[nodiscard]] static RenderAheadError of(RenderAheadErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static RenderAheadError worker_not_created(std::string reason) {
        return {RenderAheadErrorKind::WorkerNotCreated, std::move(reason)};
    }
    [[nodiscard]] static RenderAheadError overreported(std::uint64_t completed,
                                                       std::uint64_t requested) {
        return {RenderAheadErrorKind::SourceOverreported, FrameCounts{completed, requested}};
    }

    // The display sentence, such as "render-ahead source reported 17
    // completed frames for 16 requested frames". A kind without its cause is
    // a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const RenderAheadError&, const RenderAheadError&) = default;
};

} // namespace pcm_core::render_ahead
