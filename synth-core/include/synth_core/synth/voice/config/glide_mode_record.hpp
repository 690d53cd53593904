// The play mode of a modular instrument as one 16-byte record: a glide kind
// (off, linear, exponential, or none for polyphonic voices), its rise and
// fall, and the four mono settings. The instrument settings keep their
// current and remembered modes in it, and the voices take their glides
// from it.
#pragma once

#include <synth_core/synth/voice/config/voice_config.hpp>

#include <cstdint>

namespace synth_core {

// The record's glide kind: the three glide laws of a mono voice, and
// `Polyphonic` for voices that are a pool.
enum class GlideModeKind : std::uint32_t {
    Off = 0,
    Linear = 1,
    Exponential = 2,
    Polyphonic = 3,
};

struct GlideModeRecord {
    GlideModeKind kind = GlideModeKind::Polyphonic;
    float rise = 0.0f; // semitones per second, or ms
    float fall = 0.0f;
    bool legato = true;
    VelocityMode velocity = VelocityMode::KeepInitial;
    GlideApplication glide_application = GlideApplication::OverlapOnly;
    VoicePriority priority = VoicePriority::Last;

    [[nodiscard]] static constexpr GlideModeRecord polyphonic() noexcept {
        return GlideModeRecord{};
    }
    // A mono mode without glide and with the default mono settings.
    [[nodiscard]] static constexpr GlideModeRecord mono_default() noexcept {
        GlideModeRecord record;
        record.kind = GlideModeKind::Off;
        return record;
    }
    // The record of a voice configuration, and back.
    [[nodiscard]] static GlideModeRecord from(const VoiceConfig& config) noexcept;
    [[nodiscard]] VoiceConfig voice_config() const noexcept;

    [[nodiscard]] constexpr bool is_mono() const noexcept {
        return kind != GlideModeKind::Polyphonic;
    }
    // The glide law of a mono mode (a polyphonic record reads as off).
    [[nodiscard]] GlideLaw glide_law() const noexcept;

    friend constexpr bool operator==(const GlideModeRecord&, const GlideModeRecord&) = default;
};
static_assert(sizeof(GlideModeRecord) == 16);

} // namespace synth_core
