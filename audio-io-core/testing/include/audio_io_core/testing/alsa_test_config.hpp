// The ALSA configuration every test of an executable that links this runs
// under: the system's own configuration plus a null default device, a file
// PCM over "null" that writes raw samples into a directory of this process,
// a plug over a named PCM, a clocked test PCM ("clocked_test"), one at
// half its rate that keeps what it plays ("clocked_capture"), one at its
// full rate that keeps what it plays ("clocked_capture_full") and one whose
// write blocks forever once it has taken a second at 48 kHz
// ("clocked_stall"). Set up before main, so before the first ALSA call.
#pragma once

#include <chrono>
#include <string>

namespace audio_io_core::testing {

// The directory holding the configuration and what the file PCM writes.
[[nodiscard]] const std::string& alsa_test_directory();
// The raw file the "tone_file" PCM writes.
[[nodiscard]] std::string tone_file_path();
// The raw interleaved frames the "clocked_capture" PCM was given, from its
// last opening.
[[nodiscard]] std::string capture_file_path();
// The same of the "clocked_capture_full" PCM.
[[nodiscard]] std::string full_pace_capture_file_path();

// Makes the clocked test PCM the default device instead of "null", for
// tests whose outputs must stay healthy as on a device with a playback
// clock (the null device is rightly judged clockless). Call it before the
// first ALSA call of the process.
void use_clocked_default();

// Waits, up to `limit`, until a stream thread of this process
// ("audio-io-stream") is inside the "clocked_stall" PCM's write that never
// returns (blocked in the pause system call); false when none got there.
[[nodiscard]] bool
wait_for_stalled_stream(std::chrono::milliseconds limit = std::chrono::minutes(1));

} // namespace audio_io_core::testing
