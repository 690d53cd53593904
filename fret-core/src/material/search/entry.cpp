// Entry of the material search: refusals, reachable material, option lists
// and the finished result.
#include <fret_core/material/search/entry.hpp>

#include "material/search/candidate_order.hpp"
#include "material/search/traversal.hpp"

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>

namespace fret_core::material {
namespace {

// Checks a search request, builds the choices for each string and runs the traversal over them.
// The refusals in search_voicings come in a fixed order, so a request with several problems
// reports the first: cancellation, bounds, pins, then required notes. The traversal works on one
// shared state, which collects the kept candidates and the counters; those are sorted and handed
// over at the end.
constexpr std::array<base_core::MessageRow<SearchError>, 4> search_messages{{
    {SearchError::Cancelled, "Voicing search cancelled"},
    {SearchError::InvalidBounds, "Invalid physical voicing search bounds"},
    {SearchError::PinnedFretOutsideWindow, "A pinned fret lies outside the hand window"},
    {SearchError::RequiredOutsideMaterial, "Required notes are outside the allowed material"},
}};
static_assert(base_core::rows_in_order(search_messages));

// Limits the window, span, string count and result limit before any loop depends on them.
bool bounds_are_valid(const MaterialRequest& request) {
    if (request.first > request.last || request.last > max_fret || request.span > max_span) {
        return false;
    }
    if (request.min_strings < 1 || request.min_strings > string_count) {
        return false;
    }
    if (request.limit < 1 || request.limit > max_limit) {
        return false;
    }
    // Tests the highest fret on every string, which covers all lower ones. An open pitch of 64
    // with last 20 needs 84 to be in range. The sum is computed as int, so it does not wrap at 8
    // bits.
    return std::all_of(request.open_pitches.begin(), request.open_pitches.end(),
                       [&](std::uint8_t open) { return open + request.last <= max_midi_pitch; });
}

// Muted and open pins pass in any window. The test against 1 matters when the window starts at 0:
// a pin marked as fretted must still have a real fret.
bool pin_lies_in_window(const MaterialRequest& request, StringState pin) {
    return !pin.is_fretted() ||
           (pin.fret >= 1 && pin.fret >= request.first && pin.fret <= request.last);
}

// Every pitch class that some string can sound: the material, the bass, top
// and top pitch classes, and the pitch class of each sounding pin.
traversal::PitchClassSet reachable_material(const MaterialRequest& request) {
    // This is a quick test over the whole neck, not a promise: a required note found here may
    // still fit in no playable shape.
    traversal::PitchClassSet reachable = traversal::material_set(request);
    reachable.insert(request.bass);
    reachable.insert(request.top);
    if (request.top_midi) {
        reachable.insert(*request.top_midi % harmony_core::pitch_class_count);
    }
    for (std::size_t index = 0; index < string_count; ++index) {
        const std::optional<StringState>& pin = request.fixed[index];
        // A muted pin sounds nothing and adds no note, while an open pin counts with fret 0.
        if (!pin || pin->is_muted()) {
            continue;
        }
        const int fret = pin->is_fretted() ? pin->fret : 0;
        reachable.insert(static_cast<unsigned>(request.open_pitches[index] + fret) %
                         harmony_core::pitch_class_count);
    }
    return reachable;
}

} // namespace

std::string_view message(SearchError error) noexcept {
    return base_core::sentence_of(error, search_messages);
}

// A pinned string has its pin as the sole option, without a check against the material. A free
// string gets muted first, then open if allowed, then the allowed frets in ascending order.
std::vector<StringState> string_options(const MaterialRequest& request, std::size_t index) {
    LUTMORA_INVARIANT(index < string_count, "string index out of range");
    if (request.fixed[index]) {
        return {*request.fixed[index]};
    }
    const traversal::PitchClassSet material = traversal::material_set(request);
    std::vector<StringState> options{StringState::muted()};
    for (int fret = 0; fret <= request.last; ++fret) {
        // Fret 0 is tried even when the hand window starts higher. With first 5 and last 8, the
        // loop tests 0, 5, 6, 7 and 8.
        if (fret >= 1 && fret < request.first) {
            continue;
        }
        const int pitch = request.open_pitches[index] + fret;
        const auto pc = static_cast<unsigned>(pitch % harmony_core::pitch_class_count);
        // Bass and top are compared by pitch class, but top_midi by exact pitch. The same note in
        // another octave is therefore allowed only if one of the other conditions admits it.
        const bool allowed = material.contains(pc) || pc == request.bass || pc == request.top ||
                             (request.top_midi && pitch == *request.top_midi);
        if (!allowed) {
            continue;
        }
        options.push_back(fret == 0 ? StringState::open()
                                    : StringState::fretted(static_cast<std::uint8_t>(fret)));
    }
    return options;
}

std::expected<MaterialSearchResult, SearchError> search_voicings(const MaterialRequest& request,
                                                                 CancellationTest cancellation) {
    // Asked before any work, so a request that is already cancelled reports this even if its
    // bounds are wrong.
    if (cancellation.is_cancelled()) {
        return std::unexpected(SearchError::Cancelled);
    }
    if (!bounds_are_valid(request)) {
        return std::unexpected(SearchError::InvalidBounds);
    }
    for (const std::optional<StringState>& pin : request.fixed) {
        if (pin && !pin_lies_in_window(request, *pin)) {
            return std::unexpected(SearchError::PinnedFretOutsideWindow);
        }
    }
    const traversal::PitchClassSet reachable = reachable_material(request);
    // Fails early when a required note can come from nowhere, which spares a traversal that could
    // not succeed.
    for (const std::uint8_t pc : request.required) {
        if (!reachable.contains(pc)) {
            return std::unexpected(SearchError::RequiredOutsideMaterial);
        }
    }

    traversal::SearchState state{
        request, cancellation, traversal::material_set(request), {}, {}, 0, 0, false, false};
    for (std::size_t index = 0; index < string_count; ++index) {
        state.options[index] = string_options(request, index);
    }
    state.kept.reserve(static_cast<std::size_t>(request.limit) + 1);
    traversal::descend(state);
    // Cancellation during the traversal discards whatever has been kept so far; the caller never
    // gets a partial list under that condition.
    if (state.cancelled) {
        return std::unexpected(SearchError::Cancelled);
    }
    // Equal scores are decided by the fret key, so different shapes do not tie and the order does
    // not depend on the order of discovery. An unstable sort is enough for that reason.
    std::sort(state.kept.begin(), state.kept.end(), candidate_less);
    return MaterialSearchResult{std::move(state.kept), state.evaluated, state.visited,
                                state.exhausted};
}

} // namespace fret_core::material
