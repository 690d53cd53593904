// Crossfaded reads of history buffers.
#include <fx_core/spatial/crossfaded_reads.hpp>

#include <base_core/invariant.hpp>

namespace fx_core {
namespace {

// `read` at the current value, blended with the read at the previous one
// while a fade runs.
template <typename Value, typename Read>
double through(const Crossfade<Value>& fade, Read read) noexcept {
    const double current = read(fade.current);
    if (fade.weight == 1.0) {
        return current;
    }
    return blend(read(fade.previous), current, fade.weight);
}

} // namespace

double crossfaded_cubic(const HistoryBuffer& line, const Crossfade<double>& delay) noexcept {
    return through(delay, [&](double d) { return line.read_cubic(d).value; });
}

double crossfaded_tap(const HistoryBuffer& line, std::span<const Crossfade<double>, 8> taps,
                      const Crossfade<std::uint32_t>& tap) noexcept {
    return through(tap, [&](std::uint32_t index) {
        LUTMORA_INVARIANT(index < taps.size(), "a pattern tap is one of eight");
        return through(taps[index], [&](double d) { return line.read_linear(d); });
    });
}

double crossfaded_scaled(const HistoryBuffer& line, const Crossfade<double>& size, double ms,
                         double samples_per_ms) noexcept {
    return through(
        size, [&](double scale) { return line.read_cubic(scale * ms * samples_per_ms).value; });
}

double crossfaded_voice(const HistoryBuffer& line, const Crossfade<DelayPair>& base_spread,
                        std::size_t voice, double offset) noexcept {
    LUTMORA_INVARIANT(voice < voice_spread_steps.size(), "a chorus voice is one of four");
    return through(base_spread, [&](const DelayPair& pair) {
        const double delay = pair.second * voice_spread_steps[voice] + pair.first + offset;
        return line.read_cubic(delay).value;
    });
}

} // namespace fx_core
