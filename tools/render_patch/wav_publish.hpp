// Publishing a stereo float WAV file through the engine's float WAV writer.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace render_patch {

// Writes `left` and `right` through `lutmora_engine::wav::FloatWavWriter`
// into a temporary file beside `path`, flushes it to the disk and renames
// it over `path` (the user's file, as an export is), then flushes the
// directory. The writer's refusals (unequal planes, a sample that is not
// finite, too many frames) and every file failure come back as their
// sentences; on a failure before the rename `path` is untouched and the
// temporary file is gone.
[[nodiscard]] std::expected<void, std::string> publish_float_wav(const std::string& path,
                                                                 std::uint32_t sample_rate,
                                                                 std::span<const float> left,
                                                                 std::span<const float> right);

} // namespace render_patch
