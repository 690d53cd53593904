// The update service's protocol: the question for the latest stable
// release, and the strict validation of its answer into a `Download`.
#pragma once

#include "release/http_client.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace update_kit {

// The installer target. The updater on Linux always asks for `LinuxX64`.
enum class Platform : std::uint8_t { LinuxX64, WindowsX64, MacosUniversal };

struct PlatformRow {
    Platform platform;
    std::string_view platform_text;    // `platform` of the request and the record
    std::string_view arch;             // `arch` of the request and the record
    std::string_view kind;             // the installer kind of the record
    std::string_view installer_suffix; // the end of the installer's file name
};

[[nodiscard]] const PlatformRow& platform_row(Platform platform);

// A release the service offers, as validated: owned by whoever holds the
// state that carries it and copied when a worker takes it.
struct Download {
    std::string version;
    std::string file_name;
    std::uint64_t size = 0; // bytes, 1 to 4 GiB
    std::string sha256;     // 64 lower-case hexadecimal characters
    std::string url;
    std::string platform;
    std::string arch;
    std::string kind;

    friend bool operator==(const Download&, const Download&) = default;
};

inline constexpr std::size_t reply_size_limit = 131072;
inline constexpr std::uint64_t largest_installer_size = std::uint64_t{1} << 32;
inline constexpr std::chrono::seconds check_time_limit{20};

enum class FeedErrorKind : std::uint8_t { ReplyTooLarge, Inconsistent };

// "Update information exceeds the size limit." or "The update service
// returned inconsistent release information."
[[nodiscard]] std::string_view feed_message(FeedErrorKind kind);

// The body of the service's reply as it arrives, chunk by chunk, kept only
// while it stays within 131,072 bytes: a chunk that would take it past the
// limit is refused whole with "Update information exceeds the size limit."
// and leaves the body as it was. The announced length is never consulted.
class ReplyBody {
public:
    [[nodiscard]] std::expected<void, std::string> take(std::string_view chunk);
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// The outcome of a check: a failure sentence, or the offered release (none:
// up to date).
using CheckResult = std::expected<std::optional<Download>, std::string>;

// Asks `config.service_origin` for the latest stable release of `product`
// for `platform`, given the running `version`: a GET of
// /api/products/<product>/updates/latest?currentVersion=…&platform=…&arch=…&channel=stable
// over a new client, within 20 seconds. A status from 400 to 599 fails with
// the client's text; any other status goes to validation with its body. A
// body past 131,072 bytes fails with "Update information exceeds the size
// limit."; transport failures give the client's text. Blocks the calling
// thread; touches no shared state. A stop requested on `stop` aborts the
// exchange.
[[nodiscard]] CheckResult check_latest_release(const ClientConfig& config, std::string_view product,
                                               std::string_view version, Platform platform,
                                               std::stop_token stop = {});

// Accepts `body` only as a complete answer consistent with the question and
// the naming rules for installers and their locations under
// `config.download_origin`; anything else fails with "The update service
// returned inconsistent release information.". Pure.
[[nodiscard]] CheckResult validate_reply(const ClientConfig& config, std::string_view product,
                                         std::string_view version, Platform platform,
                                         std::string_view body);

// The same against the product's compiled-in download origin.
[[nodiscard]] CheckResult validate_reply(std::string_view product, std::string_view version,
                                         Platform platform, std::string_view body);

} // namespace update_kit
