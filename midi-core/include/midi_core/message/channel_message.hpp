// A MIDI channel voice message, by kind and as one packed 32-bit word: what
// the file tracks carry and what the synthesis side's routing of incoming
// MIDI takes.
#pragma once

#include <cstdint>

namespace midi_core {

// The kinds in the order of their status nibbles, 8 to E.
enum class ChannelMessageKind : std::uint8_t {
    NoteOff = 0,
    NoteOn = 1,
    KeyPressure = 2,
    Controller = 3,
    ProgramChange = 4,
    ChannelPressure = 5,
    PitchBend = 6,
};

// The number of data bytes after the status byte: one for a program change
// and channel pressure, two for the rest.
[[nodiscard]] constexpr unsigned data_byte_count(ChannelMessageKind kind) noexcept {
    return kind == ChannelMessageKind::ProgramChange || kind == ChannelMessageKind::ChannelPressure
               ? 1U
               : 2U;
}

// One message in a word: bits 0-7 the kind (a `ChannelMessageKind` value),
// 8-15 the channel index, 16-23 the first data byte (key, controller,
// program or pressure), 24-31 the second (velocity, key pressure or value);
// for a pitch bend bits 16-31 hold the 14-bit bend value instead, 8192 at
// rest. A note-on with velocity 0 is a valid word (a release).
struct PackedChannelMessage {
    std::uint32_t word = 0;

    [[nodiscard]] static constexpr PackedChannelMessage pack(ChannelMessageKind kind,
                                                             std::uint8_t channel,
                                                             std::uint8_t first,
                                                             std::uint8_t second = 0) noexcept {
        return {static_cast<std::uint32_t>(kind) | std::uint32_t{channel} << 8 |
                std::uint32_t{first} << 16 | std::uint32_t{second} << 24};
    }
    [[nodiscard]] static constexpr PackedChannelMessage bend(std::uint8_t channel,
                                                             std::uint16_t value) noexcept {
        return {static_cast<std::uint32_t>(ChannelMessageKind::PitchBend) |
                std::uint32_t{channel} << 8 | std::uint32_t{value} << 16};
    }

    friend bool operator==(const PackedChannelMessage&, const PackedChannelMessage&) = default;
};

// Whether `message` is well formed: a channel index below 16; for note-off,
// note-on, key pressure and control change both data bytes at most 127; for
// a program change and channel pressure the first data byte at most 127 (the
// second, which they do not carry, is not examined); for a pitch bend a
// value at most 16,383. A kind byte above 6 names no message and is invalid.
[[nodiscard]] constexpr bool packed_word_is_valid(PackedChannelMessage message) noexcept {
    const std::uint32_t word = message.word;
    if ((word & 0x0000'F000U) != 0) {
        return false;
    }
    switch (word & 0xFFU) {
    case 0:
    case 1:
    case 2:
    case 3:
        return (word & 0x8080'0000U) == 0;
    case 4:
    case 5:
        return (word & 0x0080'0000U) == 0;
    case 6:
        return word < 0x4000'0000U;
    default:
        return false;
    }
}

} // namespace midi_core
