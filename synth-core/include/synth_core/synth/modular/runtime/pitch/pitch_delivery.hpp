// The pitch of a voice with binary64 graph signals: the note's key
// frequency and semitone offset, a mono voice's glide, and the oscillator
// frequency of each graph sample, base × 2^(semitones / 12).
//
// A glide travels `distance` semitones from `glide_base_hz`; within an
// octave the distance is 12 · ln(1 + (r − m)/m) / ln 2 (log1p keeps a small
// step exact), beyond it 12 · log2(r/m). The semitone sums of a frequency
// carry their rounding errors, so a small modulation is not lost against a
// large offset, and the last frequency is cached on the bits of its inputs.
#pragma once

#include <synth_core/synth/modular/nodes/laws/slew_limiter.hpp>
#include <synth_core/synth/voice/config/glide_mode_record.hpp>

#include <cstdint>
#include <optional>

namespace synth_core::modular {

struct NotePitch {
    double key_pitch = 0.0; // the key (at most 127) plus the offset
    double slew = 0.0;      // the glide slew's value
    friend constexpr bool operator==(const NotePitch&, const NotePitch&) = default;
};

class PitchDelivery {
public:
    static constexpr double reference_hz = 440.0;
    static constexpr double reference_key = 69.0;
    static constexpr double lowest_hz = 1e-6;
    static constexpr double highest_hz = 1e6;
    static constexpr double widest_offset = 96.0; // semitones
    static constexpr std::uint8_t highest_key = 127;

    // A glide state exactly when the record is mono (not polyphonic).
    PitchDelivery(const GlideModeRecord& record, float sample_rate) noexcept;

    // A note: the key frequency (1e-6 ..= 1e6 Hz, else 440) and offset
    // (clamped to ±96 semitones, 0 when not finite). A mono voice glides
    // from where it sounds when its glide is on and the note overlaps (or
    // every note glides), else it jumps.
    NotePitch note_pitch(std::uint8_t key, bool overlapping, double key_hz, double offset) noexcept;
    // The frequency of one graph sample with two modulations in semitones
    // (not finite counts as 0), clamped to 1e-6 ..= 1e6 Hz.
    [[nodiscard]] double frequency(double a, double b) noexcept;
    // A new glide law for a mono voice (false, nothing changed, for a
    // polyphonic voice or an invalid law); the glide keeps its position.
    bool set_glide_law(const GlideModeRecord& record) noexcept;
    // The same with a law alone: the glide's mono settings stay.
    bool set_glide_law(const GlideLaw& law) noexcept;
    // A checkpoint twin's state; a twin with and one without a glide are
    // the program fault "one pitch topology owns the cold checkpoint
    // shapes".
    void copy_from(const PitchDelivery& other) noexcept;
    // Back to 440 Hz and key 69, the cache emptied, the glide at its start.
    void reset() noexcept;

    [[nodiscard]] double base_hz() const noexcept { return base_hz_; }
    [[nodiscard]] double offset() const noexcept { return offset_; }
    [[nodiscard]] double key_pitch() const noexcept { return key_pitch_; }
    [[nodiscard]] bool has_glide() const noexcept { return glide_.has_value(); }
    // The glide's travelled and whole distance (0 without a glide).
    [[nodiscard]] double glide_position() const noexcept;
    [[nodiscard]] double glide_distance() const noexcept;
    [[nodiscard]] bool glide_settled() const noexcept;

private:
    struct Glide {
        GlideModeRecord record;
        SlewLimiter slew;
        double glide_base_hz = reference_hz;
        double position = 0.0;
        double distance = 0.0;
        bool overlapping = false;
        bool initialised = false;
        bool settled = true;
    };

    [[nodiscard]] static std::optional<Glide> glide_for(const GlideModeRecord& record,
                                                        float sample_rate) noexcept;
    void empty_cache() noexcept;

    double base_hz_ = reference_hz;
    double offset_ = 0.0;
    double key_pitch_ = reference_key;
    double cached_base_ = 0.0;
    double cached_semitones_ = 0.0;
    double cached_hz_ = 0.0;
    std::optional<Glide> glide_;
};

} // namespace synth_core::modular
