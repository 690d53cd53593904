// What a file reads back as: per sounding channel of each file track, its
// notes in seconds with the track's name, the channel and its first program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace midi_core::files {

inline constexpr std::uint8_t percussion_channel = 9; // MIDI channel 10

struct SmfImportNote {
    double start = 0.0;    // seconds from the start of the file
    double duration = 0.0; // seconds
    std::uint8_t key = 0;
    std::uint8_t velocity = 0; // the note-on's

    friend bool operator==(const SmfImportNote&, const SmfImportNote&) = default;
};

struct SmfImportTrack {
    std::vector<SmfImportNote> notes; // by start, then key
    // The file track's first track name, ill-formed UTF-8 replaced by U+FFFD.
    std::optional<std::string> name;
    std::optional<std::uint8_t> channel; // none only for a file track without notes
    std::optional<std::uint8_t> program; // the channel's first program change in the track
    bool percussion = false;             // channel 9

    friend bool operator==(const SmfImportTrack&, const SmfImportTrack&) = default;
};

} // namespace midi_core::files
