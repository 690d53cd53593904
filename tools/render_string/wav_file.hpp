// A minimal RIFF/WAVE writer for stereo 32-bit float audio.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace render_string {

// Writes `left` and `right` (equal lengths) interleaved as an IEEE float WAV
// file (format 3 with a fact chunk) at `sample_rate`, published atomically as
// the project publishes every file (`lutmora_engine::atomic_file::publish`:
// an exclusive temporary sibling, fsync, rename, directory fsync). Refuses
// planes of unequal length and data that would not fit below the 4 GiB RIFF
// limit; publishing failures come back as the publisher's sentence.
[[nodiscard]] std::expected<void, std::string> write_stereo_float_wav(const std::string& path,
                                                                      std::uint32_t sample_rate,
                                                                      std::span<const float> left,
                                                                      std::span<const float> right);

} // namespace render_string
