// Display sentences of the render-ahead outcomes.
#include <pcm_core/render_ahead/render_ahead_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace pcm_core::render_ahead {
namespace {

// Turns a render-ahead error into its display sentence. message looks the text up by kind, fills
// the named placeholders of two kinds from the cause kept in the error, and returns the others
// unchanged. A placeholder in the table and its fmt::arg must have the same name, because fmt
// parses these texts at run time and throws on a name it cannot find.
constexpr std::array<base_core::MessageRow<RenderAheadErrorKind>, 8> render_ahead_sentences{{
    {RenderAheadErrorKind::InvalidSettings,
     "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"},
    {RenderAheadErrorKind::WorkerNotCreated, "could not create render-ahead worker: {error}"},
    {RenderAheadErrorKind::InitialAudioTimedOut,
     "render-ahead worker did not prepare its initial audio within five seconds"},
    {RenderAheadErrorKind::StoppedBeforeInitialAudio,
     "render-ahead worker stopped before preparing its initial audio"},
    {RenderAheadErrorKind::SourcePanicked, "render-ahead source panicked"},
    {RenderAheadErrorKind::SourceRefused, "render-ahead source refused the remaining audio"},
    {RenderAheadErrorKind::SourceOverreported,
     "render-ahead source reported {completed} completed frames for {requested} requested frames"},
    {RenderAheadErrorKind::FrameClockExhausted, "render-ahead absolute frame clock is exhausted"},
}};
// Stops the build if rows_in_order rejects the table, so a kind and its row must be changed
// together.
static_assert(base_core::rows_in_order(render_ahead_sentences));

} // namespace

std::string RenderAheadError::message() const {
    const std::string_view text = base_core::sentence_of(kind, render_ahead_sentences);
    switch (kind) {
    case RenderAheadErrorKind::WorkerNotCreated:
        // The reason is read as a string, so an error of this kind must be built with one.
        return fmt::format(fmt::runtime(text),
                           fmt::arg("error", base_core::cause_of<std::string>(*this)));
    case RenderAheadErrorKind::SourceOverreported: {
        // With 300 completed and 256 requested, the text reads "reported 300 completed frames for
        // 256 requested frames".
        const FrameCounts& counts = base_core::cause_of<FrameCounts>(*this);
        return fmt::format(fmt::runtime(text), fmt::arg("completed", counts.completed),
                           fmt::arg("requested", counts.requested));
    }
    // Listed by name with no default, so a compiler's switch warning can point to a kind added
    // later.
    case RenderAheadErrorKind::InvalidSettings:
    case RenderAheadErrorKind::InitialAudioTimedOut:
    case RenderAheadErrorKind::StoppedBeforeInitialAudio:
    case RenderAheadErrorKind::SourcePanicked:
    case RenderAheadErrorKind::SourceRefused:
    case RenderAheadErrorKind::FrameClockExhausted:
        return std::string(text);
    }
    // Reached only by a value outside the enumeration.
    return std::string(text);
}

} // namespace pcm_core::render_ahead
