// The rules that make a string performance playable on one instrument (ties,
// chokes and the wrap tie of a looping progression), and the two edits of
// connections.
#include <lutmora_engine/domain/document/document.hpp>

namespace lutmora_engine {
namespace {

std::unexpected<PerformanceError> fail(EditTarget at, std::size_t string,
                                       PerformanceErrorKind kind) {
    return std::unexpected(PerformanceError{at, string, kind});
}

// The instrument a performance is played on: a resolvable named tuning, a
// capo on the neck and open pitches in range. Its open pitches plus the capo
// when usable.
std::optional<OpenPitches> playable_instrument(const Document& d) {
    // The name has to resolve even when custom pitches replace it.
    const auto open = tuning::checked_open_pitches(d.tuning, d.custom_tuning);
    if (!open || d.capo > max_capo) {
        return std::nullopt;
    }
    return tuning::with_capo(*open, d.capo); // at most 96 + 12
}

// One end of a tie can sound on this string: open within MIDI, or a fret on
// the neck whose pitch stays within MIDI.
bool playable(StringFret position, std::uint8_t sounding_open, std::uint8_t capo) {
    // `sounding_open` already includes the capo, so it is not added again here.
    if (position.is_open()) {
        return sounding_open <= highest_midi_pitch;
    }
    // Frets count from the capo: with capo 2, fret 22 is the last one usable. The sum is computed
    // as int, so it cannot wrap before the comparison.
    return position.is_fretted() && position.fret >= 1 &&
           position.fret <= highest_usable_fret(capo) &&
           sounding_open + position.fret <= highest_midi_pitch;
}

// The tie that step `i` makes on string `s`, checked against its source.
std::expected<void, PerformanceError> check_tie(const Document& d, const OpenPitches& open,
                                                std::size_t i, std::size_t s) {
    const EditTarget at = EditTarget::step(i);
    // A tie into the first step comes from the last one across the loop, so the wrap tie of the
    // string must be on as well.
    if (i == 0 && !d.wrap_ties[s]) {
        return fail(EditTarget::step(0), s, PerformanceErrorKind::MissingReturnTie);
    }
    // A one-step progression ties to itself.
    const Step& source = d.steps[i == 0 ? d.steps.size() - 1 : i - 1];
    const Step& tied = d.steps[i];
    // A choked source leaves nothing to hold over. This depends on connections alone, so it is
    // tested before any frets are read.
    if (source.performance[s] == StringConnection::Choke) {
        return fail(at, s, PerformanceErrorKind::ChokeBreaksTie);
    }
    // Both shapes need frets before the positions below may be dereferenced.
    if (!source.shape.frets || !tied.shape.frets) {
        return fail(at, s, PerformanceErrorKind::TieNeedsPositions);
    }
    const StringFret from = (*source.shape.frets)[s];
    const StringFret to = (*tied.shape.frets)[s];
    if (from.is_mute() || to.is_mute()) {
        return fail(at, s, PerformanceErrorKind::TieOnSilentString);
    }
    if (!playable(from, open[s], d.capo) || !playable(to, open[s], d.capo)) {
        return fail(at, s, PerformanceErrorKind::InvalidInstrument);
    }
    // Both ends must be the same position: open to open, or the same fret. A tie from fret 3 to
    // fret 5 is refused.
    if (from != to) {
        return fail(at, s, PerformanceErrorKind::TiedEndsDiffer);
    }
    return {};
}

} // namespace

// Stops at the first failure: the instrument, then the draft, then the strings in turn with all
// steps of each. A bad tie on string 0 of step 5 is thus reported before one on string 1 of step
// 0.
std::expected<void, PerformanceError> Document::validate_performance() const {
    const std::optional<OpenPitches> open = playable_instrument(*this);
    if (!open) {
        return fail(EditTarget::draft(), 0, PerformanceErrorKind::InvalidInstrument);
    }
    // Without a selection the draft has no step before it that a tie could continue.
    if (!cursor) {
        for (std::size_t s = 0; s < string_count; ++s) {
            if (draft_performance[s] == StringConnection::Tie) {
                return fail(EditTarget::draft(), s, PerformanceErrorKind::IsolatedSketchTie);
            }
        }
    } else if (*cursor >= steps.size() || steps[*cursor].performance != draft_performance) {
        return fail(EditTarget::step(*cursor), 0, PerformanceErrorKind::SketchPerformanceMismatch);
    }
    for (std::size_t s = 0; s < string_count; ++s) {
        // Together with the first-step test in `check_tie`, this keeps a wrap tie on exactly when
        // step 0 has a tie on that string.
        if (wrap_ties[s] &&
            (steps.empty() || steps.front().performance[s] != StringConnection::Tie)) {
            return fail(EditTarget::step(0), s, PerformanceErrorKind::ReturnTieWithoutTie);
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].performance[s] != StringConnection::Tie) {
                continue;
            }
            if (auto tie = check_tie(*this, *open, i, s); !tie) {
                return tie;
            }
        }
    }
    return {};
}

// Works on a copy and returns it only if the whole performance still holds, for example when the
// last and first steps have the same position on the string.
std::expected<Document, PerformanceError> Document::set_wrap_tie(std::size_t string,
                                                                 bool on) const {
    if (string >= string_count || steps.empty()) {
        return fail(EditTarget::step(0), string, PerformanceErrorKind::InvalidTarget);
    }
    Document copy = *this;
    copy.wrap_ties[string] = on;
    // The flag and the first step's connection change together, since either one alone fails the
    // check. Switching off leaves Repluck, whatever connection was there before.
    copy.steps.front().performance[string] = on ? StringConnection::Tie : StringConnection::Repluck;
    // An empty cursor does not equal 0, so this runs only with the first step selected. The draft
    // must then follow, or the check reports a mismatch.
    if (copy.cursor == 0) {
        copy.draft_performance = copy.steps.front().performance;
    }
    if (auto checked = copy.validate_performance(); !checked) {
        return std::unexpected(checked.error());
    }
    return copy;
}

// Leaves `wrap_ties` alone. With step 0 selected, setting a tie therefore succeeds only if the
// wrap tie is already on, and removing that tie while it is on is refused; `set_wrap_tie` changes
// both.
std::expected<Document, PerformanceError>
Document::set_draft_connection(std::size_t string, StringConnection connection) const {
    if (string >= string_count) {
        const EditTarget at = cursor ? EditTarget::step(*cursor) : EditTarget::draft();
        return fail(at, string, PerformanceErrorKind::InvalidTarget);
    }
    Document copy = *this;
    copy.draft_performance[string] = connection;
    // Does nothing for a free sketch, where the check then refuses a tie.
    copy.store_draft_in_step();
    if (auto checked = copy.validate_performance(); !checked) {
        return std::unexpected(checked.error());
    }
    return copy;
}

// Tells whether `frets` could replace the step's positions without breaking a tie on either side.
// Strings without a tie may differ freely.
bool Document::step_ties_match(std::size_t step, const Frets& frets) const {
    if (step >= steps.size()) {
        return false;
    }
    const Step& current = steps[step];
    // Without stored frets there is no position that the new ones could contradict.
    if (!current.shape.frets) {
        return true;
    }
    const bool last = step + 1 == steps.size();
    for (std::size_t s = 0; s < string_count; ++s) {
        // The tie out is recorded on the following step. In three steps, step 1 looks at step 2,
        // while step 2 is last and looks at `wrap_ties`; testing `last` first keeps the index in
        // range.
        const bool tied_out = !last && steps[step + 1].performance[s] == StringConnection::Tie;
        const bool tied_in = current.performance[s] == StringConnection::Tie;
        const bool wrapped = last && wrap_ties[s];
        if ((tied_out || tied_in || wrapped) && frets[s] != (*current.shape.frets)[s]) {
            return false;
        }
    }
    return true;
}

} // namespace lutmora_engine
