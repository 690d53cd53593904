// A fixture document turned into audio evidence: prepared by the shared
// performance renderer at 48 kHz with the default sound, rendered with its
// applied trace, measured, refused when silent, clipped, off-centre or not
// finite, and written as a WAV file and a trace file named after the render.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/json/value.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::uint32_t fixture_sample_rate = 48'000;
inline constexpr std::uint32_t fixture_block_frames = 512;
// What a progression renders after its music: 500 ms at 48 kHz.
inline constexpr std::uint64_t fixture_tail_frames = 24'000;

// What the fixture render measures over all interleaved samples.
struct PcmMeasures {
    bool finite = true;
    float peak = 0.0f;                  // the largest magnitude, 0 without samples
    double rms = 0.0;                   // √(Σ x² / n) in binary64
    double dc_mean = 0.0;               // Σ x / n in binary64
    double stereo_difference_rms = 0.0; // √(Σ (l − r)² / frames), l − r in binary32
    std::uint64_t clipped_samples = 0;  // magnitude at least 1

    friend bool operator==(const PcmMeasures&, const PcmMeasures&) = default;
};

[[nodiscard]] PcmMeasures measure_pcm(std::span<const float> interleaved);

// Audio the fixtures accept: finite, rms above 0.001, peak in [0.01, 0.98)
// and |dc| below 0.005; else "{name} PCM failed: finite={} peak={} rms={}
// dc={}" with the numbers in shortest plain decimal.
[[nodiscard]] Outcome<void> check_fixture_pcm(std::string_view name, const PcmMeasures& measures);

// Renders `document` (its progression, or with `progression` clear the
// draft's chord preview) in `style`, checks it, writes `name`.wav and
// `name`.trace.json into `output_dir` and gives the render record. The
// preparation's, the render's, the check's or a write's failure; a failed
// check writes nothing, a failed trace file leaves the WAV file.
[[nodiscard]] Outcome<json_value::Value> render_fixture(const std::string& output_dir,
                                                        std::string_view name,
                                                        const Document& document, bool progression,
                                                        PlayingStyle style);

} // namespace lutmora_engine::acceptance
