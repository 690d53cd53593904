// The bounded voicing search: the fingerings of one shape on the six strings,
// searched hand window by hand window and ranked for playability.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/search/engine/placement.hpp>
#include <lutmora_engine/service/search/engine/search_failure.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include <fret_core/cancellation.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::search {

// A hand window spans at most this many frets; on the whole neck the windows
// start every `window_stride` frets, so that neighbours overlap.
inline constexpr std::uint8_t window_frets = 12;
inline constexpr std::uint8_t window_stride = 4;
// Fingerings kept by the material search of one window.
inline constexpr std::uint64_t window_result_limit = 256;

// Frets `lowest`..`highest`, both included, lowest <= highest.
struct HandWindow {
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
    friend bool operator==(HandWindow, HandWindow) = default;
};

// The hand windows of `options` on a neck of 24 − `capo` frets, where top is
// the smaller of that neck and `last`: one window (`first`, top) when `first`
// is not 0 or top is below 12; otherwise windows from frets 0, 4, 8, … up to
// top, each (start, min(start + 11, top)). Fails with `HandWindowBeyondNeck`
// when `span` exceeds 5, `last` exceeds 24 or top is below `first`.
[[nodiscard]] std::expected<std::vector<HandWindow>, SearchFailure>
hand_windows(const SearchOptions& options, std::uint8_t capo);

// The windows, in order, that contain every fret a string is held at by
// `fixed` (strings held open or muted do not count).
[[nodiscard]] std::vector<HandWindow> windows_holding(std::span<const HandWindow> windows,
                                                      const PinnedFrets& fixed);

// The ranked fingerings of `shape` under `intent`, or the first failure in
// this order: capo above 12; the named tuning, then the open pitches in use;
// the hand window; the intent's own check with 24 − capo as the highest fret;
// a cancelled test; a chord symbol that does not parse; no material (an
// all-muted shape without held sounding strings instead yields the single
// "Rest" fingering when it passes its check and `context` accepts it); no
// window holding every held fret; per window, a cancelled test or the
// material search's refusal; nothing left after ranking; a cancelled test at
// the end. Fingerings repeated by overlapping windows are kept once, and
// those `Shape::validate_with_intent` refuses are dropped. Pure: reads only
// its arguments, and `cancellation`, which is asked before the search starts,
// before every window, during each window's material search, and at the end.
[[nodiscard]] std::expected<VoicingResults, SearchFailure>
generate_candidates(const Document& document, const Shape& shape, const VoicingIntent& intent,
                    const SearchOptions& options, fret_core::CancellationTest cancellation,
                    const PlacementContext& context);

} // namespace lutmora_engine::search
