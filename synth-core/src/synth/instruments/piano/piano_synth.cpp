// The piano: its construction, keys and pedal, parameters, render and reset.
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include <synth_core/synth/instrument/contract/instrument_description.hpp>

#include "synth/instruments/models/model_rate.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace synth_core {
namespace {

// Plays the piano through a pool of voices that share one sample bank, or that model the strings
// when there is none. Key and pedal state live here: a key that goes up under the pedal stays
// sounding until the pedal rises, and the pool only hears of releases that take effect. Parameters
// are sanitized once and handed to each voice, while the level goes to a smoothed gain applied in
// render. A request for 0 voices still builds one, and large requests stop at
// most_instrument_voices.
std::vector<PianoVoice> voices_of(std::uint64_t requested,
                                  const std::shared_ptr<const PianoBank>& bank,
                                  const PianoParams& params, float rate) {
    const std::uint64_t count = std::clamp<std::uint64_t>(requested, 1, most_instrument_voices);
    std::vector<PianoVoice> voices;
    voices.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        voices.emplace_back(bank, params, rate);
    }
    return voices;
}

} // namespace

// Members initialize in the order the class declares them, so bank_, sample_rate_ and params_ must
// be declared before pool_, which reads all three. The bank parameter is already moved from by
// then.
PianoSynth::PianoSynth(std::uint64_t voices, std::shared_ptr<const PianoBank> bank,
                       const PianoParams& params, float sample_rate) noexcept
    : bank_(std::move(bank)), sample_rate_(detail::model_sample_rate(sample_rate)),
      params_(params.sanitized()),
      pool_(voices_of(voices, bank_, params_, sample_rate_), bank_ != nullptr) {
    gain_.coefficient = smoothing::frame_smoothing_coefficient(sample_rate_);
    gain_.settle(params_.level);
}

void PianoSynth::let_go(std::uint8_t key) noexcept {
    if (!pedal_) {
        pool_.release_key(key);
    }
}

void PianoSynth::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    const std::uint8_t k = clamp_key(key);
    if (velocity_byte(velocity) == 0) {
        note_off(k);
        return;
    }
    // Marking the key as held keeps a later pedal lift from releasing it.
    key_down_[k] = true;
    pool_.note_on(k, cents, velocity);
}

void PianoSynth::note_off(std::uint8_t key) noexcept {
    const std::uint8_t k = clamp_key(key);
    // A second note-off for the same key, or one after release_all, stops here and cannot release
    // anything twice.
    if (!key_down_[k]) {
        return;
    }
    key_down_[k] = false;
    let_go(k);
}

void PianoSynth::set_sustain(bool down) noexcept {
    if (down == pedal_) {
        return;
    }
    pedal_ = down;
    if (down) {
        return;
    }
    // Lifting the pedal releases each key that is not held, whether or not it has a sounding note;
    // held keys ring on.
    for (std::size_t k = 0; k < key_down_.size(); ++k) {
        if (!key_down_[k]) {
            pool_.release_key(static_cast<std::uint8_t>(k));
        }
    }
}

void PianoSynth::release_all() noexcept {
    key_down_.fill(false);
    pedal_ = false;
    pool_.release_all();
}

void PianoSynth::silence_all() noexcept {
    key_down_.fill(false);
    pedal_ = false;
    pool_.silence_all();
}

void PianoSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const PianoParams* given = parameters.piano_params();
    if (given == nullptr) {
        return;
    }
    params_ = given->sanitized();
    // A non-finite level leaves the gain on its former target, although params_ takes the
    // sanitized value. Setting the target rather than settling lets the level glide.
    if (std::isfinite(given->level)) {
        gain_.target = params_.level;
    }
    for (PianoVoice& voice : pool_.voices()) {
        voice.apply(params_);
    }
}

void PianoSynth::render(std::span<float> left, std::span<float> right) noexcept {
    planes_.render_gained(pool_, gain_, left, right);
}

void PianoSynth::reset() noexcept {
    key_down_.fill(false);
    pedal_ = false;
    pool_.reset();
    // clear() reaches only modal engines; a sampled voice is done after its reset.
    for (PianoVoice& voice : pool_.voices()) {
        voice.reset();
        voice.clear();
    }
    // Settling jumps to the level, so no glide from before the reset is heard.
    gain_.settle(params_.level);
}

} // namespace synth_core
