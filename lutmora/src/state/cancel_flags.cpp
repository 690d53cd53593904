// The cancel flags of a file operation.
#include "state/cancel_flags.hpp"

namespace lutmora::state {

bool CancelFlags::raised() const noexcept {
    const auto is_set = [](const std::shared_ptr<const std::atomic<bool>>& flag) {
        // The null test must come first, as either flag may be absent. The acquire load pairs with
        // the release stores in the file worker's client.
        return flag != nullptr && flag->load(std::memory_order_acquire);
    };
    return is_set(cancel) || is_set(shutdown);
}

lutmora_engine::CancelTest CancelFlags::test() const {
    // Captures a copy, so the test shares ownership of both flags and may outlive this object.
    return [flags = *this] {
        return flags.raised();
    };
}

std::optional<std::string> cancelled_error(const CancelFlags& flags) {
    return lutmora_engine::cancelled_error(lutmora_engine::ExportControl{flags.test(), {}});
}

} // namespace lutmora::state
