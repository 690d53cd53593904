// The lookahead line's exchange.
#include <fx_core/gate/lookahead_line.hpp>

#include <algorithm>

namespace fx_core {
namespace {

// Delays frames by a fixed length in a ring, where the slot about to be overwritten holds the
// oldest frame. A running count of nonzero samples tells whether sound remains without scanning
// the ring.
std::size_t lookahead_nonzero_in(const LookaheadLine::Frame& frame) noexcept {
    return static_cast<std::size_t>(
        std::ranges::count_if(frame, [](float value) { return value != 0.0F; }));
}

} // namespace

LookaheadLine::LookaheadLine(std::uint64_t frames)
    : frames_(static_cast<std::size_t>(frames)), length_(frames) {}

LookaheadLine::Frame LookaheadLine::exchange(const Frame& in) noexcept {
    if (length_ == 0) {
        return in;
    }
    Frame& slot = frames_[static_cast<std::size_t>(index_)];
    // Copied before the slot is overwritten, since both the count and the result need the old
    // frame.
    const Frame out = slot;
    nonzero_ = nonzero_ + lookahead_nonzero_in(in) - lookahead_nonzero_in(out);
    slot = in;
    index_ = index_ + 1 == length_ ? 0 : index_ + 1;
    return out;
}

void LookaheadLine::reset() noexcept {
    std::ranges::fill(frames_, Frame{});
    nonzero_ = 0;
    index_ = 0;
}

} // namespace fx_core
