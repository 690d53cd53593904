// The scene asset table: identity first, then content, the 65,535 bound,
// the content digest's exact input, the table in the document, and file
// digests that refuse what is not a regular file.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/scene/document/assets.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace synth_core {
namespace {
namespace scene_assets_test {

// Interns sample buffers into the scene's asset table and checks the indices, the refusals and the
// bytes that come out. Buffers are made through one helper, where leaving the right plane empty
// gives a mono sound. Digest inputs are rebuilt by hand in little-endian order and hashed
// separately, so the expected value does not pass through the code under test. The file tests
// write real files into a temporary directory and digest them from there.
std::shared_ptr<const SampleBuffer> buffer(std::vector<float> left, std::uint32_t rate = 48000,
                                           std::vector<float> right = {}) {
    return SampleBuffer::create(std::move(left), std::move(right), rate);
}

// Appends the low byte first: 44100 is 0xAC44, so width 4 gives 44 AC 00 00. Width must not exceed
// 8, since a larger shift is undefined.
void put_le(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

TEST(SceneAssets, SharedOrEqualBuffersAreOneAssetOtherRatesTwo) {
    SceneAssets assets;
    const auto shared = buffer({0.5f, -0.25f});
    EXPECT_EQ(assets.intern(shared), 0u);
    EXPECT_EQ(assets.intern(shared), 0u) << "a second handle to one buffer";
    const auto equal = buffer({0.5f, -0.25f});
    EXPECT_EQ(assets.intern(equal), 0u) << "equal content";
    // The lookup gets a separate object with equal content, so it cannot succeed by address alone.
    EXPECT_EQ(assets.index_of(*equal), 0u);
    const auto other_rate = buffer({0.5f, -0.25f}, 44100);
    EXPECT_EQ(assets.intern(other_rate), 1u);
    EXPECT_EQ(assets.size(), 2u);
    // Looking up unknown content is an error and does not add it.
    EXPECT_EQ(assets.index_of(*buffer({1.0f})).error(), SceneError{SceneError::Noncanonical{}});
}

TEST(SceneAssets, TheTableHoldsAtMost65535Assets) {
    SceneAssets assets;
    // Keeps the handles alive so that the very same object can be offered again once the table is
    // full.
    std::vector<std::shared_ptr<const SampleBuffer>> held;
    for (std::uint32_t i = 0; i < SceneAssets::max_assets; ++i) {
        // The buffers have no frames and differ only in rate, which makes 65,535 distinct contents
        // cheap to build.
        held.push_back(buffer({}, 8000 + i));
        ASSERT_EQ(assets.intern(held.back()), i);
    }
    // The loop never used rate 1, so this content is new and needs a slot that is no longer there.
    EXPECT_EQ(assets.intern(buffer({}, 1)).error(), SceneError{SceneError::Limit{}});
    EXPECT_EQ(assets.intern(held[17]), 17u) << "a known buffer is still found";
    EXPECT_EQ(assets.intern(buffer({}, 8000 + 3)), 3u) << "and known content";
}

TEST(SceneAssets, ContentDigestCoversTagRateFramesAndBothPlanes) {
    const auto stereo = buffer({1.0f, -2.0f}, 44100, {0.5f, 0.0f});
    std::string input = "velmor-planar-pcm-v1";
    // The terminating zero is part of the hashed input, and assigning from the literal does not
    // copy it.
    input += '\0';
    put_le(input, 44100, 4);
    put_le(input, 2, 8);
    // Samples go in as raw float bits, the whole left plane before the right one, not interleaved.
    for (const float sample : {1.0f, -2.0f, 0.5f, 0.0f}) {
        put_le(input, std::bit_cast<std::uint32_t>(sample), 4);
    }
    EXPECT_EQ(PlanarPcm::content_digest(*stereo), base_core::sha256(input));

    // Samples beyond one feeding block still count, each one.
    std::vector<float> long_left(5000, 0.25f);
    const auto a = buffer(long_left);
    // Only the last of 5000 samples changes; the first buffer already owns its own copy.
    long_left[4999] = 0.5f;
    EXPECT_NE(PlanarPcm::content_digest(*a), PlanarPcm::content_digest(*buffer(long_left)));
}

TEST(SceneAssets, TheTableInTheDocument) {
    SceneAssets assets;
    const auto mono = buffer({0.75f}, 22050);
    ASSERT_TRUE(assets.intern(mono).has_value());
    SceneEncoder encoder;
    ASSERT_TRUE(assets.encode(encoder).has_value());
    const auto bytes = encoder.bytes();
    // Asset count, digest, rate, frame count and one float make 52 bytes.
    ASSERT_EQ(bytes.size(), 4u + 32 + 4 + 8 + 4) << "a mono buffer writes its left plane only";
    EXPECT_EQ(bytes[0], 1);
    const auto digest = PlanarPcm::content_digest(*mono);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), bytes.begin() + 4));
    // The rate follows the count and digest at 4 + 32 = 36: bytes 34 and 86 give 34 + 86 * 256 =
    // 22050.
    EXPECT_EQ(bytes[36] | (bytes[37] << 8), 22050);
}

TEST(SceneAssets, FileDigestOfRegularFilesOnly) {
    test_support::TempDir dir;
    const std::string empty = dir.path("empty.wav");
    // A file with no bytes is still a regular file, so it gets a digest and length 0 instead of a
    // refusal.
    std::ofstream(empty).close();
    auto digest = SceneAsset::read_and_digest(empty);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(base_core::to_hex(digest->digest),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest->length, 0u);

    const std::string big = dir.path("big.raw");
    const std::string content(200000, 'x');
    // The temporary stream closes at the end of the statement, so all bytes are in the file before
    // it is digested.
    std::ofstream(big, std::ios::binary) << content;
    digest = SceneAsset::read_and_digest(big);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->digest, base_core::sha256(content));
    EXPECT_EQ(digest->length, content.size());

    // A FIFO with no writer must be refused, not waited on; a directory and
    // a missing file too.
    const std::string fifo = dir.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path(), dir.path("missing")}) {
        SCOPED_TRACE(path);
        auto refused = SceneAsset::read_and_digest(path);
        ASSERT_FALSE(refused.has_value());
        // Only the kind of error is compared, as its details may differ between the three paths.
        EXPECT_TRUE(std::holds_alternative<SceneError::Io>(refused.error().value));
    }
}

} // namespace scene_assets_test
} // namespace
} // namespace synth_core
