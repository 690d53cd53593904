// The WAV export: a prepared export rendered offline, block by block, with
// a tail after the music for the last notes to ring out, and written as a
// stereo float WAV into an open file.
#pragma once

#include <lutmora_engine/service/export/export_control.hpp>
#include <lutmora_engine/service/export/export_options.hpp>
#include <lutmora_engine/service/export/export_scope.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine::wav {

// Rendered and written in blocks of this many frames.
inline constexpr std::size_t export_block_frames = 1024;

struct WavExport {
    std::uint64_t frames = 0; // the music and the tail
    float peak = 0.0f;        // the largest absolute sample

    friend bool operator==(const WavExport&, const WavExport&) = default;
};

// The frames a WAV export writes: `musical_frames` and a tail of ⌊rate ×
// `tail_ms` ÷ 1000⌋ frames (none when all rest). Refused with "WAV
// duration overflow", or "This WAV exceeds the classic RIFF 4-GiB limit;
// choose fewer repeats or a lower sample rate" from 536,870,896 frames on.
[[nodiscard]] std::expected<std::uint64_t, std::string> export_frames(std::uint64_t musical_frames,
                                                                      bool all_rest,
                                                                      std::uint32_t sample_rate,
                                                                      std::uint16_t tail_ms);

// Writes the WAV of `input` with the tail of `options` into the open file
// `destination` (a descriptor the caller owns, such as the temporary file
// an export is published from), starting at its current offset, and gives
// the frames written and the peak. In order: `export_frames`; the offline
// renderer's refusal; the writer's; then per block of 1024 frames "Export
// cancelled" when `control`'s test says so, the renderer's refusal (or
// that of `control`'s render, which takes the synthesizer's place) (an all-rest export without
// chokes is not rendered: its blocks are exact silence), "Nonfinite PCM refused before publishing
// the WAV" for a sample of the left and then the right plane that is not
// finite, and the writer's; after the last block "The selected WAV tail
// window ends before release is silent; increase tail milliseconds" while
// the engine still sounds; then finishing and flushing. With more than one
// processor the synthesizer renders sixteen blocks a call ahead of the
// checks, and its refusal stands at the first block of that call. A failure
// leaves the file as far as it got, for the caller to discard.
[[nodiscard]] std::expected<WavExport, std::string> export_wav(const ExportInput& input,
                                                               const ExportOptions& options,
                                                               int destination,
                                                               const ExportControl& control = {});

} // namespace lutmora_engine::wav
