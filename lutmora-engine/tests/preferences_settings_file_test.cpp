// Loading and saving the preferences file: defaults, bounds, damage and the
// guard that keeps a file it cannot verify.
#include "default_preferences_text.hpp"
#include "temp_dir.hpp"

#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/preferences/settings_file.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace preferences_settings_file_test {

namespace settings_file = lutmora_engine::settings_file;
using lutmora_engine::AppPreferences;
using lutmora_engine::LanguageSetting;
using settings_file::LoadErrorKind;
using settings_file::SettingsSaveFailure;
using test_support::default_preferences_text;
using test_support::defaults_with;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A save without reset checks the file already on disk first. When that check fails, the failure
// is this prefix followed by the sentence `load` gives for the same path, so the tests build the
// expected text from the two parts.
constexpr const char* unverified =
    "Existing settings changed or could not be verified; they were preserved until an explicit "
    "reset: ";

// "(saved)" or the failure's message, with " [preserved]" when it says so.
std::string save_outcome(const std::string& path, const AppPreferences& preferences, bool reset) {
    const auto saved = settings_file::save(path, preferences, reset);
    if (saved) {
        return "(saved)";
    }
    // The suffix puts the `preserved` flag into the compared string, so a failure with the right
    // sentence but the wrong flag still fails the test.
    return saved.error().message + (saved.error().preserved ? " [preserved]" : "");
}

// Flattens a load to one string. Whatever was loaded gives the same "(loaded)", so tests that care
// about the content use `loads_as` instead.
std::string load_outcome(const std::string& path) {
    const auto loaded = settings_file::load(path);
    return loaded ? std::string("(loaded)") : loaded.error().message();
}

// Whether the file at `path` loads as exactly `expected`.
testing::AssertionResult loads_as(const std::string& path, const AppPreferences& expected) {
    const auto loaded = settings_file::load(path);
    if (!loaded) {
        return testing::AssertionFailure() << "the load failed: " << loaded.error().message();
    }
    if (*loaded != expected) {
        return testing::AssertionFailure() << "the file loads as other preferences";
    }
    return testing::AssertionSuccess();
}

// Valid preferences that differ from the defaults in language, looping, search range, brightness,
// level and the whole audio output. A load that fell back to defaults could not be mistaken for
// them, and fields not set here, such as `dark`, keep their defaults.
AppPreferences customised() {
    AppPreferences preferences;
    preferences.language = LanguageSetting::SimplifiedChinese;
    preferences.looping = true;
    preferences.search = {2, 14, 3, false, true};
    // 0.1 has no exact binary32 value, which is what makes it useful for checking the number text.
    preferences.audition.sound.brightness = 0.1F;
    preferences.audition.sound.level_db = -36.0F;
    // The quotes need escaping in JSON, while the umlaut, the dash and the Chinese characters take
    // several bytes each in UTF-8.
    preferences.audition.output = {"Gerät \"USB\" – 声卡", 48000, 1024};
    return preferences;
}

TEST(SettingsFile, MissingFileLoadsTheDefaults) {
    const TempDir dir;
    // The `lutmora` directory does not exist either, so a missing parent counts as a missing file
    // and not as a failed lookup.
    const auto loaded = settings_file::load(dir.path("lutmora/preferences.json"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const AppPreferences& p = *loaded;
    // Equality alone would still pass if a default were changed, because both sides would change
    // together. The literals below pin the values themselves.
    EXPECT_EQ(p, AppPreferences{});
    EXPECT_EQ(p.schema, 1U);
    EXPECT_EQ(p.language, LanguageSetting::System);
    EXPECT_TRUE(p.dark);
    EXPECT_TRUE(p.auto_audition);
    EXPECT_FALSE(p.looping);
    EXPECT_EQ(p.search.first, 0);
    EXPECT_EQ(p.search.last, 24);
    EXPECT_EQ(p.search.span, 4);
    EXPECT_TRUE(p.search.barre);
    EXPECT_TRUE(p.search.open_first);
    const auto& s = p.audition.sound;
    EXPECT_EQ(s.brightness, 0.72F);
    EXPECT_EQ(s.damping, 0.30F);
    EXPECT_EQ(s.decay_s, 4.5F);
    EXPECT_EQ(s.body, 0.65F);
    EXPECT_EQ(s.pick_position, 0.18F);
    EXPECT_EQ(s.release_ms, 110.0F);
    EXPECT_EQ(s.stereo_width, 1.0F);
    EXPECT_EQ(s.level_db, 0.0F);
    EXPECT_FALSE(p.audition.output.device.has_value());
    EXPECT_FALSE(p.audition.output.sample_rate.has_value());
    EXPECT_EQ(p.audition.output.buffer_frames, 512U);
}

TEST(SettingsFile, SavedDefaultsAreTheExactTextAndReadBackEqual) {
    const TempDir dir;
    // Neither `config` nor `lutmora` exists yet, so the save has to create both levels before it
    // can write.
    const std::string path = dir.path("config/lutmora/preferences.json");
    EXPECT_EQ(save_outcome(path, AppPreferences{}, false), "(saved)");
    const std::string text = read_file(path);
    EXPECT_EQ(text, default_preferences_text);
    // `back()` on an empty string is undefined, so an empty file has to end the test here. The
    // next check then pins that the text ends at the closing brace, with no newline after it.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '}');
    EXPECT_TRUE(loads_as(path, AppPreferences{}));
}

TEST(SettingsFile, SavedValuesRoundTripWithShortestBinary32Text) {
    const TempDir dir;
    const std::string path = dir.path("preferences.json");
    EXPECT_EQ(save_outcome(path, customised(), false), "(saved)");
    const std::string text = read_file(path);
    // Widened to double, 0.1F would print as 0.10000000149011612. The shortest text that still
    // reads back as the same binary32 value is 0.1, and the whole number on the next line keeps
    // its ".0".
    EXPECT_NE(text.find(R"("brightness": 0.1,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("level_db": -36.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("device": "Gerät \"USB\" – 声卡",)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("language": "SimplifiedChinese",)"), std::string::npos) << text;
    EXPECT_TRUE(loads_as(path, customised()));
}

TEST(SettingsFile, ReadsAtMost64KiB) {
    const TempDir dir;
    const std::string path = dir.path("preferences.json");
    struct Case {
        std::size_t size;
        const char* expected;
    };
    // 64 KiB is 64 * 1024 = 65,536 bytes. That size is still read, and one byte more is refused
    // with the same sentence as an entry that is no regular file.
    const Case cases[] = {
        {65'536, "(loaded)"},
        {65'537, "Settings are not a bounded regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string text(default_preferences_text);
        // Trailing spaces are whitespace to JSON, so the content stays valid and only the size
        // decides. The default text must be shorter than `c.size`, or the unsigned subtraction
        // would wrap.
        text.append(c.size - text.size(), ' ');
        write_file(path, text);
        EXPECT_EQ(load_outcome(path), c.expected);
    }
}

TEST(SettingsFile, SymbolicLinkIsRefusedAndKeptEvenOnReset) {
    const TempDir dir;
    const std::string target = dir.path("real.json");
    const std::string link = dir.path("preferences.json");
    // The target is a valid file, so the refusals below can only come from the link and not from
    // damaged content.
    write_file(target, std::string(default_preferences_text));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    const auto loaded = settings_file::load(link);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, LoadErrorKind::NotBoundedRegularFile);
    EXPECT_EQ(loaded.error().message(), "Settings are not a bounded regular file");

    EXPECT_EQ(save_outcome(link, customised(), false),
              std::string(unverified) + "Settings are not a bounded regular file [preserved]");
    // A reset skips the check of the old content but still demands a regular file. This failure
    // has neither the prefix nor the flag, although its sentence says the entry was preserved.
    EXPECT_EQ(save_outcome(link, AppPreferences{}, true),
              "The destination is not a regular file; it was preserved");

    // The save must neither replace the link with a file nor write through it: the link, its
    // target path and the target's bytes all stay as they were.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
    EXPECT_EQ(read_file(target), default_preferences_text);
}

TEST(SettingsFile, DamagedFileIsReportedAndPreservedUntilAReset) {
    // The column is where the parser stood after reading the key: in `{"schema": 1, "theme"` the
    // closing quote of "theme" is character 21.
    const std::string unknown_key =
        "unknown field `theme`, expected one of `schema`, `language`, `dark`, `auto_audition`, "
        "`looping`, `search`, `audition` at line 1 column 21";
    struct Case {
        const char* name;
        std::string content;
        LoadErrorKind kind;
        std::string sentence;
    };
    // Malformed means the text could not be parsed into preferences; Invalid means it parsed but a
    // value is out of bounds. In the last row the raw string puts a backslash and a `t` in the
    // file, a legal JSON escape, so the tab is found only once the device name is checked.
    const Case cases[] = {
        {"unknown key", R"({"schema": 1, "theme": "dark"})", LoadErrorKind::Malformed, unknown_key},
        {"not JSON", "preferences", LoadErrorKind::Malformed, "expected value at line 1 column 1"},
        {"empty file", "", LoadErrorKind::Malformed,
         "EOF while parsing a value at line 1 column 0"},
        {"schema 2", defaults_with(R"("schema": 1)", R"("schema": 2)"), LoadErrorKind::Invalid,
         "Unsupported settings version or search range"},
        {"device holding a tab", defaults_with(R"("device": null)", R"("device": "USB\tAudio")"),
         LoadErrorKind::Invalid, "Audio output preferences exceed their supported bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends with a valid file in place, so each gets a directory of its own.
        const TempDir dir;
        const std::string path = dir.path("preferences.json");
        write_file(path, c.content);

        const auto loaded = settings_file::load(path);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().kind, c.kind);
        EXPECT_EQ(loaded.error().message(), c.sentence);

        EXPECT_EQ(save_outcome(path, AppPreferences{}, false),
                  std::string(unverified) + c.sentence + " [preserved]");
        EXPECT_EQ(read_file(path), c.content);

        // The same path that just refused an ordinary save accepts a reset, and the load below
        // proves that the damaged content was replaced.
        EXPECT_EQ(save_outcome(path, customised(), true), "(saved)");
        EXPECT_TRUE(loads_as(path, customised()));
    }
}

TEST(SettingsFile, NonRegularEntriesAndFailedLookupsArePreserved) {
    const TempDir dir;
    const std::string directory = dir.path("preferences.json");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    EXPECT_EQ(load_outcome(directory), "Settings are not a bounded regular file");
    EXPECT_EQ(save_outcome(directory, AppPreferences{}, false),
              std::string(unverified) + "Settings are not a bounded regular file [preserved]");
    EXPECT_TRUE(std::filesystem::is_directory(directory));

    // A path through a regular file fails its lookup with the system's text.
    const std::string plain = dir.path("plain");
    write_file(plain, "x");
    // `plain` is a file, so the lookup fails with ENOTDIR (20). Unlike a missing parent, this does
    // not fall back to the defaults.
    const auto loaded = settings_file::load(plain + "/preferences.json");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, LoadErrorKind::System);
    EXPECT_EQ(loaded.error().message(), "Not a directory (os error 20)");
    EXPECT_EQ(save_outcome(plain + "/preferences.json", AppPreferences{}, false),
              std::string(unverified) + "Not a directory (os error 20) [preserved]");
    // With a reset the old file is not verified, so the failure comes from the save's own work
    // below a regular file and carries the bare system text, with no prefix and no flag.
    EXPECT_EQ(save_outcome(plain + "/lutmora/preferences.json", AppPreferences{}, true),
              "Not a directory (os error 20)");
    EXPECT_EQ(read_file(plain), "x");
}

TEST(SettingsFile, OrdinarySaveReplacesAValidFile) {
    const TempDir dir;
    const std::string path = dir.path("preferences.json");
    ASSERT_EQ(save_outcome(path, AppPreferences{}, false), "(saved)");
    // No reset is needed here, because the file already in place loads cleanly.
    EXPECT_EQ(save_outcome(path, customised(), false), "(saved)");
    EXPECT_TRUE(loads_as(path, customised()));
}

TEST(SettingsFile, InvalidPreferencesAreNeverWritten) {
    const TempDir dir;
    const std::string path = dir.path("lutmora/preferences.json");
    AppPreferences too_far = customised();
    // One past the default upper bound of 24. The rest of `customised()` is valid, so this is the
    // only reason for the refusal.
    too_far.search.last = 25;
    AppPreferences bad_pick = customised();
    bad_pick.audition.sound.pick_position = 0.01F;
    struct Case {
        const char* name;
        AppPreferences preferences;
        bool reset;
        const char* expected;
    };
    const Case cases[] = {
        {"search range", too_far, false, "Unsupported settings version or search range"},
        {"pick position on reset", bad_pick, true,
         "Audition pick position is outside its supported range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save_outcome(path, c.preferences, c.reset), c.expected);
        // Preferences are validated before the disk is touched, with or without a reset: not even
        // the parent directory has been created.
        EXPECT_FALSE(std::filesystem::exists(dir.path("lutmora")));
    }
}

TEST(SettingsFile, SaveNeedsAParentDirectory) {
    // Neither path names a directory to write into. A bare file name differs: as the next test
    // shows, it means the current directory.
    for (const char* path : {"", "/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(save_outcome(path, AppPreferences{}, true), "Settings need a parent directory");
    }
}

TEST(SettingsFile, BareFileNameSavesInTheCurrentDirectory) {
    const TempDir dir;
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    // The working directory belongs to the whole process, so the outcome is only stored here and
    // checked after the old directory is back.
    const std::string outcome = save_outcome("preferences.json", AppPreferences{}, false);
    std::filesystem::current_path(previous);
    EXPECT_EQ(outcome, "(saved)");
    EXPECT_EQ(read_file(dir.path("preferences.json")), default_preferences_text);
}

} // namespace preferences_settings_file_test
} // namespace
