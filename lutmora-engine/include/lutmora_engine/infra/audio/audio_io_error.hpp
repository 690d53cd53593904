// Why reading or writing an audio file failed, with the sentence that says
// so. The WAV writer refuses with it; the headless checks report it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lutmora_engine {

enum class AudioIoErrorKind : std::uint8_t {
    Io = 0,            // carries the operating system's error number
    Decode = 1,        // carries a text
    Encode = 2,        // carries a text
    ChannelLayout = 3, // carries a text
    InvalidInput = 4,  // carries a text
    Limit = 5,         // carries an AudioLimit
    Allocation = 6,    // carries an AudioAllocation
    Backend = 7,       // carries a text
};

// A quantity above its bound; `what` names it ("frames", "channels").
struct AudioLimit {
    std::string_view what;
    std::uint64_t actual = 0;
    std::uint64_t limit = 0;

    friend bool operator==(const AudioLimit&, const AudioLimit&) = default;
};

// A buffer that could not be allocated; `what` names it.
struct AudioAllocation {
    std::string_view what;
    std::uint64_t bytes = 0;

    friend bool operator==(const AudioAllocation&, const AudioAllocation&) = default;
};

struct AudioIoError {
    using Cause = std::variant<int, std::string, AudioLimit, AudioAllocation>;

    AudioIoErrorKind kind = AudioIoErrorKind::Io;
    Cause cause{};

    [[nodiscard]] static AudioIoError io(int os_error) { return {AudioIoErrorKind::Io, os_error}; }
    // Decode, Encode, ChannelLayout, InvalidInput or Backend with `text`.
    [[nodiscard]] static AudioIoError with_text(AudioIoErrorKind kind, std::string text) {
        return {kind, std::move(text)};
    }
    [[nodiscard]] static AudioIoError limit(std::string_view what, std::uint64_t actual,
                                            std::uint64_t limit) {
        return {AudioIoErrorKind::Limit, AudioLimit{what, actual, limit}};
    }
    [[nodiscard]] static AudioIoError allocation(std::string_view what, std::uint64_t bytes) {
        return {AudioIoErrorKind::Allocation, AudioAllocation{what, bytes}};
    }

    // "io error: " and the system's text, "decode failed: …", "encode
    // failed: …", "unsupported channel layout: …", "invalid input: …",
    // "audio frames exceeds its limit (10 > 4)", "audio allocation failed
    // for planes (4096 bytes requested)", "backend unavailable: …". A kind
    // without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const AudioIoError&, const AudioIoError&) = default;
};

} // namespace lutmora_engine
