// The float WAV writer: the file byte for byte, the rate and block
// refusals that write nothing, the RIFF frame limit, its two entry points
// alike, and failures of the file below it.
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>

#include "service/export/wav/plane_scan.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace lutmora_engine::wav::detail {
// The tests run a writer over a real file in a temporary directory: create it, write blocks,
// finish, then read the file back by its path. Creation puts out a header of 68 bytes, each stereo
// frame adds 8, and finishing fills in the two sizes. A buffered output must also be flushed after
// finishing before its bytes are compared, while a direct one shows them at once. This accessor
// moves the writer's counters near the frame limit without writing gigabytes. The last test checks
// the plane scan by itself.
struct FloatWavWriterTestAccess {
    // As if `frames` frames had been written already.
    template <typename Output>
    static void set_written(FloatWavWriter<Output>& writer, std::uint64_t frames) {
        // Both counters have to move together, at 8 bytes a frame, or the writer would hold two
        // different lengths. The file itself is not touched.
        writer.frames_ = frames;
        writer.data_bytes_ = static_cast<std::uint32_t>(frames * 8);
    }
};
} // namespace lutmora_engine::wav::detail

namespace {
namespace export_float_wav_writer_test {

using namespace lutmora_engine;
using test_support::TempDir;

// An open file for one test, closed with it.
class OpenFile {
public:
    // The mode 0600 matters only when the flags include O_CREAT. A failed open is not reported
    // here: the descriptor stays at -1 and the writer's first use of it shows the error.
    OpenFile(const std::string& path, int flags)
        : descriptor_(::open(path.c_str(), flags | O_CLOEXEC, 0600)), path_(path) {}
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
    // Reading goes through the path, so it leaves the writer's file position alone. It sees only
    // what has reached the file, not what still waits in a buffer.
    [[nodiscard]] std::string bytes() const { return test_support::read_file(path_); }

private:
    int descriptor_;
    std::string path_;
};

// Reads four bytes with the lowest first, whatever the byte order of the host. The caller must
// make sure that four bytes lie at the offset.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the cast to unsigned char, a byte such as 0x80 could be sign-extended to
        // 0xFFFFFF80 and set all the higher bits.
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// Taking unsigned values lets character literals and numbers stand in one list. Each value must
// fit in a byte, as the cast keeps no more than that.
std::string bytes_of(std::initializer_list<unsigned> values) {
    std::string out;
    for (const unsigned value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

TEST(FloatWavWriter, OneFrameIsA76ByteFile) {
    TempDir dir;
    OpenFile file(dir.path("one.wav"), O_RDWR | O_CREAT | O_EXCL);
    auto writer = wav::create_float_writer(wav::BufferedFileOutput(file.descriptor()), 48'000);
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    const float left[] = {0.5f};
    const float right[] = {-0.25f};
    ASSERT_TRUE(wav::write_float_block(*writer, left, right).has_value());
    ASSERT_TRUE(wav::finish_float_writer(*writer).has_value());
    // Finishing has to come first, so that the sizes it fills in are covered by this flush too.
    ASSERT_TRUE(writer->output().flush().has_value());
    EXPECT_EQ(writer->frames_written(), 1U);
    EXPECT_EQ(writer->data_bytes(), 8U);

    // The first size is 68, the 76 bytes of the file less the 8 up to and including that field.
    // The rate 48000 is 0xBB80, stored as 0x80, 0xBB, and the byte rate is 48000 * 8 = 384000, or
    // 0x5DC00. The data size is 8, followed by 0.5 as 0x3F000000 and -0.25 as 0xBE800000, each
    // lowest byte first.
    const std::string expected = bytes_of({
        'R',  'I',  'F',  'F',  68,   0,    0,    0,    'W',  'A',  'V',  'E',  'f',
        'm',  't',  ' ',  40,   0,    0,    0,    0xFE, 0xFF, 2,    0,    0x80, 0xBB,
        0,    0,    0x00, 0xDC, 0x05, 0x00, 8,    0,    32,   0,    22,   0,    32,
        0,    3,    0,    0,    0,    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71, 'd',  'a',  't',  'a',  8,
        0,    0,    0,    0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBE,
    });
    EXPECT_EQ(file.bytes(), expected);
}

TEST(FloatWavWriter, FramesInterleaveLeftFirstAsLittleEndianBinary32) {
    // Nine frames: two groups of four and one left over.
    std::vector<float> left;
    std::vector<float> right;
    for (int i = 0; i < 9; ++i) {
        left.push_back(0.125f * static_cast<float>(i) - 0.5f);
        right.push_back(-0.0625f * static_cast<float>(i) + 0.25f);
    }
    // The formula gives +0 at index 4. Replacing it with -0 checks that the sign bit survives,
    // which the bit comparison below can tell and a float comparison could not.
    right[4] = -0.0f;
    TempDir dir;
    OpenFile file(dir.path("nine.wav"), O_RDWR | O_CREAT | O_EXCL);
    auto writer = wav::create_float_writer(wav::BufferedFileOutput(file.descriptor()), 48'000);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(wav::write_float_block(*writer, left, right).has_value());
    ASSERT_TRUE(wav::finish_float_writer(*writer).has_value());
    ASSERT_TRUE(writer->output().flush().has_value());
    const std::string bytes = file.bytes();
    ASSERT_EQ(bytes.size(), 68U + 9U * 8U);
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(i);
        // Frame i starts at 68 + 8 * i, with its right sample four bytes further on. Frame 8, the
        // one left over, therefore starts at byte 132 of 140.
        EXPECT_EQ(u32_at(bytes, 68 + 8 * i), std::bit_cast<std::uint32_t>(left[i]));
        EXPECT_EQ(u32_at(bytes, 68 + 8 * i + 4), std::bit_cast<std::uint32_t>(right[i]));
    }
}

TEST(FloatWavWriter, SizesStayZeroUntilTheWriterFinishes) {
    TempDir dir;
    OpenFile file(dir.path("open.wav"), O_RDWR | O_CREAT | O_EXCL);
    // The direct output makes the unfinished header visible without a flush, which is why this
    // test does not use the buffered one.
    auto writer = wav::create_float_writer_2(wav::DirectFileOutput(file.descriptor()), 44'100);
    ASSERT_TRUE(writer.has_value());
    const std::vector<float> block(300, 0.125f);
    ASSERT_TRUE(wav::write_float_block_2(*writer, block, block).has_value());
    std::string bytes = file.bytes();
    ASSERT_EQ(bytes.size(), 68U + 300 * 8);
    EXPECT_EQ(u32_at(bytes, 4), 0U);
    EXPECT_EQ(u32_at(bytes, 64), 0U);
    ASSERT_TRUE(wav::finish_float_writer_2(*writer).has_value());
    bytes = file.bytes();
    // 300 frames make 2400 data bytes, and the size at offset 4 adds the 60 header bytes that
    // follow that field. The byte rate checked below is 44100 * 8 = 352800.
    EXPECT_EQ(u32_at(bytes, 4), 60U + 2'400);
    EXPECT_EQ(u32_at(bytes, 64), 2'400U);
    EXPECT_EQ(u32_at(bytes, 24), 44'100U);
    EXPECT_EQ(u32_at(bytes, 28), 352'800U);
}

TEST(FloatWavWriter, RatesFromOneTo2To29LessOne) {
    struct Case {
        std::uint32_t rate;
        bool accepted;
    };
    // The upper bound keeps the byte rate within 32 bits: 536870911 * 8 is 4294967288, while one
    // more would give exactly 2^32.
    const Case cases[] = {{0, false}, {1, true}, {536'870'911, true}, {536'870'912, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TempDir dir;
        OpenFile file(dir.path("rate.wav"), O_RDWR | O_CREAT | O_EXCL);
        auto writer = wav::create_float_writer_2(wav::DirectFileOutput(file.descriptor()), c.rate);
        if (c.accepted) {
            ASSERT_TRUE(writer.has_value());
            // The rate can be read back although the writer was never finished, because creation
            // already writes the header.
            EXPECT_EQ(u32_at(file.bytes(), 24), c.rate);
            continue;
        }
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(writer.error().message(), "invalid input: Float WAV requires a valid rate");
        // The rate is checked before the header goes out, so a refusal leaves the file empty.
        EXPECT_EQ(file.bytes(), "");
    }
}

TEST(FloatWavWriter, ARefusedBlockWritesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        std::vector<float> left;
        std::vector<float> right;
    };
    // The bad samples sit at different places of the scan: in a block too short for a group of
    // four, inside a group with one sample left over, and at the very end of a second group.
    // Either channel alone is enough to refuse the block.
    const Case cases[] = {
        {"a right slice one short", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f}},
        {"a NaN on the left", {0.1f, nan, 0.3f}, {0.1f, 0.2f, 0.3f}},
        {"an infinity on the right", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, -inf}},
        {"a NaN among the first four", {0.1f, 0.2f, nan, 0.3f, 0.4f}, {0, 0, 0, 0, 0}},
        {"an infinity last of eight", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        OpenFile file(dir.path("refused.wav"), O_RDWR | O_CREAT | O_EXCL);
        auto writer = wav::create_float_writer(wav::BufferedFileOutput(file.descriptor()), 48'000);
        ASSERT_TRUE(writer.has_value());
        const float one[] = {0.5f};
        // One good frame goes in first, so that the checks below can tell unchanged counters from
        // counters that were reset.
        ASSERT_TRUE(wav::write_float_block(*writer, one, one).has_value());
        const auto refused = wav::write_float_block(*writer, c.left, c.right);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "invalid input: Float WAV block must be finite stereo within the RIFF size "
                  "limit");
        EXPECT_EQ(writer->frames_written(), 1U);
        EXPECT_EQ(writer->data_bytes(), 8U);
        // The flush pushes out anything the refused block might have left in the buffer. The size
        // stays 68 + 8 = 76, so not even the valid samples ahead of the bad one were kept.
        ASSERT_TRUE(writer->output().flush().has_value());
        EXPECT_EQ(file.bytes().size(), 76U);
    }
}

TEST(FloatWavWriter, AtMost536870895Frames) {
    TempDir dir;
    OpenFile file(dir.path("long.wav"), O_RDWR | O_CREAT | O_EXCL);
    auto writer = wav::create_float_writer_2(wav::DirectFileOutput(file.descriptor()), 8'000);
    ASSERT_TRUE(writer.has_value());
    // Two frames of room remain. Three are refused whole rather than cut to fit, two land exactly
    // on the limit, and after that a single frame is refused.
    wav::detail::FloatWavWriterTestAccess::set_written(*writer, 536'870'893);
    const float two[] = {0.0f, 0.0f};
    const float three[] = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(wav::write_float_block_2(*writer, three, three).has_value());
    EXPECT_TRUE(wav::write_float_block_2(*writer, two, two).has_value());
    EXPECT_EQ(writer->frames_written(), 536'870'895U);
    EXPECT_FALSE(wav::write_float_block_2(*writer, std::span(two).first(1), std::span(two).first(1))
                     .has_value());
    // An empty block adds no frames, so it is accepted even at the limit.
    EXPECT_TRUE(wav::write_float_block_2(*writer, {}, {}).has_value());
    // Only the two accepted frames reached the file, because the count set above was never backed
    // by data.
    EXPECT_EQ(file.bytes().size(), 68U + 16);
}

TEST(FloatWavWriter, BothEntryPointsWriteTheSameBytes) {
    // Blocks that fill the 8192-byte buffer more than once.
    std::vector<std::vector<float>> blocks;
    // The sizes add up to 10004 frames. The 9000-frame block alone is 72000 bytes, far more than
    // the buffer holds, and the empty block checks that writing nothing disturbs neither path.
    for (const std::size_t frames : {0U, 1U, 1'000U, 9'000U, 3U}) {
        std::vector<float> block(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // Adding the number of earlier blocks shifts the start of each wave, so blocks written
            // in the wrong order would be noticed.
            block[i] = std::sin(0.01f * static_cast<float>(i + blocks.size()));
        }
        blocks.push_back(std::move(block));
    }
    TempDir dir;
    OpenFile buffered(dir.path("buffered.wav"), O_RDWR | O_CREAT | O_EXCL);
    OpenFile direct(dir.path("direct.wav"), O_RDWR | O_CREAT | O_EXCL);
    auto first = wav::create_float_writer(wav::BufferedFileOutput(buffered.descriptor()), 96'000);
    auto second = wav::create_float_writer_2(wav::DirectFileOutput(direct.descriptor()), 96'000);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    for (const auto& block : blocks) {
        ASSERT_TRUE(wav::write_float_block(*first, block, block).has_value());
        ASSERT_TRUE(wav::write_float_block_2(*second, block, block).has_value());
    }
    ASSERT_TRUE(wav::finish_float_writer(*first).has_value());
    ASSERT_TRUE(wav::finish_float_writer_2(*second).has_value());
    // Only the buffered file needs this before the comparison, as the direct one already holds all
    // its bytes.
    ASSERT_TRUE(first->output().flush().has_value());
    EXPECT_EQ(buffered.bytes().size(), 68U + 10'004 * 8);
    EXPECT_EQ(buffered.bytes(), direct.bytes());
}

TEST(FloatWavWriter, FailuresOfTheFileBelow) {
    TempDir dir;
    // The file must exist before it is opened, since O_RDONLY alone does not create it.
    test_support::write_file(dir.path("read-only.wav"), "");
    const OpenFile read_only(dir.path("read-only.wav"), O_RDONLY);
    const std::string bad_descriptor = "encode failed: Bad file descriptor (os error 9)";

    // Unbuffered, the header itself fails.
    auto direct = wav::create_float_writer_2(wav::DirectFileOutput(read_only.descriptor()), 48'000);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().message(), bad_descriptor);

    // Buffered, the failure shows when the buffer reaches the file.
    auto buffered =
        wav::create_float_writer(wav::BufferedFileOutput(read_only.descriptor()), 48'000);
    // Creation succeeds here because the header still waits in the buffer. Success at this point
    // therefore does not prove that the file can be written.
    ASSERT_TRUE(buffered.has_value());
    const auto finished = wav::finish_float_writer(*buffered);
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error().message(), bad_descriptor);

    // A pipe has no position to come back to.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Even a buffered writer asks for its file position on creation, so a pipe is refused there
    // and not when the sizes are filled in at the end.
    auto piped = wav::create_float_writer(wav::BufferedFileOutput(pipe_ends[1]), 48'000);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    // Both pipe ends are closed before this line because a failed ASSERT returns from the test at
    // once and would leave them open.
    ASSERT_FALSE(piped.has_value());
    EXPECT_EQ(piped.error().message(), "encode failed: Illegal seek (os error 29)");
}

// The check every block passes before it is written: the largest magnitude
// and whether all samples are finite, wherever in the plane the sample that
// decides it lies (among the groups of four or in the rest).
TEST(PlaneScan, ThePeakAndTheFiniteTestWhereverTheDecidingSampleLies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // An empty plane counts as finite with a peak of zero, in keeping with the empty blocks the
    // writer accepts.
    EXPECT_TRUE(wav::detail::scan_plane({}).finite);
    EXPECT_EQ(wav::detail::scan_plane({}).peak, 0.0f);
    // Sizes up to 11 cover zero, one and two full groups of four, each with up to three samples
    // left over, and the inner loop puts the deciding sample at every index.
    for (std::size_t size = 1; size <= 11; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            SCOPED_TRACE(std::to_string(size) + " samples, at " + std::to_string(at));
            std::vector<float> plane(size, 0.0f);
            for (std::size_t i = 0; i < size; ++i) {
                plane[i] = (i % 2 == 0 ? 0.25f : -0.125f) + tiny;
            }
            // The other samples have magnitudes of about 0.25 at most, so this one decides the
            // peak. Being negative, it also shows that the peak is taken from magnitudes: a plain
            // maximum would miss it.
            plane[at] = -0.75f;
            const auto scan = wav::detail::scan_plane(plane);
            EXPECT_TRUE(scan.finite);
            EXPECT_EQ(scan.peak, 0.75f);
            for (const float bad : {nan, inf, -inf}) {
                // The same plane is reused, so only the sample at this index changes between the
                // finite and the non-finite checks.
                plane[at] = bad;
                EXPECT_FALSE(wav::detail::scan_plane(plane).finite) << bad;
            }
        }
    }
    const std::vector<float> signed_zeros{-0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
    // The bits are compared because -0 equals +0 as a float. The peak must be +0 even when every
    // sample is -0, both in the group of four and in the one left over.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(wav::detail::scan_plane(signed_zeros).peak), 0U);
}

} // namespace export_float_wav_writer_test
} // namespace
