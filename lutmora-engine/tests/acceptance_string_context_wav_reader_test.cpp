// The string context suite's own WAV reader: the 48 kHz stereo float32
// demand with the last "fmt " chunk deciding, the RIFF length, truncated
// chunks, partial frames, missing data and the float decoding.
#include "service/acceptance/support/string_context/wav_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace acceptance_string_context_wav_reader_test {

using namespace lutmora_engine::acceptance::string_context;
using Bytes = std::vector<std::uint8_t>;

// Appends the low `count` bytes of `value`, least significant first: 48'000 (0xBB80) in four bytes
// becomes 80 BB 00 00. `count` must stay at 4 or below, since shifting a 32-bit value by 32 or
// more is undefined. Higher bytes are dropped without notice, which is what lets 32-bit `Format`
// fields go into two-byte slots.
void put_le(Bytes& bytes, std::uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8U * i)));
    }
}

// The length of `id` is not checked. A chunk id takes exactly four bytes, so short names carry
// their own space, as in "fmt ".
void put_id(Bytes& bytes, std::string_view id) {
    bytes.insert(bytes.end(), id.begin(), id.end());
}

// One chunk with its declared size (the body's own length unless given)
// and a pad byte after an odd body.
Bytes chunk(std::string_view id, const Bytes& body, std::optional<std::uint32_t> size = {}) {
    Bytes bytes;
    put_id(bytes, id);
    // The declared size may disagree with the body. `chunk("data", Bytes(8, 0), 16)` announces 16
    // bytes and supplies 8, which is how a truncated chunk is made.
    put_le(bytes, size.value_or(static_cast<std::uint32_t>(body.size())), 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The pad follows the real body length, not the declared size, and is not counted in that
    // size. It keeps the next chunk at an even offset: a three-byte body is declared as 3 but
    // takes 4.
    if (body.size() % 2 == 1) {
        bytes.push_back(0);
    }
    return bytes;
}

// The defaults describe the one format the reader accepts, so a test row names only the field it
// changes and any refusal comes from that field.
struct Format {
    std::uint32_t tag = 3;
    std::uint32_t channels = 2;
    std::uint32_t rate = 48'000;
    std::uint32_t bits = 32;
    std::optional<std::uint32_t> sub_format = std::nullopt; // makes a 40-byte body
};

// Builds a 16-byte body, or a 40-byte extensible one when `sub_format` is set. The tag and the
// extension are independent, so a row can carry tag 0xFFFE without the extension that should
// follow it.
Bytes fmt_chunk(const Format& format) {
    Bytes body;
    put_le(body, format.tag, 2);
    put_le(body, format.channels, 2);
    put_le(body, format.rate, 4);
    // Bytes per second, then bytes per frame, are derived from the other fields: the defaults give
    // 48'000 * 2 * 32 / 8 = 384'000 and 2 * 32 / 8 = 8. A changed rate or width therefore still
    // leaves a consistent header.
    put_le(body, format.rate * format.channels * format.bits / 8, 4);
    put_le(body, format.channels * format.bits / 8, 2);
    put_le(body, format.bits, 2);
    if (format.sub_format) {
        // 22 is the number of extension bytes after this field: 2 for the valid bits, 4 for the
        // channel mask and 16 for the sub-format. With the 16 basic bytes and this two-byte field
        // that makes 40.
        put_le(body, 22, 2);
        put_le(body, format.bits, 2);
        put_le(body, 3, 4);
        put_le(body, *format.sub_format, 4);
        // 28 bytes are written by now, so this adds the last twelve bytes of the sub-format as
        // zeros.
        body.resize(40, 0);
    }
    return chunk("fmt ", body);
}

// Samples are stored by bit pattern, so the sign of -0.0f reaches the file. The count is not
// forced to whole stereo frames: four samples make 16 bytes, or two frames, and three make 12
// bytes, a frame and a half.
Bytes data_chunk(std::initializer_list<float> samples) {
    Bytes body;
    for (const float sample : samples) {
        put_le(body, std::bit_cast<std::uint32_t>(sample), 4);
    }
    return chunk("data", body);
}

// A RIFF/WAVE file of `chunks`, its size field off by `size_error`.
Bytes riff(std::initializer_list<Bytes> chunks, int size_error = 0) {
    Bytes inner;
    put_id(inner, "WAVE");
    for (const Bytes& c : chunks) {
        inner.insert(inner.end(), c.begin(), c.end());
    }
    Bytes bytes;
    put_id(bytes, "RIFF");
    // The size covers "WAVE" and the chunks but not the eight bytes before them, so a file without
    // chunks declares 4. The sum is done as a signed int so that an error of -1 works.
    put_le(bytes, static_cast<std::uint32_t>(static_cast<int>(inner.size()) + size_error), 4);
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    return bytes;
}

// Two stereo frames shared by the good and the refused files. The tiny 1e-7f and the negative zero
// would not survive a decoder that rounds through integers.
const Bytes frames = data_chunk({0.5f, -0.25f, 1e-7f, -0.0f});

TEST(StringContextWavReader, DecodesTheFloatFramesOfAGoodFile) {
    struct Row {
        const char* name;
        Bytes file;
    };
    // Every row must decode to the same four samples, however the chunks around them are ordered,
    // padded or repeated. In the replaced-data row the first chunk holds 9.0f twice, so both
    // taking the first chunk and joining the two would fail.
    const Row rows[] = {
        {"plain float", riff({fmt_chunk({}), frames})},
        {"extensible float", riff({fmt_chunk({.tag = 0xFFFE, .sub_format = 3}), frames})},
        {"an odd chunk padded before the data",
         riff({fmt_chunk({}), chunk("LIST", Bytes{1, 2, 3}), frames})},
        {"a later data chunk replaces an earlier one",
         riff({fmt_chunk({}), data_chunk({9.0f, 9.0f}), frames})},
        {"the data before the format", riff({frames, fmt_chunk({})})},
        {"a later good format overrides a mono one",
         riff({fmt_chunk({.channels = 1}), fmt_chunk({}), frames})},
        {"a later short format is skipped",
         riff({fmt_chunk({}), chunk("fmt ", Bytes(14, 0)), frames})},
        {"a trailing scrap shorter than a header",
         riff({fmt_chunk({}), frames, Bytes{0, 0, 0, 0}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto samples = read_wav_samples(row.file);
        // The assertion leaves the whole test at the first refused row, because the lines below
        // dereference `samples`.
        ASSERT_TRUE(samples) << samples.error();
        ASSERT_EQ(samples->size(), 4U);
        EXPECT_EQ((*samples)[0], 0.5f);
        EXPECT_EQ((*samples)[1], -0.25f);
        EXPECT_EQ((*samples)[2], 1e-7f);
        // -0.0f == 0.0f is true, so only the sign bit shows that the negative zero was kept.
        EXPECT_TRUE(std::signbit((*samples)[3]));
    }
}

TEST(StringContextWavReader, RefusesWhatIsNotDeliveredPcm) {
    struct Row {
        const char* name;
        Bytes file;
        std::string_view text;
    };
    // Where several things are missing, the rows also fix which error wins: a file without chunks
    // has neither format nor data, and reports the format.
    const Row rows[] = {
        {"44.1 kHz", riff({fmt_chunk({.rate = 44'100}), frames}), wav_wrong_format_text},
        {"16-bit", riff({fmt_chunk({.bits = 16}), frames}), wav_wrong_format_text},
        {"a mono format after a good one",
         riff({fmt_chunk({}), fmt_chunk({.channels = 1}), frames}), wav_wrong_format_text},
        {"integer PCM", riff({fmt_chunk({.tag = 1}), frames}), wav_wrong_format_text},
        {"extensible integer PCM", riff({fmt_chunk({.tag = 0xFFFE, .sub_format = 1}), frames}),
         wav_wrong_format_text},
        {"extensible without its extension", riff({fmt_chunk({.tag = 0xFFFE}), frames}),
         wav_wrong_format_text},
        {"only a short format", riff({chunk("fmt ", Bytes(14, 0)), frames}), wav_wrong_format_text},
        {"no format", riff({frames}), wav_wrong_format_text},
        {"no chunk at all", riff({}), wav_wrong_format_text},
        {"no data", riff({fmt_chunk({})}), wav_no_data_text},
        {"the RIFF size one byte short", riff({fmt_chunk({}), frames}, -1),
         wav_incomplete_riff_text},
        {"the RIFF size one byte long", riff({fmt_chunk({}), frames}, 1), wav_incomplete_riff_text},
        {"eleven bytes", Bytes{'R', 'I', 'F', 'F', 3, 0, 0, 0, 'W', 'A', 'V'},
         wav_incomplete_riff_text},
        {"not RIFF",
         [] {
             Bytes file = riff({fmt_chunk({}), frames});
             file[0] = 'X';
             return file;
         }(),
         wav_incomplete_riff_text},
        {"not WAVE",
         [] {
             Bytes file = riff({fmt_chunk({}), frames});
             // Offset 11 is the last letter of "WAVE", after four id bytes, four size bytes and
             // "WAV". The RIFF id and size stay correct.
             file[11] = 'X';
             return file;
         }(),
         wav_incomplete_riff_text},
        {"a 12-byte data chunk", riff({fmt_chunk({}), data_chunk({0.1f, 0.2f, 0.3f})}),
         wav_partial_frame_text},
        {"a data size past the file", riff({fmt_chunk({}), chunk("data", Bytes(8, 0), 16)}),
         wav_truncated_chunk_text},
        {"a pad byte past the file ends the walk",
         [] {
             Bytes file = riff({fmt_chunk({}), chunk("LIST", Bytes{1}, 1)});
             file.pop_back();
             // The size field must follow the removed byte, or the RIFF length check would refuse
             // the file first. The content is 4 + 24 + 10 = 38 bytes, so the low byte goes from 38
             // to 37 without a borrow.
             file[4] -= 1;
             return file;
         }(),
         wav_no_data_text},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto samples = read_wav_samples(row.file);
        ASSERT_FALSE(samples);
        EXPECT_EQ(samples.error(), row.text);
    }
}

TEST(StringContextWavReader, DecodesWholeFourByteGroupsOnly) {
    // Little-endian 0x3F800000 is 1.0f and 0xC0000000 is -2.0f. The three bytes left over are
    // dropped silently here, whereas `read_wav_samples` reports a partial frame as an error.
    const Bytes bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x02, 0x03};
    EXPECT_EQ(decode_f32_chunks(bytes), (std::vector<float>{1.0f, -2.0f}));
    EXPECT_TRUE(decode_f32_chunks({}).empty());
}

} // namespace acceptance_string_context_wav_reader_test
} // namespace
