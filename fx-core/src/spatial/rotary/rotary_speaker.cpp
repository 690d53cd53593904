// The rotary speaker's settings, frame and lifecycle.
#include <fx_core/spatial/rotary/rotary_speaker.hpp>

#include <base_core/same_bits.hpp>

#include <fx_core/spatial/delay_time.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace fx_core {
namespace {

using base_core::same_bits;

namespace rotary_speaker_slot {
// The same positions index the incoming values and the stored values_, which update compares slot
// by slot.
enum Slot : std::size_t {
    Mode = 0,
    Balance = 1,
    Doppler = 2,
    Mix = 3,
    HornSlowHz = 4,
    HornFastHz = 5,
    HornAccelerationMs = 6,
    HornDecelerationMs = 7,
    DrumSlowHz = 8,
    DrumFastHz = 9,
    DrumAccelerationMs = 10,
    DrumDecelerationMs = 11,
    CrossoverHz = 12,
    MicDistanceM = 13,
    MicAngleDegrees = 14,
    Directivity = 15,
    HighCutHz = 16,
    TrimDb = 17,
};
} // namespace rotary_speaker_slot

// 1000 ln 10: a glide coefficient of 1 - exp(-this / (ms x fs)) leaves a
// tenth of the way after `ms`.
constexpr double ninety_percent_ms = 2302.5850929940457;

// At 48 kHz, 1000 ms gives about 0.000048 per frame, and 48000 such steps leave a tenth of the
// distance. A time of 0 ms divides to minus infinity and yields 1, an immediate jump.
double glide_coefficient(double ms, double sample_rate) noexcept {
    return 1.0 - std::exp(-ninety_percent_ms / (ms * sample_rate));
}

} // namespace

RotarySpeaker::RotarySpeaker(HistoryBank lines, float sample_rate, Values values) noexcept
    : voices_{RotaryVoice(sample_rate, lines.take(0), lines.take(1)),
              RotaryVoice(sample_rate, lines.take(2), lines.take(3))},
      rotors_{Rotor(drum_rotor, lines.take(4), lines.take(5)),
              Rotor(horn_rotor, lines.take(6), lines.take(7))},
      sample_rate_(sample_rate) {
    LUTMORA_INVARIANT(lines.size() == line_count,
                      "a rotary speaker is planned with its eight lines");
    // NaN differs in bits from ordinary values, so the update below computes each guarded
    // coefficient once.
    values_.fill(std::numeric_limits<double>::quiet_NaN());
    update(values);
    // Follows update so that the rotors start at the speed just set instead of spinning up from
    // rest.
    reset();
}

// Sets the rotor targets on each call, but recomputes a coefficient only when its own values
// changed in bits. Values without a coefficient, such as mix, balance and distance, are simply
// stored and read by process.
void RotarySpeaker::update(Values values) noexcept {
    const double fs = sample_rate_;
    Rotor& drum = rotors_[0];
    Rotor& horn = rotors_[1];
    // Clamping keeps the conversion to int within range, since casting an oversized double is
    // undefined. Fractions are cut off, so 1.9 selects fast, and whatever is neither 1 nor 2 falls
    // to slow.
    switch (static_cast<int>(std::clamp(values[rotary_speaker_slot::Mode], 0.0, 255.0))) {
    case 1:
        drum.set_target(values[rotary_speaker_slot::DrumFastHz]);
        horn.set_target(values[rotary_speaker_slot::HornFastHz]);
        break;
    // Stopping is a target of 0 Hz, so the rotors brake with their deceleration time.
    case 2:
        drum.set_target(0.0);
        horn.set_target(0.0);
        break;
    default:
        drum.set_target(values[rotary_speaker_slot::DrumSlowHz]);
        horn.set_target(values[rotary_speaker_slot::HornSlowHz]);
        break;
    }
    // set_glide takes both coefficients, so a change in either time recomputes the pair.
    if (!same_bits(values[rotary_speaker_slot::HornAccelerationMs],
                   values_[rotary_speaker_slot::HornAccelerationMs]) ||
        !same_bits(values[rotary_speaker_slot::HornDecelerationMs],
                   values_[rotary_speaker_slot::HornDecelerationMs])) {
        horn.set_glide(glide_coefficient(values[rotary_speaker_slot::HornAccelerationMs], fs),
                       glide_coefficient(values[rotary_speaker_slot::HornDecelerationMs], fs));
    }
    if (!same_bits(values[rotary_speaker_slot::DrumAccelerationMs],
                   values_[rotary_speaker_slot::DrumAccelerationMs]) ||
        !same_bits(values[rotary_speaker_slot::DrumDecelerationMs],
                   values_[rotary_speaker_slot::DrumDecelerationMs])) {
        drum.set_glide(glide_coefficient(values[rotary_speaker_slot::DrumAccelerationMs], fs),
                       glide_coefficient(values[rotary_speaker_slot::DrumDecelerationMs], fs));
    }
    if (!same_bits(values[rotary_speaker_slot::CrossoverHz],
                   values_[rotary_speaker_slot::CrossoverHz])) {
        for (RotaryVoice& voice : voices_) {
            voice.set_crossover(values[rotary_speaker_slot::CrossoverHz]);
        }
    }
    if (!same_bits(values[rotary_speaker_slot::MicAngleDegrees],
                   values_[rotary_speaker_slot::MicAngleDegrees])) {
        // The angle is the full spread between the microphones and each takes half: 90 degrees
        // puts them 45 degrees to either side, with a cosine and sine of 0.707.
        const double half =
            values[rotary_speaker_slot::MicAngleDegrees] * std::numbers::pi / 180.0 * 0.5;
        mic_cosine_ = std::cos(half);
        mic_negated_sine_ = -std::sin(half);
    }
    if (!same_bits(values[rotary_speaker_slot::HighCutHz],
                   values_[rotary_speaker_slot::HighCutHz])) {
        cabinet_ = exact_cutoff_coefficient(
            static_cast<float>(values[rotary_speaker_slot::HighCutHz]), sample_rate_);
    }
    if (!same_bits(values[rotary_speaker_slot::TrimDb], values_[rotary_speaker_slot::TrimDb])) {
        // Decibels to amplitude: -6 dB becomes about 0.501.
        trim_ = std::pow(10.0F, static_cast<float>(values[rotary_speaker_slot::TrimDb]) / 20.0F);
    }
    // Stored last, because the comparisons above need the previous values.
    std::ranges::copy(values, values_.begin());
}

// The two microphones mirror each other: they share the cosine, and only the sign of the sine
// differs.
Microphone RotarySpeaker::microphone(std::size_t channel) const noexcept {
    LUTMORA_INVARIANT(channel < 2, "a rotary microphone is left or right");
    return {mic_cosine_, channel == 0 ? mic_negated_sine_ : -mic_negated_sine_};
}

// Index 0 is the left drum, 1 the left horn, 2 the right drum and 3 the right horn.
const HistoryBuffer& RotarySpeaker::audio_line(std::size_t index) const noexcept {
    LUTMORA_INVARIANT(index < 4, "a rotary speaker has four audio lines");
    const RotaryVoice& voice = voices_[index / 2];
    return index % 2 == 0 ? voice.drum_line() : voice.horn_line();
}

// Turns both rotors once, then lets each channel's voice hear them from its own microphone.
// Turning inside the channel loop would spin them twice per frame.
std::array<float, 2> RotarySpeaker::process(float left, float right) noexcept {
    const double fs = sample_rate_;
    for (Rotor& rotor : rotors_) {
        rotor.turn(fs);
    }
    const double frames_per_metre = fs / speed_of_sound;
    const double distance = values_[rotary_speaker_slot::MicDistanceM];
    const double balance = values_[rotary_speaker_slot::Balance];
    // Balance only ever lowers one side: 0.25 gives gains of 0.75 and 1, -0.25 gives 1 and 0.75,
    // and 0 leaves both at 1.
    const RotaryVoiceSettings settings{distance * frames_per_metre,
                                       values_[rotary_speaker_slot::Doppler],
                                       values_[rotary_speaker_slot::Directivity],
                                       1.0 - std::max(balance, 0.0),
                                       1.0 + std::min(balance, 0.0),
                                       cabinet_,
                                       trim_};
    const std::array<float, 2> input{left, right};
    std::array<double, 2> wet{};
    for (std::size_t c = 0; c < 2; ++c) {
        const Microphone mic = microphone(c);
        wet[c] = voices_[c].process(input[c], rotors_[0].geometry(mic, distance, frames_per_metre),
                                    rotors_[1].geometry(mic, distance, frames_per_metre), settings);
    }
    const double mix = values_[rotary_speaker_slot::Mix];
    // Checked after the voices have run, so their lines and filters stay current while the effect
    // is mixed out.
    if (mix == 0.0) {
        return input;
    }
    return {static_cast<float>(left * (1.0 - mix) + wet[0] * mix),
            static_cast<float>(right * (1.0 - mix) + wet[1] * mix)};
}

// Settings and coefficients survive; only the motion and the sound are cleared.
void RotarySpeaker::reset() noexcept {
    for (Rotor& rotor : rotors_) {
        rotor.reset();
    }
    for (RotaryVoice& voice : voices_) {
        voice.reset();
    }
}

// The rotors are not asked, because their angle records hold cosines and sines that are nonzero
// even when no sound is left.
bool RotarySpeaker::is_silent() const noexcept {
    return voices_[0].is_silent() && voices_[1].is_silent();
}

} // namespace fx_core
