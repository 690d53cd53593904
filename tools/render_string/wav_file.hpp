// A minimal RIFF/WAVE writer for stereo 32-bit float audio.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace render_string {

// Writes `left` and `right` (equal lengths) interleaved as an IEEE float WAV
// file (format 3 with a fact chunk) at `sample_rate`. The file is written to a
// ".tmp" sibling, synced and renamed over `path`. Refuses planes of unequal
// length and data that would not fit below the 4 GiB RIFF limit; I/O failures
// come back as a sentence naming the path.
[[nodiscard]] std::expected<void, std::string> write_stereo_float_wav(const std::string& path,
                                                                      std::uint32_t sample_rate,
                                                                      std::span<const float> left,
                                                                      std::span<const float> right);

} // namespace render_string
