// The string context suite's own bounded reader of a delivered WAV file:
// a RIFF chunk walk over the bytes already read, accepting only 48 kHz
// stereo IEEE float32 PCM, sharing nothing with the writer.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance::string_context {

inline constexpr std::string_view wav_incomplete_riff_text =
    "Physical-string delivery is not a complete RIFF/WAVE file";
inline constexpr std::string_view wav_truncated_chunk_text = "Truncated physical-string WAV chunk";
inline constexpr std::string_view wav_partial_frame_text =
    "Physical-string WAV ends in an incomplete stereo frame";
inline constexpr std::string_view wav_wrong_format_text =
    "Physical-string WAV must deliver 48-kHz stereo float32 PCM";
inline constexpr std::string_view wav_no_data_text = "Physical-string WAV lacks PCM data";

inline constexpr std::uint32_t delivery_rate = 48'000;

// Little-endian IEEE binary32 samples, four bytes each (a shorter rest is
// ignored).
[[nodiscard]] std::vector<float> decode_f32_chunks(std::span<const std::uint8_t> bytes);

// The interleaved samples of a whole WAV file. The RIFF size must account
// for the file exactly; chunk headers are walked while one fits, each body
// (plus its pad byte when odd) within the file. Every "fmt " chunk of at
// least 16 bytes gives a fresh verdict (float tag 3, or extensible with a
// float sub-format; two channels; 48000 Hz; 32 bits), the last one counts;
// a shorter one is skipped. Every "data" chunk must hold whole stereo
// frames and replaces the samples of an earlier one.
[[nodiscard]] Outcome<std::vector<float>> read_wav_samples(std::span<const std::uint8_t> bytes);

} // namespace lutmora_engine::acceptance::string_context
