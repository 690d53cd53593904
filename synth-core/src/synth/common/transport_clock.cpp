// The transport check: validation, re-anchoring and folding of elapsed frames.
#include <synth_core/synth/common/transport_clock.hpp>

#include <synth_core/synth/common/exact_pair.hpp>
#include <synth_core/synth/common/sample_rate_law.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace synth_core {
namespace {

// Keeps musical time as an anchor in beats plus a count of frames since that anchor, and derives
// the position and the phase of a cyclic rate from the two. Frames are converted with the current
// tempo and sample rate, so a change of either must first fold the elapsed frames into the anchor.
// Clocks are values: each operation returns a new clock, and just the phase cache is changed in
// place.
bool position_in_range(double position) noexcept {
    return std::isfinite(position) && std::fabs(position) <= maximum_position_magnitude;
}

bool tempo_in_range(double tempo) noexcept {
    return std::isfinite(tempo) && tempo > 0.0 && tempo <= maximum_tempo_bpm;
}

struct MusicalTimeRow {
    std::string_view name;
    std::string_view text;
};

constexpr std::array<MusicalTimeRow, 2> musical_time_rows{{
    {"PositionOutOfRange", "quarter-note position outside the supported finite range"},
    {"TempoOutOfRange", "tempo must be finite and in (0, 1000000] BPM"},
}};

// An error value past the table falls back to the last row instead of reading outside it.
const MusicalTimeRow& row_of(MusicalTimeError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < musical_time_rows.size() ? musical_time_rows[index] : musical_time_rows.back();
}

// x − ⌊x⌋ by fmod: in [0, 1) except that a tiny negative x gives exactly 1.
double wrap_phase(double x) noexcept {
    const double r = std::fmod(x, 1.0);
    return r < 0.0 ? r + 1.0 : r;
}

// The clock re-anchored at its current position, its frame count restarted.
TransportClock folded(const TransportClock& clock) noexcept {
    TransportClock next = clock;
    // position_beats() reads the original clock, whose frame count is still intact. At 120 BPM and
    // 48000 Hz, 48000 elapsed frames move the anchor on by 2 beats.
    next.anchor_beats = clock.position_beats();
    next.frames_since_anchor = 0;
    return next;
}

} // namespace

TransportClock TransportClock::at_sample_rate(float host_rate) const noexcept {
    const auto rate = static_cast<double>(sanitize_engine_sample_rate(host_rate));
    // An unchanged rate skips the fold, which would round the position into the anchor for
    // nothing.
    if (rate == sample_rate) {
        return *this;
    }
    TransportClock next = folded(*this);
    next.sample_rate = rate;
    return next;
}

TransportClock TransportClock::advanced(std::uint64_t frames) const noexcept {
    if (!running) {
        return *this;
    }
    TransportClock next = *this;
    const WideFrameCount sum = frames_since_anchor + frames;
    // An unsigned sum smaller than one of its terms has wrapped. The frames counted so far then go
    // into the anchor, and the count restarts with the new frames.
    if (sum < frames_since_anchor) {
        next = folded(*this);
        next.frames_since_anchor = frames;
        return next;
    }
    next.frames_since_anchor = sum;
    return next;
}

// The phase is the wrapped sum of the offset, the anchor's share and the elapsed share. The
// anchor's share is cached in the state, since it depends on nothing but the anchor and the rate.
double MusicalClock::phase(MusicalClockState& state, const TransportClock& clock, float rate,
                           float offset) noexcept {
    const float rate_f = std::isfinite(rate) ? std::clamp(rate, lowest_rate, highest_rate) : 1.0f;
    const auto r = static_cast<double>(rate_f);
    const double position = clock.anchor_beats;
    // Comparing bits rather than values makes the cache hit exact: 0.0 and -0.0 count as different
    // and cause a harmless recomputation.
    if (state.cache_valid != 1 ||
        std::bit_cast<std::uint64_t>(state.cached_position) !=
            std::bit_cast<std::uint64_t>(position) ||
        std::bit_cast<std::uint32_t>(state.cached_rate) != std::bit_cast<std::uint32_t>(rate_f)) {
        // The product is kept as a rounded high part and its rounding error. Far from zero the
        // high part alone would lose digits of the fraction, so it is wrapped first and the low
        // part added afterwards.
        const exact::Pair product = exact::two_product(position, r);
        state.cache_valid = 1;
        state.cached_position = position;
        state.cached_base = wrap_phase(wrap_phase(product.high) + product.low);
        state.cached_rate = rate_f;
    }
    // With rate 1 at 120 BPM and 48000 Hz, 12000 frames give 0.5, and 24000 frames complete the
    // cycle and give 0.
    const double elapsed =
        wrap_phase((static_cast<double>(clock.frames_since_anchor) * clock.tempo_bpm * r) /
                   (clock.sample_rate * 60.0));
    const double o =
        std::isfinite(offset) ? static_cast<double>(std::clamp(offset, 0.0f, 1.0f)) : 0.0;
    const double phase = wrap_phase(o + (state.cached_base + elapsed));
    // wrap_phase can return exactly 1 for a tiny negative sum, and this keeps the result below 1.
    return phase == 1.0 ? 0.0 : phase;
}

double TransportClock::position_beats() const noexcept {
    return anchor_beats +
           static_cast<double>(frames_since_anchor) * tempo_bpm / (sample_rate * 60.0);
}

std::string_view message(MusicalTimeError error) noexcept {
    return row_of(error).text;
}

std::string_view debug_form(MusicalTimeError error) noexcept {
    return row_of(error).name;
}

std::expected<TransportClock, MusicalTimeError>
MusicalClock::check_transport(const TransportClock& clock, const TransportChange& change) noexcept {
    // Both values are checked before a clock is built, so a refused change hands back an error and
    // no half-changed clock.
    if (change.position && !position_in_range(*change.position)) {
        return std::unexpected(MusicalTimeError::PositionOutOfRange);
    }
    if (change.tempo_bpm && !tempo_in_range(*change.tempo_bpm)) {
        return std::unexpected(MusicalTimeError::TempoOutOfRange);
    }
    const double tempo = change.tempo_bpm.value_or(clock.tempo_bpm);
    TransportClock next = clock;
    // A new position replaces the anchor outright, so the elapsed frames are dropped rather than
    // folded.
    if (change.position) {
        next.anchor_beats = *change.position;
        next.frames_since_anchor = 0;
        next.tempo_bpm = tempo;
        next.running = change.running;
        return next;
    }
    if (tempo == clock.tempo_bpm && change.running == clock.running) {
        return next;
    }
    // The elapsed frames belong to the old tempo: fold them into the anchor
    // before the new tempo starts counting.
    next = folded(clock);
    next.tempo_bpm = tempo;
    next.running = change.running;
    return next;
}

} // namespace synth_core
