// RIFF/WAVE float32 stereo writing with an atomic publish.
#include "wav_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace render_string {
namespace {

constexpr std::uint16_t ieee_float_format = 3;
constexpr std::uint16_t channels = 2;
constexpr std::uint16_t bits_per_sample = 32;
constexpr std::uint32_t fmt_chunk_bytes = 18; // with a zero extension size
constexpr std::uint32_t fact_chunk_bytes = 4;
// "WAVE" + fmt, fact and data chunk headers and bodies, less the data.
constexpr std::uint64_t riff_overhead = 4 + (8 + fmt_chunk_bytes) + (8 + fact_chunk_bytes) + 8;

void put_u16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
    }
}

void put_tag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

void put_f32(std::vector<unsigned char>& out, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(out, bits);
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Makes the rename durable: syncs the directory that holds `path`.
std::expected<void, std::string> sync_directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const std::string error = synced ? std::string() : failure("could not sync", directory);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!synced) {
        return std::unexpected("written, but directory durability could not be confirmed: " +
                               error);
    }
    return {};
}

} // namespace

std::expected<void, std::string> write_stereo_float_wav(const std::string& path,
                                                        std::uint32_t sample_rate,
                                                        std::span<const float> left,
                                                        std::span<const float> right) {
    if (left.size() != right.size()) {
        return std::unexpected("the two channels differ in length");
    }
    const std::uint64_t block_align = channels * (bits_per_sample / 8);
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(left.size()) * block_align;
    if (data_bytes + riff_overhead > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected("the audio does not fit below the 4 GiB RIFF limit");
    }

    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(data_bytes + riff_overhead + 8));
    put_tag(bytes, "RIFF");
    put_u32(bytes, static_cast<std::uint32_t>(data_bytes + riff_overhead));
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put_u32(bytes, fmt_chunk_bytes);
    put_u16(bytes, ieee_float_format);
    put_u16(bytes, channels);
    put_u32(bytes, sample_rate);
    put_u32(bytes, static_cast<std::uint32_t>(sample_rate * block_align));
    put_u16(bytes, static_cast<std::uint16_t>(block_align));
    put_u16(bytes, bits_per_sample);
    put_u16(bytes, 0); // no extension
    put_tag(bytes, "fact");
    put_u32(bytes, fact_chunk_bytes);
    put_u32(bytes, static_cast<std::uint32_t>(left.size()));
    put_tag(bytes, "data");
    put_u32(bytes, static_cast<std::uint32_t>(data_bytes));
    for (std::size_t i = 0; i < left.size(); ++i) {
        put_f32(bytes, left[i]);
        put_f32(bytes, right[i]);
    }

    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(failure("could not create", temporary));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const std::string error = failure("could not write", temporary);
            ::close(fd);
            ::unlink(temporary.c_str());
            return std::unexpected(error);
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const std::string sync_error = synced ? std::string() : failure("could not sync", temporary);
    if (::close(fd) != 0 || !synced) {
        const std::string error = synced ? failure("could not close", temporary) : sync_error;
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = failure("could not publish", path);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    return sync_directory_of(path);
}

} // namespace render_string
