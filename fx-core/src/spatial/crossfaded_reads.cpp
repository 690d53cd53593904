// Crossfaded reads of history buffers.
#include <fx_core/spatial/crossfaded_reads.hpp>

#include <base_core/invariant.hpp>

namespace fx_core {

// Reads delay histories while a setting may be fading from one value to another. Each function
// hands crossfaded() a callback that reads the line for one value of the setting, so it is samples
// that get combined, not delay times.
double crossfaded_cubic(const HistoryBuffer& line, const Crossfade<double>& delay) noexcept {
    return crossfaded(delay, [&](double d) { return line.read_cubic(d).value; });
}

// Two fades are nested: the outer one over which tap is chosen, the inner one over that tap's own
// delay. These reads are linear, not cubic.
double crossfaded_tap(const HistoryBuffer& line, std::span<const Crossfade<double>, 8> taps,
                      const Crossfade<std::uint32_t>& tap) noexcept {
    return crossfaded(tap, [&](std::uint32_t index) {
        LUTMORA_INVARIANT(index < taps.size(), "a pattern tap is one of eight");
        return crossfaded(taps[index], [&](double d) { return line.read_linear(d); });
    });
}

// The setting scales a fixed time: a size of 1.5, 10 ms and 48 samples per ms read 720 samples
// back.
double crossfaded_scaled(const HistoryBuffer& line, const Crossfade<double>& size, double ms,
                         double samples_per_ms) noexcept {
    return crossfaded(
        size, [&](double scale) { return line.read_cubic(scale * ms * samples_per_ms).value; });
}

// Base and spread fade together as one pair, while the offset applies to both ends of the fade.
double crossfaded_voice(const HistoryBuffer& line, const Crossfade<DelayPair>& base_spread,
                        std::size_t voice, double offset) noexcept {
    LUTMORA_INVARIANT(voice < voice_spread_steps.size(), "a chorus voice is one of four");
    return crossfaded(base_spread, [&](const DelayPair& pair) {
        const double delay = pair.second * voice_spread_steps[voice] + pair.first + offset;
        return line.read_cubic(delay).value;
    });
}

} // namespace fx_core
