// How a modular instrument plays: polyphonically, or monophonically with
// note priority, legato and a glide law; the records, their validity law and
// the texts of their written form ("play_mode" of a modular patch).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace synth_core {

// Which held key a mono voice sounds ("last", "highest_key", "lowest_key").
enum class VoicePriority : std::uint8_t {
    Last = 0,
    HighestKey = 1,
    LowestKey = 2,
};

// The velocity of a legato note ("keep_initial", "follow_note").
enum class VelocityMode : std::uint8_t {
    KeepInitial = 0,
    FollowNote = 1,
};

// Which notes glide ("always", "overlap_only").
enum class GlideApplication : std::uint8_t {
    Always = 0,
    OverlapOnly = 1,
};

// The glide law's tag ("off", "linear", "exponential"). A tag decoded from
// raw bytes that is neither 0 nor 1 counts as exponential.
enum class GlideKind : std::uint32_t {
    Off = 0,
    Linear = 1,
    Exponential = 2,
};

[[nodiscard]] std::string_view text_of(VoicePriority priority) noexcept;
[[nodiscard]] std::string_view text_of(VelocityMode mode) noexcept;
[[nodiscard]] std::string_view text_of(GlideApplication application) noexcept;
// "off", "linear", and "exponential" for every other tag.
[[nodiscard]] std::string_view text_of(GlideKind kind) noexcept;

// A remembered linear glide: pitch speeds up and down, semitones per second.
struct LinearGlidePair {
    float rise_semitones_per_second = 24.0f;
    float fall_semitones_per_second = 36.0f;
    friend bool operator==(const LinearGlidePair&, const LinearGlidePair&) = default;
};

// A remembered exponential glide: time constants up and down, milliseconds.
struct ExponentialGlidePair {
    float rise_ms = 80.0f;
    float fall_ms = 120.0f;
    friend bool operator==(const ExponentialGlidePair&, const ExponentialGlidePair&) = default;
};

// The glide of a mono voice: a tag and two binary32 values, the rise and
// fall rates of a linear law (semitones per second) or the rise and fall
// time constants of an exponential law (ms); an off law carries none.
struct GlideLaw {
    GlideKind kind = GlideKind::Off;
    float rise = 0.0f;
    float fall = 0.0f;

    // The limits the validity test holds a law to.
    static constexpr float linear_rate_maximum = 1e9f;
    static constexpr float exponential_time_minimum = 0.01f; // the binary32 nearest 0.01
    static constexpr float exponential_time_maximum = 60000.0f;

    [[nodiscard]] static constexpr GlideLaw off() noexcept { return GlideLaw{}; }
    [[nodiscard]] static constexpr GlideLaw linear(LinearGlidePair pair) noexcept {
        return GlideLaw{GlideKind::Linear, pair.rise_semitones_per_second,
                        pair.fall_semitones_per_second};
    }
    [[nodiscard]] static constexpr GlideLaw exponential(ExponentialGlidePair pair) noexcept {
        return GlideLaw{GlideKind::Exponential, pair.rise_ms, pair.fall_ms};
    }

    // Off is valid; a linear law needs both rates finite and within
    // 0 ..= 1e9 (negative zero counts as zero, a negative subnormal does
    // not); an exponential law (every tag but 0 and 1) both times finite and
    // within 0.01 ..= 60000 ms. Nothing is repaired.
    [[nodiscard]] bool is_valid() const noexcept;
    // The same test with the same answers, for the settings records that
    // check a bare linear or exponential pair as a law of its kind.
    [[nodiscard]] bool is_valid_2() const noexcept;

    friend bool operator==(const GlideLaw&, const GlideLaw&) = default;
};

// The settings of a mono voice, in their written order. The defaults are
// those a mono mode starts from: last-note priority, legato on, the first
// note's velocity kept, glides on overlapping notes only, no glide.
struct MonoVoiceConfig {
    VoicePriority priority = VoicePriority::Last;
    bool legato = true;
    VelocityMode velocity = VelocityMode::KeepInitial;
    GlideApplication glide_application = GlideApplication::OverlapOnly;
    GlideLaw glide = GlideLaw::off();

    friend bool operator==(const MonoVoiceConfig&, const MonoVoiceConfig&) = default;
};

// Polyphonic (no mono settings) or monophonic with its settings.
struct VoiceConfig {
    std::optional<MonoVoiceConfig> mono{};

    [[nodiscard]] static VoiceConfig polyphonic() noexcept { return VoiceConfig{}; }
    [[nodiscard]] static VoiceConfig monophonic(const MonoVoiceConfig& config) noexcept {
        return VoiceConfig{config};
    }
    [[nodiscard]] bool is_polyphonic() const noexcept { return !mono.has_value(); }
    // "polyphonic" or "monophonic".
    [[nodiscard]] std::string_view type_text() const noexcept;

    friend bool operator==(const VoiceConfig&, const VoiceConfig&) = default;
};

} // namespace synth_core
