// The recommendation catalog: placement, neighbouring harmonies, the target
// intent, and the filtered, ranked and interleaved key palette.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/catalog.hpp>

#include "domain/document/parsed_chord.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace lutmora_engine::recommendations::catalog {
namespace {

using harmony_core::PitchClass;

// Null covers two cases, an absent index and an index past the last step, so callers test a single
// pointer. The pointer aims into `document.steps` and must not outlive the document or a change to
// its steps.
const Shape* step_shape(const Document& document, const std::optional<std::uint64_t>& index) {
    if (!index || *index >= document.steps.size()) {
        return nullptr;
    }
    return &document.steps[static_cast<std::size_t>(*index)].shape;
}

// A null shape gives no chord, which lets harmony_context hand over the result of step_shape
// without testing it first.
std::optional<harmony_core::Chord> parsed_chord(const Shape* shape) {
    return shape == nullptr ? std::nullopt : detail::parsed_chord(shape->chord);
}

// The chord tones of `tones` that also sound in `context`, in chord order.
std::vector<PitchClass> shared_tones(const std::vector<PitchClass>& tones,
                                     const std::vector<PitchClass>& context) {
    // For tones C E G against a context of A C E this gives C, E. offered_before later ranks by
    // the length of the list, so a tone missing here also costs the target its place in the order.
    std::vector<PitchClass> shared;
    for (const PitchClass tone : tones) {
        if (std::ranges::find(context, tone) != context.end()) {
            shared.push_back(tone);
        }
    }
    return shared;
}

// The intent every target inherits from the place: the source intent without
// material or an authored-fingering request, keeping its shape only for a
// replacement, and with the source chord's slash bass when it has no bass.
VoicingIntent target_intent(const Document& document, const Placement& placement) {
    const bool replacing = placement.replace;
    // placement() copies the cursor as it stands, so the bound is asserted here, ahead of the two
    // unchecked subscripts below. Shape and intent must come from the same place: both from the
    // replaced step, or both from the draft.
    LUTMORA_INVARIANT(!replacing || placement.position < document.steps.size(),
                      "a replacement names a step of the validated document");
    const Shape& source_shape =
        replacing ? document.steps[static_cast<std::size_t>(placement.position)].shape
                  : document.draft;
    VoicingIntent intent = replacing
                               ? document.steps[static_cast<std::size_t>(placement.position)].intent
                               : document.draft_intent;
    // Each target brings its own chord, so pitch material chosen for the source step must not
    // travel with it.
    intent.material.clear();
    intent.author_fingering = false;
    // An insertion has no old fingering to hold on to. If the flag stayed set, realize_target
    // would find no kept positions and refuse every target with KeptShapeRefused.
    if (!replacing) {
        intent.keep_shape = false;
    }
    // An explicit bass wins over the slash bass. With a source chord C/G and no bass in the
    // intent, G becomes the bass here, and targets() then builds each palette chord over G. A
    // source without a readable chord leaves the bass unset.
    if (!intent.bass) {
        if (const auto chord = parsed_chord(&source_shape)) {
            intent.bass = chord->bass();
        }
    }
    return intent;
}

// The neighbouring harmonies' pitch classes (empty when there is none).
struct HarmonyContext {
    std::vector<PitchClass> previous;
    std::vector<PitchClass> following;
    std::optional<harmony_core::Chord> next_chord;
};

HarmonyContext harmony_context(const Document& document, const Placement& placement) {
    HarmonyContext context;
    // In an empty progression the draft stands in for the previous harmony, matching
    // realize_target, which anchors its plan on the draft in the same case.
    const Shape* previous =
        placement.progression_empty ? &document.draft : step_shape(document, placement.previous);
    if (previous != nullptr) {
        context.previous = shape_pitch_classes(document, *previous);
    }
    const Shape* following = step_shape(document, placement.following);
    if (following != nullptr) {
        context.following = shape_pitch_classes(document, *following);
    }
    // The chord comes from the symbol alone, while the pitch classes above prefer the frets. A
    // following step with frets but no readable symbol therefore still counts for shared tones,
    // yet gives the palette no next chord.
    context.next_chord = parsed_chord(following);
    return context;
}

bool passes(const harmony_core::PaletteEntry& entry, const RecommendationQuery& query) {
    // An unset filter lets every entry through; set filters and the role test must all agree. The
    // root compared is that of the palette chord, before an inherited bass is attached.
    if (const auto root = query.root_filter(); root && *root != entry.chord.root()) {
        return false;
    }
    if (const auto family = query.family_filter();
        family && *family != entry.chord.quality().family) {
        return false;
    }
    return query.admits(entry.function.kind());
}

// Stable order: role rank, then more tones shared with the following
// harmony, then with the previous one.
bool offered_before(const RecommendationTarget& a, const RecommendationTarget& b) {
    // Shared tones are compared only between equal ranks, and the following harmony decides first:
    // a target sharing 2 tones with the next and 0 with the previous harmony goes before one
    // sharing 1 and 3. Full ties answer false both ways, as a sort's ordering requires.
    const std::uint8_t rank_a = role_rank(a.function.kind());
    const std::uint8_t rank_b = role_rank(b.function.kind());
    if (rank_a != rank_b) {
        return rank_a < rank_b;
    }
    if (a.shared_with_next.size() != b.shared_with_next.size()) {
        return a.shared_with_next.size() > b.shared_with_next.size();
    }
    return a.shared_with_previous.size() > b.shared_with_previous.size();
}

} // namespace

// Neighbour indices refer to the steps as they are now, before any insertion. With 4 steps and the
// cursor on 1, a replacement gives position 1, previous 0 and following 2; an insertion gives
// position 2, previous 1 and following 2.
std::expected<Placement, RecommendationError> placement(const Document& document, bool replace) {
    const std::uint64_t n = document.steps.size();
    Placement place;
    place.replace = replace;
    place.progression_empty = n == 0;
    if (replace) {
        if (!document.cursor) {
            return std::unexpected(
                RecommendationError::plain(RecommendationErrorKind::ReplacementWithoutSelection));
        }
        place.position = *document.cursor;
        // The indices are unsigned, so subtracting 1 from position 0 would wrap to a huge value;
        // the first step simply has no previous neighbour.
        if (place.position >= 1) {
            place.previous = place.position - 1;
        }
        if (place.position + 1 < n) {
            place.following = place.position + 1;
        }
    } else {
        // Without a cursor the new step goes after the last one: the position is n, and no
        // following neighbour exists. With no steps at all both neighbours stay unset.
        place.position = document.cursor ? *document.cursor + 1 : n;
        if (place.position >= 1) {
            place.previous = place.position - 1;
        }
        // The step now standing at the insertion point is the one that will come after the new
        // step, hence `position` itself and not `position + 1`.
        if (place.position < n) {
            place.following = place.position;
        }
    }
    // A non-null shape proves that the optional holds an index, which is what permits the
    // dereference below. The list runs previous first, then following, and does not report a draft
    // without frets.
    for (const std::optional<std::uint64_t>& neighbour : {place.previous, place.following}) {
        const Shape* shape = step_shape(document, neighbour);
        if (shape != nullptr && !shape->frets) {
            place.unrealized_neighbours.push_back(*neighbour);
        }
    }
    return place;
}

std::vector<PitchClass> shape_pitch_classes(const Document& document, const Shape& shape) {
    // Frets take precedence over the symbol, since they tell what really sounds, which may be
    // fewer or other tones than the chord names. With neither, the empty result means that no
    // tones can be shared.
    if (shape.frets) {
        return Shape::pitch_classes(document.open_pitch_classes(), *shape.frets);
    }
    if (const auto chord = parsed_chord(&shape)) {
        return chord->pitch_classes();
    }
    return {};
}

// Returns a permutation of the input indices, dealing one target per root in each round. Roots C C
// G C F give the lists C {0,1,3}, G {2}, F {4}, and so the order 0, 2, 4, 1, 3.
std::vector<std::size_t> interleave_by_root(std::span<const PitchClass> roots) {
    // Each root's targets in group order, and the roots in order of first
    // appearance.
    std::array<std::vector<std::size_t>, harmony_core::pitch_class_count> by_root;
    std::vector<PitchClass> root_order;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        std::vector<std::size_t>& list = by_root[harmony_core::index_of(roots[i])];
        // An empty list marks the first appearance of a root, so this test has to come before the
        // push_back below.
        if (list.empty()) {
            root_order.push_back(roots[i]);
        }
        list.push_back(i);
    }
    std::vector<std::size_t> order;
    order.reserve(roots.size());
    // The lists together hold exactly `roots.size()` indices, so each round adds at least one and
    // the loop ends. Empty input never enters it.
    for (std::size_t round = 0; order.size() < roots.size(); ++round) {
        for (const PitchClass root : root_order) {
            const std::vector<std::size_t>& list = by_root[harmony_core::index_of(root)];
            if (round < list.size()) {
                order.push_back(list[round]);
            }
        }
    }
    return order;
}

std::vector<RecommendationTarget>
targets(const Document& document, const RecommendationQuery& query, const Placement& placement) {
    const VoicingIntent intent = target_intent(document, placement);
    const HarmonyContext context = harmony_context(document, placement);
    const std::vector<harmony_core::PaletteEntry> palette = harmony_core::build_key_palette(
        document.key.mode, document.key.tonic, std::nullopt, context.next_chord);

    std::vector<RecommendationTarget> listed;
    for (const harmony_core::PaletteEntry& entry : palette) {
        if (!passes(entry, query)) {
            continue;
        }
        // Shared tones are counted on the palette chord before the inherited bass is added, so a
        // slash bass common to all targets does not affect their ranking.
        const std::vector<PitchClass> tones = entry.chord.pitch_classes();
        // A new target has neither realization nor refusal; build_page fills one of them, and just
        // for the targets of the requested page. The two shared_tones results have the same type,
        // so swapping them would compile and silently reverse previous and following.
        listed.push_back(RecommendationTarget{
            harmony_core::Chord::make(entry.chord.root(), entry.chord.quality(), intent.bass),
            entry.numeral,
            entry.outside_tones,
            shared_tones(tones, context.previous),
            shared_tones(tones, context.following),
            intent,
            std::nullopt,
            std::nullopt,
            entry.function,
        });
    }
    // Stability keeps the palette's own order among targets that tie on role and on both
    // shared-tone counts.
    std::ranges::stable_sort(listed, offered_before);

    // The sorted list is grouped by role already; interleave each group.
    std::vector<RecommendationTarget> offered;
    offered.reserve(listed.size());
    // The first target of a group always matches its own rank, so `group_end` lies at least one
    // past `group_begin` and the loop advances.
    for (auto group_begin = listed.begin(); group_begin != listed.end();) {
        const std::uint8_t rank = role_rank(group_begin->function.kind());
        const auto group_end = std::find_if(group_begin, listed.end(), [rank](const auto& target) {
            return role_rank(target.function.kind()) != rank;
        });
        std::vector<PitchClass> roots;
        for (auto it = group_begin; it != group_end; ++it) {
            roots.push_back(it->chord.root());
        }
        // The indices count from the start of the group, not of the list. Each occurs once, so no
        // target is moved from twice, and the roots were copied out before the first move.
        for (const std::size_t i : interleave_by_root(roots)) {
            offered.push_back(std::move(group_begin[static_cast<std::ptrdiff_t>(i)]));
        }
        group_begin = group_end;
    }
    return offered;
}

} // namespace lutmora_engine::recommendations::catalog
