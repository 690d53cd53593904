// The plan of a guitar performance as the compile takes it: passes of steps,
// each step holding what every physical string sounds, how it joins the
// previous step, and the strokes the playing style produced. Frames are
// sample-frame positions at the plan's sample rate from the start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sequencer_core {

inline constexpr std::size_t string_count = 6;

// The physical frame of reference every source of a plan shares: an opaque
// 32-byte identity (compared byte for byte, made by the caller from the
// tone), the six open-string MIDI pitches, lowest string first, and the
// capo.
struct PhysicalContext {
    std::array<std::uint8_t, 32> identity{};
    std::array<std::uint8_t, string_count> open_pitches{};
    std::uint8_t capo = 0;

    friend bool operator==(const PhysicalContext&, const PhysicalContext&) = default;
};

// One string's concrete position: fret counted from the capo, the pitch it
// sounds, and a detune in cents. String 0 is the lowest (shown as S6).
struct StringSource {
    PhysicalContext context{};
    float detune_cents = 0.0f;
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
    std::uint8_t pitch = 0;

    friend bool operator==(const StringSource&, const StringSource&) = default;
};

// Repluck plays the string anew, Tie continues the string's sounding note
// without an attack, Choke damps the string at the step's start.
enum class StringConnection : std::uint8_t { Repluck = 0, Tie = 1, Choke = 2 };

struct StringSlot {
    std::optional<StringSource> source{}; // none: the string is silent in this step
    StringConnection connection = StringConnection::Repluck;

    friend bool operator==(const StringSlot&, const StringSlot&) = default;
};

// One attack the playing style produced; the note is let go at `end`.
struct Stroke {
    std::uint64_t attack = 0;
    std::uint64_t end = 0;
    float detune_cents = 0.0f;
    float velocity = 0.0f; // above 0, at most 1
    std::uint8_t string = 0;
    std::uint8_t pitch = 0;

    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct StepPlan {
    std::vector<Stroke> strokes{}; // ordered by attack frame
    std::array<StringSlot, string_count> slots{};
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // How many frames before the step's end a tied note is let go.
    std::uint64_t release_lead = 0;

    friend bool operator==(const StepPlan&, const StepPlan&) = default;
};

// One pass through the progression; every pass of a plan has as many steps.
using Pass = std::vector<StepPlan>;

struct CompileOptions {
    std::optional<std::uint64_t> declared_end{};
    std::uint32_t sample_rate = 48'000;
    // Strings whose note carries from the last step back to the first step
    // of the next pass.
    std::array<bool, string_count> return_ties{};
    // The performance starts without a previous pass: a tie on the first
    // step of a pass has nothing to continue and is played as a repluck.
    bool fresh_entry = false;

    friend bool operator==(const CompileOptions&, const CompileOptions&) = default;
};

// The bounds a plan must keep.
inline constexpr std::size_t most_passes = 16;
inline constexpr std::size_t most_steps = 64;
inline constexpr std::size_t most_strokes = 32'768;
inline constexpr std::size_t most_loop_strokes = 8'192;
inline constexpr std::uint32_t lowest_sample_rate = 8'000;
inline constexpr std::uint32_t highest_sample_rate = 384'000;
inline constexpr std::uint64_t longest_performance_seconds = 36'000; // ten hours
inline constexpr std::uint8_t neck_frets = 24;
inline constexpr std::uint8_t highest_pitch = 127;
inline constexpr float most_detune_cents = 1200.0f;

} // namespace sequencer_core
