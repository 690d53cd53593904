// What the recovery worker reports to its client: the revisions it wrote and
// settled, the candidates it found, its warnings and whether it is busy.
#pragma once

#include <lutmora_engine/infra/recovery/records.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine::recovery {

// The status keeps at most this many warnings, oldest first.
inline constexpr std::size_t max_status_warnings = 16;

// What the worker reports.
struct RecoveryStatus {
    std::optional<std::uint64_t> pending_revision; // the snapshot waiting in the inbox
    std::optional<std::uint64_t> written_through;  // highest revision written as a snapshot
    std::optional<std::uint64_t> settled_through;  // highest `Settle` written
    std::vector<RecoveryCandidate> candidates;     // in candidate order, at most 32
    std::vector<std::string> warnings;             // at most 16, each at most 4096 bytes
    std::optional<std::string> session_name;       // the own session, once it exists
    bool listing = true; // cleared when the first listing ends or cannot start
    bool busy = true;    // the worker has work in hand
    bool exited = false; // the worker has ended

    friend bool operator==(const RecoveryStatus&, const RecoveryStatus&) = default;
};

} // namespace lutmora_engine::recovery
