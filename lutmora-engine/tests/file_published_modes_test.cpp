// The permissions every published file ends with, through the writers that
// publish them, under two file-creation masks: a project and every export
// open like any other new file of the user, a file they replace keeps its
// permissions, and the preferences and recovery files stay private. While
// an export is written its temporary file stays private too.
#include "performance_fixtures.hpp"
#include "project_documents.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/settings_file.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace file_published_modes_test {

using namespace lutmora_engine;
using test_support::FileCreationMask;
using test_support::permissions_of;
using test_support::TempDir;

// One writer of a published file.
struct Writer {
    const char* name;
    bool users_file;
    // Publishes the file (once more) into `dir` and returns its path.
    std::function<std::string(const TempDir& dir)> publish;
};

// The permissions of the temporary files in `directory` now.
std::vector<unsigned> temporary_permissions(const std::string& directory) {
    std::vector<unsigned> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (atomic_file::is_temp_name(entry.path().filename().string())) {
            found.push_back(permissions_of(entry.path().string()));
        }
    }
    return found;
}

// An export of two one-beat steps, replacing what is there; the cancel
// test, asked while the temporary file is open, notes its permissions.
Writer export_writer(const char* name, ExportFormat format, const char* file,
                     std::vector<unsigned>& seen_while_writing) {
    return {name, true, [=, &seen_while_writing](const TempDir& dir) {
                ExportOptions options;
                options.format = format;
                PublishRules rules;
                rules.may_replace = true;
                const std::string directory = dir.path();
                rules.control.cancelled = [&seen_while_writing, directory] {
                    for (const unsigned mode : temporary_permissions(directory)) {
                        seen_while_writing.push_back(mode);
                    }
                    return false;
                };
                const std::string path = dir.path(file);
                const auto summary =
                    publish_export(performance_test::progression(2, 1, 240), options, path, rules);
                EXPECT_TRUE(summary.has_value()) << summary.error();
                return path;
            }};
}

TEST(PublishedModes, UsersFilesOpenLikeTheirOthersAndTheProgramsStayPrivate) {
    std::vector<unsigned> seen_while_writing;
    std::map<std::string, recovery::RecoverySession> sessions;
    std::uint64_t revision = 0;
    // The recovery session of `dir`, made at its first write.
    const auto session_in = [&](const TempDir& dir) -> const recovery::RecoverySession* {
        auto found = sessions.find(dir.path());
        if (found == sessions.end()) {
            auto created = recovery::RecoveryStore::create_session(dir.path("recovery"));
            if (!created) {
                ADD_FAILURE() << created.error().message();
                return nullptr;
            }
            found = sessions.emplace(dir.path(), std::move(*created)).first;
        }
        return &found->second;
    };
    const auto snapshot = [&](const TempDir& dir, const char* entry) {
        const recovery::RecoverySession* session = session_in(dir);
        if (session == nullptr) {
            return std::string();
        }
        const auto saved = recovery::RecoveryStore::save_snapshot(
            *session, project_documents::g_major_practice(), std::nullopt, ++revision);
        EXPECT_TRUE(saved.has_value()) << saved.error().message();
        return session->directory().path() + "/" + entry;
    };

    const Writer writers[] = {
        {"project save", true,
         [](const TempDir& dir) {
             const std::string path = dir.path("practice.lutmora");
             const auto saved = project_file::save(path, project_documents::g_major_practice());
             EXPECT_TRUE(saved.has_value()) << saved.error().message();
             return path;
         }},
        export_writer("WAV export", ExportFormat::Wav, "take.wav", seen_while_writing),
        export_writer("MIDI export", ExportFormat::Midi, "take.mid", seen_while_writing),
        export_writer("SVG chart", ExportFormat::Svg, "chart.svg", seen_while_writing),
        export_writer("HTML practice sheet", ExportFormat::Html, "sheet.html", seen_while_writing),
        {"preferences", false,
         [](const TempDir& dir) {
             const std::string path = dir.path("lutmora/preferences.json");
             const auto saved = settings_file::save(path, AppPreferences{}, false);
             EXPECT_TRUE(saved.has_value()) << saved.error().message;
             return path;
         }},
        {"recovery snapshot", false,
         [&](const TempDir& dir) {
             return snapshot(dir, "snapshot.recovery.json");
         }},
        {"recovery state marker", false,
         [&](const TempDir& dir) {
             return snapshot(dir, "state.json");
         }},
    };

    struct Mask {
        mode_t mask;
        unsigned new_users_file;
    };
    for (const Mask m : {Mask{022, 0644}, Mask{077, 0600}}) {
        SCOPED_TRACE(m.mask == 022 ? "umask 022" : "umask 077");
        const FileCreationMask mask(m.mask);
        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.name);
            for (const bool replacing : {false, true}) {
                SCOPED_TRACE(replacing ? "replacing a 0640 file" : "a new file");
                const TempDir dir;
                std::string path = writer.publish(dir);
                if (replacing) {
                    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
                    path = writer.publish(dir);
                }
                const unsigned expected = !writer.users_file ? 0600U
                                          : replacing        ? 0640U
                                                             : m.new_users_file;
                EXPECT_EQ(permissions_of(path), expected) << path;
                EXPECT_TRUE(
                    temporary_permissions(std::filesystem::path(path).parent_path()).empty());
            }
        }
    }
    // Every export was asked whether to stop while its file was written.
    ASSERT_FALSE(seen_while_writing.empty());
    for (const unsigned mode : seen_while_writing) {
        EXPECT_EQ(mode, 0600U);
    }
}

// The sweep after a publication still knows a temporary file a killed
// writer left, whoever the file being published is for.
TEST(PublishedModes, TheSweepStillFindsAKilledWritersTemporaryFile) {
    {
        const TempDir probe;
        LUTMORA_SKIP_WITHOUT_USER_ATTRIBUTES(probe);
    }
    for (const auto audience : {atomic_file::Audience::User, atomic_file::Audience::Program}) {
        SCOPED_TRACE(audience == atomic_file::Audience::User ? "a user's file" : "the program's");
        const FileCreationMask mask(022);
        const TempDir dir;
        std::string left_behind;
        {
            auto temp = atomic_file::create_temp_in(dir.path());
            ASSERT_TRUE(temp) << temp.error().message();
            left_behind = temp->path();
            // What a killed writer leaves: the name, no live lock.
            ASSERT_EQ(::link(left_behind.c_str(), (left_behind + "-kept").c_str()), 0);
        }
        ASSERT_EQ(::rename((left_behind + "-kept").c_str(), left_behind.c_str()), 0);
        ASSERT_EQ(permissions_of(left_behind), 0600U);

        ASSERT_TRUE(atomic_file::publish(dir.path("practice.lutmora"), "{}", audience));
        EXPECT_FALSE(std::filesystem::exists(left_behind));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"practice.lutmora"});
    }
}

} // namespace file_published_modes_test
} // namespace
