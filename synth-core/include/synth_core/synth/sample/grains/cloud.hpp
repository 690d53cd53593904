// The grain cloud: many short windowed grains of a prepared sample at once.
// A scan position moves through the sample's region; grains are born there
// at the grain rate while the gate is high, at once on a trigger edge or
// when armed (a gate edge or a key press), each with its own length,
// position, pitch, direction, pan and gain drawn from xorshift32, and read
// through the prepared sample's band-limited reads under its window.
//
// One frame (`tick`):
//   1. the raw controls are sanitized unless they equal the cached record
//      field by field (a NaN never equals);
//   2. a seed other than the last applied one re-seeds at once: random
//      state = base seed XOR seed (1 when 0);
//   3. armed = the armed flag or a gate edge; the previous gate and trigger
//      take this frame's;
//   4. armed with retrigger kills every grain and restarts the scan, the
//      random sequence and the birth clock; freeze keeps a scan position
//      already set; otherwise scan position = position + scan phase, wrapped
//      into [0, 1);
//   5. births: a trigger edge, or armed with a grain rate above 0, gives one
//      at once and restarts the birth clock; else with the gate high the
//      clock grows by grain rate / sample rate (compensated) and a grain is
//      born each time it reaches the threshold, the new grain's timing
//      factor; a birth without a free slot is dropped and raises overflow;
//   6. unless frozen the scan phase grows by scan rate / sample rate;
//   7. increment = rate within ±1e6 × rate ratio (0 when not finite);
//   8. the active grains are rendered and summed in slot order.
// Counters saturate. A frame allocates nothing.
#pragma once

#include <synth_core/synth/sample/grains/controls.hpp>
#include <synth_core/synth/sample/grains/layout.hpp>
#include <synth_core/synth/sample/grains/memo.hpp>
#include <synth_core/synth/sample/grains/window.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

struct GrainCounters {
    std::uint64_t born = 0;
    std::uint64_t finished = 0;
    std::uint64_t killed = 0;  // by a retrigger
    std::uint64_t dropped = 0; // for lack of a free slot
    std::uint64_t active = 0;
    friend constexpr bool operator==(const GrainCounters&, const GrainCounters&) = default;
};

// One frame of a cloud.
struct GrainFrame {
    std::uint64_t active = 0;
    double scan_position = 0.0;
    float left = 0.0f;
    float right = 0.0f;
    bool overflow = false; // a due grain found no free slot
    friend constexpr bool operator==(const GrainFrame&, const GrainFrame&) = default;
};

// The stereo sum of one rendered frame.
struct GrainSum {
    float left = 0.0f;
    float right = 0.0f;
    friend constexpr bool operator==(const GrainSum&, const GrainSum&) = default;
};

class GrainCloud {
public:
    // The node's birth-bound key or nothing, decided when the patch is
    // compiled from its controls alone (every input 0): nothing when the
    // timing and size spreads are 0, the grain rate is above 0 and the memo
    // of `capacity` holds the values of every window alive at once
    // (capacity >= rate × capacity / grain rate); else the window's key
    // (nothing for the triangle or a size spread). A capacity the layout
    // refuses is the program fault "compiled grain capacity is valid" (when
    // the memo is consulted).
    [[nodiscard]] static std::optional<GrainBirthBoundKey>
    prepare(std::uint64_t capacity, std::span<const float> controls, float sample_rate) noexcept;

    // The frames of the window every grain of sanitized `controls` shares at
    // `sample_rate`: the birth-bound key's length, nothing without a key.
    [[nodiscard]] static std::optional<std::uint64_t> window_frames(const GrainControls& controls,
                                                                    float sample_rate) noexcept;

    // A silent cloud with `layout`'s slots and memo. A missing sample is the
    // program fault "prepared sample has frames"; a layout whose slot
    // storage does not hold its capacity, "consumed grain storage layout".
    // This allocates.
    GrainCloud(std::shared_ptr<const PreparedSample> sample, const GrainStorageLayout& layout,
               std::uint32_t base_seed, GrainBoundSelector selector,
               std::shared_ptr<const GrainBirthBoundTable> table, float sample_rate);

    // One frame (above): `rate` is the playback ratio at the source rate.
    [[nodiscard]] GrainFrame tick(const GrainControls& raw, bool gate, bool trigger,
                                  double rate) noexcept;

    // One birth at the current scan position with the cached controls;
    // returns the grain's timing factor and whether a slot was free.
    struct Birth {
        double timing_factor = 1.0;
        bool placed = false;
    };
    Birth spawn() noexcept;

    // Renders and advances every active grain at `increment` source frames
    // per output frame. `render` reads bound grains from the birth-bound
    // table (a bound grain in a cloud without one is the program fault
    // "birth bound table"); `render_unbound` has no bound branch. Both give
    // the same samples.
    GrainSum render(double increment) noexcept;
    GrainSum render_unbound(double increment) noexcept;

    // A key press: arms the next frame.
    void arm() noexcept { armed_ = true; }

    // A voice reset: the constructed state but for the memo and the cached
    // controls; the random state restarts from base seed XOR last seed.
    void reset() noexcept;
    // A checkpoint copy of `twin`'s state; the sample, the birth-bound table
    // and the slot storage stay. Another number of slots is a program fault.
    void copy_state_from(const GrainCloud& twin) noexcept;

    [[nodiscard]] const GrainCounters& counters() const noexcept { return counters_; }
    [[nodiscard]] std::span<const Grain> slots() const noexcept { return slots_; }
    [[nodiscard]] const GrainWindowMemo& memo() const noexcept { return memo_; }
    [[nodiscard]] const GrainControls& cached_controls() const noexcept { return controls_; }
    [[nodiscard]] double scan_position() const noexcept { return scan_position_; }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] double rate_ratio() const noexcept { return rate_ratio_; }
    [[nodiscard]] std::uint32_t random_state() const noexcept { return random_; }

private:
    [[nodiscard]] double draw() noexcept;
    template <bool Bound>
    GrainSum render_frame(double increment) noexcept;
    template <bool Bound>
    [[nodiscard]] double window_value(Grain& grain, std::uint64_t active) noexcept;
    void advance(Grain& grain, double increment) noexcept;
    void restart_random(std::uint32_t seed) noexcept;

    GrainWindowMemo memo_;
    GrainControls controls_;
    std::shared_ptr<const PreparedSample> sample_;
    std::vector<Grain> slots_;
    double sample_rate_ = 48000.0;
    double rate_ratio_ = 1.0;
    double accumulator_ = 0.0;
    double compensation_ = 0.0;
    double threshold_ = 1.0;
    double scan_phase_ = 0.0;
    double scan_position_ = 0.0;
    GrainCounters counters_;
    std::uint32_t base_seed_ = 0;
    std::uint32_t last_seed_ = 0;
    std::uint32_t random_ = 1;
    bool scan_set_ = false;
    bool armed_ = false;
    bool previous_gate_ = false;
    bool previous_trigger_ = false;
};

} // namespace synth_core
