// Paths holding a NUL byte, which the system calls would read only up to
// that byte: every reader and writer refuses them with one sentence before
// touching anything.
#include "project_documents.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>
#include <lutmora_engine/service/preferences/settings_file.hpp>

#include <base_core/file/system_path.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace file_system_path_test {

using namespace lutmora_engine;
using namespace std::string_literals;

// Spelled out here instead of taken from the library, so a changed wording there fails the first
// test. The second test compares each refusal with this same text.
constexpr std::string_view refusal =
    "The path contains a NUL byte, which no file name can hold; nothing was read or written";

TEST(SystemPath, APathWithANulByteIsRefusedAndAnyOtherIsKept) {
    EXPECT_EQ(base_core::system_path::embedded_nul, refusal);
    // The s suffix matters: it builds the string from the literal's full length, while a
    // conversion from a plain literal would stop at the NUL and pass just "a.lutmora", which is a
    // valid path.
    EXPECT_EQ(base_core::system_path::checked("a.lutmora\0b"s),
              std::unexpected(std::string(refusal)));
    EXPECT_EQ(base_core::system_path::checked("\0"s), std::unexpected(std::string(refusal)));
    EXPECT_EQ(base_core::system_path::checked("dir/a.lutmora"), "dir/a.lutmora");
    // Only a NUL byte is grounds for refusal here, so an empty path comes back unchanged.
    EXPECT_EQ(base_core::system_path::checked(""), "");
}

TEST(SystemPath, NoReaderOrWriterActsOnThePathBeforeTheNulByte) {
    const test_support::TempDir dir;
    // What stands before the NUL byte: a valid project, valid settings and
    // a directory that a save would create.
    const std::string project = dir.path("a.lutmora");
    const std::string settings = dir.path("settings.json");
    ASSERT_TRUE(project_file::save(project, project_documents::g_major_practice()).has_value());
    ASSERT_TRUE(settings_file::save(settings, AppPreferences{}, true).has_value());
    // Taken before any refused call, to be compared byte for byte once all of them have run.
    const std::string project_text = test_support::read_file(project);
    const std::string settings_text = test_support::read_file(settings);

    // The calls report errors in different shapes (a message() method, a message field, a plain
    // string), so each case reduces its own to one string.
    struct Case {
        const char* what;
        std::function<std::string()> refused; // the sentence, or "" when not refused
    };
    // Differs from the document already saved, so a save that acted on the shortened path would
    // change the project's bytes.
    const Document other = project_documents::drop_d_riff();
    AppPreferences light;
    light.dark = false;
    const Case cases[] = {
        {"open",
         [&] {
             // In "\0b" the escape ends before the b, as b is no octal digit, giving a NUL and
             // then a letter. A digit there would join the escape: "\01" is a single byte of value
             // 1.
             const auto opened = project_file::open(project + "\0b"s);
             return opened ? std::string() : opened.error().message();
         }},
        {"save",
         [&] {
             const auto saved = project_file::save(project + "\0b"s, other);
             return saved ? std::string() : saved.error().message();
         }},
        {"save into a directory named before the byte",
         [&] {
             // Cut at the NUL, this path would name "new", which does not exist yet; the entry
             // list at the end would show it if it were created.
             const auto saved = project_file::save(dir.path("new") + "\0/a.lutmora"s, other);
             return saved ? std::string() : saved.error().message();
         }},
        {"preferences load",
         [&] {
             const auto loaded = settings_file::load(settings + "\0x"s);
             return loaded ? std::string() : loaded.error().message();
         }},
        {"preferences save",
         [&] {
             const auto saved = settings_file::save(settings + "\0x"s, light, false);
             return saved ? std::string() : saved.error().message;
         }},
        {"preferences reset into a directory named before the byte",
         [&] {
             const auto saved = settings_file::save(dir.path("made") + "\0/s.json"s, light, true);
             return saved ? std::string() : saved.error().message;
         }},
        {"publish",
         [&] {
             const auto published =
                 atomic_file::publish(project + "\0b"s, "{}", atomic_file::Audience::Program);
             return published ? std::string() : published.error();
         }},
        {"temporary file",
         [&] {
             // The part before the NUL is the existing test directory, so a shortened path would
             // be a usable place for a temporary file.
             const auto temp = atomic_file::create_temp_in(dir.path() + "\0x"s);
             return temp ? std::string() : temp.error().message();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A call that was not refused yields "", which can't equal the sentence. The check is not
        // fatal, so the remaining cases and the comparisons below still run.
        EXPECT_EQ(c.refused(), refusal);
    }
    EXPECT_EQ(test_support::read_file(project), project_text);
    EXPECT_EQ(test_support::read_file(settings), settings_text);
    auto entries = dir.entries();
    // Sorted so that the comparison does not depend on the order in which entries are listed. The
    // exact list also rules out "new", "made" and a leftover temporary file.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"a.lutmora", "settings.json"}));
}

} // namespace file_system_path_test
} // namespace
