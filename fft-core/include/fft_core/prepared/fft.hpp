// Prepared radix-2 FFT plans that run a transform in bounded slices.
//
// In place, forward (multiplication by e^(-i theta)), unnormalised,
// decimation in time over separate binary32 real and imaginary buffers:
// first the bit-reversal swaps, then log2(n) stages of butterflies with
// half-spans 1, 2, 4, ... n/2. Every call does at most a given number of
// units of work (one swap pair or one butterfly) and records in a cursor
// where it stopped, so one transform can be spread over several audio blocks
// without a burst of work. The slicing changes only where work stops, never
// the order of the arithmetic, so a sliced transform equals one full call
// bit for bit. (A call that does every swap may move the values in another
// order: the pairs are disjoint, so the permutation is the same.)
//
// Twiddle layout: one block per stage, concatenated. The stage of half-span
// h reads h entries starting at index n - 2h, entry v holding the cosine and
// sine of 2*pi*v/(2h). The first block (h = n/2) is computed with sincosf;
// the others copy every 2^j-th entry of it, so every stage reads its block
// contiguously and all stages agree on the values.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace fft_core {

// Where a transform in progress stopped; all zeros for a new transform.
struct FftCursor {
    std::uint64_t swap_position = 0; // swap pairs done
    std::uint64_t half_span = 0;     // 0 before the first butterfly, then the stage's h
    std::uint64_t butterfly = 0;     // butterflies done in the current stage

    friend bool operator==(const FftCursor&, const FftCursor&) = default;
};

// Table sizes of a plan, for admitting its storage before it is built.
struct FftStorageShape {
    std::uint64_t cos_entries = 0;
    std::uint64_t sin_entries = 0;
    std::uint64_t swap_pairs = 0;

    friend bool operator==(const FftStorageShape&, const FftStorageShape&) = default;
};

// The largest log2 of a size whose indices fit the 32-bit swap table.
inline constexpr std::uint32_t maximum_fft_log2 = 32;

class PreparedFft;

// Builds the plan of size n. A size that is not a power of two of at least 2
// is the program fault "FFT size must be a power of two >= 2"; one above
// 2^32 is "FFT size must fit the bit-reversal table". Allocates the three
// tables (n - 1 cosines, n - 1 sines and the swap pairs); a failed
// allocation is fatal.
[[nodiscard]] PreparedFft prepare_fft(std::uint64_t n) noexcept;

// An immutable plan: it serves any number of transforms of its size.
class PreparedFft {
public:
    using SwapPair = std::pair<std::uint32_t, std::uint32_t>;

    // (n - 1, n - 1, (n - 2^ceil(d/2)) / 2) for d = log2 n, with the same
    // program faults as `prepare_fft`. Allocates nothing.
    [[nodiscard]] static FftStorageShape storage_shape(std::uint64_t n) noexcept;

    // Continues the transform `cursor` describes on `re` and `im` with at
    // most `budget` units of work; returns true once the transform is
    // complete. A finished cursor stays finished: further calls do nothing
    // and return true; reset the cursor to zeros for new data. Buffers whose
    // lengths are not the plan's size, or a cursor no transform of this size
    // can reach, are program faults. Never allocates.
    bool transform(std::span<float> re, std::span<float> im, FftCursor& cursor,
                   std::uint64_t budget) const noexcept;

    [[nodiscard]] std::span<const float> cos() const noexcept { return cos_; }
    [[nodiscard]] std::span<const float> sin() const noexcept { return sin_; }
    [[nodiscard]] std::span<const SwapPair> swaps() const noexcept { return swaps_; }
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

private:
    friend PreparedFft prepare_fft(std::uint64_t n) noexcept;
    PreparedFft() = default;

    std::vector<float> cos_;
    std::vector<float> sin_;
    std::vector<SwapPair> swaps_;
    std::uint64_t size_ = 0;
};

} // namespace fft_core
