// Small files shaped like AppImages, and the release record that describes
// a given installer's bytes, for the download, installation and worker
// tests.
#pragma once

#include "release/feed.hpp"
#include "sample_replies.hpp"
#include "ui/dialog/update_state.hpp"
#include <base_core/digest/sha256.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace update_kit_test {

// The ELF magic and three ELF header bytes, "AI" and the AppImage type,
// then `payload`.
inline std::string fake_appimage(std::string_view payload, char type = 2) {
    std::string bytes{'\x7f', 'E', 'L', 'F', '\x02', '\x01', '\x01', '\x00', 'A', 'I', type};
    bytes += payload;
    return bytes;
}

// The sample release of 1.4.0, but for an installer of exactly `bytes`,
// fetched from `download_origin`.
inline update_kit::Download release_of(std::string_view bytes, std::string_view download_origin) {
    update_kit::Download download = sample_download(download_origin);
    download.size = bytes.size();
    download.sha256 = base_core::sha256_hex(bytes);
    return download;
}

// What the program would have recorded for the file at `path` had it
// started from it now.
inline update_kit::AppImageInfo identity_now(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return update_kit::AppImageInfo{path,
                                    static_cast<std::uint64_t>(status.st_dev),
                                    static_cast<std::uint64_t>(status.st_ino),
                                    static_cast<std::int64_t>(status.st_size),
                                    static_cast<std::int64_t>(status.st_mtim.tv_sec),
                                    static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// Bytes that differ from one position to the next, so that a lost, doubled
// or moved chunk shows.
inline std::string patterned_bytes(std::size_t length) {
    std::string bytes(length, '\0');
    std::uint32_t state = 2463534242U;
    for (char& byte : bytes) {
        state ^= state << 13U;
        state ^= state >> 17U;
        state ^= state << 5U;
        byte = static_cast<char>(state & 0xFFU);
    }
    return bytes;
}

} // namespace update_kit_test
