// Sentences of the audio file failures.
#include <lutmora_engine/infra/audio/audio_io_error.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace lutmora_engine {
namespace {

using Kind = AudioIoErrorKind;

// One brace per value the kind carries.
constexpr std::array<base_core::MessageRow<Kind>, 8> audio_io_sentences{{
    {Kind::Io, "io error: {}"},
    {Kind::Decode, "decode failed: {}"},
    {Kind::Encode, "encode failed: {}"},
    {Kind::ChannelLayout, "unsupported channel layout: {}"},
    {Kind::InvalidInput, "invalid input: {}"},
    {Kind::Limit, "audio {} exceeds its limit ({} > {})"},
    {Kind::Allocation, "audio allocation failed for {} ({} bytes requested)"},
    {Kind::Backend, "backend unavailable: {}"},
}};
static_assert(base_core::rows_in_order(audio_io_sentences));

} // namespace

std::string AudioIoError::message() const {
    const auto sentence = fmt::runtime(base_core::sentence_of(kind, audio_io_sentences));
    switch (kind) {
    case Kind::Io:
        return fmt::format(sentence, system_error_text(base_core::cause_of<int>(*this)));
    case Kind::Decode:
    case Kind::Encode:
    case Kind::ChannelLayout:
    case Kind::InvalidInput:
    case Kind::Backend:
        return fmt::format(sentence, base_core::cause_of<std::string>(*this));
    case Kind::Limit: {
        const auto& limit = base_core::cause_of<AudioLimit>(*this);
        return fmt::format(sentence, limit.what, limit.actual, limit.limit);
    }
    case Kind::Allocation: {
        const auto& allocation = base_core::cause_of<AudioAllocation>(*this);
        return fmt::format(sentence, allocation.what, allocation.bytes);
    }
    }
    return std::string(base_core::sentence_of(kind, audio_io_sentences));
}

} // namespace lutmora_engine
