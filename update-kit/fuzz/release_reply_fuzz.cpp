// Feeds arbitrary bytes to what a check does with the update service's
// reply: the bounded reader, chunk by chunk, then the validation of the
// release record. Nothing may crash; the reader keeps at most 131,072 bytes
// and refuses exactly the chunk that would pass them, leaving what it kept;
// the validation gives the one sentence or a record that keeps the naming
// rules, and an accepted record written back as the service writes it is
// accepted again as the same record.
//
// The input: byte 0 chooses the chunk length (1 to 256 times 16 bytes),
// byte 1 the platform (bits 0 and 1) and how often the rest repeats (bits 2
// to 7, 1 to 64 times: a small input can pass the limit); the rest is the
// body.
#include "release/feed.hpp"

#include <base_core/invariant.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using update_kit::CheckResult;
using update_kit::Download;
using update_kit::Platform;

constexpr std::string_view product = "lutmora";
constexpr std::string_view running = "0.2.2";

const update_kit::ClientConfig& test_config() {
    static const update_kit::ClientConfig config{"https://updates.example.test",
                                                 "https://downloads.example.test", ""};
    return config;
}

// The bounded reader over `body` cut into `chunk` bytes; the text it kept.
std::string read_bounded(std::string_view body, std::size_t chunk) {
    update_kit::ReplyBody reply;
    std::size_t offered = 0;
    bool refused = false;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string_view piece = body.substr(at, chunk);
        const std::size_t before = reply.text().size();
        const auto taken = reply.take(piece);
        const bool fits = before + piece.size() <= update_kit::reply_size_limit;
        LUTMORA_INVARIANT(taken.has_value() == fits, "the reader refuses exactly past the limit");
        if (!taken) {
            LUTMORA_INVARIANT(
                taken.error() == update_kit::feed_message(update_kit::FeedErrorKind::ReplyTooLarge),
                "a refused chunk says the limit was passed");
            LUTMORA_INVARIANT(reply.text().size() == before, "a refused chunk keeps nothing");
            refused = true;
            break; // the transfer stops at the first refusal
        }
        offered += piece.size();
        LUTMORA_INVARIANT(reply.text() == body.substr(0, offered), "kept bytes are the body's");
    }
    LUTMORA_INVARIANT(reply.text().size() <= update_kit::reply_size_limit,
                      "the reader never keeps more than the limit");
    LUTMORA_INVARIANT(refused || reply.text().size() == body.size(),
                      "a body within the limit is kept whole");
    return reply.text();
}

// The service's reply offering `record` to the running version.
std::string reply_of(const Download& record) {
    return nlohmann::ordered_json{
        {"product", product},
        {"currentVersion", running},
        {"latestVersion", record.version},
        {"channel", "stable"},
        {"updateAvailable", true},
        {"download",
         {{"version", record.version},
          {"fileName", record.file_name},
          {"size", record.size},
          {"sha256", record.sha256},
          {"url", record.url},
          {"platform", record.platform},
          {"arch", record.arch},
          {"kind", record.kind}}},
    }
        .dump();
}

void check_record(const Download& record, Platform platform) {
    const update_kit::PlatformRow& row = update_kit::platform_row(platform);
    LUTMORA_INVARIANT(record.size >= 1 && record.size <= update_kit::largest_installer_size,
                      "an offered installer has a size of 1 byte to 4 GiB");
    LUTMORA_INVARIANT(
        record.sha256.size() == 64 &&
            std::all_of(record.sha256.begin(), record.sha256.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
        "an offered digest is 64 lower-case hex digits");
    LUTMORA_INVARIANT(record.url.starts_with(test_config().download_origin + "/"),
                      "an installer lies under the download origin");
    LUTMORA_INVARIANT(record.platform == row.platform_text && record.arch == row.arch &&
                          record.kind == row.kind &&
                          record.file_name.ends_with(row.installer_suffix),
                      "an offered installer is for the asked platform");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t chunk = (static_cast<std::size_t>(data[0]) + 1) * 16;
    const auto platform = static_cast<Platform>(std::min<std::uint8_t>(data[1] & 3u, 2u));
    const std::size_t repeats = static_cast<std::size_t>(data[1] >> 2) + 1;
    const std::string_view once(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string body;
    body.reserve(once.size() * repeats);
    for (std::size_t i = 0; i < repeats; ++i) {
        body += once;
    }

    const std::string kept = read_bounded(body, chunk);
    const CheckResult checked =
        update_kit::validate_reply(test_config(), product, running, platform, kept);
    if (!checked) {
        LUTMORA_INVARIANT(checked.error() ==
                              update_kit::feed_message(update_kit::FeedErrorKind::Inconsistent),
                          "every refused reply gives the one sentence");
        return 0;
    }
    if (!*checked) {
        return 0; // up to date
    }
    check_record(**checked, platform);
    const CheckResult again =
        update_kit::validate_reply(test_config(), product, running, platform, reply_of(**checked));
    LUTMORA_INVARIANT(again.has_value() && again->has_value() && **again == **checked,
                      "an accepted record written back is accepted as itself");
    return 0;
}
