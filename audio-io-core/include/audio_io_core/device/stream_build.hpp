// The output stream of whichever sample format the device uses, wired to
// the device callback and to an error handler that writes the health byte.
#pragma once

#include <audio_io_core/device/callback/callback_state.hpp>
#include <audio_io_core/device/output_host.hpp>
#include <audio_io_core/device/pcm_stream.hpp>
#include <audio_io_core/device/stream_health.hpp>

#include <expected>
#include <memory>
#include <string>

namespace audio_io_core::device {

// Sets 1 for a device that has gone, 2 for any other stream error (its
// description is dropped).
void report_stream_fault(HealthRecord& health, const StreamFault& fault) noexcept;

// The stream for `format`, holding a share of `state` and of `health`; the
// platform's refusal as its text. The stream is silent until played.
[[nodiscard]] std::expected<std::unique_ptr<PcmStream>, std::string>
build_for_format(const OutputDevice& device, const StreamRequest& request, SampleFormat format,
                 std::shared_ptr<callback::TakeOnceSlot> state,
                 std::shared_ptr<HealthRecord> health);

} // namespace audio_io_core::device
