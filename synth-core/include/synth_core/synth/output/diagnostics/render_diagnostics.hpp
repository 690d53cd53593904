// Render diagnostics: the render side keeps the outcome of every faulted
// block in a ring that a reader drains, and a status word that tells at a
// glance how many blocks faulted and whether the latest one did.
#pragma once

#include <synth_core/synth/engine/render/block_outcome.hpp>

#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace synth_core::output {

struct DiagnosticRecord {
    BlockOutcome outcome;
    std::uint64_t fault = 0; // 1 for the first faulted block
    std::uint64_t start_frame = 0;
    std::uint64_t frames = 0;

    friend bool operator==(const DiagnosticRecord&, const DiagnosticRecord&) = default;
};

static_assert(sync_core::RingItem<DiagnosticRecord>, "diagnostic records travel through a ring");

enum class RenderDiagnosticsErrorKind : std::uint8_t {
    Capacity, // outside 1 ..= 64
};

struct RenderDiagnosticsError {
    RenderDiagnosticsErrorKind kind = RenderDiagnosticsErrorKind::Capacity;

    // "render diagnostics require a capacity in 1..=64"
    [[nodiscard]] std::string message() const;

    friend bool operator==(const RenderDiagnosticsError&, const RenderDiagnosticsError&) = default;
};

// What the render side and the reader share. `status` is 2 × faults while
// the latest recorded block completed and 2 × faults + 1 when it faulted;
// once the fault count has reached its limit it is −2 and −1.
class DiagnosticsShared {
public:
    explicit DiagnosticsShared(std::uint64_t capacity);

    std::size_t take(std::span<DiagnosticRecord> destination) noexcept {
        return records_.pop(destination);
    }
    [[nodiscard]] std::uint64_t capacity() const noexcept { return records_.capacity(); }
    [[nodiscard]] std::int64_t status() const noexcept {
        return status_.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t faults() const noexcept {
        return faults_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint64_t dropped() const noexcept {
        return dropped_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] bool overflowed() const noexcept {
        return overflowed_.load(std::memory_order_relaxed);
    }

private:
    friend class RenderDiagnostics;

    sync_core::SpscRing<DiagnosticRecord> records_;
    std::atomic<std::uint64_t> faults_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> overflowed_{false};
    std::atomic<std::int64_t> status_{0};
};

class RenderDiagnostics {
public:
    static constexpr std::uint64_t max_capacity = 64;
    // The most faults the status word can count.
    static constexpr std::uint64_t fault_limit = (std::uint64_t{1} << 62) - 1;

    // Diagnostics keeping up to the next power of two of `capacity` records
    // until they are read; refused outside 1 ..= 64.
    [[nodiscard]] static std::expected<RenderDiagnostics, RenderDiagnosticsError>
    create(std::uint64_t capacity);

    // One block of `frames` frames that started at `start`: a completed
    // full block (frames above 0) sets the even status; any other outcome
    // counts a fault and stores its record while the ring has room.
    void record_block(std::uint64_t start, std::uint64_t frames,
                      const BlockOutcome& outcome) noexcept;

    [[nodiscard]] const std::shared_ptr<DiagnosticsShared>& shared() const noexcept {
        return shared_;
    }

private:
    explicit RenderDiagnostics(std::shared_ptr<DiagnosticsShared> shared) noexcept
        : shared_(std::move(shared)) {}

    std::shared_ptr<DiagnosticsShared> shared_;
};

} // namespace synth_core::output
