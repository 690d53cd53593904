// Health byte sentences, the confirmation of a healthy stream and the
// output stream errors' texts.
#include <audio_io_core/device/output_stream_error.hpp>
#include <audio_io_core/device/stream_health.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace audio_io_core {
namespace {
namespace stream_health_test {

TEST(StreamHealth, EachByteHasItsMessage) {
    struct Case {
        std::uint8_t health;
        std::optional<std::string> message;
    };
    // Both 0 and 4 are free of a message; values from 5 up share the text for unknown errors, so a
    // byte without a meaning of its own is still reported.
    const Case cases[] = {
        {0, std::nullopt},
        {1, "audio output device is no longer available"},
        {2, "audio output backend reported a stream error"},
        {3, "audio output device is consuming samples without a playback clock"},
        {4, std::nullopt},
        {5, "audio output stream reported an unknown error"},
        {7, "audio output stream reported an unknown error"},
        {255, "audio output stream reported an unknown error"},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.health));
        const auto message = stream_health_message(c.health);
        // Must hold before the texts are compared, because reading an empty optional is undefined.
        ASSERT_EQ(message.has_value(), c.message.has_value());
        if (message) {
            EXPECT_EQ(*message, *c.message);
        }
    }
}

TEST(StreamHealth, ConfirmingTurnsOnlyTheUnjudgedStateHealthy) {
    // A new record counts as unjudged until something is set, and confirming it gives 0.
    HealthRecord unjudged;
    unjudged.confirm_healthy();
    EXPECT_EQ(unjudged.health(), 0);

    HealthRecord failed;
    // A failure already recorded survives a later confirmation, so a late healthy verdict cannot
    // hide it.
    failed.set_health(StreamHealth::BackendError);
    failed.confirm_healthy();
    EXPECT_EQ(failed.health(), 2);
}

TEST(StreamHealth, StatusMessageIsReplaced) {
    HealthRecord record;
    EXPECT_FALSE(record.status().has_value());
    record.store_status("first");
    record.store_status("second");
    // One message is kept, the latest. An empty optional would compare unequal to the text.
    EXPECT_EQ(record.status(), "second");
}

TEST(OutputStreamError, DisplaysItsCarriedValue) {
    struct Case {
        OutputStreamError error;
        std::string text;
    };
    // The kind of error picks the prefix, and the carried value follows; for the timeout that is a
    // number, shown in milliseconds.
    const Case cases[] = {
        {OutputStreamError::device("no default output device available"),
         "audio device error: no default output device available"},
        {OutputStreamError::stream("Device or resource busy"),
         "audio stream error: Device or resource busy"},
        {OutputStreamError::start_timeout(5000), "audio stream start timed out after 5000 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.message(), c.text);
    }
}

} // namespace stream_health_test
} // namespace
} // namespace audio_io_core
