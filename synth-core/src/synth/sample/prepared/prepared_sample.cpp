// Preparation of a sample: level 0 from the buffer, the decimated levels.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>
#include <synth_core/synth/sample/prepared/read/sinc_reader.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <utility>

namespace synth_core {
namespace {
namespace prepared_sample_detail {

constexpr std::array<base_core::MessageRow<PreparedSampleError>, 1> prepared_sentences{{
    {PreparedSampleError::NoFrames, "a sample without frames cannot be prepared"},
}};
static_assert(base_core::rows_in_order(prepared_sentences));

// Fixes both planes to the stored integer format through to_prepared_frame. The double planes stay
// untouched, so the caller can go on filtering them at full precision.
LevelFrames rounded(const std::vector<double>& left, const std::vector<double>& right) {
    LevelFrames frames;
    frames.left.reserve(left.size());
    frames.right.reserve(right.size());
    for (const double x : left) {
        frames.left.push_back(to_prepared_frame(x));
    }
    for (const double x : right) {
        frames.right.push_back(to_prepared_frame(x));
    }
    return frames;
}

} // namespace prepared_sample_detail
} // namespace

std::string_view message(PreparedSampleError error) noexcept {
    return base_core::sentence_of(error, prepared_sample_detail::prepared_sentences);
}

// Only the address of the reader is kept, so the kernel must outlive the prepared sample.
PreparedSample::PreparedSample(std::vector<SampleLevel> levels,
                               std::shared_ptr<const LevelFrames> base,
                               const dsp_core::sample_sinc::SincKernel& reader, SampleLoopMode edge,
                               std::uint32_t sample_rate) noexcept
    : levels_(std::move(levels)), base_(std::move(base)), reader_(&reader), edge_(edge),
      sample_rate_(sample_rate) {}

std::expected<std::shared_ptr<const PreparedSample>, PreparedSampleError>
PreparedSample::prepare(const SampleBuffer& buffer, SampleLoopMode edge) {
    // The shared kernel has static storage, which meets the lifetime the constructor needs.
    return prepare(buffer, edge, shared_sinc_kernel());
}

std::expected<std::shared_ptr<const PreparedSample>, PreparedSampleError>
PreparedSample::prepare(const SampleBuffer& buffer, SampleLoopMode edge,
                        const dsp_core::sample_sinc::SincKernel& reader) {
    const std::span<const float> left = buffer.left();
    const std::span<const float> right = buffer.right();
    // The left plane alone decides the length, so a buffer with frames only on the right is
    // refused too.
    if (left.empty()) {
        return std::unexpected(PreparedSampleError::NoFrames);
    }
    // A mono buffer plays its plane on both channels; a right plane of
    // another length is read as far as it goes, silence after.
    std::vector<double> l(left.begin(), left.end());
    // The right plane takes the left length: with 4 left and 2 right frames, the last two stay
    // silent, and right frames past the left length are dropped.
    std::vector<double> r(left.size(), 0.0);
    for (std::size_t j = 0; j < r.size(); ++j) {
        r[j] = right.empty() ? left[j] : (j < right.size() ? right[j] : 0.0f);
    }
    auto base = std::make_shared<const LevelFrames>(prepared_sample_detail::rounded(l, r));

    std::vector<SampleLevel> levels;
    double factor = 1.0;
    std::vector<double> next_left;
    std::vector<double> next_right;
    // Halving goes on until one frame is left: 5 frames give levels of 3, 2 and 1 with factors 2,
    // 4 and 8. A buffer of one frame gets no decimated level and is read at level 0 only.
    while (l.size() > 1) {
        decimate_halfband(l, r, edge, next_left, next_right);
        factor *= 2.0;
        // Rounding happens only in the stored copy. The next pass filters the unrounded doubles,
        // so rounding errors do not build up from level to level.
        levels.push_back(
            SampleLevel{prepared_sample_detail::rounded(next_left, next_right), factor});
        // The new level becomes the next input, and the old input becomes scratch space that
        // decimate_plane refills. The swap also keeps input and output in separate vectors.
        std::swap(l, next_left);
        std::swap(r, next_right);
    }
    return std::shared_ptr<const PreparedSample>(
        new PreparedSample(std::move(levels), std::move(base), reader, edge, buffer.sample_rate()));
}

// Level 0 lives apart in base_, and level k is levels_[k − 1], so levels_.size() itself is a valid
// level.
const LevelFrames& PreparedSample::level_frames(std::size_t level) const noexcept {
    LUTMORA_INVARIANT(level <= levels_.size(), "a prepared sample is read at one of its levels");
    return level == 0 ? *base_ : levels_[level - 1].frames;
}

// Source frames per frame of this level: 1, 2, 4 and so on. locate divides positions and rates by
// it.
double PreparedSample::factor(std::size_t level) const noexcept {
    LUTMORA_INVARIANT(level <= levels_.size(), "a prepared sample is read at one of its levels");
    return level == 0 ? 1.0 : levels_[level - 1].factor;
}

} // namespace synth_core
