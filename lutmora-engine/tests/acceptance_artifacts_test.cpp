// The artifact budget over a real directory tree (file and byte limits,
// the reserve, links, depth, the running counts' overflow) and JSON
// artifacts written in place.
#include "service/acceptance/support/artifacts.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace {
namespace acceptance_artifacts_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using test_support::TempDir;

// Checks the artifact budget and the JSON writer against real temporary directories. The helpers
// make many empty files or a few large sparse ones, so the file limit and the byte limit can be
// tested apart, and outcome reduces a result to one string for the case tables. Most expectations
// sit on both sides of a limit and name the exact message.
void make_files(const std::string& directory, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        test_support::write_file(directory + "/f" + std::to_string(i), "");
    }
}

// A file of `bytes` bytes that takes no room on the disk.
void make_sparse_file(const std::string& path, std::uint64_t bytes) {
    // An existing file is cut to nothing first, so the length comes from the next call alone.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed assertion in a helper leaves only the helper; the calling test carries on.
    ASSERT_GE(descriptor, 0);
    // Extending the length writes no data, which makes cases of 256 MiB cheap.
    ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(bytes)), 0);
    ::close(descriptor);
}

// Gives success and failure one form, so a table row can expect either "ok" or an error text.
std::string outcome(const Outcome<ArtifactBudget>& budget) {
    return budget ? "ok" : budget.error();
}

TEST(ArtifactBudget, AnEmptyDirectoryLeavesRoomForTheReport) {
    const TempDir dir;
    const auto budget = artifact_budget(dir.path(), 1, 1'048'576);
    ASSERT_TRUE(budget) << budget.error();
    // The reserve is recorded beside the counts and not added to them, so an empty directory still
    // shows zero files and bytes.
    EXPECT_EQ(*budget, (ArtifactBudget{0, 0, 1, 1'048'576}));
    EXPECT_EQ(json_value::to_text(budget->to_value(), json::Layout::Compact),
              R"({"bytesBeforeFinalReport":0,"filesBeforeFinalReport":0,"maxBytes":268435456,)"
              R"("maxFiles":256,"reservedBytes":1048576,"reservedFiles":1})");
}

// The limit itself is allowed: 256 files pass and 257 do not. A reserve counts on top, so 255 + 1
// fits while 256 + 1 fails with the message about the final report.
TEST(ArtifactBudget, FileCountsAgainstTheLimitAndTheReserve) {
    struct Case {
        std::uint64_t files;
        std::uint64_t reserved_files;
        std::string expected;
    };
    const Case cases[] = {
        {256, 0, "ok"},
        {257, 0, "Acceptance artifacts exceeded 256 files or 256 MiB"},
        {255, 1, "ok"},
        {256, 1, "Acceptance artifact budget cannot contain its final report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files, reserve " +
                     std::to_string(c.reserved_files));
        const TempDir dir;
        // Half of them one level down: the walk counts the whole tree.
        std::filesystem::create_directory(dir.path("sub"));
        make_files(dir.path(), c.files / 2);
        // The subtraction keeps the odd file: 257 gives 128 above and 129 below. The 256 case also
        // shows that the subdirectory is not counted as a file.
        make_files(dir.path("sub"), c.files - c.files / 2);
        EXPECT_EQ(outcome(artifact_budget(dir.path(), c.reserved_files, 0)), c.expected);
    }
}

// The byte limit is 256 × 1,048,576 = 268,435,456. With a reserve of 1,048,576 the files may take
// 267,386,880, and one byte more is refused.
TEST(ArtifactBudget, ByteCountsAgainstTheLimitAndTheReserve) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t reserved_bytes;
        std::string expected;
    };
    const Case cases[] = {
        {268'435'456, 0, "ok"},
        {268'435'457, 0, "Acceptance artifacts exceeded 256 files or 256 MiB"},
        {267'386'880, 1'048'576, "ok"},
        {267'386'881, 1'048'576, "Acceptance artifact budget cannot contain its final report"},
        // A reserve whose sum with the bytes would wrap does not fit.
        {1, std::numeric_limits<std::uint64_t>::max(),
         "Acceptance artifact budget cannot contain its final report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const TempDir dir;
        // The bytes are split so that neither file passes the limit alone; only their sum can.
        make_sparse_file(dir.path("a.wav"), c.bytes / 2);
        make_sparse_file(dir.path("b.wav"), c.bytes - c.bytes / 2);
        const auto budget = artifact_budget(dir.path(), 0, c.reserved_bytes);
        EXPECT_EQ(outcome(budget), c.expected);
        if (budget) {
            // The reported bytes are those found on disk, without the reserve.
            EXPECT_EQ(budget->bytes, c.bytes);
            EXPECT_EQ(budget->files, 2U);
        }
    }
}

TEST(ArtifactBudget, EveryArtifactIsARegularFile) {
    const TempDir dir;
    std::filesystem::create_directories(dir.path("deep/er"));
    test_support::write_file(dir.path("deep/er/report.json"), "{}");
    // Even a link to a file inside the directory is refused.
    std::filesystem::create_symlink("report.json", dir.path("deep/er/link.json"));
    EXPECT_EQ(outcome(artifact_budget(dir.path(), 0, 0)),
              "Acceptance artifacts must be regular files; symlinks refused");

    // A pipe is neither a link nor a regular file. It gets a fresh directory because the link in
    // the first would already cause the refusal.
    const TempDir pipe_dir;
    ASSERT_EQ(::mkfifo(pipe_dir.path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(outcome(artifact_budget(pipe_dir.path(), 0, 0)),
              "Acceptance artifacts must be regular files; symlinks refused");
}

// The starting directory is level 0, so a chain of eight directories passes and the ninth fails,
// even with no files in it.
TEST(ArtifactBudget, DirectoriesNestAtMostEightLevelsBelow) {
    for (const int levels : {8, 9}) {
        SCOPED_TRACE(levels);
        const TempDir dir;
        std::string path = dir.path();
        for (int i = 0; i < levels; ++i) {
            path += "/d";
        }
        std::filesystem::create_directories(path);
        EXPECT_EQ(outcome(artifact_budget(dir.path(), 0, 0)),
                  levels == 8 ? "ok" : "Acceptance artifact directory depth exceeded");
    }
}

// The walk goes on from the counts passed in. The single file of one byte would wrap either count
// at its maximum, while 268,435,455 + 1 lands exactly on the limit and passes.
TEST(ScanArtifacts, RunningCountsNeverWrap) {
    const TempDir dir;
    test_support::write_file(dir.path("one"), "x");
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t files;
        std::uint64_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {most, 0, "Acceptance file count overflow"},
        {0, most, "Acceptance byte count overflow"},
        {0, 268'435'455, "ok"},
        {0, 268'435'456, "Acceptance artifacts exceeded 256 files or 256 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Fresh copies for each case, since the counts start from the row's values.
        std::uint64_t files = c.files;
        std::uint64_t bytes = c.bytes;
        const auto walked = scan_artifacts(dir.path(), 0, files, bytes);
        EXPECT_EQ(walked ? "ok" : walked.error(), c.expected);
    }
}

TEST(ScanArtifacts, AMissingDirectoryGivesTheSystemsText) {
    const TempDir dir;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    const auto walked = scan_artifacts(dir.path("missing"), 0, files, bytes);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), "No such file or directory (os error 2)");
    // The second argument is the starting depth; 9 is already past the limit, so even an existing
    // directory is refused.
    EXPECT_EQ(scan_artifacts(dir.path(), 9, files, bytes).error(),
              "Acceptance artifact directory depth exceeded");
}

TEST(WriteJsonArtifact, ReplacesAFileWithPrettyTextWithoutAFinalNewline) {
    const TempDir dir;
    const std::string path = dir.path("receipt.json");
    // The old content is longer than the new text, so a write that did not cut the file would
    // leave a tail of x.
    test_support::write_file(path, std::string(4096, 'x'));
    // The members are given with zeta first but expected with alpha first, which shows that keys
    // are sorted. Widening 0.8f to double exposes its rounding as 0.800000011920929.
    const auto document = json_value::Value::object(json_value::Object::from_members({
        {"zeta", json_value::Value::array({json_value::Value::unsigned_integer(1)})},
        {"alpha", json_value::Value::binary64(static_cast<double>(0.8f))},
    }));
    ASSERT_TRUE(write_json_artifact(path, document));
    EXPECT_EQ(test_support::read_file(path),
              "{\n  \"alpha\": 0.800000011920929,\n  \"zeta\": [\n    1\n  ]\n}");
    // A single entry shows that no temporary file stays beside the result.
    EXPECT_EQ(test_support::entries_of(dir.path()).size(), 1U);

    // The writer does not create a missing parent directory; it reports the system's error.
    const auto refused = write_json_artifact(dir.path("missing/receipt.json"), document);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
}

TEST(Ensure, PassesOrFailsWithItsMessage) {
    EXPECT_TRUE(ensure(true, "never shown"));
    EXPECT_EQ(ensure(false, "Fixture failed").error(), "Fixture failed");
    // The failure carries no value type of its own, so it converts to an outcome of int here.
    const Outcome<int> failed = fail("Nothing to render");
    EXPECT_EQ(failed.error(), "Nothing to render");
}

} // namespace acceptance_artifacts_test
} // namespace
