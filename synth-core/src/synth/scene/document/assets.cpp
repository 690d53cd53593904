/*
 * Gathers the distinct sample buffers of a scene's tracks into a numbered list, writes that list
 * to a scene encoder, and computes SHA-256 digests of buffers and files. collect_track passes
 * samples and piano layers to intern, which looks a buffer up by identity, then by content digest,
 * and appends it only if both fail. Collecting has to come before index_of and encode, which only
 * read the result. The file digest stands apart and shares no state with the list.
 */
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/scene/document/assets.hpp>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace synth_core {

namespace {

// Collects little-endian bytes and feeds SHA-256 a whole block at a time.
class BlockFeeder {
public:
    // Keeps a reference, so the digest must outlive the feeder.
    explicit BlockFeeder(base_core::Sha256& digest) noexcept : digest_(digest) {}
    // Hands over the last, partly filled block. The digest is complete only after the feeder is
    // gone.
    ~BlockFeeder() { flush(); }
    // A copy would flush the same pending bytes into the digest a second time.
    BlockFeeder(const BlockFeeder&) = delete;
    BlockFeeder& operator=(const BlockFeeder&) = delete;

    void byte(std::uint8_t value) {
        block_[used_++] = value;
        // Flushing as soon as the block is full leaves room for the next byte at every call.
        if (used_ == block_.size()) {
            flush();
        }
    }
    template <typename Unsigned>
    void le(Unsigned value) {
        // Shifting gives the low byte first on any machine: 0x01020304 is fed as 04 03 02 01.
        for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void flush() {
        digest_.update(std::string_view(reinterpret_cast<const char*>(block_.data()), used_));
        used_ = 0;
    }

private:
    base_core::Sha256& digest_;
    std::array<std::uint8_t, 4096> block_{};
    std::size_t used_ = 0;
};

SceneError limit() {
    return SceneError{SceneError::Limit{}};
}

SceneError io(int error) {
    return SceneError{SceneError::Io{std::error_code(error, std::system_category())}};
}

} // namespace

base_core::Sha256Digest PlanarPcm::content_digest(const SampleBuffer& buffer) {
    base_core::Sha256 digest;
    {
        BlockFeeder feed(digest);
        for (const char c : tag) {
            feed.byte(static_cast<std::uint8_t>(c));
        }
        feed.byte(0);
        // The width of each header field follows the type the getter returns, so changing that
        // type changes every digest.
        feed.le(buffer.sample_rate());
        feed.le(buffer.frames());
        for (const auto plane : {buffer.left(), buffer.right()}) {
            for (const float sample : plane) {
                // The bit pattern is hashed, not the value, so 0.0 and −0.0 give different
                // digests.
                feed.le(std::bit_cast<std::uint32_t>(sample));
            }
        }
    }
    return digest.finish();
}

// Stops at the first error, and buffers interned before it stay in the list.
std::expected<void, SceneError> SceneAssets::collect_track(const TrackDescription& track) {
    if (track.instrument.sample) {
        if (auto index = intern(track.instrument.sample); !index) {
            return std::unexpected(index.error());
        }
    }
    if (track.instrument.piano_bank) {
        for (const PianoLayer& layer : track.instrument.piano_bank->layers()) {
            if (auto index = intern(layer.sample); !index) {
                return std::unexpected(index.error());
            }
        }
    }
    return {};
}

std::expected<std::uint32_t, SceneError>
SceneAssets::intern(const std::shared_ptr<const SampleBuffer>& buffer) {
    // A known identity saves hashing all the samples again.
    if (const auto known = by_identity_.find(buffer->identity()); known != by_identity_.end()) {
        return known->second;
    }
    const base_core::Sha256Digest digest = PlanarPcm::content_digest(*buffer);
    if (const auto equal = by_digest_.find(digest); equal != by_digest_.end()) {
        // Buffers with equal content share one index. Recording the new identity lets index_of
        // find this buffer as well.
        by_identity_.emplace(buffer->identity(), equal->second);
        return equal->second;
    }
    // Checked after both lookups, so a full list still resolves content it already holds.
    if (assets_.size() >= max_assets) {
        return std::unexpected(limit());
    }
    // The index is the position in assets_, and encode writes in that order, so reordering the
    // list would break indices already given out.
    const auto index = static_cast<std::uint32_t>(assets_.size());
    assets_.push_back(Asset{buffer, digest});
    by_digest_.emplace(digest, index);
    by_identity_.emplace(buffer->identity(), index);
    return index;
}

// Looks up the identity only, so a buffer that was never interned is refused even if its content
// is in the list.
std::expected<std::uint32_t, SceneError> SceneAssets::index_of(const SampleBuffer& buffer) const {
    if (const auto known = by_identity_.find(buffer.identity()); known != by_identity_.end()) {
        return known->second;
    }
    return std::unexpected(SceneError{SceneError::Noncanonical{}});
}

// Writes the count, then for each asset its digest, rate, frame count, left plane and right plane.
// The first failed put clears the flag, which stops the loops, and any failure is reported as the
// limit.
std::expected<void, SceneError> SceneAssets::encode(SceneEncoder& encoder) const {
    bool written = encoder.put_u32(static_cast<std::uint32_t>(assets_.size())).has_value();
    for (std::size_t i = 0; written && i < assets_.size(); ++i) {
        const Asset& asset = assets_[i];
        written = encoder.put_bytes(asset.digest).has_value() &&
                  encoder.put_u32(asset.buffer->sample_rate()).has_value() &&
                  encoder.put_u64(asset.buffer->frames()).has_value();
        for (const auto plane : {asset.buffer->left(), asset.buffer->right()}) {
            for (std::size_t s = 0; written && s < plane.size(); ++s) {
                written = encoder.put_f32(plane[s]).has_value();
            }
        }
    }
    if (!written) {
        return std::unexpected(limit());
    }
    return {};
}

std::expected<FileDigest, SceneError>
SceneAsset::read_and_digest(const std::filesystem::path& path) {
    // Non-blocking, so that opening a FIFO never waits for a writer; the
    // file type is checked on the open descriptor, not the path.
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(io(errno));
    }
    // Closes the descriptor on every return below. The error value is built from errno before the
    // close can change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::unexpected(io(errno));
    }
    // Directories get their own error code, and other special files count as an invalid argument.
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(io(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    }
    base_core::Sha256 digest;
    std::array<char, 65536> chunk{};
    std::uint64_t length = 0;
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected(io(errno));
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::uint64_t>(got);
        // Compared by subtraction, because the sum itself could wrap around.
        if (size > UINT64_MAX - length) {
            return std::unexpected(limit());
        }
        // Counts the bytes really hashed, not the size from fstat, so length and digest agree even
        // if the file changes meanwhile.
        length += size;
        digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    return FileDigest{digest.finish(), length};
}

} // namespace synth_core
