// The event scheduler's render side: per block it takes newly submitted
// entries from the ring into its heap, selects the complete groups due by
// the block's end as far as room allows, merges the source programs' event
// block in, renders the block through the engine's checked entry and
// settles what was applied. Everything is sized when it is built; a block
// allocates nothing, takes no lock and runs only bounded loops (256 ring
// pops, 256 receipt slots, at most 256 pruning steps, 256 events).
#pragma once

#include <synth_core/synth/engine/render/block_outcome.hpp>
#include <synth_core/synth/engine/render/timed_event.hpp>
#include <synth_core/synth/schedule/pending/pending_heap.hpp>
#include <synth_core/synth/schedule/render/source_programs.hpp>
#include <synth_core/synth/schedule/shared/scheduler_shared.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {
class SynthEngine;
} // namespace synth_core

namespace synth_core::schedule {

struct SchedulerPair;

class EventScheduler {
public:
    // A shared record of input_capacity(requested) entries and the render
    // side over it.
    [[nodiscard]] static SchedulerPair create(std::uint64_t requested_capacity);

    // The render side over `shared`: nothing stashed or heaped, no sequence
    // seen, counters, cursors, frame and epoch 0, local generations 0.
    explicit EventScheduler(std::shared_ptr<SchedulerShared> shared);

    // One block of min(left.size(), right.size()) frames starting at
    // frame(). `room` is how many of the block's 256 event slots the caller
    // leaves (it applied the others itself). With `programs`, their event
    // block joins the external events and their refusals become the
    // outcome: EventCapacity when it does not fit the room, ExternalCommand
    // when a selected entry addresses a reserved track (its group is
    // dropped, the others wait), CursorCommit when they refuse the applied
    // prefix. With `recorder`, the block is observed by it from frame() and
    // ended in it. Broken scheduler invariants are program faults.
    BlockOutcome render_budgeted(SynthEngine& engine, std::span<float> left, std::span<float> right,
                                 std::uint64_t room, SourcePrograms* programs,
                                 BlockRecordingSink* recorder) noexcept;

    // Moves newly submitted entries into the heap (at most 256): takes the
    // local generations, flushes the heap when `epoch` differs from the last
    // one seen, sweeps 256 receipt slots, then accepts entries in order
    // until one belongs to a future epoch or generation (it waits in the
    // stash, and the ring behind it) or the ring is empty; entries of an
    // older epoch or generation are dropped.
    void refill(std::uint64_t epoch) noexcept;

    // Fills the event list from the heap with whole groups due by `end`, at
    // offsets relative to frame() (late ones at 0, one due exactly at `end`
    // at `frames`), until `room` is used or the next group is not due,
    // superseded, incomplete or too large. Returns the number taken.
    std::uint64_t take_due_groups(std::uint64_t end, std::uint64_t frames,
                                  std::uint64_t room) noexcept;

    // --- state -----------------------------------------------------------
    [[nodiscard]] std::uint64_t frame() const noexcept { return frame_; }
    [[nodiscard]] std::uint64_t epoch() const noexcept { return epoch_; }
    [[nodiscard]] SchedulerCounts counts() const noexcept;
    [[nodiscard]] const PendingHeap& heap() const noexcept { return heap_; }
    [[nodiscard]] const std::optional<PendingEntry>& stash() const noexcept { return stash_; }
    [[nodiscard]] std::optional<std::uint64_t> last_sequence() const noexcept {
        return last_sequence_;
    }
    // The events of the latest take_due_groups (and, after a block, the
    // block's whole merged list), and the entries behind the external ones.
    [[nodiscard]] std::span<const TimedEvent> events(std::size_t count) const noexcept;
    [[nodiscard]] std::span<const PendingEntry> selected(std::size_t count) const noexcept;
    [[nodiscard]] const std::shared_ptr<SchedulerShared>& shared() const noexcept {
        return shared_;
    }

private:
    [[nodiscard]] DropAccount drops() noexcept;
    [[nodiscard]] std::uint64_t offset_of(std::uint64_t due, std::uint64_t frames) const noexcept;
    // Drops every group among the n selected that holds a refused member and
    // puts the others back; false when none was refused.
    bool refuse_reserved_input(std::uint64_t n, SourcePrograms& programs) noexcept;
    // Merges the program events behind the n external ones, ascending by
    // offset, external first at equal offsets; returns the total.
    std::uint64_t merge_program_events(std::uint64_t n,
                                       std::span<const ProgramEvent> program) noexcept;
    // How many of the first `committed` events are external ones.
    [[nodiscard]] std::uint64_t committed_external(std::uint64_t committed) const noexcept;
    // The engine's outcome against the list it was given: count events, n
    // of them external, c of those committed.
    void check_outcome(const BlockOutcome& outcome, std::uint64_t count, std::uint64_t n,
                       std::uint64_t c, std::uint64_t frames) const noexcept;
    void publish() noexcept;
    // Publishes and ends the recorder's block for a block that rendered
    // nothing: the source programs refused it.
    BlockOutcome refuse(SourceProgramRefusal refusal, const SourcePrograms& programs,
                        BlockRecordingSink* recorder) noexcept;

    std::optional<std::uint64_t> last_sequence_;
    std::optional<PendingEntry> stash_;
    PendingHeap heap_;
    std::shared_ptr<SchedulerShared> shared_;
    std::vector<TimedEvent> events_;
    std::vector<PendingEntry> selected_;
    std::vector<std::uint8_t> from_program_; // 1: the event came from the programs
    TrackGenerations generations_{};
    std::uint64_t registry_cursor_ = 0;
    std::uint64_t prune_cursor_ = 0;
    std::uint64_t frame_ = 0;
    std::uint64_t epoch_ = 0;
    std::uint64_t committed_ = 0;
    std::uint64_t late_ = 0;
    std::uint64_t dropped_ = 0;
    StagedWorkTally work_;
};

// The two sides of one scheduler: the shared record for the submitting
// side and the render side.
struct SchedulerPair {
    std::shared_ptr<SchedulerShared> shared;
    EventScheduler scheduler;
};

} // namespace synth_core::schedule
