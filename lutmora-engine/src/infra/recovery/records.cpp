// Session names, candidate order and the wall-clock stamp of snapshots.
#include <lutmora_engine/infra/recovery/records.hpp>

#include <algorithm>
#include <ctime>
#include <limits>

namespace lutmora_engine::recovery {
namespace {

// Checks session names, orders candidates newest first and turns clock readings into Unix
// milliseconds, clamping values out of range instead of failing.
constexpr bool is_name_byte(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

constexpr std::int64_t nanoseconds_per_millisecond = 1'000'000;
constexpr std::uint64_t milliseconds_per_second = 1'000;

} // namespace

bool is_valid_session_name(std::string_view name) noexcept {
    if (name.size() < min_session_name_length || name.size() > max_session_name_length ||
        !name.starts_with(session_name_prefix)) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), is_name_byte);
}

bool lists_before(const RecoveryCandidate& a, const RecoveryCandidate& b) noexcept {
    if (a.saved_at_unix_ms != b.saved_at_unix_ms) {
        return a.saved_at_unix_ms > b.saved_at_unix_ms;
    }
    // Equal stamps fall back to the higher revision, then to the name, so the order does not
    // depend on how the directory was read.
    if (a.revision != b.revision) {
        return a.revision > b.revision;
    }
    // std::string compares as unsigned bytes, and a prefix comes first.
    return a.session_name < b.session_name;
}

std::uint64_t unix_milliseconds(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
    // Times before the epoch become 0.
    if (seconds < 0 || (seconds == 0 && nanoseconds < 0)) {
        return 0;
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const auto whole = static_cast<std::uint64_t>(seconds);
    const auto fraction = static_cast<std::uint64_t>(std::max<std::int64_t>(nanoseconds, 0) /
                                                     nanoseconds_per_millisecond);
    // Tested by division before multiplying, as the product itself could wrap. For 12 s and
    // 345,678,901 ns the fraction is 345 and the result 12,345.
    if (whole > (largest - fraction) / milliseconds_per_second) {
        return largest;
    }
    return whole * milliseconds_per_second + fraction;
}

std::uint64_t wall_clock_unix_ms() noexcept {
    timespec now{};
    // A failed clock read gives 0, which lists_before places after every later stamp.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return 0;
    }
    return unix_milliseconds(now.tv_sec, now.tv_nsec);
}

} // namespace lutmora_engine::recovery
