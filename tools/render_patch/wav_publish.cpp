// The float WAV writer over a temporary file, then the rename.
#include "wav_publish.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/service/export/wav/float_wav_writer.hpp>

#include <base_core/file/posix.hpp>

#include <algorithm>
#include <cstddef>

namespace render_patch {
namespace {

namespace wav = lutmora_engine::wav;
namespace atomic_file = lutmora_engine::atomic_file;

// Frames handed to the writer at a time.
constexpr std::size_t publish_piece_frames = 4096;

} // namespace

// Writes the whole file under a temporary name in the target's directory and gives it the final
// name only once its data is synced, so a failure before that step leaves whatever stood at `path`
// untouched. Empty channels skip the write loop but are still finished and published.
std::expected<void, std::string> publish_float_wav(const std::string& path,
                                                   std::uint32_t sample_rate,
                                                   std::span<const float> left,
                                                   std::span<const float> right) {
    if (left.size() != right.size()) {
        return std::unexpected("the two channels differ in length");
    }
    // The temporary file shares the target's directory, which keeps the rename within one file
    // system.
    const std::string directory = atomic_file::directory_of(path);
    auto temp = atomic_file::create_temp_in(directory);
    if (!temp) {
        return std::unexpected(temp.error().message());
    }
    // From here every early return drops `temp`, which removes the file.
    auto writer =
        wav::create_float_writer(wav::BufferedFileOutput(temp->descriptor()), sample_rate);
    if (!writer) {
        return std::unexpected(writer.error().message());
    }
    for (std::size_t at = 0; at < left.size(); at += publish_piece_frames) {
        // The last piece is cut to what remains, so `subspan` stays in range: 96000 frames go out
        // as 23 pieces of 4096 and one of 1792.
        const std::size_t count = std::min(publish_piece_frames, left.size() - at);
        if (auto written =
                wav::write_float_block(*writer, left.subspan(at, count), right.subspan(at, count));
            !written) {
            return std::unexpected(written.error().message());
        }
    }
    // Finishing comes before the flush, so that anything it leaves in the output's buffer is
    // flushed too.
    if (auto finished = wav::finish_float_writer(*writer); !finished) {
        return std::unexpected(finished.error().message());
    }
    // The sync below works on the descriptor and cannot reach bytes still held in the writer's
    // buffer.
    if (auto flushed = writer->output().flush(); !flushed) {
        return std::unexpected(lutmora_engine::system_error_text(flushed.error()));
    }
    // Synced before the rename, so that after a crash the final name does not refer to data that
    // never reached the disk.
    if (const int error_number = base_core::posix::sync_descriptor(temp->descriptor());
        error_number != 0) {
        return std::unexpected(lutmora_engine::system_error_text(error_number));
    }
    auto published = atomic_file::persist(std::move(*temp), path, atomic_file::Audience::User);
    if (!published) {
        return std::unexpected(std::string(atomic_file::persist_failure_prefix) +
                               published.error().message());
    }
    // The rename is a change to the directory, which needs its own sync. An error here is reported
    // although the new file already stands at `path`.
    if (auto synced = atomic_file::sync_directory(directory); !synced) {
        return std::unexpected(std::string(atomic_file::durability_failure_prefix) +
                               lutmora_engine::system_error_text(synced.error()));
    }
    return {};
}

} // namespace render_patch
