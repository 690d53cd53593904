// Construction and reset of connection alignment delays.
#include <fx_core/graph/runtime/connection_delay.hpp>

#include <algorithm>

namespace fx_core {

ConnectionDelay::ConnectionDelay(std::uint64_t length, std::uint32_t source_id)
    : buffer_(length), length_(length), source_id_(source_id) {}

void ConnectionDelay::reset() noexcept {
    std::ranges::fill(buffer_, StereoFrame{});
    position_ = 0;
    nonzero_frames_ = 0;
}

} // namespace fx_core
