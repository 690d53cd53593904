// The own session's files: bounded reading, markers that never move back,
// and snapshots written, read back and protected.
#include "project_documents.hpp"
#include "recovery_fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace recovery_store_test {

using namespace lutmora_engine::recovery;
using lutmora_engine::Document;
namespace bounded_read = lutmora_engine::bounded_read;
using recovery_fixtures::document_at_bpm;
using recovery_fixtures::marker_text;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Gives each test a temporary directory and one live session made by create_session, so a test
// starts with the session's state.json already on disk. The helpers name files inside the session,
// compose the marker text expected there and read the snapshot back through the store. They
// dereference the optional without a check, which holds because SetUp either fills it or fails the
// test.
class RecoveryStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no body meets an
    // empty session.
    void SetUp() override {
        auto created = RecoveryStore::create_session(dir.path("recovery"));
        ASSERT_TRUE(created.has_value()) << created.error().message();
        session.emplace(std::move(*created));
    }

    // Built from the path the session recorded at creation. After a rename it still gives the old
    // place, which is why the test that moves the directory reads through its own path instead.
    [[nodiscard]] std::string path(const std::string& entry) const {
        return session->directory().path() + "/" + entry;
    }
    [[nodiscard]] std::string state() const { return read_file(path("state.json")); }
    // The whole marker text for this session. Tests compare it with the file byte for byte, so a
    // change of key order or spacing fails them just as a wrong revision does.
    [[nodiscard]] std::string own_marker(std::uint64_t through, Disposition disposition) const {
        return marker_text(session->name(), through, disposition);
    }
    // Goes through the store's reader, so a refusal arrives as a StoreFailure. Tests that care
    // about exact bytes use read_file with path() instead.
    [[nodiscard]] std::expected<LoadedSnapshot, StoreFailure> read_back() const {
        return RecoveryStore::read_snapshot(session->directory(), session->name());
    }

    // Declared before the session because members are destroyed in reverse order: the session ends
    // first, while its temporary directory still stands.
    TempDir dir;
    std::optional<RecoverySession> session;
};

// The size limit is inclusive: a file of exactly marker_size_limit bytes opens, and one more byte
// is refused. The spaces are no valid marker, which does not matter here, since opening an entry
// checks its type and size and not its content.
TEST_F(RecoveryStoreTest, OpenEntryReadsOnlyBoundedRegularFiles) {
    const std::string exactly(marker_size_limit, ' ');
    write_file(path("exact.json"), exactly);
    write_file(path("over.json"), exactly + " ");
    std::filesystem::create_directory(path("folder.json"));
    // The link points at the file that is accepted under its own name, so only being a link can be
    // the reason for its refusal.
    std::filesystem::create_symlink(path("exact.json"), path("link.json"));

    const auto read = [&](const char* name) {
        return RecoveryStore::open_entry(session->directory(), name, bounded_read::recovery_marker);
    };
    const auto exact = read("exact.json");
    ASSERT_TRUE(exact.has_value()) << exact.error().message();
    EXPECT_EQ(exact->size(), marker_size_limit);

    // The messages are built at run time because they quote the full path. An absent entry is the
    // exception: it carries the plain system error, which lets it be told from an entry that
    // exists and was preserved.
    const struct {
        const char* name;
        std::string expected;
    } refusals[] = {
        {"over.json",
         "Recovery entry '" + path("over.json") + "' exceeds its size limit; it was preserved"},
        {"folder.json",
         "Recovery entry '" + path("folder.json") + "' is not a regular file; it was preserved"},
        {"link.json",
         "Recovery entry '" + path("link.json") + "' is not a regular file; it was preserved"},
        {"absent.json", "No such file or directory (os error 2)"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const auto refused = read(c.name);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), c.expected);
    }
}

TEST_F(RecoveryStoreTest, AMarkerNeverMovesBackToALowerRevision) {
    // The rows build on each other, as they all write to the same state.json. Revision 5 after 9
    // changes neither the number nor the disposition, so Saved is dropped along with it. Revision
    // 9 again replaces Unsaved with Saved, so only a strictly lower revision is held back.
    const struct {
        std::uint64_t through;
        Disposition disposition;
        std::uint64_t expected_through;
        Disposition expected_disposition;
    } writes[] = {
        {9, Disposition::Unsaved, 9, Disposition::Unsaved},
        {5, Disposition::Saved, 9, Disposition::Unsaved}, // kept, and still a success
        {9, Disposition::Saved, 9, Disposition::Saved},   // same revision: replaced
        {12, Disposition::Discarded, 12, Disposition::Discarded},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.through);
        const auto written =
            RecoveryStore::write_state(*session, MarkerFile::State, w.through, w.disposition);
        // Success does not mean that the marker was written: the call for revision 5 also returns
        // a value. The file comparison below is what tells the two outcomes apart.
        ASSERT_TRUE(written.has_value()) << written.error().message();
        EXPECT_EQ(state(), own_marker(w.expected_through, w.expected_disposition));
    }
}

// Before a marker is replaced, the old one has to be read and found to belong to this session.
// Otherwise its revision cannot be compared, and the write is refused with the file left as it
// was.
TEST_F(RecoveryStoreTest, AnUnreadableMarkerIsNeverReplaced) {
    const struct {
        const char* label;
        std::string content;
        std::string expected;
    } cases[] = {
        {"garbage", "{\"schema\":1,", ""},
        {"another session", marker_text("session-zzzzzz", 1, Disposition::Unsaved),
         "Unsupported or mismatched recovery state '" + path("state.json") + "'; file preserved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(path("state.json"), c.content);
        // Revision 3 is above the 1 in the other session's marker, so the rule about lower
        // revisions cannot be what stops this write.
        const auto written =
            RecoveryStore::write_state(*session, MarkerFile::State, 3, Disposition::Saved);
        ASSERT_FALSE(written.has_value());
        // A row with a message is compared on the exact text, the others only on the kind of
        // failure, which leaves the JSON parser's wording out of the test.
        if (!c.expected.empty()) {
            EXPECT_EQ(written.error().message(), c.expected);
        } else {
            EXPECT_EQ(written.error().kind, StoreFailureKind::UnreadableState);
        }
        EXPECT_EQ(state(), c.content);
    }
}

TEST_F(RecoveryStoreTest, AMarkerIsNeverWrittenThroughALink) {
    write_file(dir.path("outside.json"), "outside");
    // The real marker has to go first, since a symlink cannot be created over an existing name.
    std::filesystem::remove(path("state.json"));
    std::filesystem::create_symlink(dir.path("outside.json"), path("state.json"));
    const auto written =
        RecoveryStore::write_state(*session, MarkerFile::State, 1, Disposition::Saved);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "Recovery entry '" + path("state.json") +
                                             "' is not a regular file; it was preserved");
    // A write that followed the link would have changed this file, which lies outside the session
    // directory.
    EXPECT_EQ(read_file(dir.path("outside.json")), "outside");
}

// Saving a snapshot also moves state.json to the snapshot's revision as Unsaved, with no separate
// write_state call. The rest checks that the document and the details around it survive the round
// trip.
TEST_F(RecoveryStoreTest, ASnapshotReadsBackAndItsMarkerFollows) {
    const Document document = project_documents::g_major_practice();
    const auto saved =
        RecoveryStore::save_snapshot(*session, document, std::string("/songs/g.lutmora"), 4);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    EXPECT_EQ(state(), own_marker(4, Disposition::Unsaved));

    const auto loaded = read_back();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->document, document);
    EXPECT_EQ(loaded->candidate.session_name, session->name());
    EXPECT_EQ(loaded->candidate.snapshot_path, path("snapshot.recovery.json"));
    EXPECT_EQ(loaded->candidate.source_path, "/songs/g.lutmora");
    EXPECT_EQ(loaded->candidate.revision, 4U);
    // The document's schema is separate from the envelope's, which is 1.
    EXPECT_EQ(loaded->candidate.document_schema, 3U);
    // Taken after the load, so the time of saving cannot lie beyond it. The lower bound allows a
    // minute between the save and this line.
    const std::uint64_t now = wall_clock_unix_ms();
    EXPECT_LE(loaded->candidate.saved_at_unix_ms, now);
    EXPECT_GT(loaded->candidate.saved_at_unix_ms, now - 60'000);
}

TEST_F(RecoveryStoreTest, TheEnvelopeIsPrettyWithTheDocumentInKeyOrder) {
    ASSERT_TRUE(RecoveryStore::save_snapshot(*session, Document{}, std::nullopt, 1).has_value());
    const std::string text = read_file(path("snapshot.recovery.json"));
    // The expected opening stops just before the time of saving, the one value the test cannot
    // know. The members after it are searched for separately.
    const std::string opening = "{\n  \"schema\": 1,\n  \"session_id\": \"" + session->name() +
                                "\",\n  \"revision\": 1,\n  \"saved_at_unix_ms\": ";
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    EXPECT_NE(text.find(",\n  \"source\": null,\n  \"document\": {\n    \"bpm\": 96,\n    "
                        "\"capo\": 0,\n    \"cursor\": null,\n    \"custom_tuning\": null,\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '}');
    // The six characters are the document's closing brace, indented by two, and the envelope's
    // own. Nothing follows, not even a newline.
    EXPECT_EQ(text.substr(text.size() - 6), "\n  }\n}");
}

// Unix paths are bytes and need not be UTF-8, while JSON text must be. The envelope therefore
// notes which encoding it used, and both forms must give back the same bytes; 0xff and 0xfe occur
// nowhere in valid UTF-8.
TEST_F(RecoveryStoreTest, ASourcePathKeepsItsBytes) {
    const struct {
        std::string source;
        const char* stored_as;
    } cases[] = {
        {"/home/ana/étude.lutmora", "\"encoding\": \"Utf8\""},
        {std::string("/home/ana/\xff\xfe.lutmora"), "\"encoding\": \"UnixBytes\""},
    };
    // Goes up with each save because both cases share one session: the first saves at 1, the
    // second at 2.
    std::uint64_t revision = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored_as);
        ASSERT_TRUE(RecoveryStore::save_snapshot(*session, Document{}, c.source, revision++));
        EXPECT_NE(read_file(path("snapshot.recovery.json")).find(c.stored_as), std::string::npos);
        const auto loaded = read_back();
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(loaded->candidate.source_path, c.source);
    }
}

TEST_F(RecoveryStoreTest, ACorruptedSnapshotBlocksFurtherSnapshotsAndIsPreserved) {
    ASSERT_TRUE(RecoveryStore::save_snapshot(*session, document_at_bpm(100), std::nullopt, 1));
    // Cut off where a value should follow. The text is 28 bytes long, hence column 28 in the
    // expected message.
    const std::string corrupted = "{\"schema\": 1, \"session_id\": ";
    write_file(path("snapshot.recovery.json"), corrupted);
    const std::string marker = state();

    const auto saved =
        RecoveryStore::save_snapshot(*session, document_at_bpm(110), std::nullopt, 2);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(),
              "Unreadable recovery snapshot '" + path("snapshot.recovery.json") +
                  "': EOF while parsing a value at line 1 column 28; file preserved");
    EXPECT_EQ(read_file(path("snapshot.recovery.json")), corrupted);
    // The marker stays at revision 1. Moving it to 2 would announce a snapshot that was never
    // stored.
    EXPECT_EQ(state(), marker);
}

// The document is validated before anything is published, so a tempo of 10 leaves both the
// snapshot and the marker at revision 1. Revision 2 is higher than the stored one and gives no
// reason of its own for a refusal.
TEST_F(RecoveryStoreTest, AnInvalidDocumentWritesNothing) {
    ASSERT_TRUE(RecoveryStore::save_snapshot(*session, document_at_bpm(100), std::nullopt, 1));
    const std::string snapshot = read_file(path("snapshot.recovery.json"));
    const auto saved = RecoveryStore::save_snapshot(*session, document_at_bpm(10), std::nullopt, 2);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, StoreFailureKind::Encode);
    EXPECT_EQ(saved.error().message(), "Invalid capo or tempo");
    EXPECT_EQ(read_file(path("snapshot.recovery.json")), snapshot);
    EXPECT_EQ(state(), own_marker(1, Disposition::Unsaved));
}

// A valid project stays far below the bound, so the envelope is grown to it
// through the length of the source path.
TEST_F(RecoveryStoreTest, TheEnvelopeMayReachItsBoundButNotPassIt) {
    ASSERT_TRUE(RecoveryStore::save_snapshot(*session, Document{}, std::string("/x"), 1));
    // The envelope's size without its source path: the two bytes taken off are those of "/x". It
    // stays the same for the later saves because the revisions 1, 2 and 3 each take one digit.
    const std::size_t base = read_file(path("snapshot.recovery.json")).size() - 2;
    // The slash and the padding together make snapshot_size_limit - base bytes, which brings the
    // file to exactly the limit. The letter p needs no escape in JSON, so each one adds a single
    // byte.
    const std::string at_limit = "/" + std::string(snapshot_size_limit - base - 1, 'p');
    const std::string over_limit = at_limit + "p";

    ASSERT_TRUE(RecoveryStore::save_snapshot(*session, Document{}, at_limit, 2));
    EXPECT_EQ(read_file(path("snapshot.recovery.json")).size(), snapshot_size_limit);
    const auto loaded = read_back();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->candidate.source_path, at_limit);

    const std::string snapshot = read_file(path("snapshot.recovery.json"));
    const auto refused = RecoveryStore::save_snapshot(*session, Document{}, over_limit, 3);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "Recovery record exceeds its bounded size; the previous snapshot was preserved");
    EXPECT_EQ(read_file(path("snapshot.recovery.json")), snapshot);
    // Still at revision 2, in step with the snapshot that was kept.
    EXPECT_EQ(state(), own_marker(2, Disposition::Unsaved));
}

TEST_F(RecoveryStoreTest, AnOversizedSnapshotOnDiskIsPreserved) {
    write_file(path("snapshot.recovery.json"), std::string(snapshot_size_limit + 1, ' '));
    const auto loaded = read_back();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Recovery entry '" + path("snapshot.recovery.json") +
                                            "' exceeds its size limit; it was preserved");
    // Saving is refused too, although the new snapshot would be small: a file the store cannot
    // read back is not overwritten.
    EXPECT_FALSE(RecoveryStore::save_snapshot(*session, Document{}, std::nullopt, 1));
    EXPECT_EQ(read_file(path("snapshot.recovery.json")).size(), snapshot_size_limit + 1);
}

TEST_F(RecoveryStoreTest, TheStoreFollowsItsDirectoryNotItsPath) {
    // The session directory is moved away and a link put in its place: the
    // store keeps writing into the directory it created.
    const std::string moved = dir.path("moved-away");
    std::filesystem::create_directory(dir.path("decoy"));
    // The session holds its directory open, and a rename does not disturb that handle. The
    // recorded path keeps the old name, so the next line can put the link exactly there.
    std::filesystem::rename(session->directory().path(), moved);
    std::filesystem::create_directory_symlink(dir.path("decoy"), session->directory().path());

    ASSERT_TRUE(RecoveryStore::save_snapshot(*session, document_at_bpm(120), std::nullopt, 3));
    EXPECT_TRUE(std::filesystem::exists(moved + "/snapshot.recovery.json"));
    EXPECT_EQ(read_file(moved + "/state.json"), own_marker(3, Disposition::Unsaved));
    // An empty decoy shows that no file was created by way of the path, not even a temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("decoy")));
}

// Publishing creates a temporary file beside its target, and a failure there is reported with that
// file's path in quotes. Both kinds of write are tried, as snapshots and markers must report it
// alike.
TEST(RecoveryStorePublication, AFailedWriteNamesTheSessionByItsQuotedPath) {
    const TempDir dir;
    // Both the quote and the backslash are escaped where the path is shown.
    const std::string root = dir.path(R"(re"co\very)");
    // Lambdas without captures convert to plain function pointers, so one loop can run both
    // writes.
    const struct {
        const char* name;
        std::expected<void, StoreFailure> (*write)(const RecoverySession&);
    } cases[] = {
        {"snapshot",
         [](const RecoverySession& session) {
             return RecoveryStore::save_snapshot(session, document_at_bpm(90), std::nullopt, 1);
         }},
        {"marker",
         [](const RecoverySession& session) {
             return RecoveryStore::write_state(session, MarkerFile::Dismissed, 1,
                                               Disposition::Discarded);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = RecoveryStore::create_session(root);
        ASSERT_TRUE(session.has_value()) << session.error().message();
        // A directory removed while it is held open takes no new entry.
        std::filesystem::remove_all(session->directory().path());

        const auto written = c.write(*session);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, StoreFailureKind::Publish);
        const std::string message = written.error().message();
        // The path as the message shows it, with a backslash before the quote and before the
        // backslash. The random end of the temporary name is left out.
        const std::string shown_directory =
            dir.path(R"(re\"co\\very/)") + session->name() + "/.tmp";
        EXPECT_TRUE(message.starts_with("No such file or directory (os error 2) at path \"" +
                                        shown_directory))
            << message;
        EXPECT_TRUE(message.ends_with("\"")) << message;
        // The start and end are checked above, and the length fixes what lies between: six random
        // characters after ".tmp", then one closing quote.
        EXPECT_EQ(message.size(),
                  std::string_view("No such file or directory (os error 2) at path \"").size() +
                      shown_directory.size() + 6 + 1)
            << message;
    }
}

} // namespace recovery_store_test
} // namespace
