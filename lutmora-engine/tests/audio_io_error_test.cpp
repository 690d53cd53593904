// The sentences of the audio file failures.
#include <lutmora_engine/infra/audio/audio_io_error.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {
namespace audio_io_error_test {

using lutmora_engine::AudioIoError;
using lutmora_engine::AudioIoErrorKind;

// Builds audio failures through their factories and compares each whole sentence, so the wording,
// the order of the numbers and the placing of the caller's text are all pinned.
TEST(AudioIoError, EachKindSaysWhatFailed) {
    struct Case {
        AudioIoError error;
        std::string message;
    };
    // The first row takes its words from the system's text for the error number, followed by the
    // number itself. The allocation row asks for 2^32 bytes, one more than 32 bits can hold, so a
    // narrowed count would print as 0.
    const Case cases[] = {
        {AudioIoError::io(ENOENT), "io error: No such file or directory (os error 2)"},
        {AudioIoError::with_text(AudioIoErrorKind::Decode, "truncated chunk"),
         "decode failed: truncated chunk"},
        {AudioIoError::with_text(AudioIoErrorKind::Encode, "disk full"),
         "encode failed: disk full"},
        {AudioIoError::with_text(AudioIoErrorKind::ChannelLayout, "5.1"),
         "unsupported channel layout: 5.1"},
        {AudioIoError::with_text(AudioIoErrorKind::InvalidInput, "Float WAV requires a valid rate"),
         "invalid input: Float WAV requires a valid rate"},
        // The actual value before the limit.
        {AudioIoError::limit("frames", 10, 4), "audio frames exceeds its limit (10 > 4)"},
        {AudioIoError::allocation("planes", 4'294'967'296),
         "audio allocation failed for planes (4294967296 bytes requested)"},
        {AudioIoError::with_text(AudioIoErrorKind::Backend, "no device"),
         "backend unavailable: no device"},
    };
    for (const Case& c : cases) {
        // The expected sentence doubles as the row's name when a comparison fails.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.message(), c.message);
    }
}

} // namespace audio_io_error_test
} // namespace
