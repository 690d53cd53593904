// Devices, ranges and the default configuration from libasound.
#include <audio_io_core/device/alsa_host.hpp>

#include "device/alsa_pcm.hpp"

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace audio_io_core::device {
namespace {

struct FormatRow {
    SampleFormat format;
    std::string_view name;
    std::size_t bytes;
};

// Rows stand in the order of the enumerators, because the two lookups below use a format's numeric
// value as the row index: I16 has value 1 and so reads the second row.
constexpr std::array<FormatRow, 10> format_rows{{
    {SampleFormat::I8, "i8", 1},
    {SampleFormat::I16, "i16", 2},
    {SampleFormat::I32, "i32", 4},
    {SampleFormat::I64, "i64", 8},
    {SampleFormat::U8, "u8", 1},
    {SampleFormat::U16, "u16", 2},
    {SampleFormat::U32, "u32", 4},
    {SampleFormat::U64, "u64", 8},
    {SampleFormat::F32, "f32", 4},
    {SampleFormat::F64, "f64", 8},
}};
// Stops the build when a row is out of place, which would otherwise give a format another one's
// name and byte size.
static_assert(base_core::rows_in_order(format_rows, &FormatRow::format));

// The order in which a default format is chosen.
constexpr std::array<SampleFormat, 8> default_format_preference{
    SampleFormat::F32, SampleFormat::I32, SampleFormat::I16, SampleFormat::F64,
    SampleFormat::U8,  SampleFormat::I8,  SampleFormat::U16, SampleFormat::U32};

void ignore_alsa_error(const char*, int, const char*, int, const char*, va_list) {}

// Frees the whole hint array in one call. The strings read out of a hint are separate allocations
// and are freed on their own.
struct HintsFree {
    void operator()(void** hints) const noexcept { snd_device_name_free_hint(hints); }
};

// A limit stays 0 when its query fails, so users raise the channel minimum to 1 themselves.
// `period` is set only when both of its bounds could be read.
struct HwLimits {
    unsigned int min_rate = 0;
    unsigned int max_rate = 0;
    unsigned int min_channels = 0;
    unsigned int max_channels = 0;
    std::optional<BufferSizeRange> period;
};

HwLimits limits_of(snd_pcm_hw_params_t* params) {
    HwLimits limits;
    // ALSA reports here whether the exact bound lies just below or above the returned integer. The
    // value is not used, so a fractional bound counts as its integer.
    int dir = 0;
    snd_pcm_hw_params_get_rate_min(params, &limits.min_rate, &dir);
    snd_pcm_hw_params_get_rate_max(params, &limits.max_rate, &dir);
    snd_pcm_hw_params_get_channels_min(params, &limits.min_channels);
    snd_pcm_hw_params_get_channels_max(params, &limits.max_channels);
    snd_pcm_uframes_t min_period = 0;
    snd_pcm_uframes_t max_period = 0;
    if (snd_pcm_hw_params_get_period_size_min(params, &min_period, &dir) == 0 &&
        snd_pcm_hw_params_get_period_size_max(params, &max_period, &dir) == 0) {
        // ALSA's frame count can be 64 bits wide. Saturating keeps a huge limit huge, whereas a
        // plain cast would turn 2^32 frames into 0.
        const auto clamp32 = [](snd_pcm_uframes_t frames) {
            return static_cast<std::uint32_t>(
                std::min<snd_pcm_uframes_t>(frames, std::numeric_limits<std::uint32_t>::max()));
        };
        limits.period = BufferSizeRange{clamp32(min_period), clamp32(max_period)};
    }
    return limits;
}

// Only tests the format and does not narrow `params`, so one parameter set serves a whole series
// of formats. A format ALSA has no counterpart for counts as unsupported.
bool format_supported(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, SampleFormat format) {
    const std::optional<snd_pcm_format_t> alsa = alsa_format(format);
    return alsa && snd_pcm_hw_params_test_format(pcm, params, *alsa) == 0;
}

// Saturates instead of wrapping: 70000 channels become 65535, not 4464.
std::uint16_t clamp_channels(unsigned int value) {
    return static_cast<std::uint16_t>(
        std::min<unsigned int>(value, std::numeric_limits<std::uint16_t>::max()));
}

// A device opened for its configuration space.
struct OpenSpace {
    // Kept together with the parameters because each format test needs both, so the PCM has to
    // stay open as long as they are in use.
    PcmHandle pcm;
    HwParams params;
};

std::expected<OpenSpace, std::string> open_space(const OutputDevice& device) {
    auto pcm = open_playback(device.name);
    if (!pcm) {
        return std::unexpected(pcm.error());
    }
    auto params = any_hw_params(pcm->get());
    if (!params) {
        return std::unexpected(params.error());
    }
    return OpenSpace{std::move(*pcm), std::move(*params)};
}

} // namespace

std::string_view sample_format_name(SampleFormat format) noexcept {
    return format_rows[static_cast<std::size_t>(format)].name;
}

std::size_t sample_bytes(SampleFormat format) noexcept {
    return format_rows[static_cast<std::size_t>(format)].bytes;
}

// The multi-byte constants are ALSA's native-endian ones, so samples can be written as they lie in
// memory.
std::optional<snd_pcm_format_t> alsa_format(SampleFormat format) noexcept {
    switch (format) {
    case SampleFormat::I8:
        return SND_PCM_FORMAT_S8;
    case SampleFormat::I16:
        return SND_PCM_FORMAT_S16;
    case SampleFormat::I32:
        return SND_PCM_FORMAT_S32;
    case SampleFormat::U8:
        return SND_PCM_FORMAT_U8;
    case SampleFormat::U16:
        return SND_PCM_FORMAT_U16;
    case SampleFormat::U32:
        return SND_PCM_FORMAT_U32;
    case SampleFormat::F32:
        return SND_PCM_FORMAT_FLOAT;
    case SampleFormat::F64:
        return SND_PCM_FORMAT_FLOAT64;
    case SampleFormat::I64:
    case SampleFormat::U64:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string alsa_error_text(int error) {
    return snd_strerror(error);
}

std::expected<PcmHandle, std::string> open_playback(const std::string& name) {
    snd_pcm_t* pcm = nullptr;
    // Without the non-blocking flag, opening a PCM that another program holds could wait for its
    // release; with it the call fails at once. The PCM itself also stays in non-blocking mode
    // afterwards.
    const int status = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (status < 0) {
        return std::unexpected(alsa_error_text(status));
    }
    return PcmHandle(pcm);
}

std::expected<HwParams, std::string> any_hw_params(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* raw = nullptr;
    if (const int status = snd_pcm_hw_params_malloc(&raw); status < 0) {
        return std::unexpected(alsa_error_text(status));
    }
    // Ownership is taken before the next call can fail, so that its early return does not leak the
    // allocation.
    HwParams params(raw);
    // Fills the set with the PCM's full configuration space, so limits read from it are the widest
    // the device reports.
    if (const int status = snd_pcm_hw_params_any(pcm, params.get()); status < 0) {
        return std::unexpected(alsa_error_text(status));
    }
    return params;
}

// Swaps in the silent handler for the calling thread only and keeps the former one for the
// destructor. The object must therefore end on the thread that created it, and nested ones in
// reverse order.
QuietAlsaErrors::QuietAlsaErrors() noexcept
    : previous_(reinterpret_cast<void*>(snd_lib_error_set_local(&ignore_alsa_error))) {}

QuietAlsaErrors::~QuietAlsaErrors() {
    snd_lib_error_set_local(reinterpret_cast<snd_local_error_handler_t>(previous_));
}

std::optional<OutputDevice> AlsaHost::default_output_device() {
    const std::string name(default_pcm_name);
    // The default counts as present only if it opens right now, so a busy one gives none too. The
    // handle is a temporary and is gone before the function returns.
    if (!open_playback(name)) {
        return std::nullopt;
    }
    return OutputDevice{name};
}

std::expected<std::vector<OutputDevice>, std::string> AlsaHost::enumerate_output_devices() {
    void** raw = nullptr;
    // Card -1 asks for the hints of all cards as well as the PCMs defined in the configuration.
    // The array ends with a null pointer, which stops the loop below.
    if (const int status = snd_device_name_hint(-1, "pcm", &raw); status < 0) {
        return std::unexpected(alsa_error_text(status));
    }
    const std::unique_ptr<void*, HintsFree> hints(raw);
    std::vector<OutputDevice> devices;
    for (void** hint = raw; *hint != nullptr; ++hint) {
        const std::unique_ptr<char, decltype(&std::free)> name(
            snd_device_name_get_hint(*hint, "NAME"), &std::free);
        const std::unique_ptr<char, decltype(&std::free)> direction(
            snd_device_name_get_hint(*hint, "IOID"), &std::free);
        if (name == nullptr) {
            continue;
        }
        // No direction means both.
        if (direction != nullptr && std::strcmp(direction.get(), "Output") != 0) {
            continue;
        }
        devices.push_back(OutputDevice{name.get()});
    }
    return devices;
}

std::expected<std::vector<ConfigRange>, std::string>
AlsaHost::supported_output_configs(const OutputDevice& device) {
    auto space = open_space(device);
    if (!space) {
        return std::unexpected(space.error());
    }
    snd_pcm_t* pcm = space->pcm.get();
    snd_pcm_hw_params_t* params = space->params.get();
    // Read once from the unrestricted space, so every supported format is listed with the same
    // rate, channel and period limits.
    const HwLimits limits = limits_of(params);
    std::vector<ConfigRange> ranges;
    for (const FormatRow& row : format_rows) {
        if (!format_supported(pcm, params, row.format)) {
            continue;
        }
        // Lists at most `max_listed_channels` counts per format, starting from the minimum, as
        // some PCMs accept thousands. A minimum of 0 starts at 1; a PCM fixed at 2 channels gives
        // one range per format; a maximum of 0 gives none.
        const unsigned int last = std::min<unsigned int>(
            limits.max_channels,
            std::max<unsigned int>(limits.min_channels, 1) + max_listed_channels - 1);
        for (unsigned int channels = std::max<unsigned int>(limits.min_channels, 1);
             channels <= last; ++channels) {
            ranges.push_back(ConfigRange{limits.period, limits.min_rate, limits.max_rate,
                                         clamp_channels(channels), row.format});
        }
    }
    return ranges;
}

std::expected<StreamConfig, std::string>
AlsaHost::default_output_config(const OutputDevice& device) {
    auto space = open_space(device);
    if (!space) {
        return std::unexpected(space.error());
    }
    snd_pcm_t* pcm = space->pcm.get();
    snd_pcm_hw_params_t* params = space->params.get();
    const HwLimits limits = limits_of(params);
    // The first supported entry in preference order wins: a device with both I16 and I32 gets I32.
    const auto format = std::find_if(
        default_format_preference.begin(), default_format_preference.end(),
        [&](SampleFormat candidate) { return format_supported(pcm, params, candidate); });
    if (format == default_format_preference.end()) {
        return std::unexpected(
            std::string("the device offers no sample format this program writes"));
    }
    StreamConfig config;
    config.format = *format;
    // The preferred count moves to the nearest one allowed, so a mono PCM gives 1. Raising both
    // bounds to at least 1 keeps a limit of 0 from producing a configuration without channels.
    config.channels = clamp_channels(
        std::clamp<unsigned int>(preferred_channels, std::max<unsigned int>(limits.min_channels, 1),
                                 std::max<unsigned int>(limits.max_channels, 1)));
    // A PCM fixed at 44100 Hz gives 44100 whatever the preference. The upper bound is never below
    // the lower one, as `std::clamp` requires, even when the maximum was left at 0.
    config.sample_rate = std::clamp<unsigned int>(preferred_sample_rate, limits.min_rate,
                                                  std::max(limits.min_rate, limits.max_rate));
    config.buffer_size = limits.period;
    return config;
}

} // namespace audio_io_core::device
