// The engine's musical clock and the one checked way of changing it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace synth_core {

// 128-bit frame counter: a clock anchored once can run for any real length
// of time without wrapping.
__extension__ typedef unsigned __int128 WideFrameCount;

// Where the music is, how fast it moves and whether it runs. The musical
// position is anchor_beats + frames_since_anchor × tempo_bpm / (sample_rate × 60);
// nothing stores it, every reader computes it.
struct TransportClock {
    WideFrameCount frames_since_anchor = 0;
    double anchor_beats = 0.0; // quarter notes at the anchor
    double tempo_bpm = 120.0;
    double sample_rate = 48000.0;
    bool running = true;

    // The quarter-note position now.
    [[nodiscard]] double position_beats() const noexcept;

    friend bool operator==(const TransportClock&, const TransportClock&) = default;
};

// A requested change: an optional new anchor position (quarter notes), an
// optional new tempo and the running flag.
struct TransportChange {
    std::optional<double> position;
    std::optional<double> tempo_bpm;
    bool running = true;

    friend bool operator==(const TransportChange&, const TransportChange&) = default;
};

// Why a transport change was refused.
enum class MusicalTimeError : std::uint8_t {
    PositionOutOfRange, // not finite, or magnitude above 2^53
    TempoOutOfRange,    // not finite, not above 0, or above 1000000
};

// The fixed refusal text, e.g. "tempo must be finite and in (0, 1000000] BPM".
[[nodiscard]] std::string_view message(MusicalTimeError error) noexcept;

// The variant's name.
[[nodiscard]] std::string_view debug_form(MusicalTimeError error) noexcept;

// The limits a change is checked against.
inline constexpr double maximum_position_magnitude = 9007199254740992.0; // 2^53
inline constexpr double maximum_tempo_bpm = 1000000.0;

struct MusicalClock {
    // Applies a change whole or refuses it (the clock is then unchanged):
    //   - a given position must be finite with |position| ≤ 2^53; this is
    //     checked first;
    //   - a given tempo must be finite and in (0, 1000000];
    //   - with a position the clock re-anchors there (frame count 0) with the
    //     given or the old tempo and the given running flag;
    //   - without one, a new tempo or running flag first folds the elapsed
    //     frames into the anchor at the old tempo and restarts the count;
    //   - otherwise the clock is returned unchanged. The sample rate never
    //     changes.
    [[nodiscard]] static std::expected<TransportClock, MusicalTimeError>
    check_transport(const TransportClock& clock, const TransportChange& change) noexcept;
};

} // namespace synth_core
