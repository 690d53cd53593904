// A rotary speaker channel's frame.
#include <fx_core/spatial/rotary/rotary_voice.hpp>

#include <fx_core/history/subnormal.hpp>

#include <base_core/invariant.hpp>

#include <utility>

namespace fx_core {
namespace {

// A rotor's contribution from its line, read before `band` is written.
double heard(HistoryBuffer& line, double band, const RotorPath& path, double level,
             const RotaryVoiceSettings& settings) noexcept {
    const double d0 = settings.reference_delay;
    // Doppler scales only the deviation from the reference delay: with d0 = 140, a path of 145 and
    // a doppler of 0.5, the line is read at 142.5. At 0 the delay stays at d0 and the pitch does
    // not move.
    const double read = line.read_cubic((path.delay - d0) * settings.doppler + d0).value;
    line.write(flush_subnormal(static_cast<float>(band)));
    // Directivity blends from no effect at 0 to the full path gain at 1. The last factor is the
    // distance law, above 1 when the rotor is nearer than the reference, and it uses the true path
    // even if doppler is reduced.
    return read * ((path.gain - 1.0) * settings.directivity + 1.0) * level * (d0 / path.delay);
}

} // namespace

RotaryVoice::RotaryVoice(float sample_rate, HistoryBuffer drum, HistoryBuffer horn) noexcept
    : split_(sample_rate), drum_(std::move(drum)), horn_(std::move(horn)) {
    LUTMORA_INVARIANT(drum_.length() >= 4 && horn_.length() >= 4, "rotary lines hold a cubic read");
}

double RotaryVoice::process(float input, const RotorPath& drum, const RotorPath& horn,
                            const RotaryVoiceSettings& settings) noexcept {
    const BandPair bands = split_.split(input);
    // C++ leaves the order of these two calls open, which is harmless as each touches only its own
    // line.
    const double sum = heard(drum_, bands.low, drum, settings.drum_gain, settings) +
                       heard(horn_, bands.high, horn, settings.horn_gain, settings);
    cabinet_state_ = flush_subnormal(
        static_cast<float>(cabinet_state_ + (sum - cabinet_state_) * settings.cabinet));
    // Trim is applied outside the filter state, so changing it does not disturb the filter.
    return static_cast<double>(cabinet_state_) * settings.trim;
}

void RotaryVoice::reset() noexcept {
    split_.reset();
    drum_.reset();
    horn_.reset();
    cabinet_state_ = 0.0F;
}

bool RotaryVoice::is_silent() const noexcept {
    return drum_.nonzero_count() == 0 && horn_.nonzero_count() == 0 && split_.is_silent() &&
           cabinet_state_ == 0.0F;
}

} // namespace fx_core
