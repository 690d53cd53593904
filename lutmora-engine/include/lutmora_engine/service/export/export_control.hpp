// What the caller of an export may steer while it runs: a test of whether
// it is to stop, asked at fixed checkpoints, and the block render of a WAV.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine {

// The failure of an export that was asked to stop.
inline constexpr std::string_view export_cancelled_sentence = "Export cancelled";

// Whether the export is to stop; an empty test never stops it. It is asked
// from the exporting thread, so it reads atomics another thread sets.
using CancelTest = std::function<bool()>;

// Fills one WAV block's left and right planes (of equal length) or fails
// with a sentence: the seam through which a test hands the export samples
// no synthesizer would make.
using BlockRender =
    std::function<std::expected<void, std::string>(std::span<float> left, std::span<float> right)>;

struct ExportControl {
    CancelTest cancelled; // empty: never cancelled
    BlockRender render;   // empty: the offline synthesizer renders
};

// "Export cancelled" when `control`'s test says so, else nothing.
[[nodiscard]] std::optional<std::string> cancelled_error(const ExportControl& control);

} // namespace lutmora_engine
