// The update settings file: where it lies, how it reads and how it is
// written.
#include "settings/prefs_file.hpp"

#include "scoped_environment.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {
namespace prefs_file_test {

using test_support::TempDir;
using test_support::write_file;
using update_kit::Prefs;
using update_kit_test::ScopedEnvironment;

// Checks the update settings file in three stages: update_prefs_path picks its location,
// parse_prefs and serialize_prefs turn text into Prefs and back, and read_prefs adds the file
// system on top. The path tests swap XDG_CONFIG_HOME and HOME through a ScopedEnvironment, while
// the expected fallback home comes from the user database entry of the real user id, which does
// not depend on HOME. The parsing tests work on strings alone; the reading tests need real files,
// a symlink, a directory and a FIFO in a temporary directory. Apart from syntax errors, failures
// are compared as whole strings, so rewording a message breaks rows here.
std::string database_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? std::string(entry->pw_dir) : std::string();
}

TEST(UpdatePrefsPath, FollowsTheXdgRulesWithTheirHomeFallbacks) {
    struct Case {
        std::string label;
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> home;
        std::string configuration;
    };
    // A relative or empty XDG_CONFIG_HOME counts as unset, so HOME decides. The row with HOME as
    // "/h/" expects "/h/.config", with one slash at the join.
    const Case cases[] = {
        {"an absolute XDG_CONFIG_HOME", "/x/cfg", "/h", "/x/cfg"},
        {"a relative XDG_CONFIG_HOME is ignored", "relative/cfg", "/h", "/h/.config"},
        {"an empty XDG_CONFIG_HOME is ignored", "", "/h", "/h/.config"},
        {"no XDG_CONFIG_HOME", std::nullopt, "/h/", "/h/.config"},
        {"an empty HOME falls back to the user database", std::nullopt, "",
         database_home() + "/.config"},
        {"no HOME falls back to the user database", std::nullopt, std::nullopt,
         database_home() + "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Built inside the loop, so its destructor puts both variables back before the next row
        // sets its own.
        ScopedEnvironment environment;
        environment.set("XDG_CONFIG_HOME", c.xdg_config_home).set("HOME", c.home);
        EXPECT_EQ(update_kit::update_prefs_path("lutmora"),
                  c.configuration + "/velmor-software/lutmora/updates.json");
    }
}

TEST(UpdatePrefsPath, RefusesAProductIdThatIsNoSingleName) {
    ScopedEnvironment environment;
    // With a valid absolute base directory in place, a refusal can come from the product id alone.
    environment.set("XDG_CONFIG_HOME", "/x/cfg");
    // The last id needs its explicit length of 3: built from the bare literal, the string would
    // end at the NUL and become "a", which is an ordinary single name.
    const std::string products[] = {"", ".", "..", "../lutmora", "a/b", std::string("a\0b", 3)};
    for (const std::string& product : products) {
        SCOPED_TRACE(product);
        EXPECT_EQ(update_kit::update_prefs_path(product),
                  std::unexpected(std::string("Invalid update settings directory")));
    }
}

TEST(PrefsFile, ReadsObjectsAndArraysByTheRecordsRules) {
    struct Case {
        std::string text;
        std::expected<Prefs, std::string> expected;
    };
    // Builds the expected value from the fields in the order automatic, last_check, pending, which
    // is also the order the array form uses.
    const auto prefs = [](bool automatic, std::uint64_t last_check,
                          std::optional<std::string> pending) {
        return Prefs{automatic, last_check, std::move(pending)};
    };
    // Puts the message on the error side of std::expected, so a row can state a refusal as plain
    // text.
    const auto refused = [](std::string text) {
        return std::unexpected(std::move(text));
    };
    // In objects, key order is free, an unknown key such as "theme" is skipped, and an absent
    // "pending" means the same as null. Arrays are read by position and need all three elements,
    // so [5,true,null] fails at its first element, under the name "automatic". For last_check,
    // 18446744073709551615 is the largest 64-bit value and one more is refused. 1e-400 gets as far
    // as the type check, but 1e400 overflows in the JSON reader, so that row expects the reader's
    // own message.
    const Case cases[] = {
        {R"({"automatic":false,"last_check":5})", prefs(false, 5, std::nullopt)},
        {R"({"pending":"0.2.3","last_check":5,"automatic":true})", prefs(true, 5, "0.2.3")},
        {R"({"automatic":true,"last_check":18446744073709551615,"pending":null})",
         prefs(true, 18446744073709551615ULL, std::nullopt)},
        {" {\"automatic\":true,\"last_check\":0,\"theme\":{\"dark\":1}} \n",
         prefs(true, 0, std::nullopt)},
        {R"([false,7,"1.0.0"])", prefs(false, 7, "1.0.0")},
        {R"([true,0,null])", prefs(true, 0, std::nullopt)},
        {R"({"last_check":5})", refused(R"(missing key "automatic" in struct Prefs)")},
        {R"({"automatic":true})", refused(R"(missing key "last_check" in struct Prefs)")},
        {R"({"automatic":"yes","last_check":5})",
         refused(R"(invalid type for "automatic": expected a boolean)")},
        {R"({"automatic":true,"last_check":-1})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        {R"({"automatic":true,"last_check":1.5})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        // Only an integer literal within 64 bits is a time: one beyond, one
        // with an exponent or a fraction, or a negative zero is refused.
        {R"({"automatic":true,"last_check":18446744073709551616})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        {R"({"automatic":true,"last_check":1e3})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        {R"({"automatic":true,"last_check":5.0})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        {R"({"automatic":true,"last_check":-0})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        {R"({"automatic":true,"last_check":1e-400})",
         refused(R"(invalid type for "last_check": expected a non-negative integer)")},
        {R"({"automatic":true,"last_check":1e400})",
         refused("[json.exception.out_of_range.406] number overflow parsing '1e400'")},
        {R"({"automatic":true,"last_check":5,"pending":3})",
         refused(R"(invalid type for "pending": expected a string or null)")},
        {R"({"automatic":true,"automatic":false,"last_check":5})",
         refused(R"(duplicate key "automatic")")},
        {R"([true,5])", refused("invalid length 2, expected struct Prefs with 3 elements")},
        {R"([true,5,null,1])", refused("invalid length 4, expected struct Prefs with 3 elements")},
        {R"([5,true,null])", refused(R"(invalid type for "automatic": expected a boolean)")},
        {R"("automatic")", refused("invalid type: expected struct Prefs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(update_kit::parse_prefs(c.text), c.expected);
        // Refused rows hold no Prefs, and dereferencing their expected value would be undefined,
        // so the round trip is limited to accepted ones.
        if (c.expected) {
            // Whatever is accepted is written as text that reads back as itself.
            EXPECT_EQ(update_kit::parse_prefs(update_kit::serialize_prefs(*c.expected)),
                      c.expected);
        }
    }
}

TEST(PrefsFile, SyntaxErrorsCarryTheJsonReadersTextWithItsPosition) {
    // Four ways to break the syntax: text after the closed object, a trailing comma, empty input
    // and an object that is cut off.
    const std::string texts[] = {R"({"automatic":true,"last_check":5} x)",
                                 R"({"automatic":true,"last_check":5,})", "", "{"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto prefs = update_kit::parse_prefs(text);
        // Must stop the test on failure, because calling error() on a result that holds a value is
        // undefined.
        ASSERT_FALSE(prefs);
        // Compares the start of the message, up to the line number; the column and the reader's
        // explanation differ from text to text.
        EXPECT_TRUE(
            prefs.error().starts_with("[json.exception.parse_error.101] parse error at line 1"))
            << prefs.error();
    }
}

TEST(PrefsFile, IsWrittenCompactlyInKeyOrderAndReadsBack) {
    struct Case {
        Prefs prefs;
        std::string bytes;
    };
    // The first row also pins the defaults: automatic on, last_check 0, nothing pending. An empty
    // pending is written out as null rather than left out, and the last row shows a quote, a
    // backslash and a newline escaped on writing and restored on reading.
    const Case cases[] = {
        {Prefs{}, R"({"automatic":true,"last_check":0,"pending":null})"},
        {Prefs{false, 1700000000, "0.3.0-beta.1"},
         R"({"automatic":false,"last_check":1700000000,"pending":"0.3.0-beta.1"})"},
        {Prefs{true, 1, "a\"b\\c\n"}, R"({"automatic":true,"last_check":1,"pending":"a\"b\\c\n"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(update_kit::serialize_prefs(c.prefs), c.bytes);
        EXPECT_EQ(update_kit::parse_prefs(c.bytes), c.prefs);
    }
}

TEST(PrefsFile, AMissingFileReadsAsTheDefaults) {
    const TempDir dir;
    EXPECT_EQ(update_kit::read_prefs(dir.path("updates.json")), Prefs{});
    // A missing parent directory counts as a missing file too, so a first run without any settings
    // folder gets the defaults instead of an error.
    EXPECT_EQ(update_kit::read_prefs(dir.path("absent/updates.json")), Prefs{});
}

TEST(PrefsFile, ReadsOnlyARegularFileWithinItsLimit) {
    const TempDir dir;
    const std::string valid = R"({"automatic":false,"last_check":9})";
    write_file(dir.path("valid.json"), valid);
    ASSERT_EQ(::symlink(dir.path("valid.json").c_str(), dir.path("link.json").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.path("folder.json").c_str(), 0700), 0);
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang here. The
    // expected refusal therefore also shows that read_prefs does not wait for a writer.
    ASSERT_EQ(::mkfifo(dir.path("pipe.json").c_str(), 0600), 0);
    std::string at_limit = valid;
    // Pads with spaces, which JSON allows after the value, so the file is exactly prefs_file_limit
    // bytes long and still parses to the same Prefs. This relies on the limit being larger than
    // the text itself; a smaller one would cut the JSON short.
    at_limit.resize(update_kit::prefs_file_limit, ' ');
    write_file(dir.path("at-limit.json"), at_limit);
    // One more space leaves the JSON valid, so this file can be refused for its size alone: the
    // limit itself is accepted, limit plus one is not.
    write_file(dir.path("past-limit.json"), at_limit + " ");

    struct Case {
        std::string name;
        std::expected<Prefs, std::string> expected;
    };
    const Prefs read{false, 9, std::nullopt};
    const Case cases[] = {
        {"valid.json", read},
        {"link.json", read},
        {"at-limit.json", read},
        {"folder.json",
         std::unexpected(std::string("The update settings file is not a regular file."))},
        {"pipe.json",
         std::unexpected(std::string("The update settings file is not a regular file."))},
        {"past-limit.json",
         std::unexpected(std::string("The update settings file exceeds the size limit of 1 MiB."))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update_kit::read_prefs(dir.path(c.name)), c.expected);
    }
    // Here a regular file stands where a directory is needed. That gives ENOTDIR (20), which is
    // reported, unlike the missing paths that read as the defaults.
    EXPECT_EQ(update_kit::read_prefs(dir.path("valid.json/updates.json")),
              std::unexpected(std::string("Not a directory (os error 20)")));
}

} // namespace prefs_file_test
} // namespace
