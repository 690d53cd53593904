// The sample player: where and how fast a region of a prepared sample is
// read, once (one-shot), in a forward loop crossfaded at its seam, or back
// and forth (ping-pong); starts on a rising gate, a rising trigger or a key
// press, and a one-shot that leaves its region reports finished.
//
// One step (`tick`), with s, e the region's frames and L = e − s − 1:
//   1. (s, e) = SampleRegion::resolve(frames, start, end);
//   2. increment = rate clamped to ±1e6 × rate ratio (0 when not finite);
//   3. start decision: armed → a trigger edge, retrigger or a player not yet
//      started starts (no gate edge this frame); else a trigger edge starts,
//      or a gate edge when retrigger is set or the player has not started;
//   4. a start: u = start offset (0 when not finite, within [0, 1]),
//      position = s + L × (1 − u when the increment is negative, else u);
//   5. no start: a changed region or loop mode clamps the position into
//      [s, e − 1]; leaving ping-pong past its turn keeps a backward run
//      backward (travel = 2L − (position − s));
//   6. the frame's position and finished flag are taken; silence before the
//      first start and once finished;
//   7. the read at position + offset × L (offset not finite 0, within ±4);
//   8. forward loop only: within X = source rate × crossfade ms / 1000 (ms
//      within 0 … 2000, not finite 0; X at most (e − s) / 2) of the seam the
//      partner on the other side is read and mixed with weight
//      w = c (0.5 − 0.5 cos(π t)) + (1 − c) t, t = depth / X;
//   9. advance unless frozen: one-shot finishes below s or at e or beyond;
//      the loop wraps with period (e − s) − X onto s + X and e − X (a result
//      of exactly e becomes s); ping-pong folds its travel into [0, 2L).
#pragma once

#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <cstdint>
#include <memory>

namespace synth_core {

enum class SamplePlayMode : std::uint8_t {
    OneShot = 0,
    ForwardLoop = 1,
    PingPong = 2,
};

// One frame's settings, built by the node from its controls.
struct SamplePlayerControls {
    float start = 0.0f;           // fraction of the sample
    float end = 1.0f;             // fraction of the sample
    float start_offset = 0.0f;    // fraction of the region where a start begins
    float crossfade = 0.0f;       // milliseconds
    float crossfade_curve = 1.0f; // 0 linear … 1 raised cosine
    SamplePlayMode loop_mode = SamplePlayMode::OneShot;
    bool retrigger = false;
    bool freeze = false;

    // The loop-mode byte of a control value: clamped to 0 … 255 and
    // truncated (NaN gives 0); 0 and 1 are kept, everything else is 2.
    [[nodiscard]] static SamplePlayMode loop_mode_of(float control) noexcept;

    friend constexpr bool operator==(const SamplePlayerControls&,
                                     const SamplePlayerControls&) = default;
};

// The result of one step: the position read (before the advance), the two
// channels, and the finished flag as it stood before the advance.
struct SamplePlayerFrame {
    double position = 0.0;
    float left = 0.0f;
    float right = 0.0f;
    bool finished = false;
    friend constexpr bool operator==(const SamplePlayerFrame&, const SamplePlayerFrame&) = default;
};

struct SamplePlayer {
    std::uint64_t region_start = 0;
    std::uint64_t region_end = 0; // exclusive
    double rate_ratio = 1.0;      // source rate / output rate
    double position = 0.0;        // source frames from frame 0
    double travel = 0.0;          // from the region start; ping-pong: a phase in [0, 2L)
    std::shared_ptr<const PreparedSample> sample;
    SamplePlayMode loop_mode = SamplePlayMode::OneShot;
    bool started = false;
    bool finished = false;
    bool armed = false;
    bool previous_gate = false;
    bool previous_trigger = false;

    // A player of the whole sample at `rate_ratio`, silent until started. A
    // missing sample is the program fault "prepared sample has frames".
    [[nodiscard]] static SamplePlayer with_sample(std::shared_ptr<const PreparedSample> sample,
                                                  double rate_ratio) noexcept;

    // One step: `rate` the playback ratio at the source rate, `offset` the
    // read-position offset as a fraction of the region length.
    [[nodiscard]] SamplePlayerFrame tick(const SamplePlayerControls& controls, bool gate,
                                         bool trigger, double rate, float offset) noexcept;

    // A key press: arms the next frame's start when the gate input has no
    // connection; with one, only the gate and trigger start the player.
    void press_key(bool gate_connected) noexcept;
    // A voice reset: back to the constructed state (sample and ratio kept).
    void reset() noexcept;

    // The crossfade length in source frames for a forward loop of (s, e).
    [[nodiscard]] static double crossfade_frames(std::uint32_t source_rate, float milliseconds,
                                                 std::uint64_t s, std::uint64_t e) noexcept;
};

} // namespace synth_core
