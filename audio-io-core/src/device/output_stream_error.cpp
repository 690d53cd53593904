// Display sentences of the device output's refusals.
#include <audio_io_core/device/output_stream_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace audio_io_core {
namespace {

// Turns an output stream error into one sentence: the kind picks a template from this table, and
// the cause held by the error fills its placeholder. Text causes go in by position and the timeout
// by the name ms, so a placeholder changed here needs the same change in message().
constexpr std::array<base_core::MessageRow<OutputStreamErrorKind>, 3> output_stream_sentences{{
    {OutputStreamErrorKind::Device, "audio device error: {0}"},
    {OutputStreamErrorKind::Stream, "audio stream error: {0}"},
    {OutputStreamErrorKind::StartTimeout, "audio stream start timed out after {ms} ms"},
}};
static_assert(base_core::rows_in_order(output_stream_sentences));

} // namespace

std::string OutputStreamError::message() const {
    const std::string_view text = base_core::sentence_of(kind, output_stream_sentences);
    switch (kind) {
    case OutputStreamErrorKind::Device:
    case OutputStreamErrorKind::Stream:
        return fmt::format(fmt::runtime(text), base_core::cause_of<std::string>(*this));
    case OutputStreamErrorKind::StartTimeout:
        // A cause of 500 gives "audio stream start timed out after 500 ms".
        return fmt::format(fmt::runtime(text),
                           fmt::arg("ms", base_core::cause_of<std::uint64_t>(*this)));
    }
    return std::string(text);
}

} // namespace audio_io_core
