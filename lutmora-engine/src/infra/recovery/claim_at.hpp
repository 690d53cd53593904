// Claiming a session relative to an already opened recovery root, shared by
// the claim operations and the listing.
#pragma once

#include <lutmora_engine/infra/recovery/store.hpp>

#include <string_view>

namespace lutmora_engine::recovery::detail {

// `RecoveryStore::claim_session` with the root already open.
[[nodiscard]] ClaimOutcome claim_at(const StoreDirectory& root, std::string_view name);

} // namespace lutmora_engine::recovery::detail
