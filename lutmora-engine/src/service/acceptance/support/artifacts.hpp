// What every acceptance suite leans on: failures as fixed sentences, JSON
// receipts written in place, and the artifact budget that keeps the output
// directory to regular files within 256 files and 256 MiB.
#pragma once

#include <lutmora_engine/infra/json/value.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

// Every acceptance operation gives its value or one failure sentence.
template <typename T>
using Outcome = std::expected<T, std::string>;

// Success when `condition` holds, else a failure carrying `message`.
[[nodiscard]] Outcome<void> ensure(bool condition, std::string_view message);

// A failure carrying `message`, in place of whatever the caller returns.
[[nodiscard]] std::unexpected<std::string> fail(std::string_view message);

// The limits of the whole output directory, both inclusive, and the deepest
// directory below it (the output directory itself is depth 0).
inline constexpr std::uint64_t most_artifact_files = 256;
inline constexpr std::uint64_t most_artifact_bytes = 268'435'456; // 256 MiB
inline constexpr std::uint64_t deepest_artifact_directory = 8;

inline constexpr std::string_view depth_exceeded_text =
    "Acceptance artifact directory depth exceeded";
inline constexpr std::string_view not_regular_text =
    "Acceptance artifacts must be regular files; symlinks refused";
inline constexpr std::string_view file_count_overflow_text = "Acceptance file count overflow";
inline constexpr std::string_view byte_count_overflow_text = "Acceptance byte count overflow";
inline constexpr std::string_view limits_exceeded_text =
    "Acceptance artifacts exceeded 256 files or 256 MiB";
inline constexpr std::string_view reserve_unfit_text =
    "Acceptance artifact budget cannot contain its final report";

// A range of unsigned integers as a JSON array, in its order.
template <typename Range>
[[nodiscard]] json_value::Value unsigned_array(const Range& values) {
    json_value::Array array;
    for (const auto value : values) {
        array.push_back(json_value::Value::unsigned_integer(value));
    }
    return json_value::Value::array(std::move(array));
}

// Writes `bytes` to `path` with one plain write: the file is created (0666
// before the umask), or truncated and replaced, never through a temporary
// file. The system's error text on a failure, which may leave the file
// partly written.
[[nodiscard]] Outcome<void> write_in_place(const std::string& path, std::string_view bytes);

// The pretty text of `document` (two-space indentation, no final line
// break), written in place.
[[nodiscard]] Outcome<void> write_json_artifact(const std::string& path,
                                                const json_value::Value& document);

// Walks `directory` at `depth` and everything below it, adding every
// regular file to `files` and its size to `bytes`. Refused, first failure
// ending the walk, with the depth sentence (a depth above 8, checked before
// listing), the system's error text (listing, reading an entry, or its
// metadata, which never follows a link), the regular-file sentence for
// anything else, the two overflow sentences, and the limits sentence when
// the counts pass 256 files or 256 MiB after a file.
[[nodiscard]] Outcome<void> scan_artifacts(const std::string& directory, std::uint64_t depth,
                                           std::uint64_t& files, std::uint64_t& bytes);

// What the budget found, and the reserve it was asked to keep free.
struct ArtifactBudget {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t reserved_files = 0;
    std::uint64_t reserved_bytes = 0;

    // `bytesBeforeFinalReport`, `filesBeforeFinalReport`, `maxBytes`,
    // `maxFiles`, `reservedBytes`, `reservedFiles`.
    [[nodiscard]] json_value::Value to_value() const;

    friend bool operator==(const ArtifactBudget&, const ArtifactBudget&) = default;
};

// Walks `output_dir` from depth 0 and checks that the reserve still fits
// (sums that would wrap do not); the walk's failure, or the reserve
// sentence.
[[nodiscard]] Outcome<ArtifactBudget> artifact_budget(const std::string& output_dir,
                                                      std::uint64_t reserved_files,
                                                      std::uint64_t reserved_bytes);

} // namespace lutmora_engine::acceptance
