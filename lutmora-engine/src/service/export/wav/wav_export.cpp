// The WAV export: frames, renderer, writer, blocks, the tail's silence.
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>

#include "service/export/wav/wav_blocks.hpp"
#include "service/export/wav/wav_refusal.hpp"

#include <base_core/message_table.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>

#include <algorithm>
#include <array>

namespace lutmora_engine::wav {
namespace {

constexpr std::array<base_core::MessageRow<WavRefusal>, 4> wav_sentences{{
    {WavRefusal::DurationOverflow, "WAV duration overflow"},
    {WavRefusal::RiffLimit,
     "This WAV exceeds the classic RIFF 4-GiB limit; choose fewer repeats or a lower sample rate"},
    {WavRefusal::NonfinitePcm, "Nonfinite PCM refused before publishing the WAV"},
    {WavRefusal::TailNotSilent,
     "The selected WAV tail window ends before release is silent; increase tail milliseconds"},
}};
static_assert(base_core::rows_in_order(wav_sentences));

} // namespace

std::unexpected<std::string> refuse(WavRefusal refusal) {
    return std::unexpected(std::string(base_core::sentence_of(refusal, wav_sentences)));
}

std::expected<std::uint64_t, std::string> export_frames(std::uint64_t musical_frames, bool all_rest,
                                                        std::uint32_t sample_rate,
                                                        std::uint16_t tail_ms) {
    const std::uint64_t tail = all_rest ? 0 : std::uint64_t{sample_rate} * tail_ms / 1000;
    std::uint64_t total = 0;
    if (__builtin_add_overflow(musical_frames, tail, &total)) {
        return refuse(WavRefusal::DurationOverflow);
    }
    if (total > most_float_wav_frames) {
        return refuse(WavRefusal::RiffLimit);
    }
    return total;
}

// The synthesizer's threads for an export, the calling one among them; the
// samples are the same for any count. Two, because the strings' stages are
// uneven (their loops and their body take most of each segment): further
// threads find little to do and spin and yield between items. On a
// 16-processor machine (medians of 21 interleaved runs) the 64-step export
// took 0.29 s on two, 0.30 s on three, 0.31 s on four and 0.43 s on one.
constexpr std::size_t export_track_workers = 2;

std::expected<WavExport, std::string> export_wav(const ExportInput& input,
                                                 const ExportOptions& options, int destination,
                                                 const ExportControl& control) {
    const auto total =
        export_frames(input.musical_frames, input.all_rest, input.sample_rate, options.tail_ms);
    if (!total) {
        return std::unexpected(std::move(total.error()));
    }
    auto renderer = performance::build_offline_engine(
        input.performance,
        std::min(export_track_workers, synth_core::SynthEngine::available_workers()));
    if (!renderer) {
        return std::unexpected(std::move(renderer.error()));
    }
    auto writer = create_float_writer(BufferedFileOutput(destination), input.sample_rate);
    if (!writer) {
        return std::unexpected(writer.error().message());
    }

    // Nothing sounds and nothing is damped: the blocks stay exact silence.
    const bool silent = input.all_rest && input.performance.compiled.chokes.empty();
    const auto render = [&](std::span<float> left,
                            std::span<float> right) -> std::expected<void, std::string> {
        if (silent) {
            return {};
        }
        if (control.render) {
            return control.render(left, right);
        }
        return performance::render_stereo(*renderer, input.performance, left, right);
    };
    // With more than one processor the synthesizer renders ahead on a
    // thread of its own while this one checks and writes the blocks before.
    const auto peak = !control.render && renderer->engine().track_workers() > 1
                          ? detail::write_blocks_ahead(*total, control.cancelled, render, *writer)
                          : detail::write_blocks(*total, control.cancelled, render, *writer);
    if (!peak) {
        return std::unexpected(std::move(peak.error()));
    }
    if (!renderer->engine().is_silent()) {
        return refuse(WavRefusal::TailNotSilent);
    }
    if (auto finished = finish_float_writer(*writer); !finished) {
        return std::unexpected(finished.error().message());
    }
    if (auto flushed = writer->output().flush(); !flushed) {
        return std::unexpected(
            AudioIoError::with_text(AudioIoErrorKind::Encode, system_error_text(flushed.error()))
                .message());
    }
    return WavExport{*total, *peak};
}

} // namespace lutmora_engine::wav
