// The device list the settings page offers, opening the device a request
// names, the stream configuration and the PCM kind probe.
#pragma once

#include <audio_io_core/device/output_host.hpp>
#include <audio_io_core/device/output_stream_error.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _snd_config snd_config_t;

namespace audio_io_core::device {

// Other devices a "not found" message names at most.
inline constexpr std::size_t max_named_alternatives = 8;

struct OutputDeviceInfo {
    std::string name;
    bool is_default = false;
    friend bool operator==(const OutputDeviceInfo&, const OutputDeviceInfo&) = default;
};

// What the probe found of a device's PCM.
enum class PcmKind : std::uint8_t {
    Other = 0,
    DirectHardware = 1, // "hw", or "plug" straight over "hw"
};

// Every device with at least one readable configuration, plus the default
// one, without blank names or repeats: the default first, then by name.
[[nodiscard]] std::expected<std::vector<OutputDeviceInfo>, OutputStreamError>
list_output_devices(OutputHost& host);

// The default device without a name; with one, the first device with a
// readable configuration whose name equals it byte for byte. Never another
// device in its place.
[[nodiscard]] std::expected<OutputDevice, OutputStreamError>
open_output_device(OutputHost& host, const std::optional<std::string>& name);

// The default configuration; at another requested rate, the first range
// that holds it with the default's channels and format, else the first
// range that holds it, else the default configuration unchanged.
[[nodiscard]] std::expected<StreamConfig, OutputStreamError>
default_output_config(OutputHost& host, const OutputDevice& device,
                      std::optional<std::uint32_t> requested_rate);

// Whether the ALSA definition of the PCM `name` is direct hardware. Any
// configuration error, or a name holding a zero byte, gives Other.
[[nodiscard]] PcmKind probe_pcm_kind(std::string_view name) noexcept;

// True when `key` below `config` is a string exactly equal to `expected`.
[[nodiscard]] bool config_string_equals(snd_config_t* config, const char* key,
                                        std::string_view expected) noexcept;

} // namespace audio_io_core::device
