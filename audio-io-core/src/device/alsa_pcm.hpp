// libasound helpers shared by the device side and the stream: the format
// mapping and an owned PCM handle.
#pragma once

#include <audio_io_core/device/output_host.hpp>

// libasound 1.2.8 declares snd_lib_error_set_local outside the C linkage
// block of alsa/error.h; the whole library is C.
extern "C" {
#include <alsa/asoundlib.h>
}

#include <memory>
#include <optional>
#include <string>

namespace audio_io_core::device {

// The ALSA format of `format` in native byte order; none for i64 and u64,
// which ALSA has no format for.
[[nodiscard]] std::optional<snd_pcm_format_t> alsa_format(SampleFormat format) noexcept;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const noexcept { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const noexcept { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// Opens `name` for playback without blocking on a busy device; the text of
// the failure.
[[nodiscard]] std::expected<PcmHandle, std::string> open_playback(const std::string& name);
// The full configuration space of `pcm`.
[[nodiscard]] std::expected<HwParams, std::string> any_hw_params(snd_pcm_t* pcm);

[[nodiscard]] std::string alsa_error_text(int error);

} // namespace audio_io_core::device
