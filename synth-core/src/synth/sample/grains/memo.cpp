// The grain window memo.
#include <synth_core/synth/sample/grains/memo.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>

namespace synth_core {
namespace grain_memo_detail {

// Caches window values so that a repeated age of the same window need not be computed again.
// layout splits a byte budget between window keys and values, and make allocates both arrays.
// lookup gives a window an id, and value uses that id with the age to read or fill a slot. An
// entry must go to value with the window it was looked up for, because the id is all that ties a
// stored value to its window.
constexpr std::uint64_t budget_bytes_per_unit = 40;
constexpr std::uint64_t units_per_grain = 64;
// The age fills the low 32 bits of a value key, so a larger one would spill into the id.
constexpr std::uint64_t age_limit = std::uint64_t{1} << 32;

// Comparing bit patterns lets a NaN match itself and keeps 0.0 apart from -0.0.
[[nodiscard]] bool same_window(const GrainWindowMemo::Key& key, const GrainWindow& w) noexcept {
    return key.length == w.length && key.width_bits == std::bit_cast<std::uint32_t>(w.width_f32) &&
           key.skew_bits == std::bit_cast<std::uint32_t>(w.skew_f32) && key.shape == w.shape;
}

} // namespace grain_memo_detail

std::string_view message(GrainLayoutError error) noexcept {
    switch (error) {
    case GrainLayoutError::CapacityOutOfRange:
        return "grain capacity must be 1 to 64";
    case GrainLayoutError::MemoDoesNotFit:
        return "grain window memo does not fit its budget";
    }
    return "grain layout error";
}

std::expected<GrainMemoLayout, GrainLayoutError>
GrainWindowMemo::layout(std::uint64_t capacity) noexcept {
    using namespace grain_memo_detail;
    if (capacity > largest_capacity) {
        return std::unexpected(GrainLayoutError::CapacityOutOfRange);
    }
    if (capacity < smallest_memo_capacity) {
        return GrainMemoLayout{};
    }
    // A capacity of 48 gives 3072 units, rounded up to 4096, and so a budget of 163840 bytes.
    const std::uint64_t budget = budget_bytes_per_unit * std::bit_ceil(units_per_grain * capacity);
    const std::uint64_t key_bytes = key_entry_bytes * capacity;
    // Passing this test means the subtraction below cannot wrap and at least one value entry fits,
    // so value_capacity - 1 cannot wrap either.
    if (key_bytes + value_entry_bytes > budget) {
        return std::unexpected(GrainLayoutError::MemoDoesNotFit);
    }
    const std::uint64_t entries = (budget - key_bytes) / value_entry_bytes;
    // Rounding down to a power of two lets value_capacity - 1 act as a bit mask: 5000 entries give
    // 4096 and the mask 4095.
    const std::uint64_t value_capacity = std::bit_floor(entries);
    return GrainMemoLayout{capacity,           key_bytes,     entries, entries * value_entry_bytes,
                           value_capacity - 1, value_capacity};
}

GrainWindowMemo GrainWindowMemo::make(const GrainMemoLayout& layout, GrainBoundSelector selector,
                                      std::shared_ptr<const GrainBirthBoundTable> table) {
    GrainWindowMemo memo;
    memo.selector = selector;
    if (selector != GrainBoundSelector::None) {
        memo.table = std::move(table);
    }
    memo.keys.assign(layout.key_entries, Key{});
    memo.values.assign(layout.value_entries, Value{});
    memo.value_mask = layout.value_mask;
    return memo;
}

GrainMemoEntry GrainWindowMemo::lookup(const GrainWindow& window, double interval) noexcept {
    GrainMemoEntry entry;
    if (table != nullptr && table->key.names(window)) {
        entry.bound = true;
    } else if (!keys.empty() && window.shape != grain_triangle) {
        // Id 0 marks a key that holds no window, so it must not match.
        const auto found = std::find_if(keys.begin(), keys.end(), [&](const Key& key) {
            return key.id != 0 && grain_memo_detail::same_window(key, window);
        });
        if (found != keys.end()) {
            entry.id = found->id;
        } else if (next_id != 0) {
            // Keys are replaced in rotation. The new window gets a fresh id, so values stored
            // under the evicted one can no longer match.
            keys[replacement] =
                Key{window.length, std::bit_cast<std::uint32_t>(window.width_f32),
                    std::bit_cast<std::uint32_t>(window.skew_f32), window.shape, next_id};
            entry.id = next_id;
            // After the last id the counter stays at 0 and new windows go uncached; wrapping round
            // to 1 could revive old values under a reused id.
            next_id = next_id == 0xFFFFFFFFu ? 0 : next_id + 1;
            replacement = (replacement + 1) % keys.size();
        }
    }
    // With 4096 maskable slots and 64 keys, an interval of 64 still allows masking, while 65 needs
    // 4160 and does not.
    entry.masked =
        static_cast<double>(value_mask + 1) >= interval * static_cast<double>(keys.size());
    return entry;
}

double GrainWindowMemo::value(const GrainWindow& window, GrainMemoEntry entry,
                              std::uint64_t age) noexcept {
    using namespace grain_memo_detail;
    if (entry.id == 0 || age >= age_limit) {
        return window.value(age);
    }
    const std::uint64_t index = entry.masked ? (age & value_mask) : age;
    if (index >= values.size()) {
        return window.value(age);
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(entry.id) << 32) | age;
    Value& slot = values[index];
    // Ages that share a slot overwrite each other, and the full key tells them apart. With mask
    // 4095, ages 904 and 5000 both use slot 904.
    if (slot.key != key) {
        slot = Value{key, window.value(age)};
    }
    return slot.value;
}

void GrainWindowMemo::copy_from(const GrainWindowMemo& other) noexcept {
    LUTMORA_INVARIANT(keys.size() == other.keys.size() && values.size() == other.values.size(),
                      "grain window memos of one layout");
    // The ids tag the values, so keys, values and next_id have to be copied together.
    std::copy(other.keys.begin(), other.keys.end(), keys.begin());
    std::copy(other.values.begin(), other.values.end(), values.begin());
    value_mask = other.value_mask;
    replacement = other.replacement;
    next_id = other.next_id;
}

} // namespace synth_core
