// The two flags that stop a running file operation: the request's own
// cancel flag and the file worker's shutdown flag.
#pragma once

#include <lutmora_engine/service/export/export_control.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace lutmora::state {

struct CancelFlags {
    std::shared_ptr<const std::atomic<bool>> cancel;   // set by the client's cancel
    std::shared_ptr<const std::atomic<bool>> shutdown; // set once the worker is to stop

    // Either flag is set (an absent flag counts as clear).
    [[nodiscard]] bool raised() const noexcept;
    // The flags as the export's cancel test.
    [[nodiscard]] lutmora_engine::CancelTest test() const;
};

// "Export cancelled" when either flag is set, else nothing.
[[nodiscard]] std::optional<std::string> cancelled_error(const CancelFlags& flags);

} // namespace lutmora::state
