// Preparing an export: the document as exported and its performance.
#include <lutmora_engine/service/export/export_scope.hpp>

#include "service/export/export_refusal.hpp"

#include <utility>

namespace lutmora_engine {
namespace {

using export_refusal::Refusal;

// The draft as the one step of a progression, selected, with nothing tied
// back; its strings join with `connections`.
[[nodiscard]] Document draft_as_step(const Document& document, std::uint8_t beats,
                                     const Performance& connections) {
    // Works on a copy, so the caller's document keeps its steps, cursor and ties.
    Document copy = document;
    copy.steps = {Step{copy.draft, beats, copy.draft_intent, connections}};
    copy.cursor = 0;
    // With a single step, a tie across the return would join the step to itself.
    copy.wrap_ties = {};
    // Kept equal to the step's connections, so the selected step and the draft agree.
    copy.draft_performance = connections;
    return copy;
}

// A tie of the draft has no step before it to continue when the draft is
// charted alone: it is played replucked. Chokes stay.
[[nodiscard]] Performance without_ties(Performance connections) noexcept {
    // The parameter is a copy, so the document's own connections stay as authored. Tie, Choke,
    // Repluck becomes Repluck, Choke, Repluck.
    for (StringConnection& connection : connections) {
        if (connection == StringConnection::Tie) {
            connection = StringConnection::Repluck;
        }
    }
    return connections;
}

[[nodiscard]] bool has_audio_timing(ExportFormat format) noexcept {
    return format == ExportFormat::Midi || format == ExportFormat::Wav;
}

// MIDI and WAV play the project itself in the scope's mode.
[[nodiscard]] std::expected<PreparedPerformance, std::string>
render_audio(const Document& document, const ExportOptions& options, std::uint32_t sample_rate) {
    // The current shape is chosen by mode here, so the document goes in unchanged, with no
    // one-step copy, and in the user's playing style.
    const PerformanceOptions request{options.scope == ExportScope::Current
                                         ? PerformanceMode::CurrentShape
                                         : PerformanceMode::Progression,
                                     false, options.current_beats, options.repeats};
    return render_performance(document, request.packed(), options.style, sample_rate,
                              options.sound);
}

// Charts time a progression struck together: the project's steps, or the
// draft as the one step.
[[nodiscard]] std::expected<PreparedPerformance, std::string>
render_chart(const Document& document, const ExportOptions& options, std::uint32_t sample_rate) {
    // The mode is Progression for both scopes, because the draft is first turned into a
    // progression of one step.
    const PerformanceOptions request{PerformanceMode::Progression, false, options.current_beats,
                                     options.repeats};
    if (options.scope == ExportScope::Current) {
        const Document charted = draft_as_step(document, options.current_beats,
                                               without_ties(document.draft_performance));
        return render_performance(charted, request.packed(), PlayingStyle::Together, sample_rate,
                                  options.sound);
    }
    return render_performance(document, request.packed(), PlayingStyle::Together, sample_rate,
                              options.sound);
}

} // namespace

std::expected<void, std::string> check_export_duration(std::uint64_t musical_frames,
                                                       std::uint32_t sample_rate) {
    // The rate is widened before multiplying: ten hours at 192000 Hz is 6,912,000,000 frames, more
    // than 32 bits hold. A length exactly at the limit passes.
    if (musical_frames > std::uint64_t{sample_rate} * longest_export_seconds) {
        return export_refusal::refuse(Refusal::TooLong);
    }
    return {};
}

// Checks run from document to options to scope, so rendering starts only with valid input; the
// first failure is returned with its own message.
std::expected<ExportInput, std::string> check_export_scope(const Document& document,
                                                           const ExportOptions& options) {
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    if (auto valid = options.validate(); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    const bool current = options.scope == ExportScope::Current;
    // Only a progression needs steps; the current shape can be exported from a document without
    // any.
    if (!current && document.steps.empty()) {
        return export_refusal::refuse(Refusal::NoSteps);
    }
    // The exported copy gets value-initialised connections, not the draft's. Both render functions
    // below take the original document instead, so they still see the authored ones.
    Document exported = current ? draft_as_step(document, options.current_beats, {}) : document;
    // The rate option counts for WAV alone. The same rate is used for rendering and for the
    // duration check, which keeps frames and limit comparable.
    const std::uint32_t sample_rate =
        options.format == ExportFormat::Wav ? options.sample_rate : non_audio_export_rate;

    auto performance = has_audio_timing(options.format)
                           ? render_audio(document, options, sample_rate)
                           : render_chart(document, options, sample_rate);
    if (!performance) {
        return std::unexpected(std::move(performance.error()));
    }
    // Can only follow rendering, since the frame count comes from the performance.
    if (auto within = check_export_duration(performance->total_frames, sample_rate); !within) {
        return std::unexpected(std::move(within.error()));
    }

    // Sums the sizes of all event lists. A total of zero is not an error; it sets the last field
    // of the result.
    std::uint64_t note_count = 0;
    for (const auto& events : performance->compiled.events) {
        note_count += events.size();
    }
    // Both values are read before the performance is moved into the result, where initialisers run
    // from left to right.
    const std::uint64_t musical_frames = performance->total_frames;
    const std::uint64_t beats = performance->beat_span;
    return ExportInput{
        std::move(exported), std::move(*performance), musical_frames, note_count, beats,
        sample_rate,         note_count == 0};
}

} // namespace lutmora_engine
