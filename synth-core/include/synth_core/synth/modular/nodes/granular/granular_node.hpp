// The `Granular` node: a grain cloud whose speed follows the node's pitch
// (the tuning law) relative to its sample's reference frequency.
//
//   controls 0 "Ratio", 1 "Coarse", 2 "Fine" (the tuning law), 3 "Level",
//            4 "Speed", 5 … 26 the grain controls (`GrainControls`)
//   inputs   0, 1, 2 the tuning law's pitch inputs, 3 added to Speed, 4
//            position modulation, 5 added to the grain rate, 6 to the size
//            (ms), 7 gate, 8 trigger, 9 added to Pan, 10 freeze, 11
//            amplitude
//   outputs  0 left × Level × amplitude, 1 right × the same gain, 2 the
//            number of active grains, 3 1 in a frame whose due grain found
//            no free slot (else 0), 4 the scan position
//
// Per frame: frequency = the tuning law; speed = Speed + input 3 (binary32)
// within ±4; rate = speed × (frequency / reference) in binary64; gate and
// trigger high at 0.5; gain = Level × amplitude in binary32.
#pragma once

#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>
#include <synth_core/synth/sample/grains/cloud.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace synth_core::modular {

// What a granular node is built from: its prepared sample and the
// frequency at which the sample plays at its recorded speed.
struct GranularResource {
    std::shared_ptr<const PreparedSample> sample;
    double reference_frequency = 440.0; // Hz
};

class GranularNode {
public:
    static constexpr std::size_t control_count = GrainControls::control_count;
    static constexpr std::size_t input_count = GrainControls::input_count;
    static constexpr std::size_t output_count = 5;

    // The cloud of `layout` with its base seed and, when the patch has one,
    // its birth-bound table; silent until a grain is born. A resource
    // without a sample is the program fault "prepared sample has frames".
    GranularNode(const GranularResource& resource, const GrainStorageLayout& layout,
                 std::uint32_t base_seed, GrainBoundSelector selector,
                 std::shared_ptr<const GrainBirthBoundTable> table, float sample_rate);

    // One output frame; fewer lanes than the counts above are a program
    // fault.
    void tick(std::span<const float> inputs, std::span<const float> controls,
              std::span<float> outputs) noexcept;

    // A key press: arms the cloud when the gate input (7) has no connection.
    void press_key(bool gate_connected) noexcept;
    // A voice reset.
    void reset() noexcept { cloud_.reset(); }
    // A checkpoint copy of `twin`: its cloud, reference and tuning cache.
    void copy_state_from(const GranularNode& twin) noexcept;

    [[nodiscard]] const GrainCloud& cloud() const noexcept { return cloud_; }
    [[nodiscard]] double reference_frequency() const noexcept { return reference_frequency_; }

private:
    GrainCloud cloud_;
    double reference_frequency_;
    TuningCache tuning_;
};

} // namespace synth_core::modular
