// The text the default preferences are written as, and variants of it, shared
// by the reading and the file tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test_support {

inline constexpr std::string_view default_preferences_text = R"({
  "schema": 1,
  "language": "System",
  "dark": true,
  "auto_audition": true,
  "looping": false,
  "search": {
    "first": 0,
    "last": 24,
    "span": 4,
    "barre": true,
    "open_first": true
  },
  "audition": {
    "sound": {
      "brightness": 0.72,
      "damping": 0.3,
      "decay_s": 4.5,
      "body": 0.65,
      "pick_position": 0.18,
      "release_ms": 110.0,
      "stereo_width": 1.0,
      "level_db": 0.0
    },
    "output": {
      "device": null,
      "sample_rate": null,
      "buffer_frames": 512
    }
  }
})";

// `text` with the first occurrence of `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

inline std::string defaults_with(std::string_view from, std::string_view to) {
    return replaced(std::string(default_preferences_text), from, to);
}

} // namespace test_support
