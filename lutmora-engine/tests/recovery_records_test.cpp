// The recovery records as the store reads them back: session names,
// candidate order, the wall-clock stamp, markers, envelopes and stored
// paths, and the sentences of every failure.
#include "project_documents.hpp"
#include "recovery_fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/service_failure.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {
namespace recovery_records_test {

using namespace lutmora_engine::recovery;
namespace json_value = lutmora_engine::json_value;
using recovery_fixtures::envelope_text;
using recovery_fixtures::EnvelopeFields;
using recovery_fixtures::opened;
using test_support::TempDir;
using test_support::write_file;

TEST(RecoverySessionName, AcceptsOnlyBoundedAsciiNamesUnderThePrefix) {
    // Length is counted in bytes, from 8 to 80, with the prefix included. After the prefix the
    // accepted cases use ASCII letters, digits, hyphens and underscores. A name becomes one
    // component of a path, so slashes and dots are refused.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"session-Ab3xY9", true},
        {"session-", true}, // 8 bytes, the shortest
        {"session-with_under-score", true},
        {"session-" + std::string(72, 'a'), true},  // 80 bytes
        {"session-" + std::string(73, 'a'), false}, // 81 bytes
        {"session", false},
        {"Session-abcdef", false},
        {"other-abcdef", false},
        {"session-a/b", false},
        {"session-../x", false},
        {"session-a.b", false},
        {"session-a b", false},
        {"session-\xc3\xa9t\xc3\xa9", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_session_name(c.name), c.valid);
    }
}

TEST(RecoveryCandidateOrder, NewestFirstThenHigherRevisionThenNameBytes) {
    // Sets just the three members that take part in the order; the others keep their defaults.
    const auto candidate = [](std::string name, std::uint64_t saved_at, std::uint64_t revision) {
        RecoveryCandidate c;
        c.session_name = std::move(name);
        c.saved_at_unix_ms = saved_at;
        c.revision = revision;
        return c;
    };
    // The time decides before the revision and the revision before the name: in the first case the
    // later time wins although its revision is 1 against 9. Names compare by bytes, so Z comes
    // before a, and a name comes before a longer one that it begins. Two equal candidates give
    // false, as a sort requires of its comparison.
    const struct {
        RecoveryCandidate a;
        RecoveryCandidate b;
        bool a_first;
    } cases[] = {
        {candidate("session-b", 2000, 1), candidate("session-a", 1000, 9), true},
        {candidate("session-b", 1000, 9), candidate("session-a", 1000, 3), true},
        {candidate("session-a", 1000, 3), candidate("session-b", 1000, 3), true},
        {candidate("session-ab", 1000, 3), candidate("session-a", 1000, 3), false},
        {candidate("session-Z", 1000, 3), candidate("session-a", 1000, 3), true},
        {candidate("session-a", 1000, 3), candidate("session-a", 1000, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.session_name + " / " + c.b.session_name);
        EXPECT_EQ(lists_before(c.a, c.b), c.a_first);
    }
}

TEST(RecoveryWallClock, MillisecondsSinceTheEpochSaturateAndStopAtZero) {
    constexpr std::int64_t largest_seconds = std::numeric_limits<std::int64_t>::max();
    // Nanoseconds are cut down and not rounded: 123,999,999 of them count as 123 ms. A second
    // before the epoch with half a second added is still negative and becomes 0, and the largest
    // second count would overflow when multiplied, so it becomes the largest result.
    const struct {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::uint64_t expected;
    } cases[] = {
        {0, 0, 0},
        {1'700'000'000, 123'999'999, 1'700'000'000'123},
        {1, 999'999'999, 1'999},
        {-1, 500'000'000, 0},
        {largest_seconds, 999'999'999, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(unix_milliseconds(c.seconds, c.nanoseconds), c.expected);
    }
}

TEST(RecoveryWallClock, SaturatesBeyondTheLargestMillisecondCount) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // The last whole second whose milliseconds still fit in 64 bits. The largest value ends in
    // 615, so this second leaves room for 615 ms more and no further.
    constexpr auto limit_seconds = static_cast<std::int64_t>(largest / 1000);
    EXPECT_EQ(unix_milliseconds(limit_seconds, 0), largest / 1000 * 1000);
    // The multiplication still fits, but adding 999 ms passes the largest value by 384, so the
    // addition has to saturate as well.
    EXPECT_EQ(unix_milliseconds(limit_seconds, 999'999'999), largest);
    // One second more already exceeds the range in the multiplication, before any nanoseconds are
    // added.
    EXPECT_EQ(unix_milliseconds(limit_seconds + 1, 0), largest);
}

class RecoveryMarkerReading : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, which must stay declared first. The error sentences quote this path, so the
    // tests build their expectations from it.
    std::string path = dir.path("state.json");

    // Writes the text as state.json and reads it back as the store would, for the fixed session
    // session-abc123. A marker naming another session is therefore a mismatch.
    std::expected<Marker, StoreFailure> read(const std::string& text) {
        write_file(path, text);
        return RecoveryStore::read_state(opened(dir.path()), MarkerFile::State, "session-abc123");
    }
};

TEST_F(RecoveryMarkerReading, ReadsTheFourMembersInAnyOrder) {
    // White space around the object is allowed, and the members are found by name and not by
    // position.
    const auto marker = read(" {\"disposition\":\"Saved\",\"through_revision\":7,"
                             "\"session_id\":\"session-abc123\",\"schema\":1}\n ");
    ASSERT_TRUE(marker.has_value()) << marker.error().message();
    EXPECT_EQ(*marker, (Marker{1, "session-abc123", 7, Disposition::Saved}));
}

TEST_F(RecoveryMarkerReading, RefusesMarkersThatAreNotExactlyAMarker) {
    const std::string unreadable = "Unreadable recovery state '" + path + "': ";
    // Two kinds of refusal: a text that cannot be decoded as a marker is unreadable and tells
    // where, while a well-formed marker with another schema or session is mismatched and gives no
    // position.
    const std::string mismatched =
        "Unsupported or mismatched recovery state '" + path + "'; file preserved";
    // Each column is the place where the reader notices the fault. An unknown or repeated name is
    // reported at the end of that name, so the second "schema" ends at column 20; a missing member
    // is reported at the closing brace, column 66; a wrong value at its last character.
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {R"({"schema":1,"session_id":"session-abc123","through_revision":0,"disposition":"Unsaved","extra":1})",
         unreadable + "unknown field `extra`, expected one of `schema`, `session_id`, "
                      "`through_revision`, `disposition` at line 1 column 94; file preserved"},
        {R"({"schema":1,"schema":1,"session_id":"session-abc123","through_revision":0,"disposition":"Unsaved"})",
         unreadable + "duplicate field `schema` at line 1 column 20; file preserved"},
        {R"({"schema":1,"session_id":"session-abc123","disposition":"Unsaved"})",
         unreadable + "missing field `through_revision` at line 1 column 66; file preserved"},
        {R"({"schema":1,"session_id":"session-abc123","through_revision":-1,"disposition":"Unsaved"})",
         unreadable + "invalid value: integer `-1`, expected u64 at line 1 column 63; file "
                      "preserved"},
        {R"({"schema":1,"session_id":"session-abc123","through_revision":0,"disposition":"unsaved"})",
         unreadable + "unknown variant `unsaved`, expected one of `Unsaved`, `Saved`, "
                      "`Discarded` at line 1 column 86; file preserved"},
        {"", unreadable + "EOF while parsing a value at line 1 column 0; file preserved"},
        {R"({"schema":2,"session_id":"session-abc123","through_revision":0,"disposition":"Unsaved"})",
         mismatched},
        {R"({"schema":1,"session_id":"session-other1","through_revision":0,"disposition":"Unsaved"})",
         mismatched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto marker = read(c.text);
        ASSERT_FALSE(marker.has_value());
        EXPECT_EQ(marker.error().message(), c.expected);
        EXPECT_EQ(test_support::read_file(path), c.text); // preserved
    }
}

class RecoveryEnvelopeReading : public ::testing::Test {
protected:
    TempDir dir;
    // The name the store reads a snapshot under; the path also appears in the candidate and in the
    // error sentences.
    std::string path = dir.path("snapshot.recovery.json");
    static constexpr const char* name = "session-abc123";

    // Goes through the file and an opened directory instead of decoding the text directly, so the
    // path and the expected session take part in the result.
    std::expected<LoadedSnapshot, StoreFailure> read(const std::string& text) {
        write_file(path, text);
        return RecoveryStore::read_snapshot(opened(dir.path()), name);
    }
    // A complete envelope for the expected session. Each test changes only what it is about, so a
    // refusal comes from that change alone.
    static EnvelopeFields fields() {
        EnvelopeFields f;
        f.session_id = name;
        return f;
    }
    static json_value::Value parsed(const std::string& text) {
        auto value = json_value::from_slice(text);
        EXPECT_TRUE(value.has_value()) << text;
        // A text that does not parse has already failed the expectation; the default value only
        // lets the function return.
        return value ? std::move(*value) : json_value::Value();
    }
};

TEST_F(RecoveryEnvelopeReading, GivesTheDocumentAndItsListing) {
    // Every value that the listing shows is given its own content, so a member taken from the
    // wrong place would be noticed.
    EnvelopeFields f = fields();
    f.revision = 12;
    f.saved_at_unix_ms = 1'700'000'123'456;
    f.source = recovery_fixtures::utf8_source("/home/ana/songs/étude.lutmora");
    f.document = lutmora_engine::project_json::to_value(project_documents::g_major_practice());
    const auto loaded = read(envelope_text(f));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->document, project_documents::g_major_practice());
    // The path is that of the snapshot file, while the one after it is where the document was
    // stored. The closing 3 is the schema of the document, not the envelope's schema, which is 1.
    EXPECT_EQ(loaded->candidate, (RecoveryCandidate{name, path, "/home/ana/songs/étude.lutmora",
                                                    1'700'000'123'456, 12, 3}));
}

TEST_F(RecoveryEnvelopeReading, MigratesADocumentOfAnOlderSchema) {
    EnvelopeFields f = fields();
    // The older document goes in as raw JSON; building it from a Document would write it in the
    // present form and leave nothing to migrate.
    f.document = parsed(
        test_support::read_file(project_documents::fixture_path("schema2_drop_d_riff.lutmora")));
    const auto loaded = read(envelope_text(f));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->document, project_documents::drop_d_riff());
    // The document comes back migrated, but the candidate still tells the schema that was found in
    // the file, here 2.
    EXPECT_EQ(loaded->candidate.document_schema, 2U);
}

TEST_F(RecoveryEnvelopeReading, ReadsEveryStoredPathForm) {
    // The value may stand before the encoding, so it cannot be interpreted until both are known.
    // An extra member inside the source is ignored, unlike one in the envelope itself, and a
    // two-element array is taken as encoding and value. A WindowsWide path is accepted but gives
    // no path, so the snapshot can still be loaded.
    const struct {
        const char* source;
        std::optional<std::string> expected;
    } cases[] = {
        {R"(null)", std::nullopt},
        {R"({"encoding": "Utf8", "value": "/tmp/a.lutmora"})", "/tmp/a.lutmora"},
        {R"({"value": "/tmp/first.lutmora", "encoding": "Utf8"})", "/tmp/first.lutmora"},
        {R"({"encoding": "UnixBytes", "value": [47, 255, 97]})", std::string("/\xff"
                                                                             "a")},
        {R"({"value": [47, 128], "note": {"any": [1]}, "encoding": "UnixBytes"})",
         std::string("/\x80")},
        {R"(["Utf8", "/tmp/array.lutmora"])", "/tmp/array.lutmora"},
        {R"({"encoding": "WindowsWide", "value": [67, 58, 92, 65535]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EnvelopeFields f = fields();
        f.source = parsed(c.source);
        const auto loaded = read(envelope_text(f));
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        // A path is kept as plain bytes: 47, 255, 97 becomes a slash, the byte 255 and the letter
        // a, although that is not valid UTF-8.
        EXPECT_EQ(loaded->candidate.source_path, c.expected);
    }
}

TEST_F(RecoveryEnvelopeReading, RefusesStoredPathsOfTheWrongForm) {
    const std::string prefix = "Unreadable recovery snapshot '" + path + "': ";
    // The envelopes are written out on one line instead of through envelope_text, because the
    // pretty layout would move the lines and columns that the sentences quote.
    const struct {
        // The source begins at column 86, after 85 bytes of other members. In the first case the
        // bracket is at column 95 and 256 ends at 98, one above what a byte can hold. A value of
        // the wrong type is reported where it begins if it is a sequence, so [1] gives column 113.
        const char* envelope;
        const char* reader_text;
    } cases[] = {
        {R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":{"value":[256],"encoding":"UnixBytes"},"document":{}})",
         "invalid value: integer `256`, expected u8 at line 1 column 98"},
        {R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":{"encoding":"Utf8","value":[1]},"document":{}})",
         "invalid type: sequence, expected a string at line 1 column 113"},
        {R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":{"encoding":"Latin1","value":""},"document":{}})",
         "unknown variant `Latin1`, expected one of `Utf8`, `UnixBytes`, `WindowsWide` at line 1 "
         "column 105"},
        {R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":{"value":"/a"},"document":{}})",
         "missing field `encoding` at line 1 column 99"},
        {R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":{"encoding":"Utf8","encoding":"Utf8","value":""},"document":{}})",
         "duplicate field `encoding` at line 1 column 114"},
        {R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":"/a","document":{}})",
         "invalid type: string \"/a\", expected struct StoredPath at line 1 column 89"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.envelope);
        const auto loaded = read(c.envelope);
        ASSERT_FALSE(loaded.has_value());
        // The empty document would be refused too, but the source comes before it in the text and
        // its fault is the one reported.
        EXPECT_EQ(loaded.error().message(), prefix + c.reader_text + "; file preserved");
    }
}

TEST_F(RecoveryEnvelopeReading, RefusesEnvelopesAndDocumentsThatDoNotFit) {
    const std::string unreadable = "Unreadable recovery snapshot '" + path + "': ";
    const std::string mismatched =
        "Unsupported or mismatched recovery snapshot '" + path + "'; file preserved";
    // A document whose schema number cannot be read gets a sentence without the path; one whose
    // number is readable but whose content is refused is reported as undecodable with the
    // decoder's reason.
    const std::string no_schema = "Recovery document has no valid schema; snapshot preserved";
    const std::string undecodable = "Recovery snapshot '" + path + "': ";

    EnvelopeFields schema_two = fields();
    schema_two.schema = 2;
    EnvelopeFields other_session = fields();
    other_session.session_id = "session-zzz999";
    EnvelopeFields without_schema = fields();
    // Valid JSON with a tempo but no "schema" member, so there is nothing to choose a decoder by.
    without_schema.document = parsed(R"({"bpm": 96})");
    EnvelopeFields wide_schema = fields();
    // 4294967296 is 2 to the power of 32, the first number that no longer fits in 32 bits.
    wide_schema.document = parsed(R"({"schema": 4294967296})");
    EnvelopeFields fraction_schema = fields();
    // Equal to 3 in value, but written with a fraction, and so not taken as a whole number.
    fraction_schema.document = parsed(R"({"schema": 3.0})");
    EnvelopeFields array_document = fields();
    array_document.document = parsed(R"([3])");
    EnvelopeFields future_schema = fields();
    // A number that fits but belongs to no known form. It passes the schema check and is refused
    // only by the decoder, which is why the sentence names it.
    future_schema.document = parsed(R"({"schema": 7})");
    // A tempo of 10 lies outside what a document may have. It can still be turned into JSON, so
    // the refusal comes while reading.
    lutmora_engine::Document slow = recovery_fixtures::document_at_bpm(10);
    EnvelopeFields invalid_document = fields();
    invalid_document.document = lutmora_engine::project_json::to_value(slow);

    // An absent source is an error although a null one is accepted, so the member has to be
    // written even for a document that was never saved. The two cases about the envelope's members
    // are literal text because their sentences quote a column.
    const struct {
        const char* label;
        std::string envelope;
        std::string expected;
    } cases[] = {
        {"extra member",
         R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"source":null,"document":{},"note":1})",
         unreadable + "unknown field `note`, expected one of `schema`, `session_id`, "
                      "`revision`, `saved_at_unix_ms`, `source`, `document` at line 1 column "
                      "110; file preserved"},
        {"source absent",
         R"({"schema":1,"session_id":"session-abc123","revision":1,"saved_at_unix_ms":0,"document":{}})",
         unreadable + "missing field `source` at line 1 column 90; file preserved"},
        {"schema 2", envelope_text(schema_two), mismatched},
        {"other session", envelope_text(other_session), mismatched},
        {"no schema", envelope_text(without_schema), no_schema},
        {"schema beyond 32 bits", envelope_text(wide_schema), no_schema},
        {"schema with a fraction", envelope_text(fraction_schema), no_schema},
        {"document not an object", envelope_text(array_document), no_schema},
        {"unknown project schema", envelope_text(future_schema),
         undecodable + "Unsupported project schema 7; file preserved"},
        {"invalid document", envelope_text(invalid_document),
         undecodable + "Invalid capo or tempo; file preserved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto loaded = read(c.envelope);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().message(), c.expected);
        // Reading must not repair, move or delete what it cannot use: the file holds the same
        // bytes as before.
        EXPECT_EQ(test_support::read_file(path), c.envelope);
    }
}

TEST(RecoveryFailureSentences, EveryStoreFailureHasItsSentence) {
    using K = StoreFailureKind;
    // A failure is a kind with two texts whose meaning depends on the kind. System errors put
    // their reason in the first, refusals of a file put the path there, and unreadable or
    // undecodable files add the reader's reason in the second. Kinds with a fixed sentence leave
    // both empty.
    const struct {
        StoreFailure failure;
        const char* expected;
    } cases[] = {
        {{K::System, "No such file or directory (os error 2)", {}},
         "No such file or directory (os error 2)"},
        {{K::Publish, "failed to persist temporary file: x", {}},
         "failed to persist temporary file: x"},
        {{K::Encode, "Invalid capo or tempo", {}}, "Invalid capo or tempo"},
        {{K::DocumentValue, "expected value at line 1 column 1", {}},
         "expected value at line 1 column 1"},
        {{K::EntryNotRegular, "/r/s/state.json", {}},
         "Recovery entry '/r/s/state.json' is not a regular file; it was preserved"},
        {{K::EntryChangedType, {}, {}},
         "Recovery entry changed type while opening; it was preserved"},
        {{K::EntryTooLarge, "/r/s/state.json", {}},
         "Recovery entry '/r/s/state.json' exceeds its size limit; it was preserved"},
        {{K::UnreadableState, "/r/state.json", "trailing characters at line 1 column 3"},
         "Unreadable recovery state '/r/state.json': trailing characters at line 1 column 3; "
         "file preserved"},
        {{K::MismatchedState, "/r/state.json", {}},
         "Unsupported or mismatched recovery state '/r/state.json'; file preserved"},
        {{K::UnreadableSnapshot, "/r/snap", "recursion limit exceeded at line 1 column 128"},
         "Unreadable recovery snapshot '/r/snap': recursion limit exceeded at line 1 column 128; "
         "file preserved"},
        {{K::MismatchedSnapshot, "/r/snap", {}},
         "Unsupported or mismatched recovery snapshot '/r/snap'; file preserved"},
        {{K::DocumentWithoutSchema, {}, {}},
         "Recovery document has no valid schema; snapshot preserved"},
        {{K::UndecodableSnapshot, "/r/snap", "Invalid selected step"},
         "Recovery snapshot '/r/snap': Invalid selected step; file preserved"},
        {{K::RecordTooLarge, {}, {}},
         "Recovery record exceeds its bounded size; the previous snapshot was preserved"},
        {{K::CreateDirectory, "Permission denied (os error 13)", {}},
         "Could not create the recovery directory: Permission denied (os error 13)"},
        {{K::RootNotDirectory, {}, {}},
         "The recovery root is not a regular directory; existing files were preserved"},
        {{K::CreateSession, "File exists (os error 17)", {}},
         "Could not create a recovery session: File exists (os error 17)"},
        {{K::InvalidSessionName, {}, {}}, "Invalid recovery session name"},
        {{K::OwnNewSession, "Resource temporarily unavailable (os error 11)", {}},
         "Could not own the new recovery session: Resource temporarily unavailable (os error 11)"},
        {{K::SessionDirectoryDurability, "Input/output error (os error 5)", {}},
         "Could not confirm recovery-session directory durability: Input/output error (os error "
         "5)"},
        {{K::DirectoryDurability, "Input/output error (os error 5)", {}},
         "Could not confirm recovery-directory durability: Input/output error (os error 5)"},
        {{K::InvalidIdentity, {}, {}}, "Invalid recovery identity"},
        {{K::SessionNotDirectory, {}, {}},
         "Recovery session is not a regular directory; it was preserved"},
        {{K::OwnershipNotRegular, {}, {}},
         "Recovery ownership is not a regular file; existing entries were preserved"},
        {{K::ClaimOwnership, "Bad file descriptor (os error 9)", {}},
         "Could not claim recovery ownership: Bad file descriptor (os error 9)"},
        {{K::SessionLocked, {}, {}},
         "This recovery session is currently locked; its files were not changed"},
        {{K::InspectSessions, "Permission denied (os error 13)", {}},
         "Could not inspect recovery sessions: Permission denied (os error 13)"},
        {{K::InspectEntry, "Input/output error (os error 5)", {}},
         "Could not inspect a recovery entry: Input/output error (os error 5)"},
        {{K::OlderCandidatesOmitted, {}, {}},
         "Only the newest recovery candidates are listed; older snapshots were preserved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Compared whole, so a change to the wording, the quotes around a path or the order of the
        // two texts fails here.
        EXPECT_EQ(c.failure.message(), c.expected);
    }
}

TEST(RecoveryFailureSentences, EveryServiceFailureHasItsSentence) {
    using K = ServiceFailureKind;
    // The revision is passed as text in the first place and the cause in the second: "9" and a
    // full disk give the sentence about settling revision 9. The causes are sentences of their own
    // and are carried over unchanged.
    const struct {
        ServiceFailure failure;
        const char* expected;
    } cases[] = {
        {{K::InvalidOptions, {}, {}}, "Invalid recovery quiet-period or maximum-write interval"},
        {{K::CouldNotStart, "Resource temporarily unavailable (os error 11)", {}},
         "Could not start recovery: Resource temporarily unavailable (os error 11)"},
        {{K::Stopped, {}, {}}, "The recovery service has stopped"},
        {{K::ObsoleteRevision, {}, {}}, "An obsolete recovery revision was refused"},
        {{K::Busy, {}, {}}, "Recovery is busy; try this operation again"},
        {{K::AlreadyAwaitingReview, {}, {}}, "A recovery request is already waiting for review"},
        {{K::RequestIdentityExhausted, {}, {}}, "Recovery request identities are exhausted"},
        {{K::SaveFailed, "7", "Invalid capo or tempo"},
         "Could not save recovery revision 7: Invalid capo or tempo"},
        {{K::SettleFailed, "9", "No space left on device (os error 28)"},
         "Could not settle recovery revision 9: No space left on device (os error 28)"},
        {{K::AlreadyLoaded, {}, {}},
         "This recovery snapshot has already been loaded by this instance"},
        {{K::TooManyHeld, {}, {}}, "Release a reviewed recovery snapshot before loading another"},
        {{K::WorkerStoppedUnexpectedly, {}, {}}, "The recovery worker stopped unexpectedly"},
        {{K::DurabilityUnconfirmed, {}, {}},
         "Durability of the latest recovery revision could not be confirmed; recovery files "
         "were left in place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The inbox tests expect several of these sentences word for word, such as the one for a
        // full queue, so a new wording has to be changed there too.
        EXPECT_EQ(c.failure.message(), c.expected);
    }
}

} // namespace recovery_records_test
} // namespace
