// The event scheduler's block: refill, selection, merge, render, settle.
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/schedule/render/budget.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>

namespace synth_core::schedule {
namespace {

// The most ring pops, receipt slots and pruning steps one block spends.
constexpr std::uint64_t refill_limit = 256;
// Bounds the work per block, not the total: a registry of 1024 slots is covered once in four
// blocks.
constexpr std::uint64_t sweep_limit = 256;
// Shared between root and cursor steps, so about half of it advances through the heap.
constexpr std::uint64_t prune_limit = 256;

} // namespace

// Builds the outcome for a refusal by the source programs, not by an instrument. The three empty
// fields leave the fault without a more precise place; track and generation come from the
// programs.
BlockOutcome source_program_refusal(SourceProgramRefusal refusal, const SourcePrograms& programs,
                                    std::uint64_t frame) noexcept {
    BlockOutcome outcome;
    outcome.kind = BlockOutcome::Kind::SourceFault;
    outcome.fault =
        InstrumentRenderFault{std::nullopt, std::nullopt, std::nullopt,
                              RenderFaultCause{RenderFaultCause::SourceProgram{refusal}}};
    outcome.frame = frame;
    outcome.track = programs.first_owned_track();
    outcome.generation = programs.generation();
    return outcome;
}

bool is_source_program_refusal(const BlockOutcome& outcome) noexcept {
    // The kind alone does not decide, as a source fault can carry another cause. The fault is
    // tested for presence before its cause is read.
    return outcome.kind == BlockOutcome::Kind::SourceFault && outcome.fault &&
           std::holds_alternative<RenderFaultCause::SourceProgram>(outcome.fault->cause.value);
}

SchedulerPair EventScheduler::create(std::uint64_t requested_capacity) {
    auto shared = std::make_shared<SchedulerShared>(input_capacity(requested_capacity));
    // The scheduler takes a copy of the pointer, so both halves of the pair own the same record
    // and it lives until the last of them is gone.
    EventScheduler scheduler(shared);
    return SchedulerPair{std::move(shared), std::move(scheduler)};
}

// The capacity is read through the parameter before it is moved into shared_, which depends on
// heap_ being declared ahead of shared_. The three block buffers get their full size here, so the
// block code can write them by index.
EventScheduler::EventScheduler(std::shared_ptr<SchedulerShared> shared)
    : heap_(shared->capacity), shared_(std::move(shared)), events_(block_event_limit),
      selected_(block_event_limit), from_program_(block_event_limit, 0) {}

SchedulerCounts EventScheduler::counts() const noexcept {
    return {frame_, epoch_, committed_, late_, dropped_};
}

// The view points into the scheduler's own buffer, so the next block overwrites it. After a
// rendered block it shows external and program events merged; a count beyond the buffer is cut.
std::span<const TimedEvent> EventScheduler::events(std::size_t count) const noexcept {
    return std::span<const TimedEvent>(events_).first(std::min(count, events_.size()));
}

std::span<const PendingEntry> EventScheduler::selected(std::size_t count) const noexcept {
    return std::span<const PendingEntry>(selected_).first(std::min(count, selected_.size()));
}

// The account holds a reference to dropped_, so each drop shows up in counts() without being
// copied back.
DropAccount EventScheduler::drops() noexcept {
    return DropAccount{shared_->pending, shared_->registry, dropped_};
}

// Late entries move to the block's start and the rest are capped at its length. With frame_ at
// 1000 and 256 frames, a due of 900 gives 0, 1100 gives 100 and 1256 gives 256, the end boundary
// itself.
std::uint64_t EventScheduler::offset_of(std::uint64_t due, std::uint64_t frames) const noexcept {
    return due <= frame_ ? 0 : std::min(frames, due - frame_);
}

void EventScheduler::publish() noexcept {
    shared_->stats.publish(counts());
}

// Brings the scheduler up to date in a fixed order: generations, epoch, receipts, then the ring.
// Each entry popped is judged against the values taken here, so they must not change halfway
// through.
void EventScheduler::refill(std::uint64_t epoch) noexcept {
    // The count is loaded before the generations because commit_generation stores them the other
    // way round; seeing a raised count thus guarantees seeing the generation behind it.
    const std::uint32_t gated =
        std::min<std::uint32_t>(shared_->gated_tracks.load(std::memory_order_acquire), track_slots);
    for (std::uint32_t track = 0; track < gated; ++track) {
        generations_[track] = shared_->generations[track].load(std::memory_order_acquire);
    }
    // A new epoch voids the whole heap at once. The sequence mark is reset too, since it describes
    // entries of the old epoch. Receipts of the discarded entries are left to the sweep below,
    // which therefore has to run after epoch_ is set.
    if (epoch != epoch_) {
        const std::size_t discarded = heap_.clear();
        shared_->pending.fetch_sub(discarded, std::memory_order_release);
        dropped_ = base_core::saturating_add(dropped_, std::uint64_t{discarded});
        epoch_ = epoch;
        last_sequence_.reset();
    }
    shared_->registry.sweep(registry_cursor_, epoch_, generations_, sweep_limit);
    const DropAccount account = drops();
    PendingEntry entry;
    for (std::uint64_t taken = 0; taken < refill_limit; ++taken) {
        // The stash holds one entry already popped but not yet usable. It goes before the ring, or
        // entries would be taken out of submission order.
        if (stash_) {
            entry = *stash_;
            stash_.reset();
        } else if (shared_->ring.pop(std::span<PendingEntry>(&entry, 1)) == 0) {
            return;
        }
        // The submitter may have moved on after this block read its epoch and generations. Such an
        // entry is not stale but ahead, so it waits for a later refill, and everything behind it
        // in the ring waits too.
        if (entry.epoch > epoch_ || is_early(entry, generations_)) {
            stash_ = entry;
            return;
        }
        if (entry.epoch < epoch_ || is_superseded(entry, generations_)) {
            account.drop(entry);
            continue;
        }
        // Records how far the ring has been received, which is how take_due_groups knows whether a
        // group has arrived completely. The push has room because heap entries are still part of
        // the pending count that submit limits.
        last_sequence_ = entry.sequence;
        heap_.push(entry);
    }
}

// Moves complete groups from the heap to events_ and selected_ and returns how many entries that
// makes. It stops at the first group that cannot go, so no later group overtakes it.
std::uint64_t EventScheduler::take_due_groups(std::uint64_t end, std::uint64_t frames,
                                              std::uint64_t room) noexcept {
    room = std::min<std::uint64_t>(room, block_event_limit);
    std::uint64_t total = 0;
    while (!heap_.empty() && total < room) {
        const PendingEntry& root = heap_.top();
        // The end is inclusive: an entry due exactly there is taken with an offset equal to the
        // block length. A superseded root ends the selection and is left to prune_stale.
        if (root.due > end || is_superseded(root, generations_)) {
            break;
        }
        // Only a group's first member carries the real size, so the root must be a first member
        // here. That holds because groups enter and leave the heap whole.
        const std::uint64_t size = root.group_size;
        LUTMORA_INVARIANT(size >= 1, "a pending group has at least one member");
        if (room - total < size) {
            break;
        }
        // A refill can end in the middle of a group. For a group of 3 starting at sequence 40 the
        // last member is 42; if only 41 has been received, the group waits.
        const std::uint64_t last_member = base_core::saturating_add(root.sequence, size - 1);
        if (!last_sequence_ || *last_sequence_ < last_member) {
            break;
        }
        // Members share one due and have consecutive sequences, so they come off the root one
        // after another with no other group between them.
        for (std::uint64_t member = 0; member < size; ++member) {
            const std::optional<PendingEntry> entry = heap_.remove_at(0);
            LUTMORA_INVARIANT(entry.has_value(), "complete received group");
            events_[total] = TimedEvent{entry->payload, offset_of(entry->due, frames)};
            // Kept beside the event because the receipt, the due and the way back into the heap
            // all need the full entry.
            selected_[total] = *entry;
            ++total;
        }
    }
    return total;
}

// The first pass only looks, so when every event is admitted the selection stays as it is. Once
// one is refused, all selected entries are either returned to the heap or dropped, and the caller
// must not render them.
bool EventScheduler::refuse_reserved_input(std::uint64_t n, SourcePrograms& programs) noexcept {
    bool refused = false;
    for (std::uint64_t i = 0; i < n && !refused; ++i) {
        refused = !programs.admits_legacy_event(selected_[i].payload);
    }
    if (!refused) {
        return false;
    }
    const DropAccount account = drops();
    for (std::uint64_t first = 0; first < n;) {
        const std::uint64_t size = selected_[first].group_size;
        LUTMORA_INVARIANT(size >= 1 && size <= n - first, "selected input group is complete");
        // A group stands or falls as one. With groups of 2 and 3 and the fourth entry refused, the
        // first two entries go back to the heap and the last three are dropped.
        bool admitted = true;
        for (std::uint64_t i = first; i < first + size; ++i) {
            admitted = admitted && programs.admits_legacy_event(selected_[i].payload);
        }
        for (std::uint64_t i = first; i < first + size; ++i) {
            if (admitted) {
                heap_.push(selected_[i]);
            } else {
                account.drop(selected_[i]);
            }
        }
        first += size;
    }
    return true;
}

// Merges in place, with both lists already in order of offset. The total fits because
// render_budgeted takes the program events off the room before selecting external ones.
std::uint64_t EventScheduler::merge_program_events(std::uint64_t n,
                                                   std::span<const ProgramEvent> program) noexcept {
    const std::uint64_t total = n + program.size();
    LUTMORA_INVARIANT(total <= block_event_limit, "a block takes at most 256 events");
    std::fill(from_program_.begin(), from_program_.begin() + static_cast<std::ptrdiff_t>(total), 0);
    // From the back, so that the external events move at most once: at equal
    // offsets the program event is placed behind the external one.
    std::uint64_t external = n;
    std::uint64_t staged = program.size();
    // Ends when the program events are used up, as the remaining external ones already stand in
    // place. External offsets 0 and 10 with program offsets 5 and 10 become 0, 5, 10 external, 10
    // program.
    for (std::uint64_t place = total; staged > 0; --place) {
        const ProgramEvent& next = program[staged - 1];
        if (external > 0 && events_[external - 1].offset > next.offset) {
            events_[place - 1] = events_[external - 1];
            --external;
        } else {
            events_[place - 1] = TimedEvent{next.payload, std::uint64_t{next.offset}};
            from_program_[place - 1] = 1;
            --staged;
        }
    }
    return total;
}

// Merging keeps the external events in order, so this count is also the length of the committed
// prefix of selected_. With flags 0, 1, 0, 1 and three events committed it gives 2.
std::uint64_t EventScheduler::committed_external(std::uint64_t committed) const noexcept {
    std::uint64_t c = 0;
    for (std::uint64_t i = 0; i < committed; ++i) {
        c += from_program_[i] == 0 ? 1 : 0;
    }
    return c;
}

void EventScheduler::check_outcome(const BlockOutcome& outcome, std::uint64_t count,
                                   std::uint64_t n, std::uint64_t c,
                                   std::uint64_t frames) const noexcept {
    const std::uint64_t committed = outcome.committed;
    LUTMORA_INVARIANT(outcome.kind != BlockOutcome::Kind::Completed ||
                          (committed == count && outcome.completed_host_frames == frames),
                      "a completed block has committed every event and every frame");
    // With nothing or everything committed there is no boundary inside the list, and
    // events_[committed] below would not be part of it.
    if (committed == 0 || committed == count) {
        return;
    }
    // Events at one offset must be committed together; otherwise the rest would be applied in a
    // later block than their companions.
    LUTMORA_INVARIANT(events_[committed - 1].offset != events_[committed].offset,
                      "an engine command boundary cannot partially commit");
    if (c > 0 && c < n) {
        LUTMORA_INVARIANT(selected_[c - 1].due != selected_[c].due,
                          "an external same-frame input boundary cannot partially commit");
    }
}

BlockOutcome EventScheduler::refuse(SourceProgramRefusal refusal, const SourcePrograms& programs,
                                    BlockRecordingSink* recorder) noexcept {
    // No audio was rendered, so frame_ stays, but refill and pruning may have changed the
    // counters. The recorder is told of the fault before its block is closed at zero length.
    publish();
    if (recorder != nullptr) {
        recorder->raise_fault();
        recorder->end_block(frame_, 0);
    }
    return source_program_refusal(refusal, programs);
}

// Runs one block: take in new input, prune, select, merge, render, then settle according to what
// the engine really committed. Up to the render call a refusal returns without advancing the
// clock; after it, the bookkeeping is always carried through.
BlockOutcome EventScheduler::render_budgeted(SynthEngine& engine, std::span<float> left,
                                             std::span<float> right, std::uint64_t room,
                                             SourcePrograms* programs,
                                             BlockRecordingSink* recorder) noexcept {
    refill(shared_->epoch.load(std::memory_order_acquire));
    // Until a generation has been committed there is nothing for this pass to find, so it is
    // skipped.
    if (shared_->gated_tracks.load(std::memory_order_acquire) != 0) {
        heap_.prune_stale(prune_cursor_, prune_limit, generations_, drops());
    }
    const std::uint64_t frames = std::min(left.size(), right.size());
    // Saved because frame_ advances before the recorder's block is closed.
    const std::uint64_t start = frame_;
    const std::uint64_t end = base_core::saturating_add(frame_, frames);
    room = std::min<std::uint64_t>(room, block_event_limit);

    std::span<const ProgramEvent> program_events;
    if (programs != nullptr) {
        program_events = programs->event_block();
        // Program events are counted first and external input gets what is left: 20 of them in a
        // room of 256 leave 236. Refusing here, before the selection, means no entry has to be put
        // back.
        if (program_events.size() > room) {
            return refuse(SourceProgramRefusal::EventCapacity, *programs, recorder);
        }
        room -= program_events.size();
    }

    const std::uint64_t n = take_due_groups(end, frames, room);
    // When this refuses, the selected entries have already been returned or dropped, so there is
    // nothing to undo here.
    if (programs != nullptr && refuse_reserved_input(n, *programs)) {
        programs->refuse_legacy_input();
        return refuse(SourceProgramRefusal::ExternalCommand, *programs, recorder);
    }
    const std::uint64_t count = merge_program_events(n, program_events);

    const std::span<const TimedEvent> list(events_.data(), static_cast<std::size_t>(count));
    std::expected<BlockOutcome, CommandOffsetError> rendered =
        recorder != nullptr ? engine.process_block_checked_observed(
                                  left, right, list, BlockObserver{*recorder, start}, work_)
                            : engine.process_block_checked(left, right, list, work_);
    LUTMORA_INVARIANT(rendered.has_value(), "scheduler emits ordered in-range host offsets");
    BlockOutcome outcome = *rendered;
    // The committed count is used as an index bound below, so it is checked before anything relies
    // on it.
    LUTMORA_INVARIANT(outcome.committed <= count && outcome.completed_host_frames <= frames,
                      "assertion failed: committed <= count && outcome.completed_host_frames <= "
                      "frames");
    const std::uint64_t c = committed_external(outcome.committed);
    check_outcome(outcome, count, n, c, frames);

    // Must run while frame_ is still the block's start, as both the applied frame and the lateness
    // are measured from it. A late entry is reported as applied at that start, not at its due.
    for (std::uint64_t i = 0; i < c; ++i) {
        const PendingEntry& entry = selected_[i];
        if (entry.receipt) {
            shared_->registry.mark_applied(
                entry.receipt->index, entry.receipt->ticket,
                base_core::saturating_add(frame_, offset_of(entry.due, frames)));
        }
        if (entry.due < frame_) {
            late_ = base_core::saturating_add(late_, std::uint64_t{1});
        }
    }

    // The programs are told only their own share of the committed events. If they refuse, the
    // fault replaces the outcome's kind and place, but the completed frames and committed count
    // remain, because that audio has been rendered.
    if (programs != nullptr &&
        !programs->commit_block(outcome.completed_host_frames, outcome.committed - c)) {
        const BlockOutcome refusal = source_program_refusal(
            SourceProgramRefusal::CursorCommit, *programs, outcome.completed_host_frames);
        outcome.kind = refusal.kind;
        outcome.fault = refusal.fault;
        outcome.slot = 0;
        outcome.frame = refusal.frame;
        outcome.track = refusal.track;
        outcome.generation = refusal.generation;
    }

    // Only committed entries give back room, and only after their receipts are marked. The
    // uncommitted ones pushed back below still count as pending, so the submitter cannot fill
    // their places.
    shared_->pending.fetch_sub(c, std::memory_order_release);
    for (std::uint64_t i = c; i < n; ++i) {
        heap_.push(selected_[i]);
    }
    committed_ = base_core::saturating_add(committed_, c);
    // The clock moves by what was completed, so a block cut short continues from that point and
    // the returned entries get new offsets.
    frame_ = base_core::saturating_add(frame_, outcome.completed_host_frames);
    publish();

    if (recorder != nullptr) {
        if (is_source_program_refusal(outcome)) {
            recorder->raise_fault();
        }
        recorder->end_block(start, outcome.completed_host_frames);
    }
    return outcome;
}

} // namespace synth_core::schedule
