// Opening, parsing, encoding and saving project files: the header and its
// schema dispatch, the size limit on both sides, the checks after reading and
// before writing, the written text, and the file-system refusals.
#include "project_documents.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
namespace project_file_test {

namespace project_file = lutmora_engine::project_file;
using namespace project_documents;
using project_file::FailureKind;

// The text of a new document, as a project file holds it.
std::string default_text() {
    // A default document has to pass the check made before writing, or the tests built on this
    // text lose their base.
    const auto text = project_file::encode(Document{});
    EXPECT_TRUE(text.has_value());
    // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty
    // text handed on.
    return text.value_or(std::string());
}

// "ok", or the failure's kind and sentence.
template <typename T>
std::pair<std::optional<FailureKind>, std::string>
outcome_of(const std::expected<T, project_file::Failure>& result) {
    // Success has no kind, so it becomes an empty optional. This way results with different value
    // types, such as those of opening and of saving, compare against the same kind of pair.
    if (result) {
        return {std::nullopt, "ok"};
    }
    return {result.error().kind, result.error().message()};
}

// Shared by two tests: one compares the sentence whole, the other takes it as the required start.
struct ParseCase {
    const char* name;
    std::string text;
    // Empty where the text is expected to parse.
    std::optional<FailureKind> kind;
    std::string sentence;
};

TEST(ProjectFileParse, HeaderSelectsTheLayoutOrRefusesTheText) {
    const std::string unknown_member =
        replaced_first(default_text(), "{\n", "{\n  \"title\": \"Practice\",\n");
    // The cases follow the stages of parsing. The header is read first: schema 4 is refused as
    // unsupported although everything else is missing, and a schema that is no u32 is malformed.
    // With schema 3 the text goes on to the current layout, which misses the key. Only a text that
    // fits the layout reaches the document check, whose refusals are of the kind Invalid.
    const ParseCase cases[] = {
        {"schema 4", R"({"schema":4})", FailureKind::UnsupportedSchema,
         "Unsupported project schema 4"},
        {"schema 0 beside other members", R"({"title":"x","schema":0})",
         FailureKind::UnsupportedSchema, "Unsupported project schema 0"},
        {"largest u32", R"({"schema":4294967295})", FailureKind::UnsupportedSchema,
         "Unsupported project schema 4294967295"},
        {"header as an array", "[4]", FailureKind::UnsupportedSchema,
         "Unsupported project schema 4"},
        {"negative", R"({"schema":-1})", FailureKind::Malformed,
         "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {"quoted", R"({"schema":"3"})", FailureKind::Malformed,
         "invalid type: string \"3\", expected u32 at line 1 column 13"},
        {"beyond u32", R"({"schema":4294967296})", FailureKind::Malformed,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        {"fraction", R"({"schema":3.0})", FailureKind::Malformed,
         "invalid type: floating point `3.0`, expected u32 at line 1 column 13"},
        {"twice", R"({"schema":3,"schema":3})", FailureKind::Malformed,
         "duplicate field `schema` at line 1 column 20"},
        {"absent", R"({"bpm":96})", FailureKind::Malformed,
         "missing field `schema` at line 1 column 10"},
        {"empty", "", FailureKind::Malformed, "EOF while parsing a value at line 1 column 0"},
        {"not an object", "\"project\"", FailureKind::Malformed,
         "invalid type: string \"project\", expected struct Header at line 1 column 9"},
        {"second value", "{\"schema\":3}\n{}", FailureKind::Malformed,
         "trailing characters at line 2 column 1"},
        {"unknown member of the current layout", unknown_member, FailureKind::Malformed,
         "unknown field `title`, expected one of `schema`, `key`, `tuning`, `custom_tuning`, "
         "`capo`, `bpm`, `draft`, `draft_intent`, `draft_performance`, `wrap_ties`, `library`, "
         "`steps`, `cursor` at line 2 column 9"},
        {"current layout without key", R"({"schema":3})", FailureKind::Malformed,
         "missing field `key` at line 1 column 12"},
        {"tempo out of range", replaced_first(default_text(), "\"bpm\": 96", "\"bpm\": 300"),
         FailureKind::Invalid, "Invalid capo or tempo"},
        {"unknown tuning", replaced_first(default_text(), "\"E Standard\"", "\"Nashville\""),
         FailureKind::Invalid, "unsupported tuning: Nashville"},
        {"new document", default_text(), std::nullopt, "ok"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [kind, sentence] = outcome_of(project_file::parse(c.text));
        // Kind and sentence are compared apart, so a failure shows which of the two is off.
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(sentence, c.sentence);
    }
}

TEST(ProjectFileParse, HeaderReadsOnlyTheSchema) {
    // The frets and the tempo here have types that do not fit, and the schema comes after the
    // steps. The header skips other members by their JSON form alone, wherever they stand.
    const auto header = project_file::Header::from_slice(
        R"({"steps":[{"shape":{"frets":[1,{"x":null}]}}],"schema":2,"bpm":"fast"})");
    ASSERT_TRUE(header.has_value()) << header.error().message();
    EXPECT_EQ(header->schema, 2U);

    // The array form holds the schema as its single element, so an empty array is one short.
    const auto short_array = project_file::Header::from_slice("[]");
    ASSERT_FALSE(short_array.has_value());
    EXPECT_EQ(short_array.error().message(),
              "invalid length 0, expected struct Header with 1 element at line 1 column 2");
}

// Reader and validation sentences reach the interface at most 4096 bytes long.
TEST(ProjectFileParse, LongSentencesAreBounded) {
    // Longer than the bound by itself, so each sentence that quotes it has to be cut.
    const std::string long_name(5000, 'z');
    const ParseCase cases[] = {
        {"unknown member", R"({"schema":3,")" + long_name + R"(":1})", FailureKind::Malformed,
         "unknown field `z"},
        {"unknown tuning", replaced_first(default_text(), "\"E Standard\"", '"' + long_name + '"'),
         FailureKind::Invalid, "unsupported tuning: z"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = project_file::parse(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().kind, c.kind);
        const std::string sentence = parsed.error().message();
        // The bound includes the ellipsis, which takes three bytes in UTF-8: 4093 bytes of the
        // sentence are kept, and the cut falls inside the run of z.
        EXPECT_EQ(sentence.size(), 4096U);
        EXPECT_TRUE(sentence.starts_with(c.sentence)) << sentence.substr(0, 40);
        EXPECT_TRUE(sentence.ends_with("zzz\u2026"));
    }

    // The check before writing quotes the tuning too, so its sentence needs the same bound.
    Document long_tuning;
    long_tuning.tuning = long_name;
    const auto encoded = project_file::encode(long_tuning);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().kind, FailureKind::Invalid);
    EXPECT_EQ(encoded.error().message().size(), 4096U);
}

// A new document padded with white space to `size` bytes, or `size` bytes of
// text that is no JSON at all.
std::string sized_text(std::size_t size, bool json) {
    if (!json) {
        // Fails at the first byte once it is parsed, which tells a parsed text from one refused by
        // its size.
        return std::string(size, 'x');
    }
    std::string text = default_text();
    // Trailing white space is allowed after the document, so the padded text still parses. The
    // size must not be below the length of the default text, or the resize would cut it.
    text.resize(size, ' ');
    return text;
}

TEST(ProjectFileLimit, TwoMebibytesAreReadOneByteMoreIsRefusedUnparsed) {
    struct LimitCase {
        std::size_t size;
        bool json;
        std::optional<FailureKind> kind;
        std::string sentence;
    };
    // 2 MiB are 2 * 1024 * 1024 = 2,097,152 bytes, and that size is still accepted. One byte more
    // gives the limit's sentence for garbage as well as for a padded document, so the size is
    // judged before the content; at the limit the same garbage reaches the parser and is
    // malformed.
    const LimitCase cases[] = {
        {2'097'152, true, std::nullopt, "ok"},
        {2'097'153, true, FailureKind::ExceedsLimit, "Project exceeds the 2 MiB limit"},
        {2'097'153, false, FailureKind::ExceedsLimit, "Project exceeds the 2 MiB limit"},
        {2'097'152, false, FailureKind::Malformed, "expected value at line 1 column 1"},
    };
    const test_support::TempDir dir;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.json ? " padded" : " garbage"));
        const std::string text = sized_text(c.size, c.json);
        const std::string path = dir.path("sized.lutmora");
        test_support::write_file(path, text);

        // The same bytes go in from memory and from a file, and both ways must give the same
        // outcome.
        const auto from_bytes = project_file::parse_bounded(text);
        const auto from_file = project_file::open(path);
        EXPECT_EQ(outcome_of(from_bytes), std::pair(c.kind, c.sentence));
        EXPECT_EQ(outcome_of(from_file), std::pair(c.kind, c.sentence));
        // The expectations above do not stop the test, so the document is looked at only when
        // there is one.
        if (from_file) {
            EXPECT_EQ(*from_file, Document{});
        }
    }
}

TEST(ProjectFileOpen, OnlyRegularFilesAreOpened) {
    const test_support::TempDir dir;
    const std::string project = dir.path("song.lutmora");
    test_support::write_file(project, default_text());
    // A regular file with a document that fails its check: opening passes on the refusals of the
    // content as well.
    const std::string too_fast = dir.path("too-fast.lutmora");
    test_support::write_file(too_fast,
                             replaced_first(default_text(), "\"bpm\": 96", "\"bpm\": 300"));
    std::filesystem::create_directory(dir.path("folder.lutmora"));
    std::filesystem::create_symlink(project, dir.path("link.lutmora"));
    // The target is never created, so following this link ends in a missing file.
    std::filesystem::create_symlink(dir.path("gone.lutmora"), dir.path("dangling.lutmora"));
    // Opening a pipe for reading normally waits for a writer, and there is none here, so an open
    // that waited would hang the test. The mode lets the owner read, which keeps permissions from
    // being the reason of the refusal.
    ASSERT_EQ(::mkfifo(dir.path("pipe.lutmora").c_str(), 0600), 0);

    struct OpenCase {
        const char* name;
        std::optional<FailureKind> kind;
        std::string sentence;
    };
    // A link is judged by what it leads to: one to a regular file opens, a dangling one answers
    // like a missing file. A folder and a pipe exist but are refused by their type.
    const OpenCase cases[] = {
        {"song.lutmora", std::nullopt, "ok"},
        {"link.lutmora", std::nullopt, "ok"},
        {"missing.lutmora", FailureKind::System, "No such file or directory (os error 2)"},
        {"dangling.lutmora", FailureKind::System, "No such file or directory (os error 2)"},
        {"folder.lutmora", FailureKind::NotRegularFile, "The project is not a regular file"},
        {"pipe.lutmora", FailureKind::NotRegularFile, "The project is not a regular file"},
        {"too-fast.lutmora", FailureKind::Invalid, "Invalid capo or tempo"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(project_file::open(dir.path(c.name))), std::pair(c.kind, c.sentence));
    }
}

// The practice project with a wrap tie and its open strings given as custom
// pitches (the same as the named tuning's, so every shape still sounds right).
Document full_document() {
    Document d = g_major_practice();
    d.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 64};
    // The result holds the document with the tie, so that is what is returned. If the tie is
    // refused, the expectation records it and the plain document goes back.
    auto wrapped = d.set_wrap_tie(2, true);
    EXPECT_TRUE(wrapped.has_value()) << wrapped.error().message();
    return wrapped.value_or(d);
}

TEST(ProjectFileSave, SavedProjectOpensAsTheSameDocument) {
    const test_support::TempDir dir;
    const std::string path = dir.path("song.lutmora");
    // Custom pitches, a wrap tie, an authored hand, a library and a selection are all set, so
    // losing one of them on the way breaks the comparison.
    const Document document = full_document();
    const auto saved = project_file::save(path, document);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();

    const auto opened = project_file::open(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(*opened, document);
}

TEST(ProjectFileSave, TextIsThePrettyDocumentWithoutFinalLineBreak) {
    const test_support::TempDir dir;
    const std::string path = dir.path("song.lutmora");
    ASSERT_TRUE(project_file::save(path, full_document()).has_value());

    const std::string saved = test_support::read_file(path);
    // Saving adds nothing to the encoded text. A failed encode turns into an empty string and
    // shows as a mismatch.
    EXPECT_EQ(saved, project_file::encode(full_document()).value_or(std::string()));
    ASSERT_GE(saved.size(), 2U);
    EXPECT_TRUE(saved.starts_with("{\n  \"schema\": 3,\n  \"key\": {\n    \"tonic\": \"G\","));
    // The cursor is the last member and holds the index of the selected step, Em at 1. The text
    // ends with the brace itself.
    EXPECT_TRUE(saved.ends_with("\n  \"cursor\": 1\n}")) << saved.substr(saved.size() - 20);
    // No temporary file stays behind beside the saved one.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.lutmora"});
}

// A document refused by its check, and one whose text would not open again
// (the chord symbol's blanks are ignored by its parser but still written).
TEST(ProjectFileSave, RefusedDocumentWritesNothing) {
    Document too_fast;
    too_fast.bpm = 300;
    Document too_long;
    // The chord alone takes size_limit + 1 bytes, so the encoded text is over the limit whatever
    // the other members add.
    too_long.draft.chord = "C" + std::string(project_file::size_limit, ' ');
    struct RefusedCase {
        const char* name;
        // A reference, which avoids copying the long document; both documents are declared before
        // the table and outlive it.
        const Document& document;
        FailureKind kind;
        std::string sentence;
    };
    const RefusedCase cases[] = {
        {"tempo", too_fast, FailureKind::Invalid, "Invalid capo or tempo"},
        {"size", too_long, FailureKind::ExceedsLimit, "Project exceeds the 2 MiB limit"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so the listing at the end shows only what that case left.
        const test_support::TempDir dir;
        const std::string existing = dir.path("song.lutmora");
        test_support::write_file(existing, "old content");
        // The kind is wrapped in an optional to give the pair the type that outcome_of returns.
        const auto expected = std::pair(std::optional(c.kind), c.sentence);

        EXPECT_EQ(outcome_of(project_file::encode(c.document)), expected);
        EXPECT_EQ(outcome_of(project_file::save(existing, c.document)), expected);
        // The second destination does not exist yet, and the refusal must not create it.
        EXPECT_EQ(outcome_of(project_file::save(dir.path("new.lutmora"), c.document)), expected);
        EXPECT_EQ(test_support::read_file(existing), "old content");
        // Covers both the new name and temporary files: neither may appear.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.lutmora"});
    }
}

TEST(ProjectFileSave, SymbolicLinkDestinationIsPreserved) {
    const test_support::TempDir dir;
    const std::string target = dir.path("target.lutmora");
    test_support::write_file(target, "old content");
    const std::string link = dir.path("link.lutmora");
    std::filesystem::create_symlink(target, link);

    // Opening follows a link, but saving refuses one as destination, even when it leads to a
    // regular file.
    EXPECT_EQ(outcome_of(project_file::save(link, Document{})),
              std::pair(std::optional(FailureKind::Publish),
                        std::string("The destination is not a regular file; it was preserved")));
    // Two checks are needed: replacing the link would leave the target's content alone, and
    // writing through it would leave the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test_support::read_file(target), "old content");
}

// Sentences of the failures no test above can bring about on demand.
TEST(ProjectFileFailure, EveryKindHasItsSentence) {
    using project_file::Failure;
    // The second part of a failure carries the schema number that the sentence prints; a changed
    // type has nothing to carry.
    const std::pair<Failure, std::string> cases[] = {
        {{FailureKind::ChangedType, {}}, "The project changed type while opening"},
        {{FailureKind::NotNativeSchema, std::uint32_t{2}}, "Expected native schema 2"},
        {{FailureKind::NotNativeSchema, std::uint32_t{1}}, "Expected native schema 1"},
    };
    for (const auto& [failure, sentence] : cases) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(failure.message(), sentence);
    }
}

// The system's and the publishing sentences come from the file layer: a real
// failure of each shows that they reach the user whole.
TEST(ProjectFileFailure, SystemAndPublishingFailuresCarryTheFileLayersSentence) {
    const test_support::TempDir dir;
    const auto opened = project_file::open(dir.path("absent.lutmora"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, FailureKind::System);
    EXPECT_EQ(opened.error().message(), "No such file or directory (os error 2)");

    // The parent folder does not exist, so the save fails when it creates its temporary file.
    const auto saved =
        project_file::save(dir.path("missing/song.lutmora"), project_documents::g_major_practice());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, FailureKind::Publish);
    const std::string sentence = saved.error().message();
    // The sentence names the temporary file beside the destination instead of song.lutmora. The
    // end of that name varies, so only the start and the total length can be compared.
    const std::string expected_start =
        "No such file or directory (os error 2) at path \"" + dir.path("missing/.tmp");
    EXPECT_TRUE(sentence.starts_with(expected_start)) << sentence;
    EXPECT_EQ(sentence.size(), expected_start.size() + 7) << sentence; // six characters, a quote
}

} // namespace project_file_test
} // namespace
