// The update check: the request, the bounded reply and its validation.
#include "release/feed.hpp"

#include "support/semantic_version.hpp"
#include "support/strict_json.hpp"

#include <base_core/message_table.hpp>

#include <algorithm>

namespace update_kit {
namespace {

// Builds the latest-release query, gathers the reply under a size limit and turns it into an
// offer, "nothing to offer" or a failure sentence. check_latest_release drives the path: the URL
// goes to a new client, body chunks collect in a ReplyBody, and the finished text goes to
// validate_reply. There the JSON is first read for keys and types alone, then compared with the
// question, and a record is accepted last by record_matches. The platform table serves both the
// query and that final comparison, so what is asked and what is accepted come from the same row.
constexpr std::array<PlatformRow, 3> platform_rows{{
    {Platform::LinuxX64, "linux-x64", "x86_64", "appimage", "linux-x64.AppImage"},
    {Platform::WindowsX64, "windows-x64", "x86_64", "nsis", "windows-x64-setup.exe"},
    {Platform::MacosUniversal, "macos-universal", "universal", "dmg", "macos-universal.dmg"},
}};
// platform_row indexes by the enumerator's value, so a row out of enum order would give one
// platform another's names.
static_assert(base_core::rows_in_order(platform_rows, &PlatformRow::platform));

constexpr std::array<base_core::MessageRow<FeedErrorKind>, 2> feed_sentences{{
    {FeedErrorKind::ReplyTooLarge, "Update information exceeds the size limit."},
    {FeedErrorKind::Inconsistent, "The update service returned inconsistent release information."},
}};
static_assert(base_core::rows_in_order(feed_sentences));

// Sent in the query and required back in the reply's channel.
constexpr std::string_view stable_channel = "stable";

// The reply's fields, read but not yet checked against the question.
struct Reply {
    std::string product;
    std::string current_version;
    std::string latest_version;
    std::string channel;
    bool update_available = false;
    // Empty for an absent key and for a null one alike; a malformed record fails the whole reply
    // instead.
    std::optional<Download> download;
};

// The result points into `object` and lasts no longer than it. Null means the key is absent; a key
// holding JSON null gives a non-null pointer, which read_reply tests separately.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// No conversion is made: a number or null under the key counts as a failure, and `out` then keeps
// its value.
bool read_string(const nlohmann::json& object, std::string_view key, std::string& out) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return false;
    }
    out = value->get<std::string>();
    return true;
}

// Checks presence and types only. A size of 0 or an empty file name passes here and is refused by
// record_matches.
std::optional<Download> read_download(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    Download download;
    const nlohmann::json* size = member(object, "size");
    // Only a non-negative integer literal reads as unsigned; a negative,
    // fractional or exponent form does not.
    if (size == nullptr || !size->is_number_unsigned()) {
        return std::nullopt;
    }
    download.size = size->get<std::uint64_t>();
    if (!read_string(object, "version", download.version) ||
        !read_string(object, "fileName", download.file_name) ||
        !read_string(object, "sha256", download.sha256) ||
        !read_string(object, "url", download.url) ||
        !read_string(object, "platform", download.platform) ||
        !read_string(object, "arch", download.arch) ||
        !read_string(object, "kind", download.kind)) {
        return std::nullopt;
    }
    return download;
}

// Step 1: one JSON object with the reply's required keys and types; unknown
// keys are skipped, `download` may be absent or null.
std::optional<Reply> read_reply(std::string_view body) {
    const auto value = parse_strict_json(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    Reply reply;
    if (!read_string(*value, "product", reply.product) ||
        !read_string(*value, "currentVersion", reply.current_version) ||
        !read_string(*value, "latestVersion", reply.latest_version) ||
        !read_string(*value, "channel", reply.channel)) {
        return std::nullopt;
    }
    const nlohmann::json* available = member(*value, "updateAvailable");
    if (available == nullptr || !available->is_boolean()) {
        return std::nullopt;
    }
    reply.update_available = available->get<bool>();
    if (const nlohmann::json* download = member(*value, "download");
        download != nullptr && !download->is_null()) {
        reply.download = read_download(*download);
        // A record that is present but unreadable must not pass for "no download", which
        // validate_reply could take as up to date.
        if (!reply.download) {
            return std::nullopt;
        }
    }
    return reply;
}

// validate_reply requires this before the id goes unencoded into the expected file name and URLs,
// so a slash, dot or upper-case letter never gets there.
bool is_product_id(std::string_view product) noexcept {
    return !product.empty() && std::all_of(product.begin(), product.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool is_sha256_hex(std::string_view digest) noexcept {
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string concatenate(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

// Step 12: the record against the names the question fixes.
bool record_matches(const Download& record, std::string_view download_origin,
                    std::string_view product, std::string_view latest, Platform platform) {
    const PlatformRow& row = platform_row(platform);
    // For product "demo", latest "1.4.0" and LinuxX64 this is "demo-1.4.0-linux-x64.AppImage".
    const std::string file_name = concatenate({product, "-", latest, "-", row.installer_suffix});
    // Uses the record's own file name, which is no loophole: the return below also demands that it
    // equal `file_name`.
    const std::string downloads_url =
        concatenate({download_origin, "/downloads/", product, "/", record.file_name});
    // The repair location carries the version and digest in its path; only
    // the AppImage is served from it.
    const bool repairs_allowed = platform == Platform::LinuxX64;
    const std::string repairs_url = concatenate({download_origin, "/repairs/", product, "/", latest,
                                                 "/", record.sha256, "/", record.file_name});
    // The URL is compared as whole text, so another host, an added query or an extra path segment
    // is refused. A size of exactly 4 GiB still passes.
    return record.version == latest && record.file_name == file_name &&
           (record.url == downloads_url || (repairs_allowed && record.url == repairs_url)) &&
           record.platform == row.platform_text && record.kind == row.kind &&
           record.arch == row.arch && record.size >= 1 && record.size <= largest_installer_size &&
           is_sha256_hex(record.sha256);
}

// Every refusal is the same sentence; nothing of a refused reply is kept.
std::unexpected<std::string> inconsistent() {
    return std::unexpected(std::string(feed_message(FeedErrorKind::Inconsistent)));
}

// Letters and digits, the punctuation `kept` lists, and a space as "+"
// where `space_as_plus`; every other byte as %XX.
std::string percent_encode(std::string_view text, std::string_view kept, bool space_as_plus) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative and its shift
        // would index outside `hex`. As unsigned it gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            kept.find(c) != std::string_view::npos) {
            encoded += c;
        } else if (c == ' ' && space_as_plus) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

// A value of an application/x-www-form-urlencoded query.
std::string form_encode(std::string_view text) {
    // A plus sign must be escaped, since a form decoder reads "+" as a space: "1.4.0+7" becomes
    // "1.4.0%2B7".
    return percent_encode(text, "*-._", true);
}

// A path segment: no product id can add a segment or a query.
std::string path_segment(std::string_view text) {
    // A space becomes %20 here, because "+" in a path is a literal plus.
    return percent_encode(text, "-._~", false);
}

std::string latest_release_url(std::string_view service_origin, std::string_view product,
                               std::string_view version, Platform platform) {
    const PlatformRow& row = platform_row(platform);
    // The encoded strings are temporaries seen through views; they live until the end of this full
    // expression, so concatenate must copy them within it.
    return concatenate({service_origin, "/api/products/", path_segment(product),
                        "/updates/latest?currentVersion=", form_encode(version),
                        "&platform=", form_encode(row.platform_text),
                        "&arch=", form_encode(row.arch), "&channel=", form_encode(stable_channel)});
}

} // namespace

const PlatformRow& platform_row(Platform platform) {
    const auto index = static_cast<std::size_t>(platform);
    LUTMORA_INVARIANT(index < platform_rows.size(), "every platform has its row");
    return platform_rows[index];
}

std::string_view feed_message(FeedErrorKind kind) {
    return base_core::sentence_of(kind, feed_sentences);
}

std::expected<void, std::string> ReplyBody::take(std::string_view chunk) {
    // Subtracting from the limit cannot wrap, as the held text never exceeds it. With 131,000
    // bytes held, a chunk of 72 is taken and one of 73 refused.
    if (chunk.size() > reply_size_limit - text_.size()) {
        return std::unexpected(std::string(feed_message(FeedErrorKind::ReplyTooLarge)));
    }
    text_.append(chunk);
    return {};
}

CheckResult validate_reply(const ClientConfig& config, std::string_view product,
                           std::string_view version, Platform platform, std::string_view body) {
    const auto reply = read_reply(body);
    if (!reply) {
        return inconsistent();
    }
    const auto latest = parse_semantic_version(reply->latest_version);
    const auto running = parse_semantic_version(version);
    // A running version that does not parse ends here too, with the same sentence as a bad reply.
    if (!latest || !running) {
        return inconsistent();
    }
    // The echoed version must match as text; equal precedence is not enough.
    if (!is_product_id(product) || reply->product != product || reply->channel != stable_channel ||
        reply->current_version != version) {
        return inconsistent();
    }
    // Only the offered version must be a plain release; the running one may carry a pre-release or
    // build part.
    if (!latest->pre_release.empty() || !latest->build.empty()) {
        return inconsistent();
    }
    const bool offers_nothing = !reply->update_available && !reply->download;
    // Rules out downgrades and reinstalls: running 1.5.0 with latest 1.4.0 is accepted only if the
    // reply offers nothing.
    if (*latest <= *running) {
        if (!offers_nothing) {
            return inconsistent();
        }
        return std::optional<Download>();
    }
    // A newer version may be named without being offered, and that counts as up to date.
    if (offers_nothing) {
        return std::optional<Download>();
    }
    // At least one of flag and record is present by now; one without the other is a contradiction.
    if (!reply->download || !reply->update_available) {
        return inconsistent();
    }
    if (!record_matches(*reply->download, config.download_origin, product, reply->latest_version,
                        platform)) {
        return inconsistent();
    }
    return reply->download;
}

CheckResult validate_reply(std::string_view product, std::string_view version, Platform platform,
                           std::string_view body) {
    return validate_reply(product_client_config(), product, version, platform, body);
}

CheckResult check_latest_release(const ClientConfig& config, std::string_view product,
                                 std::string_view version, Platform platform,
                                 std::stop_token stop) {
    auto client = http_client(config);
    if (!client) {
        return std::unexpected(client.error());
    }
    ReplyBody body;
    // The status is not judged here: 400 to 599 already fails through status_errors, and any
    // other, such as an unfollowed redirect, must still bring a body that validates.
    const auto accept_any_head = [](const ResponseHead&) -> std::expected<void, std::string> {
        return {};
    };
    // A refused chunk ends the transfer, and its sentence comes back as the error of get. The
    // capture by reference works because get blocks until the transfer is over.
    const auto keep_bounded = [&body](std::string_view chunk) {
        return body.take(chunk);
    };
    const HttpRequest request{latest_release_url(config.service_origin, product, version, platform),
                              check_time_limit, /*status_errors=*/true, std::move(stop)};
    if (auto head = client->get(request, accept_any_head, keep_bounded); !head) {
        return std::unexpected(std::move(head.error()));
    }
    return validate_reply(config, product, version, platform, body.text());
}

} // namespace update_kit
