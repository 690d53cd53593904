// Render diagnostics: faulted blocks and the status word.
#include <synth_core/synth/output/diagnostics/render_diagnostics.hpp>

#include <base_core/message_table.hpp>
#include <base_core/saturating.hpp>

#include <array>

namespace synth_core::output {
namespace {

constexpr std::array<base_core::MessageRow<RenderDiagnosticsErrorKind>, 1> diagnostics_sentences{{
    {RenderDiagnosticsErrorKind::Capacity, "render diagnostics require a capacity in 1..=64"},
}};
static_assert(base_core::rows_in_order(diagnostics_sentences));

} // namespace

// The sentence is looked up by kind in the table above, whose order is fixed at compile time.
std::string RenderDiagnosticsError::message() const {
    return std::string(base_core::sentence_of(kind, diagnostics_sentences));
}

DiagnosticsShared::DiagnosticsShared(std::uint64_t capacity)
    : records_(sync_core::SpscRing<DiagnosticRecord>::with_capacity(capacity)) {}

// A capacity of 0 or one above max_capacity is refused before the shared state, and with it the
// ring, is allocated.
std::expected<RenderDiagnostics, RenderDiagnosticsError>
RenderDiagnostics::create(std::uint64_t capacity) {
    if (capacity < 1 || capacity > max_capacity) {
        return std::unexpected(RenderDiagnosticsError{});
    }
    return RenderDiagnostics(std::make_shared<DiagnosticsShared>(capacity));
}

// Counters are loaded and stored separately instead of in one atomic step, which is sound only
// while a single thread records blocks. The status word is stored last with release order, so a
// reader that acquires it also sees the counters written before it.
void RenderDiagnostics::record_block(std::uint64_t start, std::uint64_t frames,
                                     const BlockOutcome& outcome) noexcept {
    DiagnosticsShared& shared = *shared_;
    const std::uint64_t faults = shared.faults_.load(std::memory_order_relaxed);
    const bool overflowed = shared.overflowed_.load(std::memory_order_relaxed);
    if (outcome.kind == BlockOutcome::Kind::Completed) {
        // An empty block, or one whose completed count differs from the request, leaves the status
        // as it was.
        if (frames == 0 || outcome.completed_host_frames != frames) {
            return;
        }
        // A completed block gives an even status: after 3 faults it is 6. Once overflowed it is
        // -2, which tells it apart from the -1 of a faulted block.
        shared.status_.store(overflowed ? -2 : 2 * static_cast<std::int64_t>(faults),
                             std::memory_order_release);
        return;
    }
    // Past the limit the fault number stops growing and overflowed_ latches, so later faults are
    // merely counted as dropped.
    if (faults >= fault_limit || overflowed) {
        shared.overflowed_.store(true, std::memory_order_relaxed);
        shared.dropped_.store(
            base_core::saturating_add(shared.dropped_.load(std::memory_order_relaxed),
                                      std::uint64_t{1}),
            std::memory_order_relaxed);
        shared.status_.store(-1, std::memory_order_release);
        return;
    }
    const std::uint64_t fault = faults + 1;
    shared.faults_.store(fault, std::memory_order_relaxed);
    const DiagnosticRecord record{outcome, fault, start, frames};
    // A full ring loses the record but not the fault: its number is already stored, so a reader
    // sees a gap in the numbers.
    if (shared.records_.push(std::span<const DiagnosticRecord>(&record, 1)) == 0) {
        shared.dropped_.store(
            base_core::saturating_add(shared.dropped_.load(std::memory_order_relaxed),
                                      std::uint64_t{1}),
            std::memory_order_relaxed);
    }
    // A faulted block gives an odd status: fault 3 yields 7, and the next completed block turns it
    // into 6.
    shared.status_.store(2 * static_cast<std::int64_t>(fault) + 1, std::memory_order_release);
}

} // namespace synth_core::output
