// The Reconstructed20 phase reconstructor: one oscillator source rendered
// without the aliasing of a phase sampled once per output sample.
//
// Once per output sample the sample's controls join a history of the last
// 20; the phase, phase modulation and amplitude are rebuilt at 32 dense
// points between records 9 and 10 (interpolation.hpp), the tabulated sine is
// read at each dense phase d_k = m_k / 2π + p_k and weighted by the dense
// amplitude, and the 32 values return to one sample through the 32:1
// decimator. The controls keep the output rate; only the rendering runs 32
// times denser. The output lags the newest control by 56 samples: nine
// records from record 10 to the newest, and the decimator's 47.
//
// Before the dense rows the phases are unwrapped around record 9 (p_j from
// p_(j+1) - increment_j downwards, p_(j-1) + increment_(j-1) upwards) unless
// every record carries the current increment, in which case the phase row is
// the ramp from record 9 and no interpolation product is formed.
#pragma once

#include <synth_core/synth/phase_reconstruction/decimator.hpp>
#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/phase_accumulator.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <array>

namespace synth_core::phase_reconstruction {

inline constexpr double modulation_limit = 64'000'000.0; // radians
inline constexpr double amplitude_limit = 4.0;
inline constexpr float lowest_sample_rate = 8000.0f;
inline constexpr float highest_sample_rate = 1'536'000.0f;
inline constexpr float default_sample_rate = 48000.0f;
inline constexpr double default_frequency = 440.0;

// One sample's controls as recorded, each already cleaned.
struct PhaseHistoryRecord {
    double modulation = 0.0; // radians, within ±64,000,000
    double amplitude = 0.0;  // within [0, 4]
    double position = 0.0;   // within [0, 1]; read by the moment source only
    double frequency = 0.0;  // Hz, within ±0.45 × the sample rate
    double phase = 0.0;      // the phase at the start of the sample, [0, 1)
    double increment = 0.0;  // frequency / sample rate, cycles per sample

    friend bool operator==(const PhaseHistoryRecord&, const PhaseHistoryRecord&) = default;
};

// Oldest first; record 19 is the current sample.
using PhaseHistory = std::array<PhaseHistoryRecord, history_length>;

// One sample's controls from a binary32 owner.
struct PhaseControl32 {
    double modulation = 0.0; // radians
    float frequency = 0.0f;  // Hz
    float amplitude = 0.0f;
    float position = 0.0f;
};

// One sample's controls from a binary64 owner.
struct PhaseControl64 {
    double frequency = 0.0;  // Hz
    double modulation = 0.0; // radians
    double amplitude = 0.0;
    double position = 0.0;
};

class PhaseReconstructor {
public:
    // Takes the tables (and a second share for the decimator, whose state is
    // allocated and zeroed here). A sample rate that is not finite becomes
    // 48,000 Hz, else it is clamped to [8,000, 1,536,000]; the phase follows
    // wrap_phase. Unprimed, with a zeroed history.
    PhaseReconstructor(PhaseTablesHandle tables, float sample_rate, double initial_phase);

    PhaseReconstructor(PhaseReconstructor&&) noexcept = default;
    PhaseReconstructor& operator=(PhaseReconstructor&&) noexcept = default;

    // One output sample from a binary32 owner's controls (which round it to
    // binary32) and from a binary64 owner's. Never fails, never allocates:
    // non-finite or out-of-range controls are replaced or clamped before
    // they are stored.
    [[nodiscard]] double render_binary32(const PhaseControl32& control) noexcept;
    [[nodiscard]] double render_binary64(const PhaseControl64& control) noexcept;

    // The history step of render_binary32, on any phase and history (the
    // moment source runs it on a copy of its state), and its increment:
    //  1. the frequency (440 when not finite) clamped in binary32 to
    //     ±(0.45f × rate), widened; increment = frequency / rate in binary64;
    //  2. the phase advanced by the increment; `start` its value before;
    //  3. modulation 0 when not finite, clamped to ±64,000,000; amplitude 1
    //     when not finite, clamped to [0, 4]; position 0 when not finite,
    //     clamped to [0, 1];
    //  4. primed: the history moves down one record and record 19 takes this
    //     sample; unprimed (the priming fill): record 19 - n takes this
    //     sample's controls with the phase wrap(start - n × increment), for
    //     n = 19 down to 0, as if the source had always run at this increment,
    //     and the history is primed.
    static double advance_history(PhaseAccumulator& phase, PhaseHistory& history, bool& primed,
                                  const PhaseControl32& control, float sample_rate) noexcept;

    // The phase by wrap_phase; the history zeroed and unprimed, the decimator
    // silent. Keeps the tables and the sample rate; allocates nothing.
    void reset(double phase) noexcept;

    // Replaces the phase, history, primed flag and decimator state by the
    // advanced copies of a step that ran on them (the moment source stores
    // its copies only after a whole sample succeeded).
    void store(const PhaseAccumulator& phase, const PhaseHistory& history, bool primed,
               const DecimatorState& decimator) noexcept;

    [[nodiscard]] double phase() const noexcept { return phase_.phase(); }
    [[nodiscard]] const PhaseAccumulator& accumulator() const noexcept { return phase_; }
    [[nodiscard]] const PhaseHistory& history() const noexcept { return history_; }
    [[nodiscard]] bool primed() const noexcept { return primed_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const Decimator& decimator() const noexcept { return decimator_; }

private:
    double render_history(double increment) noexcept;

    PhaseTablesHandle tables_;
    Decimator decimator_;
    PhaseAccumulator phase_;
    PhaseHistory history_{};
    bool primed_ = false;
    float sample_rate_;
};

} // namespace synth_core::phase_reconstruction
