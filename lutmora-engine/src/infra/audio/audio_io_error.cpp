// Sentences of the audio file failures.
#include <lutmora_engine/infra/audio/audio_io_error.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

// One brace per value the kind carries.
constexpr std::array<base_core::MessageRow<AudioIoErrorKind>, 8> audio_io_sentences{{
    {AudioIoErrorKind::Io, "io error: {}"},
    {AudioIoErrorKind::Decode, "decode failed: {}"},
    {AudioIoErrorKind::Encode, "encode failed: {}"},
    {AudioIoErrorKind::ChannelLayout, "unsupported channel layout: {}"},
    {AudioIoErrorKind::InvalidInput, "invalid input: {}"},
    {AudioIoErrorKind::Limit, "audio {} exceeds its limit ({} > {})"},
    {AudioIoErrorKind::Allocation, "audio allocation failed for {} ({} bytes requested)"},
    {AudioIoErrorKind::Backend, "backend unavailable: {}"},
}};
// A failed check stops the build, so a row added or moved here must keep the order that
// rows_in_order asks for.
static_assert(base_core::rows_in_order(audio_io_sentences));

} // namespace

// The kind decides both the sentence and the type asked of cause_of: an int for Io, an AudioLimit
// or AudioAllocation for those two kinds, a std::string for the rest. fmt::runtime puts off the
// format check until the call, so a sentence with more braces than its case passes values compiles
// and then throws.
std::string AudioIoError::message() const {
    const auto sentence = fmt::runtime(base_core::sentence_of(kind, audio_io_sentences));
    switch (kind) {
    case AudioIoErrorKind::Io:
        return fmt::format(sentence, system_error_text(base_core::cause_of<int>(*this)));
    case AudioIoErrorKind::Decode:
    case AudioIoErrorKind::Encode:
    case AudioIoErrorKind::ChannelLayout:
    case AudioIoErrorKind::InvalidInput:
    case AudioIoErrorKind::Backend:
        return fmt::format(sentence, base_core::cause_of<std::string>(*this));
    case AudioIoErrorKind::Limit: {
        const auto& limit = base_core::cause_of<AudioLimit>(*this);
        // The measured value goes before the bound: 12 against a limit of 10 reads "(12 > 10)".
        return fmt::format(sentence, limit.what, limit.actual, limit.limit);
    }
    case AudioIoErrorKind::Allocation: {
        const auto& allocation = base_core::cause_of<AudioAllocation>(*this);
        return fmt::format(sentence, allocation.what, allocation.bytes);
    }
    }
    // Reached only when no case matches the kind; the text is returned unformatted.
    return std::string(base_core::sentence_of(kind, audio_io_sentences));
}

} // namespace lutmora_engine
