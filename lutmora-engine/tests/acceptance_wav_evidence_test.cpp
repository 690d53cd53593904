// WAV evidence: a render written through the product's writer reads back
// bit for bit, and the suite's own decoder refuses every malformed shape
// with its sentence, in its order, and anything above 16 MiB unread.
#include "service/acceptance/performance/render.hpp"

#include "performance_fixtures.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace acceptance_wav_evidence_test {

using namespace performance_test;
using namespace lutmora_engine::acceptance;
using test_support::TempDir;

// Builds small WAV images in memory, writes them to a temporary directory and checks what the
// decoder returns, then sends a real render through the writer and back. The byte helpers nest:
// integers become little-endian fields, fields become chunk bodies, bodies become chunks, and
// chunks get an outer header whose length matches them. Malformed cases therefore start from a
// consistent image and spoil one thing. The tests share no state beyond the constant chunks; each
// test makes its own directory.
std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
    return bytes;
}

// Widening to 32 bits and keeping the first two bytes works because the low byte comes first:
// 0xFFFE gives FE FF 00 00, cut to FE FF.
std::string le16(std::uint16_t value) {
    return le32(value).substr(0, 2);
}

// A chunk with its pad byte after an odd body (unless `pad` is false).
std::string chunk(std::string_view id, const std::string& body, bool pad = true) {
    // The size field counts the body without its pad byte. For "abc" it says 3, while the chunk
    // takes 8 + 3 + 1 = 12 bytes padded or 11 unpadded.
    std::string bytes = std::string(id) + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (pad && body.size() % 2 == 1) {
        bytes += '\0';
    }
    return bytes;
}

// A format chunk body of `size` bytes (16 at least) with the given fields.
std::string format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t bits, std::size_t size = 16, std::uint32_t sub_format = 3) {
    // These fields add up to 16 bytes. For two channels of 32 bits at 48000 Hz, the byte rate is
    // 48000 * 2 * 32 / 8 = 384000 and the frame size is 8 bytes.
    std::string body = le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                       le16(static_cast<std::uint16_t>(channels * bits / 8)) + le16(bits);
    // The extension adds 2 + 2 + 4 + 4 + 12 = 24 bytes, which brings the body to exactly 40. Its
    // last twelve bytes are filler, not the standard sub-format GUID tail, so the extensible case
    // that expects "ok" also pins that the decoder does not insist on that tail.
    if (size >= 40) {
        body += le16(22) + le16(bits) + le32(3) + le32(sub_format) + std::string(12, '\x01');
    }
    // Resizing cuts as well as pads: 14 drops the bits-per-sample field, while 39 leaves the basic
    // 16 bytes followed by 23 zeros, with no extension fields.
    body.resize(size, '\0');
    return body;
}

// The bit cast keeps the exact pattern of each value, so NaN and infinity reach the file
// unchanged.
std::string samples(const std::vector<float>& values) {
    std::string bytes;
    for (const float value : values) {
        bytes += le32(std::bit_cast<std::uint32_t>(value));
    }
    return bytes;
}

// The RIFF length covers "WAVE" and the chunks but not the eight bytes before them, so an image
// without chunks is 12 bytes long and states 4.
std::string riff(const std::string& chunks) {
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// Takes 24 bytes: an 8-byte chunk header and a 16-byte body. The size test below counts on this.
const std::string stereo_float = chunk("fmt ", format(3, 2, 48'000, 32));
// Four interleaved samples make two stereo frames, 16 bytes of data in a 24-byte chunk.
const std::string two_frames = chunk("data", samples({0.25f, -0.25f, 0.5f, -0.5f}));

// Folds success and refusal into one string so that a table can hold either. Each call overwrites
// the same file, so a case must be decoded before the next one is written.
std::string decoded_outcome(const TempDir& dir, const std::string& bytes) {
    const std::string path = dir.path("evidence.wav");
    test_support::write_file(path, bytes);
    const auto decoded = decode_wav_evidence(path);
    return decoded ? "ok" : decoded.error();
}

// Each row pairs an image with the exact sentence expected. Rows with several things missing pin
// the order of the checks: a bare header has neither format nor data, yet the format is reported.
TEST(DecodeWavEvidence, RefusesEveryShapeButStereoFloat) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    std::string short_riff = riff("");
    // Byte 4 is the low byte of the RIFF length. A length of 3 cannot even cover the four bytes of
    // "WAVE".
    short_riff[4] = 3;
    std::string riff_short_by_one = riff(stereo_float + two_frames);
    // The true length is 4 + 24 + 24 = 52, so lowering the low byte to 51 needs no borrow from the
    // next one.
    riff_short_by_one[4] = static_cast<char>(riff_short_by_one[4] - 1);
    const Case cases[] = {
        {"eleven bytes", riff("").substr(0, 11), "WAV evidence lacks complete RIFF/WAVE"},
        {"not RIFF", "RIFX" + riff(stereo_float + two_frames).substr(4),
         "WAV evidence lacks complete RIFF/WAVE"},
        {"not WAVE", riff(stereo_float + two_frames).replace(8, 4, "AVI "),
         "WAV evidence lacks complete RIFF/WAVE"},
        {"RIFF length one short", riff_short_by_one, "WAV evidence has an incomplete RIFF length"},
        {"RIFF length too short for its header", short_riff,
         "WAV evidence has an incomplete RIFF length"},
        {"only the header", riff(""), "WAV evidence format missing"},
        {"a chunk past the end", riff(stereo_float + "data" + le32(64) + samples({0.0f, 0.0f})),
         "Truncated WAV evidence chunk"},
        {"a 14-byte format", riff(chunk("fmt ", format(3, 2, 48'000, 32, 14)) + two_frames),
         "Truncated WAV format"},
        {"16-bit PCM", riff(chunk("fmt ", format(1, 2, 48'000, 16)) + two_frames),
         "WAV evidence is not stereo float32"},
        {"mono float", riff(chunk("fmt ", format(3, 1, 48'000, 32)) + two_frames),
         "WAV evidence is not stereo float32"},
        {"64-bit float", riff(chunk("fmt ", format(3, 2, 48'000, 64)) + two_frames),
         "WAV evidence is not stereo float32"},
        {"a 39-byte extensible format",
         riff(chunk("fmt ", format(0xFFFE, 2, 48'000, 32, 39)) + two_frames),
         "WAV evidence is not stereo float32"},
        {"an extensible PCM sub-format",
         riff(chunk("fmt ", format(0xFFFE, 2, 48'000, 32, 40, 1)) + two_frames),
         "WAV evidence is not stereo float32"},
        {"one and a half frames", riff(stereo_float + chunk("data", samples({0, 0, 0}))),
         "WAV evidence has duplicate or partial stereo data"},
        {"a second data chunk", riff(stereo_float + two_frames + two_frames),
         "WAV evidence has duplicate or partial stereo data"},
        {"an odd last chunk without its pad byte",
         riff(stereo_float + two_frames + chunk("LIST", "abc", false)),
         "WAV evidence has trailing truncated chunk data"},
        {"bytes after the last chunk", riff(stereo_float + two_frames + "JUNK"),
         "WAV evidence has trailing truncated chunk data"},
        {"no format", riff(two_frames), "WAV evidence format missing"},
        {"no data", riff(stereo_float), "WAV evidence PCM missing"},
        {"a NaN sample",
         riff(stereo_float +
              chunk("data", samples({0.0f, std::numeric_limits<float>::quiet_NaN()}))),
         "Published WAV contains nonfinite PCM"},
        {"an infinite sample",
         riff(stereo_float +
              chunk("data", samples({std::numeric_limits<float>::infinity(), 0.0f}))),
         "Published WAV contains nonfinite PCM"},
        {"data before the format", riff(two_frames + stereo_float), "ok"},
        {"an empty data chunk", riff(stereo_float + chunk("data", "")), "ok"},
        {"an odd chunk with its pad byte", riff(stereo_float + chunk("LIST", "abc") + two_frames),
         "ok"},
        {"an extensible float format",
         riff(chunk("fmt ", format(0xFFFE, 2, 48'000, 32, 40)) + two_frames), "ok"},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded_outcome(dir, c.bytes), c.expected);
    }
    // One to seven bytes are too few for an 8-byte chunk header. The RIFF length counts them
    // correctly, so the refusal comes from the chunk walk and not from the length check.
    for (std::size_t extra = 1; extra <= 7; ++extra) {
        SCOPED_TRACE(std::to_string(12 + extra) + " bytes");
        EXPECT_EQ(decoded_outcome(dir, riff(std::string(extra, '\0'))),
                  "WAV evidence has trailing truncated chunk data");
    }
}

TEST(DecodeWavEvidence, GivesTheSamplesAndTheLastFormatsRate) {
    const TempDir dir;
    const std::string path = dir.path("evidence.wav");
    // The two formats differ only in rate and stand on either side of the data, so the result
    // shows which one wins: 96000 from the later chunk, not 44100.
    test_support::write_file(path, riff(chunk("fmt ", format(3, 2, 44'100, 32)) + two_frames +
                                        chunk("fmt ", format(3, 2, 96'000, 32))));
    const auto decoded = decode_wav_evidence(path);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pcm, (std::vector<float>{0.25f, -0.25f, 0.5f, -0.5f}));
    EXPECT_EQ(decoded->sample_rate, 96'000U);
    // A WAV file carries no event trace, so a decoded render has an empty one, and its silence
    // flag stays false.
    EXPECT_TRUE(decoded->trace.empty());
    EXPECT_FALSE(decoded->silent_at_end);

    // An empty data chunk counts as present: it decodes to zero frames instead of the refusal
    // given when there is no data chunk.
    const auto zero_frames = [&] {
        test_support::write_file(path, riff(stereo_float + chunk("data", "")));
        return decode_wav_evidence(path);
    }();
    ASSERT_TRUE(zero_frames);
    EXPECT_EQ(zero_frames->frames(), 0U);

    const auto missing = decode_wav_evidence(dir.path("missing.wav"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(DecodeWavEvidence, ReadsAtMost16MiB) {
    const TempDir dir;
    // 12 + 24 (format) + 12 (a JUNK chunk of 4) + 8 + data = 16 MiB.
    const std::uint32_t data_bytes = 16'777'216 - 56;
    // The extra 12-byte chunk makes the overhead 56 bytes, a multiple of 8. Without it the
    // overhead would be 44, and filling the file to 16 MiB would leave half a stereo frame. The
    // data is then 16777160 bytes, or 2097145 frames.
    const std::string largest = riff(stereo_float + chunk("JUNK", "1234") + "data" +
                                     le32(data_bytes) + std::string(data_bytes, '\0'));
    ASSERT_EQ(largest.size(), 16'777'216U);
    test_support::write_file(dir.path("largest.wav"), largest);
    const auto decoded = decode_wav_evidence(dir.path("largest.wav"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->frames(), data_bytes / 8);

    // One byte more is refused on its size alone: these zeros would
    // otherwise fail as no RIFF file at all.
    const std::string path = dir.path("larger.wav");
    // Growing an empty file with ftruncate gives the wanted size, reading as zeros, without
    // building the content in memory.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, 16'777'217), 0);
    ::close(descriptor);
    const auto refused = decode_wav_evidence(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "WAV evidence exceeds its bounded decoder size");
}

TEST(WavEvidence, AWrittenRenderDecodesBitForBit) {
    const PreparedPerformance performance =
        prepared(progression(2, 1, 240), request(PerformanceMode::Progression));
    // Not a whole number of 1024-frame pieces.
    const auto render =
        render_with_trace(performance, performance.total_frames + 1'001, 512, std::nullopt);
    ASSERT_TRUE(render) << render.error();
    const TempDir dir;
    const std::string path = dir.path("strum.wav");
    // Whatever was there before is replaced.
    test_support::write_file(path, std::string(100'000, 'x'));
    ASSERT_TRUE(write_wav_evidence(path, *render));
    const auto decoded = decode_wav_evidence(path);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->sample_rate, 48'000U);
    // The sizes must match before memcmp runs, because it reads the render's byte count from both
    // buffers.
    ASSERT_EQ(decoded->pcm.size(), render->pcm.size());
    // Comparing bytes is stricter than comparing floats, which would let 0.0 and -0.0 pass as
    // equal.
    EXPECT_EQ(
        std::memcmp(decoded->pcm.data(), render->pcm.data(), render->pcm.size() * sizeof(float)),
        0);
    // The file holds four bytes per sample and 68 bytes besides, so leftovers from a longer
    // earlier file would show up here as extra length.
    EXPECT_EQ(test_support::read_file(path).size(), 68 + 4 * render->pcm.size());
}

TEST(WavEvidence, TheWritersRefusalsPassThrough) {
    const TempDir dir;
    TracedRender render{{0.0f, 0.0f}, {}, 48'000, false};
    // The parent directory does not exist, and the refusal shows that the writer does not create
    // it.
    const auto missing = write_wav_evidence(dir.path("missing/x.wav"), render);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // The directory exists this time and the samples are finite, so the zero rate is the one thing
    // left to refuse.
    render.sample_rate = 0;
    const auto no_rate = write_wav_evidence(dir.path("x.wav"), render);
    ASSERT_FALSE(no_rate);
    EXPECT_EQ(no_rate.error(), "invalid input: Float WAV requires a valid rate");

    // Rebuilding the render restores a valid rate; otherwise the refusal for the rate could hide
    // the one for the infinite sample.
    render = TracedRender{{0.0f, std::numeric_limits<float>::infinity()}, {}, 48'000, false};
    const auto infinite = write_wav_evidence(dir.path("y.wav"), render);
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error(),
              "invalid input: Float WAV block must be finite stereo within the RIFF size limit");
}

} // namespace acceptance_wav_evidence_test
} // namespace
