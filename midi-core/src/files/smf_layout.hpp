// The byte values of the file layout that the encoder writes and the parser
// reads: meta and system exclusive statuses, meta types, chunk tags and the
// timecode frame rates.
#pragma once

#include <midi_core/files/smf_event.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace midi_core::files::layout {

inline constexpr std::uint8_t meta_status = 0xFF;
inline constexpr std::uint8_t sysex_status = 0xF0;
inline constexpr std::uint8_t sysex_escape_status = 0xF7;
inline constexpr std::uint8_t meta_tempo = 0x51;
inline constexpr std::uint8_t meta_time_signature = 0x58;
inline constexpr std::uint8_t meta_end_of_track = 0x2F;

inline constexpr std::array<std::uint8_t, 4> header_tag{'M', 'T', 'h', 'd'};
inline constexpr std::array<std::uint8_t, 4> track_tag{'M', 'T', 'r', 'k'};
inline constexpr std::uint32_t header_body_bytes = 6;
inline constexpr std::size_t chunk_header_bytes = 8;

// Frames per second of each `TimecodeFps`, in its order.
inline constexpr std::array<std::uint8_t, 4> frame_rates{24, 25, 29, 30};

[[nodiscard]] constexpr std::uint8_t frame_rate(TimecodeFps fps) noexcept {
    return frame_rates[static_cast<std::size_t>(fps)];
}

[[nodiscard]] constexpr std::optional<TimecodeFps> fps_of_rate(unsigned rate) noexcept {
    for (std::size_t i = 0; i < frame_rates.size(); ++i) {
        if (frame_rates[i] == rate) {
            return static_cast<TimecodeFps>(i);
        }
    }
    return std::nullopt;
}

} // namespace midi_core::files::layout
