// The `wavetable` node (storage kind 8): a mip-mapped wavetable bank read
// under one of two phase-source laws (patch key "phase_source_law").
//
//   LegacyPoint ("legacy_point") the bank's point read at the running phase,
//               from the richest level whose harmonics stay below 0.45 × the
//               rate, cross-faded towards the next level as the frequency
//               nears that level's limit;
//   Moment20    ("moment20") the moving wavetable integrated over each
//               output sample and returned 32:1 with a proven bound
//               (synth/phase_reconstruction/moment20). It is the one node
//               that can fail at run time, so it renders only on the
//               checked (staged) path.
// Reconstructed20 is the FM operators' law; the compiler never hands it to a
// wavetable, so it is a program fault here.
//
// Controls (8): 0 "Frequency ratio", 1 "Transpose", 2 "Fine tune",
// 3 "Level", 4 "Frame position", 5 "Note start phase", 6 "Restart phase on
// note", 7 "Phase modulation index". Inputs: 0 base frequency (Hz), 1 pitch
// offset (semitones), 2 linear frequency offset (Hz), 3 phase modulation
// (radians), 4 frame-position offset. One output.
#pragma once

#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/phase_reconstruction/moment20.hpp>
#include <synth_core/synth/phase_reconstruction/phase_accumulator.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>
#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace synth_core::modular {

// The levels of a wavetable's mip banks in their order, each with its
// harmonic limit.
using WavetableLevels = std::vector<wavetable::LevelBank>;

// What a wavetable source is built over beside its law: the level banks
// (the point read) and, for Moment20, the prepared reconstruction tables,
// the prefilter kernel and the compiled moment bank, or the failure that
// kept the bank from being bound. Missing pieces are program faults.
struct WavetableSourceResources {
    std::shared_ptr<const WavetableLevels> levels{};
    const phase_reconstruction::PhaseTablesHandle* tables = nullptr;
    std::shared_ptr<const phase_reconstruction::MomentPrefilterKernel> kernel{};
    std::shared_ptr<const phase_reconstruction::MomentMixtureGeometry> bank{};
    std::optional<phase_reconstruction::MomentSourceError> bank_failure{};
};

// The compiled moment bank over a bound plan that it keeps alive.
// Allocates: build before rendering.
[[nodiscard]] std::shared_ptr<const phase_reconstruction::MomentMixtureGeometry>
share_moment_bank(std::shared_ptr<const wavetable::BoundMixturePlan> plan);

// What a source whose bank could not be bound reports on every sample: an
// arithmetic the binding could not trust as UnsupportedArithmetic, any
// other refusal as a bound that is not finite at the output.
[[nodiscard]] phase_reconstruction::MomentSourceError
moment_bank_failure(WavetableMixtureError error) noexcept;

// Where an attached observer receives each rendered Moment20 sample.
struct MomentObserver {
    std::optional<phase_reconstruction::MomentSample> last{};
};

class WavetableSourceNode {
public:
    static constexpr std::size_t control_count = 8;
    static constexpr std::size_t input_count = 5;
    static constexpr std::size_t level_control = 3;
    static constexpr std::size_t position_control = 4;
    static constexpr std::size_t phase_control = 5;
    static constexpr std::size_t retrigger_control = 6;
    static constexpr std::size_t modulation_control = 7;
    static constexpr std::size_t modulation_input = 3;
    static constexpr std::size_t position_input = 4;
    // The share of the rate below which a level's harmonics must stay.
    static constexpr double band_share = 0.45;
    // The zero-filled block a Moment20 source keeps beside its state, in an
    // allocation of its own, carried whole by a checkpoint copy.
    static constexpr std::size_t work_area_bytes = 18472;

    // Moment20's integration settings: the defaults of IntegrationSettings
    // with the packed kernels' AVX2 form when the processor has it.
    [[nodiscard]] static phase_reconstruction::IntegrationSettings moment_settings() noexcept;

    // The law, the resources it reads (LegacyPoint: the levels, "prepared
    // wavetable levels"; Moment20: "prepared source reconstruction",
    // "prepared moment prefilter", "compiled moment bank"), the note start
    // phase (reduced into [0, 1)) and the rate (the operators' rate rule).
    // Allocates: build before rendering.
    WavetableSourceNode(PhaseSourceLaw law, const WavetableSourceResources& resources,
                        double start_phase, float sample_rate);

    WavetableSourceNode(WavetableSourceNode&&) noexcept = default;
    WavetableSourceNode& operator=(WavetableSourceNode&&) noexcept = default;

    [[nodiscard]] PhaseSourceLaw law() const noexcept {
        return std::holds_alternative<Point>(state_) ? PhaseSourceLaw::LegacyPoint
                                                     : PhaseSourceLaw::Moment20;
    }

    // One LegacyPoint sample at the rate `rate`; a Moment20 state is a
    // program fault ("internal error: entered unreachable code: Moment20
    // uses checked graph rendering"): the ordinary render path comes here.
    [[nodiscard]] float process_legacy(std::span<const float> inputs,
                                       std::span<const float> controls, float rate) noexcept;

    // One sample on the checked path: a LegacyPoint state renders as
    // process_legacy; a Moment20 state returns its binding failure, the
    // preflight's or the step's failure with its state untouched, or the
    // sample narrowed to binary32 (a non-finite one is a failure too).
    [[nodiscard]] std::expected<float, phase_reconstruction::MomentSourceError>
    process_moment20(std::span<const float> inputs, std::span<const float> controls,
                     float rate) noexcept;

    // The note-start restart: LegacyPoint's phase, or Moment20's whole
    // source state, at `phase` (0 when not finite, reduced into [0, 1)).
    void set_phase(double phase) noexcept;

    // A checkpoint twin's state; the laws must match ("checkpoint program
    // binds source law") and a Moment20 twin have its work area
    // ("checkpoint alignment"). Allocates nothing.
    void copy_from(const WavetableSourceNode& other) noexcept;

    // The observer that receives every successful Moment20 sample; none to
    // detach. Ignored by LegacyPoint.
    void attach(MomentObserver* observer) noexcept { observer_ = observer; }

    // The running phase (LegacyPoint) or the reconstructor's.
    [[nodiscard]] double phase() const noexcept;
    // The Moment20 source state (none for LegacyPoint or an unbound bank).
    [[nodiscard]] const phase_reconstruction::Moment20Source* moment_source() const noexcept;
    // The work of the last Moment20 sample, success or failure.
    [[nodiscard]] const phase_reconstruction::PhaseMixtureWork& last_work() const noexcept {
        return last_work_;
    }

    using WorkArea = std::array<std::byte, work_area_bytes>;

    struct Moment {
        std::optional<phase_reconstruction::Moment20Source> source;
        std::optional<phase_reconstruction::MomentSourceError> bank_failure;
        TuningCache tuning;
        std::unique_ptr<WorkArea> work;
    };

private:
    struct Point {
        std::shared_ptr<const WavetableLevels> levels;
        phase_reconstruction::PhaseAccumulator phase;
        TuningCache tuning;
    };

    [[nodiscard]] float read_point(Point& point, std::span<const float> inputs,
                                   std::span<const float> controls, float rate) noexcept;

    std::variant<Point, std::unique_ptr<Moment>> state_;
    MomentObserver* observer_ = nullptr;
    phase_reconstruction::PhaseMixtureWork last_work_{};
};

// The level a point read takes at frequency magnitude `a` (0 when not
// finite) and band g = 0.45 × rate, and the cross-fade weight of the next
// level: the first level with g >= limit × a (the last when none), hi =
// g / its limit, lo = g / the previous limit (hi / 2 for the first level),
// t = clamp((a - lo) / (hi - lo), 0, 1) when hi > lo, else 0; t is 0 for the
// last level.
struct WavetableLevelChoice {
    std::size_t level = 0;
    double weight = 0.0;
};
[[nodiscard]] WavetableLevelChoice
choose_wavetable_level(std::span<const wavetable::LevelBank> levels, double band,
                       double magnitude) noexcept;

} // namespace synth_core::modular
