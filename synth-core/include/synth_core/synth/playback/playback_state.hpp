// Where the playback sequencers are, and the controls that move them.
#pragma once

#include <cstdint>

namespace synth_core {

// The playback of every track's sequencer: a loop over [loop_start,
// loop_end) when enabled, the playback frame and whether it advances.
struct PlaybackState {
    bool loop_enabled = false;
    std::uint64_t loop_start = 0;
    std::uint64_t loop_end = 0;
    std::uint64_t position = 0;
    bool playing = false;

    friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

// A playback control: LoopOff, Loop (start, end), Play, Stop or Seek
// (frame). The unused fields stay 0.
struct PlaybackControl {
    enum class Kind : std::uint8_t { LoopOff = 0, Loop = 1, Play = 2, Stop = 3, Seek = 4 };

    Kind kind = Kind::Stop;
    std::uint64_t start = 0; // Loop
    std::uint64_t end = 0;   // Loop
    std::uint64_t frame = 0; // Seek

    [[nodiscard]] static constexpr PlaybackControl loop_off() noexcept { return {Kind::LoopOff}; }
    [[nodiscard]] static constexpr PlaybackControl loop(std::uint64_t start,
                                                        std::uint64_t end) noexcept {
        return {Kind::Loop, start, end, 0};
    }
    [[nodiscard]] static constexpr PlaybackControl play() noexcept { return {Kind::Play}; }
    [[nodiscard]] static constexpr PlaybackControl stop() noexcept { return {Kind::Stop}; }
    [[nodiscard]] static constexpr PlaybackControl seek(std::uint64_t frame) noexcept {
        return {Kind::Seek, 0, 0, frame};
    }

    friend bool operator==(const PlaybackControl&, const PlaybackControl&) = default;
};

} // namespace synth_core
