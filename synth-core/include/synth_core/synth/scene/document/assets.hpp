// The asset table of one scene document: every sampled sound its
// instruments play, written once however many tracks or layers share it,
// found by identity first and then by content; and the digest of an
// external asset file.
#pragma once

#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/scene/scene_encoder.hpp>
#include <synth_core/synth/scene/scene_error.hpp>

#include <base_core/digest/sha256.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace synth_core {

struct PlanarPcm {
    static constexpr std::string_view tag = "velmor-planar-pcm-v1";

    // SHA-256 over the tag, a 0 byte, the rate (u32), the frame count (u64)
    // and every left then right sample, little-endian; the samples are fed
    // from a fixed block on the stack, never copied to the heap.
    [[nodiscard]] static base_core::Sha256Digest content_digest(const SampleBuffer& buffer);
};

class SceneAssets {
public:
    static constexpr std::size_t max_assets = 65535;

    // Adds the sampled sounds a track plays: a sampler's, a piano bank's
    // layers in layer order.
    [[nodiscard]] std::expected<void, SceneError> collect_track(const TrackDescription& track);

    // The buffer's index: by identity, else by equal content, else a new
    // asset while fewer than 65,535 are held (Limit otherwise).
    [[nodiscard]] std::expected<std::uint32_t, SceneError>
    intern(const std::shared_ptr<const SampleBuffer>& buffer);

    // The index of an interned buffer; Noncanonical for any other.
    [[nodiscard]] std::expected<std::uint32_t, SceneError>
    index_of(const SampleBuffer& buffer) const;

    // The count, then per asset its digest, rate, frame count and samples.
    [[nodiscard]] std::expected<void, SceneError> encode(SceneEncoder& encoder) const;

    [[nodiscard]] std::size_t size() const noexcept { return assets_.size(); }

private:
    struct Asset {
        std::shared_ptr<const SampleBuffer> buffer;
        base_core::Sha256Digest digest;
    };
    std::vector<Asset> assets_;
    std::map<const void*, std::uint32_t> by_identity_;
    std::map<base_core::Sha256Digest, std::uint32_t> by_digest_;
};

struct FileDigest {
    base_core::Sha256Digest digest{};
    std::uint64_t length = 0;
};

struct SceneAsset {
    // The SHA-256 and length of a regular file's bytes: Io for a file that
    // cannot be opened or read, or is no regular file (a FIFO or device is
    // never waited on).
    [[nodiscard]] static std::expected<FileDigest, SceneError>
    read_and_digest(const std::filesystem::path& path);
};

} // namespace synth_core
