// Program faults of shared blocks.
#include <dsp_core/memory/shared.hpp>

#include <base_core/invariant.hpp>

#include <cinttypes>
#include <cstdio>

namespace dsp_core::detail {

// The fault texts are formatted into fixed storage: a fault path must not
// depend on allocation either.
void check_exact_backing(const StorageSize& reserved, const StorageSize& block) noexcept {
    if (reserved == block) {
        return;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "shared backing must consume its exact reserved layout (reserved %" PRIu64
                  " bytes and %" PRIu64 " allocations, block needs %" PRIu64 " bytes and %" PRIu64
                  " allocations)",
                  reserved.bytes, reserved.allocations, block.bytes, block.allocations);
    base_core::program_fault(text, __FILE__, __LINE__);
}

void strong_count_overflow(std::uint64_t count) noexcept {
    char text[128];
    std::snprintf(text, sizeof text, "shared strong-reference count overflow (count %" PRIu64 ")",
                  count);
    base_core::program_fault(text, __FILE__, __LINE__);
}

void empty_shared_handle() noexcept {
    base_core::program_fault("a shared handle is cloned only while it holds a block", __FILE__,
                             __LINE__);
}

} // namespace dsp_core::detail
