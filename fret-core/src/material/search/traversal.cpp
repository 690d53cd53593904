// The depth-first traversal of the material search and the evaluation of a
// complete assignment.
#include "material/search/traversal.hpp"

#include "material/search/candidate_order.hpp"
#include "material/search/fixed_fingering.hpp"
#include "pitch/class/fret_range.hpp"

#include <fret_core/material/search/realization.hpp>

#include <algorithm>
#include <span>

namespace fret_core::traversal {
namespace {

bool is_given(std::uint8_t pitch_class) {
    return pitch_class != harmony_core::no_pitch_class;
}

std::uint8_t class_of(std::uint8_t pitch) {
    return static_cast<std::uint8_t>(pitch % harmony_core::pitch_class_count);
}

// What a complete assignment sounds, computed once for the pitch rules.
struct Sound {
    SoundingPitches pitches{};
    std::array<std::uint8_t, string_count> classes{};
    std::size_t class_count = 0;
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
    bool any = false;

    [[nodiscard]] bool has_class(std::uint8_t pc) const {
        return std::find(classes.begin(),
                         classes.begin() + static_cast<std::ptrdiff_t>(class_count),
                         pc) != classes.begin() + static_cast<std::ptrdiff_t>(class_count);
    }
};

Sound sound_of(const material::MaterialRequest& request, const StringStates& states) {
    Sound sound;
    for (std::size_t index = 0; index < string_count; ++index) {
        const std::optional<std::uint8_t> pitch =
            realization::string_pitch(request.open_pitches, states, index);
        sound.pitches[index] = pitch;
        if (!pitch) {
            continue;
        }
        const std::uint8_t pc = class_of(*pitch);
        if (!sound.has_class(pc)) {
            sound.classes[sound.class_count++] = pc;
        }
        sound.lowest = sound.any ? std::min(sound.lowest, *pitch) : *pitch;
        sound.highest = sound.any ? std::max(sound.highest, *pitch) : *pitch;
        sound.any = true;
    }
    return sound;
}

// Rules 3 and 4 of the evaluation: the bass and top requirements, and the
// material with its excuses. Rules 1 and 2, every required class and
// something sounding, `visit` has already enforced: it refuses an assignment
// missing a required class, and one with fewer than `min_strings` (at least
// 1) sounding strings.
bool satisfies_pitch_rules(const SearchState& state, const StringStates& states,
                           const Sound& sound) {
    const material::MaterialRequest& request = state.request;
    if (is_given(request.bass) && class_of(sound.lowest) != request.bass) {
        return false;
    }
    if (is_given(request.top) && class_of(sound.highest) != request.top) {
        return false;
    }
    if (request.top_midi && sound.highest != *request.top_midi) {
        return false;
    }
    for (std::size_t index = 0; index < string_count; ++index) {
        if (!sound.pitches[index]) {
            continue;
        }
        const std::uint8_t pitch = *sound.pitches[index];
        const std::uint8_t pc = class_of(pitch);
        if (state.material.contains(pc)) {
            continue;
        }
        const bool bass_note = pitch == sound.lowest && pc == request.bass;
        const bool top_note =
            pitch == sound.highest &&
            (pc == request.top || (request.top_midi && *request.top_midi == sound.highest));
        const bool pinned = request.fixed[index] && *request.fixed[index] == states[index];
        if (!bass_note && !top_note && !pinned) {
            return false;
        }
    }
    return true;
}

void evaluate(SearchState& state, const StringStates& states) {
    const material::MaterialRequest& request = state.request;
    const Sound sound = sound_of(request, states);
    if (!satisfies_pitch_rules(state, states, sound)) {
        return;
    }
    const std::optional<realization::FixedFingering> fingering =
        realization::realize_fixed(states, request.barre);
    if (!fingering) {
        return;
    }
    MaterialCandidate candidate;
    candidate.frets = states;
    candidate.score = realization::score_candidate(states, *fingering, request.open_preferred,
                                                   request.bass, request.root, sound.lowest);
    candidate.difficulty =
        realization::difficulty(states, fingering->barre.has_value(), candidate.score);
    // With the collection full, a candidate worse than the worst kept would
    // be removed again at once; skip building its lists.
    if (state.kept.size() >= request.limit && !candidate_less(candidate, state.kept.front())) {
        return;
    }
    candidate.sounding = sound.pitches;
    candidate.pitch_classes.assign(sound.classes.begin(),
                                   sound.classes.begin() +
                                       static_cast<std::ptrdiff_t>(sound.class_count));
    const std::span<const FingerStop> stops = fingering->stop_list();
    candidate.stops.assign(stops.begin(), stops.end());
    candidate.barre = fingering->barre;
    state.kept.push_back(std::move(candidate));
    std::push_heap(state.kept.begin(), state.kept.end(), candidate_less);
    if (state.kept.size() > request.limit) {
        std::pop_heap(state.kept.begin(), state.kept.end(), candidate_less);
        state.kept.pop_back();
    }
}

} // namespace

PitchClassSet material_set(const material::MaterialRequest& request) {
    PitchClassSet set;
    for (const std::uint8_t pc : request.material) {
        set.insert(pc);
    }
    return set;
}

namespace {

// The pitch classes sounding on the strings placed so far, as bits.
using ClassBits = std::uint16_t;

ClassBits class_bit(const material::MaterialRequest& request, std::size_t index,
                    StringState state) {
    if (!state.sounds()) {
        return 0;
    }
    const int pitch = request.open_pitches[index] + (state.is_fretted() ? state.fret : 0);
    return static_cast<ClassBits>(1u << (pitch % harmony_core::pitch_class_count));
}

// The recursion of `descend`, carrying what the strings below already give:
// their fret range, their sounding pitch classes and how many of them sound.
// A complete assignment missing a required class is counted as evaluated and
// refused here, before `evaluate`.
void visit(SearchState& state, ClassBits required, std::size_t index, StringStates& partial,
           FretRange below, ClassBits classes, std::uint8_t sounding, bool muted_after_sounding) {
    ++state.visited;
    if (state.visited % material::cancellation_interval == 0 && state.cancellation.is_cancelled()) {
        state.cancelled = true;
        return;
    }
    if (state.visited > material::max_visits - 1 || state.evaluated == material::max_evaluations) {
        state.exhausted = true;
        return;
    }
    const material::MaterialRequest& request = state.request;
    if (sounding + (string_count - index) < request.min_strings) {
        return;
    }
    if (index == string_count) {
        ++state.evaluated;
        if ((classes & required) != required) {
            return;
        }
        evaluate(state, partial);
        return;
    }
    for (const StringState option : state.options[index]) {
        const bool sounds = option.sounds();
        if (muted_after_sounding && sounds && !request.allow_inner_mutes) {
            continue;
        }
        partial[index] = option;
        const FretRange placed = below.with(option);
        if (placed.width() > request.span) {
            continue;
        }
        visit(state, required, index + 1, partial, placed,
              static_cast<ClassBits>(classes | class_bit(request, index, option)),
              static_cast<std::uint8_t>(sounding + (sounds ? 1 : 0)),
              muted_after_sounding || (!sounds && sounding > 0));
        if (state.exhausted || state.cancelled) {
            return;
        }
    }
}

} // namespace

void descend(SearchState& state) {
    // A class above 11 can never sound; bit 12 stands for it and is never
    // set in `classes`.
    ClassBits required = 0;
    for (const std::uint8_t pc : state.request.required) {
        required = static_cast<ClassBits>(
            required | (1u << std::min<unsigned>(pc, harmony_core::pitch_class_count)));
    }
    StringStates partial{};
    visit(state, required, 0, partial, FretRange{}, 0, 0, false);
}

} // namespace fret_core::traversal
