// What the program needs of an audio device layer: the output devices, their
// configuration ranges and default configuration. `AlsaHost` is the real
// one; tests stand in a host of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio_io_core::device {

// In tag order: the ten sample formats a device buffer can hold.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

[[nodiscard]] std::string_view sample_format_name(SampleFormat format) noexcept;
[[nodiscard]] std::size_t sample_bytes(SampleFormat format) noexcept;

struct BufferSizeRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
    friend bool operator==(const BufferSizeRange&, const BufferSizeRange&) = default;
};

// One supported output configuration: a sample-rate range at one channel
// count and one sample format.
struct ConfigRange {
    std::optional<BufferSizeRange> buffer_size; // none: unknown
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    friend bool operator==(const ConfigRange&, const ConfigRange&) = default;
};

struct StreamConfig {
    std::optional<BufferSizeRange> buffer_size; // none: unknown
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// A device the enumeration returned; only such a device is ever opened.
struct OutputDevice {
    std::string name;
    friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

class OutputHost {
public:
    virtual ~OutputHost() = default;

    // The system's default output device, if there is one.
    [[nodiscard]] virtual std::optional<OutputDevice> default_output_device() = 0;
    // Every output (or input and output) device; the text of a failure.
    [[nodiscard]] virtual std::expected<std::vector<OutputDevice>, std::string>
    enumerate_output_devices() = 0;
    [[nodiscard]] virtual std::expected<std::vector<ConfigRange>, std::string>
    supported_output_configs(const OutputDevice& device) = 0;
    [[nodiscard]] virtual std::expected<StreamConfig, std::string>
    default_output_config(const OutputDevice& device) = 0;
};

} // namespace audio_io_core::device
