// Listing, opening and configuring devices through an output host, and the
// PCM kind probe over the global ALSA configuration.
#include <audio_io_core/device/devices.hpp>

#include <audio_io_core/device/alsa_host.hpp>

#include "device/alsa_pcm.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>

namespace audio_io_core::device {
namespace {

// Lists, opens and configures output devices through a host, turning its failures into stream
// errors, and separately looks up a PCM name in the ALSA configuration. An enumerated device is
// used only if the host reports at least one configuration for it, while the default device is
// taken without that check. A requested sample rate is a wish: if it cannot be met, the device's
// default configuration is returned.
bool is_blank(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// A failed query counts like an empty answer, so one device that cannot be read is skipped instead
// of failing the whole list.
bool has_configuration(OutputHost& host, const OutputDevice& device) {
    const auto ranges = host.supported_output_configs(device);
    return ranges && !ranges->empty();
}

std::expected<std::vector<OutputDevice>, OutputStreamError> enumerate(OutputHost& host) {
    auto devices = host.enumerate_output_devices();
    if (!devices) {
        return std::unexpected(OutputStreamError::device(
            fmt::format("could not enumerate output devices: {}", devices.error())));
    }
    return std::move(*devices);
}

// Both ends belong to the range: 44,100 to 48,000 holds either of those rates.
bool holds_rate(const ConfigRange& range, std::uint32_t rate) {
    return range.min_rate <= rate && rate <= range.max_rate;
}

StreamConfig at_rate(const ConfigRange& range, std::uint32_t rate) {
    return StreamConfig{range.buffer_size, rate, range.channels, range.format};
}

} // namespace

std::expected<std::vector<OutputDeviceInfo>, OutputStreamError>
list_output_devices(OutputHost& host) {
    const QuietAlsaErrors quiet;
    const std::optional<OutputDevice> fallback = host.default_output_device();
    auto devices = enumerate(host);
    if (!devices) {
        return std::unexpected(devices.error());
    }
    std::vector<std::string> names;
    for (const OutputDevice& device : *devices) {
        if (has_configuration(host, device)) {
            names.push_back(device.name);
        }
    }
    // The default may be missing from the names gathered above, so it is added regardless; a
    // repeat is removed below.
    if (fallback) {
        names.push_back(fallback->name);
    }
    std::erase_if(names, [](const std::string& name) { return is_blank(name); });
    // unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<OutputDeviceInfo> list;
    list.reserve(names.size());
    for (std::string& name : names) {
        // Compared before the next statement moves the name away.
        const bool is_default = fallback && name == fallback->name;
        list.push_back(OutputDeviceInfo{std::move(name), is_default});
    }
    // Names are sorted already; a stable move of the default to the front
    // keeps the rest in byte order.
    std::stable_partition(list.begin(), list.end(),
                          [](const OutputDeviceInfo& info) { return info.is_default; });
    return list;
}

std::expected<OutputDevice, OutputStreamError>
open_output_device(OutputHost& host, const std::optional<std::string>& name) {
    const QuietAlsaErrors quiet;
    if (!name) {
        std::optional<OutputDevice> fallback = host.default_output_device();
        if (!fallback) {
            return std::unexpected(OutputStreamError::device("no default output device available"));
        }
        return std::move(*fallback);
    }
    auto devices = enumerate(host);
    if (!devices) {
        return std::unexpected(devices.error());
    }
    std::vector<std::string> others;
    for (OutputDevice& device : *devices) {
        if (!has_configuration(host, device)) {
            continue;
        }
        if (device.name == *name) {
            return std::move(device);
        }
        // Limits only how many names the error message offers; the search for an exact match goes
        // on through the remaining devices.
        if (others.size() < max_named_alternatives) {
            others.push_back(device.name);
        }
    }
    if (others.empty()) {
        return std::unexpected(
            OutputStreamError::device(fmt::format("output device not found: {}", *name)));
    }
    return std::unexpected(OutputStreamError::device(
        fmt::format("output device not found: {}; available output devices: {}", *name,
                    fmt::join(others, ", "))));
}

std::expected<StreamConfig, OutputStreamError>
default_output_config(OutputHost& host, const OutputDevice& device,
                      std::optional<std::uint32_t> requested_rate) {
    const QuietAlsaErrors quiet;
    auto fallback = host.default_output_config(device);
    if (!fallback) {
        return std::unexpected(OutputStreamError::device(
            fmt::format("could not read the default output format: {}", fallback.error())));
    }
    if (!requested_rate || *requested_rate == fallback->sample_rate) {
        return std::move(*fallback);
    }
    const auto ranges = host.supported_output_configs(device);
    if (!ranges) {
        return std::move(*fallback);
    }
    const std::uint32_t rate = *requested_rate;
    // The first pass changes nothing but the rate. With a stereo default at 48,000 Hz and 44,100
    // requested, a stereo range of the same format that holds 44,100 wins over a mono range listed
    // earlier.
    for (const ConfigRange& range : *ranges) {
        if (holds_rate(range, rate) && range.channels == fallback->channels &&
            range.format == fallback->format) {
            return at_rate(range, rate);
        }
    }
    // The second pass puts the rate before the layout: the first range that holds it is taken with
    // its own channels and format.
    for (const ConfigRange& range : *ranges) {
        if (holds_rate(range, rate)) {
            return at_rate(range, rate);
        }
    }
    return std::move(*fallback);
}

// A missing key, a value that is not a string and a different string all give false. The text
// belongs to the configuration node, so it is compared while the node is alive and is not freed.
bool config_string_equals(snd_config_t* config, const char* key,
                          std::string_view expected) noexcept {
    snd_config_t* node = nullptr;
    if (snd_config_search(config, key, &node) < 0) {
        return false;
    }
    const char* text = nullptr;
    if (snd_config_get_string(node, &text) < 0 || text == nullptr) {
        return false;
    }
    return std::string_view(text) == expected;
}

PcmKind probe_pcm_kind(std::string_view name) noexcept {
    // A C string ends at the first null character, so such a name would look up a different,
    // shorter one.
    if (name.find('\0') != std::string_view::npos) {
        return PcmKind::Other;
    }
    const QuietAlsaErrors quiet;
    // A copy for the C call; a name too long to copy is no PCM we know.
    char buffer[512];
    // One byte is kept for the terminator, so the longest name that fits has 511 characters.
    if (name.size() >= sizeof buffer) {
        return PcmKind::Other;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';

    snd_config_t* top = nullptr;
    // 0 and 1 both mean success (1: the configuration was reread).
    if (snd_config_update_ref(&top) < 0) {
        return PcmKind::Other;
    }
    snd_config_t* definition = nullptr;
    PcmKind kind = PcmKind::Other;
    if (snd_config_search_definition(top, "pcm", buffer, &definition) >= 0) {
        // A plug over hw counts as direct hardware too, because plug only converts formats, rates
        // and channels in front of its slave.
        if (config_string_equals(definition, "type", "hw") ||
            (config_string_equals(definition, "type", "plug") &&
             config_string_equals(definition, "slave.pcm.type", "hw"))) {
            kind = PcmKind::DirectHardware;
        }
        // The search returns a definition that the caller must delete, while top is a counted
        // reference that is released after it on both outcomes of the search.
        snd_config_delete(definition);
    }
    snd_config_unref(top);
    return kind;
}

} // namespace audio_io_core::device
