// The finishing steps between the material searches of one shape and the
// list the user sees.
#include <fret_core/material/finishing/explanation.hpp>

#include <fret_core/material/finishing/familiar_shapes.hpp>
#include <fret_core/material/finishing/playability.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>

namespace fret_core::explanation {
namespace {

// Turns the raw candidates of a search into the ordered list for the user, or into an error when
// there are none. Control runs through explain_search: bonuses adjust the scores, a bass filter is
// built from the full list, and playability then drops, thins and orders the candidates. The
// bonuses must come first because ranking reads the scores, and the filter must be built before
// thinning removes alternatives.
constexpr std::array<base_core::MessageRow<FinishingError>, 1> finishing_messages{{
    {FinishingError::NoFingering,
     "The bounded search found no fingering under these held strings, voices, omissions and "
     "hand limits. Other fingerings may exist"},
}};
static_assert(base_core::rows_in_order(finishing_messages));

// The stored shapes are matched by chord name alone, so they apply only with the default intent,
// the familiar tuning and no capo; anything else would make the same frets sound different notes
// or serve another wish.
std::optional<StringStates> applicable_familiar_shape(const SearchSubject& subject) {
    if (!subject.default_intent || subject.has_custom_tuning ||
        subject.tuning_name != familiar_tuning_name || subject.capo != 0 || !subject.chord_symbol) {
        return std::nullopt;
    }
    return familiar_shapes::find(*subject.chord_symbol);
}

// Returns the chord root as the wished bass. The value no_pitch_class means no preference and
// switches off both the filter and the bass-first sort; an explicitly requested bass gives that
// too.
std::uint8_t preferred_bass(const SearchSubject& subject) {
    if (!subject.chord_root || subject.requested_bass != harmony_core::no_pitch_class ||
        !subject.default_intent) {
        return harmony_core::no_pitch_class;
    }
    return harmony_core::index_of(*subject.chord_root);
}

// The two bonuses add up when a shape is both familiar and in the library. Lower scores rank
// first, so a bonus moves a shape forward only if its constant is negative.
void apply_bonuses(const SearchSubject& subject, std::vector<MaterialCandidate>& candidates) {
    const std::optional<StringStates> familiar = applicable_familiar_shape(subject);
    for (MaterialCandidate& candidate : candidates) {
        if (familiar && candidate.frets == *familiar) {
            candidate.score += familiar_shape_bonus;
        }
        if (std::ranges::find(subject.library_frets, candidate.frets) !=
            subject.library_frets.end()) {
            candidate.score += library_shape_bonus;
        }
    }
}

playability::BassFilter bass_filter(const SearchSubject& subject,
                                    const std::vector<MaterialCandidate>& candidates) {
    playability::BassFilter filter;
    filter.preferred_bass = preferred_bass(subject);
    if (filter.preferred_bass == harmony_core::no_pitch_class) {
        return filter;
    }
    for (const MaterialCandidate& candidate : candidates) {
        if (playability::bass_pitch_class(subject.sounding_open, candidate.frets) !=
            filter.preferred_bass) {
            continue;
        }
        // The callback is optional; without one, every candidate with the right bass contributes
        // its pattern.
        if (subject.keeps_step_context && !subject.keeps_step_context(candidate.frets)) {
            continue;
        }
        filter.patterns.insert(playability::pressed_fret_key(candidate.frets));
    }
    return filter;
}

} // namespace

std::string_view message(FinishingError error) noexcept {
    return base_core::sentence_of(error, finishing_messages);
}

std::expected<std::vector<MaterialCandidate>, FinishingError>
explain_search(const SearchSubject& subject, std::vector<MaterialCandidate> candidates) {
    apply_bonuses(subject, candidates);
    const playability::BassFilter filter = bass_filter(subject, candidates);
    playability::rank_candidates(candidates, filter, subject.sounding_open);
    if (filter.preferred_bass != harmony_core::no_pitch_class && candidates.size() >= 2) {
        playability::sort_bass_first(candidates, filter.preferred_bass, subject.sounding_open);
    }
    // Ranking cannot empty a filled list: a candidate is filtered out only if one with the same
    // pressed frets and the preferred bass stays. An empty list here means that none came in.
    if (candidates.empty()) {
        return std::unexpected(FinishingError::NoFingering);
    }
    return candidates;
}

} // namespace fret_core::explanation
