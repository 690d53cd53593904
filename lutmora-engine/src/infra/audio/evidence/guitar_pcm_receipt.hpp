// Evidence about the older polyphonic guitar instrument, kept for
// compatibility while auditions and exports use the physical string model:
// 27 held and released notes rendered directly on it (three rates, nine
// pitches), measured for pitch, onset, decay and release silence, then a
// probe that two differently seeded strings do not sound alike and that a
// repeated pick restarts the sounding voice in place. No device, no file.
#pragma once

#include <lutmora_engine/infra/json/value.hpp>

#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::evidence {

inline constexpr std::string_view guitar_pcm_schema = "lutmora.guitar-pcm.v1";
inline constexpr std::string_view nonfinite_guitar_pcm_text = "Nonfinite guitar PCM";
inline constexpr std::string_view guitar_probe_failed_text =
    "Independent-string or repeated-pick PCM failed";

// The grid, outermost first: rate, then pitch.
inline constexpr std::array<std::uint32_t, 3> guitar_pcm_rates{44'100, 48'000, 96'000};
inline constexpr std::array<std::uint8_t, 9> guitar_pcm_pitches{36, 40, 45, 50, 55, 59, 64, 76, 88};
inline constexpr std::size_t guitar_pcm_case_count =
    guitar_pcm_rates.size() * guitar_pcm_pitches.size();

// What every case must stay within.
inline constexpr double guitar_most_pitch_cents = 5.0;
inline constexpr double guitar_least_onset_rms = 1e-4;
inline constexpr double guitar_most_release_rms = 1e-5;
inline constexpr float guitar_pluck_velocity = 0.8f;

// The probe: both strings plucked at this rate and key, B with its own seed.
inline constexpr std::uint32_t probe_rate = 48'000;
inline constexpr std::uint8_t probe_midi = 52;
inline constexpr std::uint32_t probe_seed = 42;
inline constexpr std::size_t unison_frames = 24'000; // 0.5 s
inline constexpr std::size_t repluck_frames = 4'800; // 0.1 s
// The decayed tail a repeated pick interrupts: the last 100 ms before it.
inline constexpr std::size_t repluck_tail_begin = 19'200;
inline constexpr double most_unison_correlation = 0.9;
inline constexpr double least_repluck_ratio = 1.0;

struct GuitarPcmCase {
    std::uint32_t rate = 0;
    std::uint8_t midi = 0;

    friend bool operator==(const GuitarPcmCase&, const GuitarPcmCase&) = default;
};

// The 27 cases in grid order.
[[nodiscard]] std::vector<GuitarPcmCase> guitar_pcm_cases();

namespace legacy_guitar {

// One render call of `frames` frames into two fresh zero-filled planes;
// the left plane is kept.
[[nodiscard]] std::vector<float> render_left(synth_core::InstrumentModel& instrument,
                                             std::size_t frames);

} // namespace legacy_guitar

// What one case measured, all on the left plane.
struct GuitarCaseMeasures {
    double cents = 0.0;
    double onset_rms = 0.0;   // held [0, rate/100)
    double early_rms = 0.0;   // held [rate/20, rate/5)
    double late_rms = 0.0;    // held [⌊4·rate/5⌋, rate)
    double release_rms = 0.0; // release [rate/2, rate)
    bool silent = false;      // no voice active after the release
    float peak = 0.0f;        // the largest absolute held sample
};

// Plucks `instrument` (velocity 0.8, no detune), renders one held second,
// measures it, releases the key and renders one more second. Fails with the
// nonfinite sentence when a held sample is not finite, and with the pitch
// measurement's own sentence when it fails; the release plane is not tested
// for finiteness (a NaN there fails the case's checks instead).
[[nodiscard]] std::expected<GuitarCaseMeasures, std::string>
measure_guitar_case(synth_core::InstrumentModel& instrument, const GuitarPcmCase& guitar_case);

// The case's sentence when its cents are not within ±5, its onset is at
// most 1e-4 RMS, it does not decay strictly from early to late, its late
// release is 1e-5 RMS or more, or a voice is still active; none when it
// passes. A NaN measure fails.
[[nodiscard]] std::optional<std::string> guitar_case_failure(const GuitarPcmCase& guitar_case,
                                                             const GuitarCaseMeasures& measures);

// Σ a[i]·b[i] over the common length, over (|a| × RMS(a) × RMS(b)) with
// each RMS over its whole plane.
[[nodiscard]] double unison_correlation(std::span<const float> a,
                                        std::span<const float> b) noexcept;

// What the probe found.
struct RepluckProbe {
    double correlation = 0.0;
    double ratio = 0.0;
    std::uint64_t active_voices = 0; // of string A after its second pick
};

// Plucks both strings, renders 0.5 s of each, plucks A again while it
// sounds and renders 0.1 s: the unison correlation, the RMS of that 0.1 s
// over the RMS of A's last 100 ms before it, and A's active voices.
[[nodiscard]] RepluckProbe run_repluck_probe(synth_core::InstrumentModel& a,
                                             synth_core::InstrumentModel& b);

// Passes when |correlation| < 0.9, the ratio is above 1 and exactly one
// voice sounds; a NaN figure fails.
[[nodiscard]] bool repluck_probe_passes(const RepluckProbe& probe) noexcept;

// Runs the 27 cases on a new one-voice instrument each (default tone and
// seed), then the probe, and gives the receipt, or the first failure's
// sentence (no receipt). No file is touched.
[[nodiscard]] std::expected<json_value::Value, std::string> build_guitar_pcm_receipt();

} // namespace lutmora_engine::evidence
