// Construction and reset of history buffers.
#include <fx_core/history/history_buffer.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace fx_core {

HistoryBuffer::HistoryBuffer(std::uint64_t length) : samples_(length, 0.0F) {
    LUTMORA_INVARIANT(length > 0, "a history buffer holds at least one sample");
}

void HistoryBuffer::reset() noexcept {
    std::ranges::fill(samples_, 0.0F);
    position_ = 0;
    nonzero_ = 0;
}

} // namespace fx_core
