// The delay line of a comb resonator: a circular buffer of binary64 values
// of a fixed capacity, with its write index and the count of values written
// since the last clear (at most the capacity), so that a read further back
// than what was written since a clear reads nothing. Its storage is taken
// once, when the comb is built, and never resized.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

namespace synth_core {

// The history could not be allocated.
struct CombHistoryAllocationFailed {
    std::uint64_t capacity = 0;
    friend constexpr bool operator==(const CombHistoryAllocationFailed&,
                                     const CombHistoryAllocationFailed&) = default;
};

class CombHistory {
public:
    // `capacity` zeroed values (at least 1), or the allocation's failure:
    // running out of memory here is a refusal of the comb's construction,
    // never the end of the process.
    [[nodiscard]] static std::expected<CombHistory, CombHistoryAllocationFailed>
    create(std::uint64_t capacity) noexcept;

    CombHistory(CombHistory&&) noexcept = default;
    CombHistory& operator=(CombHistory&&) noexcept = default;
    CombHistory(const CombHistory&) = delete;
    CombHistory& operator=(const CombHistory&) = delete;
    ~CombHistory() = default;

    // The value written `frames` frames ago (1 is the newest), or 0 when
    // fewer than `frames` values were written since the last clear.
    [[nodiscard]] double read(std::uint64_t frames) const noexcept {
        if (frames == 0 || frames > filled_) {
            return 0.0;
        }
        const std::uint64_t back = frames % capacity_;
        return values_[write_ >= back ? write_ - back : write_ + capacity_ - back];
    }

    // Stores `value` as the newest one.
    void write(double value) noexcept {
        values_[write_] = value;
        write_ = write_ + 1 == capacity_ ? 0 : write_ + 1;
        filled_ = filled_ < capacity_ ? filled_ + 1 : filled_;
    }

    // Write index and fill count to 0: nothing written before can be read
    // again (the values stay until they are overwritten).
    void clear() noexcept {
        write_ = 0;
        filled_ = 0;
    }

    // The values, write index and fill count of `other`, a history of the
    // same capacity (another capacity is a program fault). One block move.
    void copy_from(const CombHistory& other) noexcept;

    [[nodiscard]] std::uint64_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] std::uint64_t write_index() const noexcept { return write_; }
    [[nodiscard]] std::uint64_t fill_count() const noexcept { return filled_; }

private:
    CombHistory(std::unique_ptr<double[]> values, std::uint64_t capacity) noexcept
        : values_(std::move(values)), capacity_(capacity) {}

    std::unique_ptr<double[]> values_;
    std::uint64_t capacity_ = 0;
    std::uint64_t write_ = 0;
    std::uint64_t filled_ = 0;
};

} // namespace synth_core
