// The fretboard string model: one physical guitar string that knows its open
// note, the capo and which string of six it is.
//
// A waveguide string excited by a noise burst, whose loss and attack depend
// on where the key stops the string (nut, capo or fret) through a small table
// of authored contact coefficients, then the resonant body, an attack ramp,
// a 4 ms crossfade buffer for re-plucks, a 3 ms gate for silencing, and
// smoothed level, pan and body mix. Monophonic; every memory it uses is taken
// at construction.
#pragma once

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/generation/guitar_body.hpp>
#include <synth_core/synth/generation/guitar_string.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/smoothing/frame_smoother.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

namespace generation {
template <typename T, typename Glide>
struct OutputStage;
struct StringLanes;
} // namespace generation

// How a stopping point changes the string: its decay time is multiplied by
// `decay_multiplier`, `damping_offset` is added to the damping before it is
// clamped, and the attack ramp is lengthened by `attack_multiplier`.
struct ContactCoefficients {
    float decay_multiplier = 1.0f;
    float damping_offset = 0.0f;
    float attack_multiplier = 1.0f;

    friend bool operator==(const ContactCoefficients&, const ContactCoefficients&) = default;
};

// The lowest frequency the string's loop is sized for.
inline constexpr float string_lowest_hz = 20.0f;

class GuitarStringSynth final : public InstrumentModel {
public:
    // The rate: non-finite → 48000, then 8000 to 384000. The configuration is
    // sanitized; its identity bytes are kept as given and judged at every
    // note. Allocates the string's two buffers and the 4 ms transient buffer.
    GuitarStringSynth(const GuitarConfig& config, float sample_rate) noexcept;

    // The contact coefficients of a stopping point on a string with this
    // capo: fixed for the open kinds, interpolated by the fret counted from
    // the nut for fretted notes.
    [[nodiscard]] static ContactCoefficients contact_coefficients(StringPosition position,
                                                                  std::uint8_t capo) noexcept;

    // Takes a configuration while running: a new identity (open note, capo,
    // string index) hands the sounding string over to the transient buffer
    // and forgets the note; a new seed or string index restarts the noise;
    // the contact of a current note, the body scale and the smoother targets
    // follow the new values.
    void apply_config(const GuitarConfig& config) noexcept;

    [[nodiscard]] const GuitarConfig& config() const noexcept { return config_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const GuitarString& string() const noexcept { return string_; }
    [[nodiscard]] float gate() const noexcept { return gate_; }
    [[nodiscard]] std::uint64_t gate_ramp_frames() const noexcept { return gate_ramp_frames_; }
    [[nodiscard]] std::optional<StringPosition> position() const noexcept { return position_; }
    [[nodiscard]] bool released() const noexcept { return released_; }
    [[nodiscard]] bool pedal_down() const noexcept { return pedal_down_; }
    [[nodiscard]] float attack_step() const noexcept { return attack_step_; }
    // Samples of a handed-over sound still to be played.
    [[nodiscard]] std::size_t transient_queued() const noexcept { return transient_queued_; }
    [[nodiscard]] std::size_t transient_length() const noexcept { return transient_.size(); }

    // A velocity of NaN or infinity, a non-finite cents value, a key the
    // string cannot play, or a pitch outside 20 Hz … rate / 8 changes
    // nothing; a velocity ≤ 0 is a key-up.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override;
    // Releases the current key unless the pedal holds it; other keys do
    // nothing.
    void note_off(std::uint8_t key) noexcept override;
    void set_sustain(bool down) noexcept override;
    [[nodiscard]] bool handles_sustain() const noexcept override { return true; }
    [[nodiscard]] bool reuses_sounding_voice() const noexcept override { return sounding_; }
    void release_all() noexcept override;
    // Fades to silence over 3 ms; the instrument is idle right after.
    void silence_all() noexcept override;
    // Variant 8 reconfigures (apply_config); every other variant is ignored.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    void render(std::span<float> left, std::span<float> right) noexcept override;
    [[nodiscard]] bool is_silent() const noexcept override { return !sounding_; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override {
        return sounding_ ? 1 : 0;
    }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept override {
        return sounding_ && has_note_ && key == key_;
    }
    // Back to the constructed state with the current configuration.
    void reset() noexcept override;

private:
    friend struct generation::StringLanes;
    using Smoother = smoothing::FrameSmoother;
    using Output = generation::OutputStage<float, Smoother>;

    void apply_contact(StringPosition position) noexcept;
    void hand_over() noexcept;
    void start_release() noexcept;
    void start_gate_ramp(float target) noexcept;
    void idle_reset() noexcept;
    void clear_transient() noexcept;
    void settle_smoothers() noexcept;
    void advance_smoothers(std::size_t frames) noexcept;
    // The frames a render works through at once.
    static constexpr std::size_t render_chunk = 256;
    // Renders up to one chunk into the planes (equal lengths, at most
    // render_chunk); returns the frames rendered, fewer when the string fell
    // idle on the last of them.
    [[nodiscard]] std::size_t render_chunk_frames(std::span<float> left,
                                                  std::span<float> right) noexcept;
    // Adds the handed-over sound still queued to the first of `dry`.
    void add_transient(std::span<float> dry) noexcept;
    // The smoothers and the meter as the output stage's values.
    [[nodiscard]] Output output_stage() const noexcept;
    // One attack-shaped string sample (0 once the string has died away).
    [[nodiscard]] float shaped_string_sample() noexcept;
    [[nodiscard]] bool string_rings() const noexcept;

    GuitarConfig config_;
    float sample_rate_;
    GuitarString string_;
    GuitarBody body_;
    std::vector<float> transient_;
    std::size_t transient_position_ = 0;
    std::size_t transient_queued_ = 0;
    float attack_value_ = 0.0f;
    float attack_step_ = 1.0f;
    float meter_ = 0.0f;
    float meter_coefficient_;
    float gate_ = 1.0f;
    float gate_target_ = 1.0f;
    float gate_step_ = 0.0f;
    std::uint64_t gate_frames_left_ = 0;
    std::uint64_t gate_ramp_frames_;
    Smoother level_;
    Smoother left_gain_;
    Smoother right_gain_;
    Smoother body_mix_;
    bool has_note_ = false;
    std::uint8_t key_ = 0;
    float cents_ = 0.0f;
    std::optional<StringPosition> position_;
    bool sounding_ = false;
    bool released_ = false;
    bool pedal_down_ = false;
    bool key_released_ = false;
};

} // namespace synth_core
