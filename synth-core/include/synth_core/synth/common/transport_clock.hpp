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

    // This clock counted at a host's rate: the rate is 48000 when not
    // finite, else clamped to 8000 … 384000 and rounded (halves away from
    // zero) in binary32, the engine's own rate law. When it differs from
    // `sample_rate` the elapsed frames are first folded into the anchor at
    // the old rate; the same rate leaves the clock untouched, its frame count
    // included. Tempo and running flag never change. Every place that hands
    // a host the engine's clock goes through here.
    [[nodiscard]] TransportClock at_sample_rate(float host_rate) const noexcept;

    // This clock after `frames` more frames: a stopped clock stays where it
    // is; a running one counts them, and when the 128-bit count would wrap
    // the elapsed frames are first folded into the anchor (at this rate and
    // tempo) and the count restarts at `frames`. Every renderer that moves
    // a host's clock goes through here.
    [[nodiscard]] TransportClock advanced(std::uint64_t frames) const noexcept;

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

// The musical clock node's state: the cached base phase of the anchor, the
// last phase it reported and whether it computes its sine and cosine (fixed
// when its storage is built).
struct MusicalClockState {
    std::uint32_t cache_valid = 0; // 1 while the cache below holds
    double cached_position = 0.0;
    double cached_base = 0.0;
    float cached_rate = 0.0f;
    double last_phase = 0.0;
    bool quadrature = false;

    friend constexpr bool operator==(const MusicalClockState&, const MusicalClockState&) = default;
};

struct MusicalClock {
    // The limits of the "Cycles / quarter" rate.
    static constexpr float lowest_rate = 0.015625f;
    static constexpr float highest_rate = 64.0f;

    // The clock's phase (0 ≤ phase < 1) at the clock's current frame, for a
    // rate in cycles per quarter note (1 when not finite, clamped to
    // 1/64 … 64) and a phase offset (0 when not finite, clamped to 0 … 1):
    // wrap(offset + (base + elapsed)). The base phase of the anchor is
    // wrap(wrap(p) + e) for the product p = position × rate and its exact
    // rounding error e, so it stays exact however large the position; it is
    // kept in `state` and computed again only when the anchor position or
    // the rate changes bits. The elapsed phase is
    // wrap(frames × tempo × rate / (sample_rate × 60)).
    [[nodiscard]] static double phase(MusicalClockState& state, const TransportClock& clock,
                                      float rate, float offset) noexcept;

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
