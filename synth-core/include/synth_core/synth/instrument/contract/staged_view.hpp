// The staged-render view through which an engine renders a source frame by
// frame, so that a fault in any source leaves every source at the same
// committed frame.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/common/transport_clock.hpp>

#include <cstddef>
#include <expected>
#include <span>

namespace synth_core {

// The frames a view committed in the current segment.
struct StagedPrefix {
    std::span<const float> left;
    std::span<const float> right;
    bool silent = true; // every committed sample is zero
};

// Offered by sources that render in staged blocks (the modular host);
// every other instrument offers none. One segment goes: begin, then per
// frame step and, once every view of the engine has stepped that frame,
// commit (or abort on a fault anywhere); prefix then holds the committed
// frames. Called by the owning thread only; never allocates.
class StagedView {
public:
    StagedView() = default;
    StagedView(const StagedView&) = delete;
    StagedView& operator=(const StagedView&) = delete;
    virtual ~StagedView() = default;

    // Starts a segment of at most `frames` frames (≤ 256) with a copy of the
    // engine's clock.
    virtual void begin(const TransportClock& clock, std::size_t frames) noexcept = 0;
    // Renders the next pending frame: its work counts, or the fault.
    virtual std::expected<StagedWorkTally, InstrumentRenderFault> step() noexcept = 0;
    // Keeps the pending frame in the prefix.
    virtual void commit() noexcept = 0;
    // Drops what was not committed.
    virtual void abort() noexcept = 0;
    [[nodiscard]] virtual StagedPrefix prefix() const noexcept = 0;
};

} // namespace synth_core
