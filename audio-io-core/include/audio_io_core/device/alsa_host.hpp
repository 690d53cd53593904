// The device side of our layer over libasound. Devices are the PCM names
// `snd_device_name_hint` lists for output (or both directions); their ranges
// and default configuration come from the hardware parameters of a
// non-blocking open, so a busy device never holds its caller.
#pragma once

#include <audio_io_core/device/output_host.hpp>

namespace audio_io_core::device {

// The name of the system's default PCM.
inline constexpr std::string_view default_pcm_name = "default";
// Preferred when the device allows it.
inline constexpr std::uint32_t preferred_sample_rate = 48000;
inline constexpr std::uint16_t preferred_channels = 2;
// Channel counts listed per format and rate range, from the device's least.
inline constexpr std::uint16_t max_listed_channels = 8;

class AlsaHost final : public OutputHost {
public:
    // The default device is "default" when a non-blocking open of it works.
    [[nodiscard]] std::optional<OutputDevice> default_output_device() override;
    [[nodiscard]] std::expected<std::vector<OutputDevice>, std::string>
    enumerate_output_devices() override;
    // One range per supported format and channel count (up to 8 channels).
    [[nodiscard]] std::expected<std::vector<ConfigRange>, std::string>
    supported_output_configs(const OutputDevice& device) override;
    // The first supported format of f32, i32, i16, f64, u8, i8, u16, u32;
    // 2 channels, or the nearest count the device allows; 48000 Hz, or the
    // nearest rate it allows.
    [[nodiscard]] std::expected<StreamConfig, std::string>
    default_output_config(const OutputDevice& device) override;
};

// Silences libasound's error printing on the calling thread while it lives,
// and restores the previous handler afterwards.
class QuietAlsaErrors {
public:
    QuietAlsaErrors() noexcept;
    ~QuietAlsaErrors();
    QuietAlsaErrors(const QuietAlsaErrors&) = delete;
    QuietAlsaErrors& operator=(const QuietAlsaErrors&) = delete;

private:
    void* previous_;
};

} // namespace audio_io_core::device
