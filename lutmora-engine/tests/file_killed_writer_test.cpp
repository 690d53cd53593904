// Writers killed in the middle of saving over an existing file: the file is
// always the old or the new document, and the next ordinary save leaves no
// temporary file of ours behind.
#include "kill_loop.hpp"
#include "project_documents.hpp"
#include "recovery_fixtures.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {
namespace file_killed_writer_test {

using namespace lutmora_engine;
using test_support::kill_while_writing;
using test_support::temporary_files_in;

constexpr int kills = 120;

TEST(KilledWriter, ProjectSaveLeavesTheOldOrTheNewDocumentAndNoDebrisAfterTheNextSave) {
    const test_support::TempDir dir;
    const std::string target = dir.path("practice.lutmora");
    const Document documents[] = {project_documents::g_major_practice(),
                                  project_documents::drop_d_riff()};
    ASSERT_TRUE(project_file::save(target, documents[0]).has_value());
    std::mt19937_64 random(20'261'217);
    std::size_t most_debris = 0;
    for (int run = 0; run < kills; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(kill_while_writing(
            [&](std::uint64_t write) { (void)project_file::save(target, documents[write % 2]); },
            random));
        const auto opened = project_file::open(target);
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        EXPECT_TRUE(*opened == documents[0] || *opened == documents[1]);
        most_debris = std::max(most_debris, temporary_files_in(dir.path()));
    }
    ASSERT_TRUE(project_file::save(target, documents[1]).has_value());
    EXPECT_EQ(project_file::open(target), documents[1]);
    // A kill can land in the instant between the temporary file taking the
    // project's permissions and its rename; that one file is kept.
    const auto left = test_support::temporary_files_by_permissions(dir.path());
    EXPECT_EQ(left.sweepable, 0U);
    EXPECT_EQ(dir.entries().size(), 1U + left.kept);
    std::printf("[ killed   ] %d saves killed, up to %zu temporary files left before the "
                "next save\n",
                kills, most_debris);
}

TEST(KilledWriter, RecoverySnapshotLeavesTheOldOrTheNewOneAndNoDebrisAfterTheNextWrite) {
    const test_support::TempDir dir;
    auto session = recovery::RecoveryStore::create_session(dir.path("recovery"));
    ASSERT_TRUE(session.has_value()) << session.error().message();
    const std::optional<std::string> source = dir.path("practice.lutmora");
    ASSERT_TRUE(recovery::RecoveryStore::save_snapshot(
                    *session, recovery_fixtures::document_at_bpm(60), source, 1)
                    .has_value());
    std::mt19937_64 random(20'261'218);
    // Revisions grow from one run to the next, since a marker never moves back.
    std::uint64_t revision = 1;
    for (int run = 0; run < kills; ++run) {
        SCOPED_TRACE(run);
        const std::uint64_t first = revision + 1;
        ASSERT_TRUE(kill_while_writing(
            [&](std::uint64_t write) {
                const std::uint64_t written = first + write;
                (void)recovery::RecoveryStore::save_snapshot(
                    *session, recovery_fixtures::document_at_bpm(30 + written % 211), source,
                    written);
            },
            random));
        const auto loaded =
            recovery::RecoveryStore::read_snapshot(session->directory(), session->name());
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_GE(loaded->candidate.revision, first);
        EXPECT_EQ(loaded->document.bpm, 30 + loaded->candidate.revision % 211);
        EXPECT_EQ(loaded->candidate.source_path, source);
        const auto marker = recovery::RecoveryStore::read_state(
            session->directory(), recovery::MarkerFile::State, session->name());
        ASSERT_TRUE(marker.has_value()) << marker.error().message();
        EXPECT_LE(marker->through_revision, loaded->candidate.revision);
        // The next run starts past every revision this child may have reached.
        revision = loaded->candidate.revision + 2;
    }
    const std::uint64_t last = revision + 1;
    ASSERT_TRUE(recovery::RecoveryStore::save_snapshot(
                    *session, recovery_fixtures::document_at_bpm(30 + last % 211), source, last)
                    .has_value());
    const auto loaded =
        recovery::RecoveryStore::read_snapshot(session->directory(), session->name());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->candidate.revision, last);
    EXPECT_EQ(temporary_files_in(session->directory().path()), 0U);
}

} // namespace file_killed_writer_test
} // namespace
