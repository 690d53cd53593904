// What the recovery client queues for its worker: the kinds of request and
// how many may wait.
#pragma once

#include <lutmora_engine/infra/recovery/records.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace lutmora_engine::recovery {

// The queue holds at most this many requests; one more is refused.
inline constexpr std::size_t max_queued_requests = 8;

// The requests, one kind each.
struct Settle {
    std::uint64_t through_revision = 0;
    Disposition disposition = Disposition::Saved; // `Saved` or `Discarded`
    friend bool operator==(const Settle&, const Settle&) = default;
};
struct Load {
    std::string session_name;
    std::uint64_t request_id = 0; // assigned by the client
    friend bool operator==(const Load&, const Load&) = default;
};
struct Dismiss {
    std::string session_name;
    friend bool operator==(const Dismiss&, const Dismiss&) = default;
};
struct Release {
    std::string session_name;
    friend bool operator==(const Release&, const Release&) = default;
};
struct Refresh {
    friend bool operator==(const Refresh&, const Refresh&) = default;
};
using RecoveryRequest = std::variant<Settle, Load, Dismiss, Release, Refresh>;

} // namespace lutmora_engine::recovery
