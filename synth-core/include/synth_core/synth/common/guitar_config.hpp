// The configuration of a physical guitar string and where a key stops it.
#pragma once

#include <cstdint>
#include <optional>

namespace synth_core {

// Where the sounding string is stopped: open at the nut, open behind a capo,
// or fretted (fret counted from the capo; 0 for the two open kinds).
struct StringPosition {
    enum class Kind : std::uint8_t { NutOpen, CapoOpen, Fretted };

    Kind kind = Kind::NutOpen;
    std::uint8_t fret = 0;

    [[nodiscard]] static constexpr StringPosition nut_open() noexcept { return {Kind::NutOpen, 0}; }
    [[nodiscard]] static constexpr StringPosition capo_open() noexcept {
        return {Kind::CapoOpen, 0};
    }
    [[nodiscard]] static constexpr StringPosition fretted(std::uint8_t fret) noexcept {
        return {Kind::Fretted, fret};
    }

    friend bool operator==(const StringPosition&, const StringPosition&) = default;
};

// The highest fret, counted from the nut, and the highest capo fret.
inline constexpr std::uint8_t highest_fret = 24;
inline constexpr std::uint8_t highest_capo = 12;
// The open-string notes (MIDI) the fretboard model accepts.
inline constexpr std::uint8_t lowest_open_note = 24;
inline constexpr std::uint8_t highest_open_note = 96;

inline constexpr std::uint32_t default_guitar_seed = 0x6724B381u;

// The tone of a guitar string (eleven numeric fields) and, for the fretboard
// string model, the string's identity (open note, capo, string index). The
// member initializers are the defaults. The default identity is the low E
// string of standard tuning without capo; callers always set their own.
struct GuitarConfig {
    float decay_s = 4.2f;        // 60 dB decay time, 0.05 to 20
    float damping = 0.3f;        // high-frequency loss of the loop, 0 to 1
    float brightness = 0.72f;    // brightness of the excitation, 0 to 1
    float pick_position = 0.18f; // pluck point as a fraction of the length, 0.02 to 0.48
    float attack_ms = 0.6f;      // attack ramp, 0.1 to 8
    float release_ms = 110.0f;   // 60 dB decay once released, 20 to 500
    float body_mix = 0.65f;      // amount of the body resonances, 0 to 1
    float body_scale = 1.0f;     // body size, 0.7 to 1.4
    float pan = 0.0f;            // -1 (left) to 1 (right)
    float level = 0.75f;         // output gain, 0 to 4
    std::uint32_t seed = default_guitar_seed; // 0 means the default
    std::uint8_t open_note = 40;              // MIDI note of the open string, 24 to 96 accepted
    std::uint8_t capo = 0;                    // capo fret, 0 to 12 accepted
    std::uint8_t string_index = 0;

    // Each float: NaN or infinity becomes its default, then it is raised to
    // its lower bound and cut to its upper bound; a seed of 0 becomes the
    // default seed. The three identity bytes are copied unchanged.
    [[nodiscard]] GuitarConfig sanitized() const noexcept;

    // Where `key` stops this string, or nothing when the string cannot play
    // it: an open note outside 24 to 96 or a capo above 12 refuses every key;
    // otherwise keys from open_note + capo up to fret 24 from the nut are
    // accepted.
    [[nodiscard]] std::optional<StringPosition> string_position(std::uint8_t key) const noexcept;

    friend bool operator==(const GuitarConfig&, const GuitarConfig&) = default;
};

} // namespace synth_core
