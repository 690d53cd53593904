// The bounded voicing search: checks, pitch material, hand windows, one
// material search per window, and the ranking.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/search/engine/bounded.hpp>

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/service/search/engine/playability.hpp>

#include <fret_core/material/finishing/playability.hpp>
#include <fret_core/material/search/entry.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/tonal/diatonic.hpp>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace lutmora_engine::search {
namespace {

using harmony_core::PitchClass;

std::unexpected<SearchFailure> fail(SearchFailureKind kind) {
    return std::unexpected(SearchFailure::plain(kind));
}

// The pitch classes the search may sound and those it must sound.
struct Material {
    // An empty list means that there is nothing to search for and sends generate_candidates to the
    // rest check instead of the windows.
    std::vector<std::uint8_t> allowed;
    std::vector<std::uint8_t> required;
};

std::vector<std::uint8_t> bytes_of(const std::vector<PitchClass>& classes) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(classes.size());
    for (const PitchClass pc : classes) {
        bytes.push_back(harmony_core::index_of(pc));
    }
    return bytes;
}

// With a chord, its tones under the intent; without one, the intent's
// material, else the notes the shape already sounds.
Material material_of(const Document& document, const Shape& shape, const VoicingIntent& intent,
                     const std::optional<harmony_core::Chord>& chord) {
    // A chord outranks the intent's material, which is then not read at all. In the two cases
    // without a chord every class is both allowed and required: a shape sounding C E G may be
    // refingered with those three alone, and all of them must occur.
    if (chord) {
        const PitchSets sets = intent.pitch_sets(*chord);
        return {bytes_of(sets.allowed), bytes_of(sets.required)};
    }
    if (!intent.material.empty()) {
        const std::vector<std::uint8_t> material = bytes_of(intent.material);
        return {material, material};
    }
    if (shape.frets) {
        const std::vector<std::uint8_t> sounded =
            bytes_of(Shape::pitch_classes(document.open_pitch_classes(), *shape.frets));
        return {sounded, sounded};
    }
    return {};
}

bool all_muted(const Frets& frets) {
    return std::ranges::all_of(frets, [](StringFret position) { return position.is_mute(); });
}

bool holds_a_sounding_string(const PinnedFrets& fixed) {
    // A pin that mutes its string does not count, since it agrees with a rest.
    return std::ranges::any_of(
        fixed, [](const std::optional<StringFret>& pin) { return pin && pin->sounds(); });
}

// Without material, an all-muted shape is a rest, offered as the one
// fingering when it passes its own check and its place accepts it.
std::expected<VoicingResults, SearchFailure> rest_or_no_material(const Document& document,
                                                                 const Shape& shape,
                                                                 const VoicingIntent& intent,
                                                                 const PlacementContext& context) {
    // A shape without frets, a shape with any unmuted string, or a pin that demands sound cannot
    // be read as a rest, so the missing material is reported.
    if (!shape.frets || !all_muted(*shape.frets) || holds_a_sounding_string(intent.fixed)) {
        return fail(SearchFailureKind::NoMaterial);
    }
    const Frets muted{};
    const Shape rest{shape.chord, muted, std::nullopt};
    if (auto valid = rest.validate_with_intent(document, intent); !valid) {
        return std::unexpected(SearchFailure::rest_refused(std::move(valid.error())));
    }
    // A rest can be valid in itself and still be turned down by its place in the progression; that
    // counts as no fingering, not as missing material.
    if (!accepts(document, context, shape.chord, muted)) {
        return fail(SearchFailureKind::NoFingering);
    }
    VoicingResults results;
    // The rest goes directly into the results without ranking, as there is nothing to compare it
    // with. The default candidate stands for the muted fingering.
    results.candidates.push_back({fret_core::MaterialCandidate{}, rest.label()});
    return results;
}

// Everything of one window's material search except the window itself.
fret_core::material::MaterialRequest
base_request(const Document& document, const VoicingIntent& intent, const SearchOptions& options,
             const std::optional<harmony_core::Chord>& chord,
             std::optional<PitchClass> requested_bass, Material material) {
    // `first` and `last` are left for generate_candidates, which sets them anew for each window.
    // The result limit likewise applies per window, not to the whole search.
    fret_core::material::MaterialRequest request;
    request.material = std::move(material.allowed);
    request.required = std::move(material.required);
    request.limit = window_result_limit;
    for (std::size_t s = 0; s < string_count; ++s) {
        if (intent.fixed[s]) {
            request.fixed[s] = to_string_state(*intent.fixed[s]);
        }
    }
    // Marks with 1 the strings whose open pitch class belongs to the key. In C major an open
    // string tuned to A gets 1 and one tuned to Eb gets 0. With the option off the request keeps
    // its defaults.
    if (options.open_first) {
        const auto key = harmony_core::diatonic::key_pitch_classes(document.key);
        const OpenPitchClasses open = document.open_pitch_classes();
        for (std::size_t s = 0; s < string_count; ++s) {
            request.open_preferred[s] = std::ranges::find(key, open[s]) != key.end() ? 1 : 0;
        }
    }
    request.top_midi = intent.top_midi;
    request.open_pitches = document.sounding_open_pitches();
    request.barre = options.barre;
    request.allow_inner_mutes = intent.allow_inner_mutes;
    // Root, bass and top use `no_pitch_class` for "not asked for", because the request carries
    // plain bytes and not optionals. Without a chord there is no root, even if material was given.
    request.root = chord ? harmony_core::index_of(chord->root()) : harmony_core::no_pitch_class;
    request.bass =
        requested_bass ? harmony_core::index_of(*requested_bass) : harmony_core::no_pitch_class;
    request.top = intent.top ? harmony_core::index_of(*intent.top) : harmony_core::no_pitch_class;
    request.span = options.span;
    request.min_strings = intent.min_strings;
    return request;
}

} // namespace

std::expected<std::vector<HandWindow>, SearchFailure> hand_windows(const SearchOptions& options,
                                                                   std::uint8_t capo) {
    const std::uint8_t neck = highest_usable_fret(capo);
    // The usable neck depends on the capo, so a range accepted without one may fail with it: if
    // `top` falls below `first`, no fret is left to search.
    const std::uint8_t top = std::min(neck, options.last);
    if (options.span > max_search_span || options.last > max_search_fret || top < options.first) {
        return fail(SearchFailureKind::HandWindowBeyondNeck);
    }
    // A range that starts above fret 0, or is too short to split, is searched as a single window.
    // In the first case that window may be wider than `window_frets`.
    if (options.first != 0 || top < window_frets) {
        return std::vector<HandWindow>{{options.first, top}};
    }
    std::vector<HandWindow> windows;
    // With 5 frets per window, a stride of 3 and a top of 12, say, the windows are 0-4, 3-7, 6-10,
    // 9-12 and 12-12. Counting in `unsigned` keeps the sums from wrapping at eight bits, and both
    // ends are at most `top` when narrowed.
    for (unsigned start = 0; start <= top; start += window_stride) {
        const unsigned highest = std::min<unsigned>(start + window_frets - 1, top);
        windows.push_back({static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(highest)});
    }
    return windows;
}

std::vector<HandWindow> windows_holding(std::span<const HandWindow> windows,
                                        const PinnedFrets& fixed) {
    std::vector<HandWindow> holding;
    for (const HandWindow window : windows) {
        // Open, muted and absent pins fit any window; only fretted ones restrict it. Pins on frets
        // 3 and 5 rule out window 0-4 and keep 3-7, while pins too far apart for every window
        // leave the list empty.
        const bool holds_all = std::ranges::all_of(fixed, [window](const auto& pin) {
            return !pin || !pin->is_fretted() ||
                   (pin->fret >= window.lowest && pin->fret <= window.highest);
        });
        if (holds_all) {
            holding.push_back(window);
        }
    }
    return holding;
}

std::expected<VoicingResults, SearchFailure>
generate_candidates(const Document& document, const Shape& shape, const VoicingIntent& intent,
                    const SearchOptions& options, fret_core::CancellationTest cancellation,
                    const PlacementContext& context) {
    // The capo is checked first because hand_windows and the intent check derive the highest
    // usable fret from it. The tuning follows, before the open pitches are used for material and
    // request.
    if (document.capo > max_capo) {
        return fail(SearchFailureKind::InvalidCapo);
    }
    if (auto open = tuning::checked_open_pitches(document.tuning, document.custom_tuning); !open) {
        return std::unexpected(SearchFailure::of(open.error()));
    }
    auto windows = hand_windows(options, document.capo);
    if (!windows) {
        return std::unexpected(std::move(windows.error()));
    }
    if (auto own = intent.validate(highest_usable_fret(document.capo)); !own) {
        return std::unexpected(SearchFailure::of(own.error()));
    }
    if (cancellation.is_cancelled()) {
        return fail(SearchFailureKind::Cancelled);
    }

    std::optional<harmony_core::Chord> chord;
    // An unreadable symbol ends the search with the parse error; it does not fall back to the
    // intent's material or the shape's frets.
    if (shape.chord) {
        auto parsed = harmony_core::parse_chord_symbol(*shape.chord);
        if (!parsed) {
            return std::unexpected(SearchFailure::of(std::move(parsed.error())));
        }
        chord = std::move(*parsed);
    }
    // The intent's bass wins over the chord's slash bass. The same value goes to the search
    // request and to the ranking, so both aim at the same bass.
    const std::optional<PitchClass> requested_bass =
        intent.bass ? intent.bass : (chord ? chord->bass() : std::nullopt);

    Material material = material_of(document, shape, intent, chord);
    if (material.allowed.empty()) {
        return rest_or_no_material(document, shape, intent, context);
    }
    const std::vector<HandWindow> held = windows_holding(*windows, intent.fixed);
    // Every fretted pin must lie inside one window, so without such a window no search could
    // honour the pins. Reporting it here keeps it apart from a search that ran and found nothing.
    if (held.empty()) {
        return fail(SearchFailureKind::HeldFretsOutsideWindows);
    }

    // Built once and reused: between windows only the fret range changes. `material` is moved from
    // and must not be read afterwards.
    fret_core::material::MaterialRequest request =
        base_request(document, intent, options, chord, requested_bass, std::move(material));
    playability::CollectedFingerings collected;
    // Keys of every fingering met so far, kept or refused: overlapping
    // windows find the same ones again, and the check would answer alike.
    // (A candidate key is six bytes, like a pressed-fret key, and hashes
    // the same way.)
    std::unordered_set<fret_core::CandidateKey, fret_core::playability::PressedFretKeyHash> seen;
    for (const HandWindow window : held) {
        if (cancellation.is_cancelled()) {
            return fail(SearchFailureKind::Cancelled);
        }
        request.first = window.lowest;
        request.last = window.highest;
        auto found = fret_core::material::search_voicings(request, cancellation);
        if (!found) {
            // An error in one window ends the whole search and drops what earlier windows found.
            return std::unexpected(SearchFailure::of(found.error()));
        }
        // These totals measure work, so a fingering found in two windows counts twice. A single
        // exhausted window marks the whole result as having reached its budget.
        collected.completed += found->evaluated;
        collected.visited += found->visited;
        collected.budget_reached = collected.budget_reached || found->exhausted;
        for (fret_core::MaterialCandidate& fingering : found->candidates) {
            if (!seen.insert(fret_core::candidate_key(fingering.frets)).second) {
                continue;
            }
            const Shape candidate{shape.chord, to_string_fret(fingering.frets), std::nullopt};
            // A fingering that breaks the intent is dropped without an error; if none survives,
            // the empty ranking below turns into NoFingering.
            if (!candidate.validate_with_intent(document, intent)) {
                continue;
            }
            collected.fingerings.push_back(std::move(fingering));
        }
    }

    auto ranked = playability::rank_results(document, shape, intent, chord, requested_bass, context,
                                            std::move(collected));
    if (!ranked) {
        return ranked;
    }
    // Tested before the empty check, so that a cancelled run which ranked nothing is reported as
    // cancelled and not as having no fingering.
    if (cancellation.is_cancelled()) {
        return fail(SearchFailureKind::Cancelled);
    }
    if (ranked->candidates.empty()) {
        return fail(SearchFailureKind::NoFingering);
    }
    return ranked;
}

} // namespace lutmora_engine::search
