// Ids of the kit's memory entries.
#include <quira_kit/animation/kit_entries.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

namespace quira_kit {

// Turns a KitEntry into an Id by using its value as an index into kit_entries, which is right only
// while the rows stand in enum order, hence this compile-time check.
static_assert(base_core::rows_in_order(kit_entries, &KitEntryRow::entry));

Id entry_id(KitEntry entry) {
    const KitEntryRow& row = kit_entries[static_cast<std::size_t>(entry)];
    LUTMORA_INVARIANT(!row.under_owner, "an owner's entry is asked for with its owner");
    return Id::of(row.word);
}

Id entry_id(KitEntry entry, Id owner) {
    const KitEntryRow& row = kit_entries[static_cast<std::size_t>(entry)];
    LUTMORA_INVARIANT(row.under_owner, "a context-wide entry is asked for without an owner");
    // The owner's id goes into the result.
    return owner.with(row.word);
}

} // namespace quira_kit
