// The linked bus dynamics node: a bus compressor with one gain for both
// channels, driven by the louder one, followed by a sample-peak guard that
// always runs.
//
// The compressor stage is a gain computer without cap, hold or program
// release, fed the larger magnitude of the two samples, so a loud right
// channel turns the left down with it and the image stays where it is. It
// can be switched off; switching it on again starts from no reduction,
// while a change of its settings keeps the running envelope. The guard
// (ceiling `ceiling`, release `peak_release_ms`) holds every output sample
// under the ceiling. Binary32.
#pragma once

#include <fx_core/dynamics/gain_computer.hpp>
#include <fx_core/dynamics/peak_guard.hpp>
#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/processor_io.hpp>

#include <array>
#include <optional>
#include <span>

namespace fx_core {

// The node's nine values as binary32, in descriptor order.
struct LinkedBusDynamicsConfig {
    bool enabled = false;
    GainSettings compressor;
    float ceiling = 0.95F;
    float peak_release_ms = 60.0F;

    friend bool operator==(const LinkedBusDynamicsConfig&,
                           const LinkedBusDynamicsConfig&) = default;
};

class LinkedBusDynamicsNode {
public:
    static constexpr std::size_t parameter_count = 9;

    // The configuration of the nine values (compressor_enabled on at 0.5
    // and above as binary32, then threshold, ratio, attack, release, knee,
    // makeup, ceiling and peak release) at `sample_rate`. Fewer values is a
    // program fault.
    [[nodiscard]] static LinkedBusDynamicsNode from_values(std::span<const double> values,
                                                           float sample_rate) noexcept;

    // The guard built at ceiling 0.95 and 60 ms and then set to the node's
    // ceiling and peak release; the compressor built when enabled. The rate
    // is 48000 when not finite, else 1000 ..= 768000.
    LinkedBusDynamicsNode(const LinkedBusDynamicsConfig& config, float sample_rate) noexcept;

    // Enabled to enabled keeps the envelope while the settings change;
    // disabled to enabled builds a fresh compressor; enabled to disabled
    // only turns it off. The guard takes the ceiling and peak release.
    void configure(const LinkedBusDynamicsConfig& config) noexcept;

    // Configures from the first nine slots when one of them differs bit for
    // bit from the values last handed on.
    void set_parameters(const ParameterSlots& slots) noexcept;

    [[nodiscard]] StereoSample process_frame(StereoFrame in) noexcept;

    // The guard's gain back to 1 and its hold and program states 0; the
    // compressor's envelope 0.
    void reset() noexcept;
    // No tail: always at rest.
    [[nodiscard]] bool is_silent() const noexcept { return true; }

    // Code 2 with the node's sample rate.
    [[nodiscard]] NodeStateShape state_shape() const noexcept;

    [[nodiscard]] bool enabled() const noexcept { return compressor_.has_value(); }
    // The compressor stage; a disabled node's is a program fault.
    [[nodiscard]] const GainComputer& compressor() const noexcept;
    [[nodiscard]] const SamplePeakGuard& guard() const noexcept { return guard_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }

private:
    using Values = std::array<double, parameter_count>;

    float sample_rate_;
    SamplePeakGuard guard_;
    // Present while the compressor stage runs.
    std::optional<GainComputer> compressor_;
    Values handed_{};
};

} // namespace fx_core
