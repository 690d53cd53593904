// Writers killed in the middle of saving over an existing file: the file is
// always the old or the new document with the user's permissions, and the
// next ordinary save leaves no temporary file of ours behind and every file
// of the user's own in place.
#include "kill_loop.hpp"
#include "project_documents.hpp"
#include "recovery_fixtures.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <base_core/testing/system_call_kills.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace {
namespace file_killed_writer_test {

using namespace lutmora_engine;
using test_support::kill_while_writing;
using test_support::temporary_files_in;

constexpr int kills = 120;
// A save makes a few dozen system calls, and its sweep a few more for each
// temporary file the kills before it left.
constexpr std::size_t most_save_calls = 20'000;

// Whether `calls` makes a mode change and, after it, a rename: a child
// killed at the rename's entry had given its file the user's permissions.
bool renames_after_a_mode_change(const std::vector<std::uint64_t>& calls) {
    const auto is_mode_change = [](std::uint64_t call) {
        return call == SYS_fchmod || call == SYS_fchmodat;
    };
    const auto is_rename = [](std::uint64_t call) {
        return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
    };
    const auto mode_change = std::ranges::find_if(calls, is_mode_change);
    return std::find_if(mode_change, calls.end(), is_rename) != calls.end();
}

TEST(KilledWriter, ProjectSaveKilledAtEachSystemCallLeavesNoTemporaryFileAfterTheNextSave) {
    // A user's new file is 0644 here, wider than a temporary file's 0600.
    const test_support::FileCreationMask mask(022);
    const test_support::TempDir dir;
    LUTMORA_SKIP_WITHOUT_USER_ATTRIBUTES(dir);
    const std::string target = dir.path("practice.lutmora");
    const Document documents[] = {project_documents::g_major_practice(),
                                  project_documents::drop_d_riff()};
    ASSERT_TRUE(project_file::save(target, documents[0]).has_value());
    ASSERT_EQ(test_support::permissions_of(target), 0644U);
    // The user's own files of the temporary name form, private and not.
    const struct {
        std::string name;
        mode_t mode;
    } own_files[] = {{".tmpNotes1", 0600}, {".tmpDraft2", 0644}};
    for (const auto& own : own_files) {
        test_support::write_file(dir.path(own.name), own.name);
        ASSERT_EQ(::chmod(dir.path(own.name).c_str(), own.mode), 0);
    }
    // The temporary files of the directory other than the user's own.
    const auto ours = [&] {
        std::size_t count = 0;
        for (const std::string& name : dir.entries()) {
            const bool own =
                std::ranges::any_of(own_files, [&](const auto& f) { return f.name == name; });
            count += !own && atomic_file::is_temp_name(name) ? 1 : 0;
        }
        return count;
    };

    std::size_t most_left = 0;
    const test_support::SystemCallKills killed = test_support::kill_at_every_system_call(
        [&] { (void)project_file::save(target, documents[1]); },
        [&](std::size_t completed_calls) {
            SCOPED_TRACE(completed_calls);
            const auto opened = project_file::open(target);
            ASSERT_TRUE(opened.has_value()) << opened.error().message();
            EXPECT_TRUE(*opened == documents[0] || *opened == documents[1]);
            EXPECT_EQ(test_support::permissions_of(target), 0644U);
            most_left = std::max(most_left, ours());
        },
        most_save_calls);
    ASSERT_TRUE(killed.failure.empty()) << killed.failure;
    // A kill came at every call of the save that ran to its end, the
    // rename after the mode change included.
    EXPECT_GE(killed.kills, killed.calls.size());
    EXPECT_TRUE(renames_after_a_mode_change(killed.calls));

    ASSERT_TRUE(project_file::save(target, documents[0]).has_value());
    EXPECT_EQ(project_file::open(target), documents[0]);
    EXPECT_EQ(test_support::permissions_of(target), 0644U);
    const std::size_t left = ours();
    EXPECT_EQ(left, 0U);
    EXPECT_EQ(dir.entries().size(), 1U + std::size(own_files));
    for (const auto& own : own_files) {
        SCOPED_TRACE(own.name);
        EXPECT_EQ(test_support::read_file(dir.path(own.name)), own.name);
        EXPECT_EQ(test_support::permissions_of(dir.path(own.name)), own.mode);
    }
    std::printf("[ killed   ] %zu saves killed, one at each of a save's %zu system calls; up to "
                "%zu temporary files of ours before the next save, %zu after it\n",
                killed.kills, killed.calls.size(), most_left, left);
}

TEST(KilledWriter, RecoverySnapshotLeavesTheOldOrTheNewOneAndNoDebrisAfterTheNextWrite) {
    const test_support::TempDir dir;
    LUTMORA_SKIP_WITHOUT_USER_ATTRIBUTES(dir);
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
