// The expander's lookahead: a delay of a whole number of frames, the same
// at every sample rate, for four binary32 values a frame (the dry pair and
// the sidechain pair).
//
// `exchange` stores a frame and hands back the one stored `frames` calls
// before, keeping a count of the non-zero values inside, so the silence
// test needs no scan. The storage is allocated once, at construction; the
// graph names the lengths (0, 96, 240 or 480 frames by lookahead setting).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fx_core {

class LookaheadLine {
public:
    using Frame = std::array<float, 4>;

    // A zeroed line of `frames` frames. Allocates 16 bytes a frame (nothing
    // for 0).
    explicit LookaheadLine(std::uint64_t frames);

    // The bytes of a line of `frames` frames.
    [[nodiscard]] static constexpr std::uint64_t bytes_of(std::uint64_t frames) noexcept {
        return frames * sizeof(Frame);
    }

    // The frame stored `frames` exchanges ago, `in` taking its place; with
    // no lookahead, `in` itself.
    [[nodiscard]] Frame exchange(const Frame& in) noexcept;

    // Zeros, the write index and the count 0.
    void reset() noexcept;

    [[nodiscard]] std::uint64_t frames() const noexcept { return length_; }
    [[nodiscard]] std::size_t nonzero_count() const noexcept { return nonzero_; }

private:
    std::vector<Frame> frames_;
    std::size_t nonzero_ = 0;
    std::uint64_t length_;
    std::uint64_t index_ = 0;
};

} // namespace fx_core
