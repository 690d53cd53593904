// The transport check: validation, re-anchoring and folding of elapsed frames.
#include <synth_core/synth/common/transport_clock.hpp>

#include <array>
#include <cmath>

namespace synth_core {
namespace {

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

const MusicalTimeRow& row_of(MusicalTimeError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < musical_time_rows.size() ? musical_time_rows[index] : musical_time_rows.back();
}

} // namespace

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
    if (change.position && !position_in_range(*change.position)) {
        return std::unexpected(MusicalTimeError::PositionOutOfRange);
    }
    if (change.tempo_bpm && !tempo_in_range(*change.tempo_bpm)) {
        return std::unexpected(MusicalTimeError::TempoOutOfRange);
    }
    const double tempo = change.tempo_bpm.value_or(clock.tempo_bpm);
    TransportClock next = clock;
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
    next.anchor_beats = clock.position_beats();
    next.frames_since_anchor = 0;
    next.tempo_bpm = tempo;
    next.running = change.running;
    return next;
}

} // namespace synth_core
