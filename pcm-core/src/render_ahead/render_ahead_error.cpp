// Display sentences of the render-ahead outcomes.
#include <pcm_core/render_ahead/render_ahead_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace pcm_core::render_ahead {
namespace {

using Kind = RenderAheadErrorKind;

constexpr std::array<base_core::MessageRow<Kind>, 8> render_ahead_sentences{{
    {Kind::InvalidSettings, "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"},
    {Kind::WorkerNotCreated, "could not create render-ahead worker: {error}"},
    {Kind::InitialAudioTimedOut,
     "render-ahead worker did not prepare its initial audio within five seconds"},
    {Kind::StoppedBeforeInitialAudio,
     "render-ahead worker stopped before preparing its initial audio"},
    {Kind::SourcePanicked, "render-ahead source panicked"},
    {Kind::SourceRefused, "render-ahead source refused the remaining audio"},
    {Kind::SourceOverreported,
     "render-ahead source reported {completed} completed frames for {requested} requested frames"},
    {Kind::FrameClockExhausted, "render-ahead absolute frame clock is exhausted"},
}};
static_assert(base_core::rows_in_order(render_ahead_sentences));

} // namespace

std::string RenderAheadError::message() const {
    const std::string_view text = base_core::sentence_of(kind, render_ahead_sentences);
    switch (kind) {
    case Kind::WorkerNotCreated:
        return fmt::format(fmt::runtime(text),
                           fmt::arg("error", base_core::cause_of<std::string>(*this)));
    case Kind::SourceOverreported: {
        const FrameCounts& counts = base_core::cause_of<FrameCounts>(*this);
        return fmt::format(fmt::runtime(text), fmt::arg("completed", counts.completed),
                           fmt::arg("requested", counts.requested));
    }
    case Kind::InvalidSettings:
    case Kind::InitialAudioTimedOut:
    case Kind::StoppedBeforeInitialAudio:
    case Kind::SourcePanicked:
    case Kind::SourceRefused:
    case Kind::FrameClockExhausted:
        return std::string(text);
    }
    return std::string(text);
}

} // namespace pcm_core::render_ahead
