// The alignment delay of one connection: a circular line of stereo frames
// that lines an early input up with the latest input of its node.
#pragma once

#include <fx_core/graph/nodes/processor_io.hpp>

#include <cstdint>
#include <vector>

namespace fx_core {

// A line of exactly `length` frames: each exchange returns the frame stored
// `length` exchanges earlier. It counts the non-zero frames it holds (a
// frame whose left or right sample is not equal to zero; NaN counts), so
// that a silence test need not scan it.
class ConnectionDelay {
public:
    // A zeroed line of `length` frames for the connection from the node
    // `source_id`; a length of 0 holds no buffer and is never exchanged.
    // Allocates the line.
    ConnectionDelay(std::uint64_t length, std::uint32_t source_id);

    // Stores `in` at the write position and returns the frame it replaces,
    // then advances the position. Allocates nothing.
    StereoFrame exchange(StereoFrame in) noexcept {
        StereoFrame& slot = buffer_[position_];
        const StereoFrame out = slot;
        slot = in;
        nonzero_frames_ += static_cast<std::uint64_t>(is_nonzero(in));
        nonzero_frames_ -= static_cast<std::uint64_t>(is_nonzero(out));
        position_ = position_ + 1 == length_ ? 0 : position_ + 1;
        return out;
    }

    // Zeroes every frame and rewinds.
    void reset() noexcept;

    [[nodiscard]] bool has_buffer() const noexcept { return !buffer_.empty(); }
    [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
    [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
    [[nodiscard]] std::uint64_t nonzero_frames() const noexcept { return nonzero_frames_; }
    [[nodiscard]] std::uint32_t source_id() const noexcept { return source_id_; }

    // The bytes of a line of `length` frames.
    [[nodiscard]] static constexpr std::uint64_t line_bytes(std::uint64_t length) noexcept {
        return length * sizeof(StereoFrame);
    }

private:
    [[nodiscard]] static bool is_nonzero(StereoFrame frame) noexcept {
        return frame.left != 0.0F || frame.right != 0.0F;
    }

    std::vector<StereoFrame> buffer_;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t nonzero_frames_ = 0;
    std::uint32_t source_id_ = 0;
};

} // namespace fx_core
