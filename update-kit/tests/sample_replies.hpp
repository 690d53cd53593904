// Replies of the update service that the tests start from: a consistent
// offer of 1.4.0 to 0.2.2 on Linux, and the up-to-date answer to 0.2.2.
#pragma once

#include "release/feed.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace update_kit_test {

// Builds the sample data for update checks: a download record, a reply that offers it, and a reply
// that offers nothing. offer_reply fills its "download" object from sample_download, so a test
// that passes the same origin to both can compare the parsed reply with the record. The offer is
// returned as a JSON value that a test can still alter before dumping it, whereas up_to_date_reply
// returns finished text.
inline constexpr std::string_view sample_digest =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
inline constexpr std::uint64_t sample_size = 1048576;
inline constexpr std::string_view sample_file_name = "lutmora-1.4.0-linux-x64.AppImage";

// The record `offer_reply` carries, for installers under `download_origin`.
inline update_kit::Download sample_download(std::string_view download_origin) {
    const std::string file_name(sample_file_name);
    // Values go in by position, and most are strings, so two swapped ones would still compile.
    // offer_reply shows which member each belongs to.
    return update_kit::Download{"1.4.0",
                                file_name,
                                sample_size,
                                std::string(sample_digest),
                                std::string(download_origin) + "/downloads/lutmora/" + file_name,
                                "linux-x64",
                                "x86_64",
                                "appimage"};
}

inline nlohmann::ordered_json offer_reply(std::string_view download_origin) {
    const update_kit::Download download = sample_download(download_origin);
    // ordered_json keeps the keys in the order written here, where plain nlohmann::json would sort
    // them.
    return nlohmann::ordered_json{
        {"product", "lutmora"},
        {"currentVersion", "0.2.2"},
        {"latestVersion", "1.4.0"},
        {"channel", "stable"},
        {"updateAvailable", true},
        {"download",
         {{"version", download.version},
          {"fileName", download.file_name},
          {"size", download.size},
          {"sha256", download.sha256},
          {"url", download.url},
          {"platform", download.platform},
          {"arch", download.arch},
          {"kind", download.kind}}},
    };
}

inline std::string up_to_date_reply() {
    // With no update, "download" is present as null rather than left out, and the latest version
    // equals the current one.
    return nlohmann::ordered_json{{"product", "lutmora"},     {"currentVersion", "0.2.2"},
                                  {"latestVersion", "0.2.2"}, {"channel", "stable"},
                                  {"updateAvailable", false}, {"download", nullptr}}
        .dump();
}

} // namespace update_kit_test
