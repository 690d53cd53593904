// Stores and loads of a MIDI input's published status.
#include <synth_core/synth/engine/midi/midi_input_status.hpp>

namespace synth_core {

// Publishes one MIDI input's status field by field with relaxed ordering, so a load() that
// overlaps a store() or refresh() can combine old and new fields. store() sets the configuration
// and the presence flag, then hands the summary to refresh(), which later updates use on their
// own. load() gathers the fields into a plain value.
void MidiInputStatusCell::store(const MidiInputStatus& status) noexcept {
    const MpeInputConfig& c = status.config;
    // load() rebuilds the configuration from these five bytes by position, so both orders must
    // change together.
    const std::array<std::uint8_t, 5> bytes{c.lower_members, c.upper_members, c.input,
                                            c.lower_track, c.upper_track};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        config_[i].store(bytes[i], relaxed);
    }
    // Must precede refresh(), which reads this flag. Storing an absent status therefore leaves the
    // summary fields at their former values.
    present_.store(status.present, relaxed);
    refresh(status.summary);
}

void MidiInputStatusCell::refresh(const MpeZoneSummary& summary) noexcept {
    if (!present_.load(relaxed)) {
        return;
    }
    suppressed_.store(summary.suppressed_note_ons, relaxed);
    unmatched_.store(summary.unmatched_note_offs, relaxed);
    lower_members_.store(summary.lower_members, relaxed);
    upper_members_.store(summary.upper_members, relaxed);
    // Index 0 is the lower zone and index 1 the upper, as zone_summary() fills them.
    for (std::size_t i = 0; i < 2; ++i) {
        member_ranges_[i].store(summary.member_ranges[i], relaxed);
        manager_ranges_[i].store(summary.manager_ranges[i], relaxed);
    }
    active_notes_.store(summary.active_notes, relaxed);
    ids_exhausted_.store(summary.ids_exhausted, relaxed);
}

MidiInputStatus MidiInputStatusCell::load() const noexcept {
    MidiInputStatus status;
    status.present = present_.load(relaxed);
    MpeZoneSummary& s = status.summary;
    s.suppressed_note_ons = suppressed_.load(relaxed);
    s.unmatched_note_offs = unmatched_.load(relaxed);
    s.lower_members = lower_members_.load(relaxed);
    s.upper_members = upper_members_.load(relaxed);
    for (std::size_t i = 0; i < 2; ++i) {
        s.member_ranges[i] = member_ranges_[i].load(relaxed);
        s.manager_ranges[i] = manager_ranges_[i].load(relaxed);
    }
    s.active_notes = active_notes_.load(relaxed);
    s.ids_exhausted = ids_exhausted_.load(relaxed);
    status.config =
        MpeInputConfig{config_[0].load(relaxed), config_[1].load(relaxed), config_[2].load(relaxed),
                       config_[3].load(relaxed), config_[4].load(relaxed)};
    return status;
}

} // namespace synth_core
