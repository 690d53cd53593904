// The running AppImage: the file test, its recognition at start-up (in a
// helper process placed inside an AppImage's folder), and the guarded
// in-place replacement.
#include "install/appimage.hpp"

#include "fake_appimage.hpp"
#include "lock_holder.hpp"
#include "run_command.hpp"
#include "scoped_environment.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace appimage_test {

namespace fs = std::filesystem;
using test_support::permissions_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit::AppImageInfo;
using update_kit::Download;
using update_kit::Installed;
using update_kit_test::fake_appimage;
using update_kit_test::identity_now;

// Spelled out in full because the tests compare whole messages. One text covers a changed
// modification time, a changed size and another file at the same path.
const std::string changed_after_startup =
    "The installed AppImage changed after startup. Reopen it and check for updates.";
// Expected for a link, a folder and a pipe alike, even when the link leads to a valid AppImage.
const std::string not_regular = "The AppImage is not a regular file.";
// Expected when the header is long enough to read but its marks are wrong, be it the ELF mark or
// the AppImage type.
const std::string not_appimage = "The file is not a supported AppImage.";

// Folder enumeration has no fixed order, so the names are sorted to let tests compare the whole
// list. A temporary or lock file left behind then shows up as an extra entry.
std::vector<std::string> sorted_entries(const std::string& folder) {
    auto names = test_support::entries_of(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry on disk differs from a valid type 2 file in one respect, and the table pairs it with
// the exact failure text, or with none when the file must be accepted.
TEST(CheckAppImageFile, AcceptsOnlyARegularType2AppImage) {
    const TempDir dir;
    const std::string type2 = fake_appimage("payload");
    write_file(dir.path("type2"), type2);
    // The boundary of the header read: 11 bytes are enough to be accepted without any payload,
    // while 10 end in the short-read failure rather than in "not a supported AppImage".
    write_file(dir.path("eleven"), type2.substr(0, 11));
    write_file(dir.path("ten"), type2.substr(0, 10));
    write_file(dir.path("type1"), fake_appimage("payload", 1));
    std::string not_elf = type2;
    // Only the second byte changes, so a check that looked at the first byte or the AppImage mark
    // alone would still accept the file.
    not_elf[1] = 'X';
    write_file(dir.path("not-elf"), not_elf);
    write_file(dir.path("empty"), "");
    fs::create_symlink(dir.path("type2"), dir.path("link"));
    fs::create_directory(dir.path("folder"));
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
    // forever, so the check has to refuse it without hanging.
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"type2", std::nullopt},
        {"eleven", std::nullopt},
        {"ten", "failed to fill whole buffer"},
        {"empty", "failed to fill whole buffer"},
        {"type1", not_appimage},
        {"not-elf", not_appimage},
        {"link", not_regular},
        {"folder", not_regular},
        {"pipe", not_regular},
        {"missing", "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = update_kit::check_appimage_file(dir.path(c.name));
        if (c.failure) {
            EXPECT_EQ(file.error(), *c.failure);
            continue;
        }
        ASSERT_TRUE(file) << file.error();
        // Handed back at its start.
        char first = 0;
        // The check has to read the header to judge it. Getting the very first byte here shows
        // that the descriptor's offset is back at 0, so a caller that reads on from it gets the
        // whole file.
        EXPECT_EQ(::read(file->descriptor(), &first, 1), 1);
        EXPECT_EQ(first, '\x7f');
    }
}

// Sets up an installed AppImage, a staged newer one and the release record matching the staged
// bytes. The two contents differ, so reading the installed path tells whether a replacement took
// place.
class ReplaceAppImage : public ::testing::Test {
protected:
    ReplaceAppImage()
        : old_bytes_(fake_appimage("the running release")),
          new_bytes_(fake_appimage(update_kit_test::patterned_bytes(300000))),
          release_(update_kit_test::release_of(new_bytes_, "https://downloads.invalid")) {
        fs::create_directories(dir_.path("apps"));
        fs::create_directories(dir_.path("staged"));
        write_file(installed(), old_bytes_);
        // The installed file gets 0755 and the staged one 0600, so a replacement that carried over
        // the staged file's mode would be noticed.
        fs::permissions(installed(), fs::perms(0755));
        write_file(staged(), new_bytes_);
        fs::permissions(staged(), fs::perms(0600));
    }

    [[nodiscard]] std::string installed() const { return dir_.path("apps/Lutmora.AppImage"); }
    [[nodiscard]] std::string staged() const {
        return dir_.path("staged/lutmora-1.4.0-linux-x64.AppImage");
    }

    // The installed file is as it was and nothing was left beside it.
    void expect_untouched(const AppImageInfo& recorded) const {
        EXPECT_EQ(read_file(installed()), old_bytes_);
        // Equal bytes alone would not reveal a rewrite with the same content; the inode and the
        // modification time in the identity do.
        EXPECT_EQ(identity_now(installed()), recorded);
        EXPECT_EQ(sorted_entries(dir_.path("apps")),
                  (std::vector<std::string>{"Lutmora.AppImage"}));
    }

    // Members are initialised in this order, whatever the constructor's list says: `release_` is
    // computed from `new_bytes_` and must stay below it.
    TempDir dir_;
    std::string old_bytes_;
    std::string new_bytes_;
    Download release_;
};

TEST_F(ReplaceAppImage, ReplacesTheFileInPlaceKeepingItsMode) {
    for (const unsigned mode : {0755U, 0700U, 0775U}) {
        SCOPED_TRACE(mode);
        // The previous round left the new release here, so the old bytes are put back before each
        // mode is tried.
        write_file(installed(), old_bytes_);
        fs::permissions(installed(), fs::perms(mode));
        // Taken after the write, which alters the size and modification time. An identity recorded
        // earlier would make the installation refuse the file as changed.
        const AppImageInfo recorded = identity_now(installed());
        // What the running program holds open keeps the old bytes.
        const int running = ::open(installed().c_str(), O_RDONLY | O_CLOEXEC);

        const auto result = update_kit::install_update(recorded, staged(), release_);

        ASSERT_TRUE(result) << result.error();
        // A default `Installed` carries no warning, so this also shows that flushing the folder
        // succeeded.
        EXPECT_EQ(*result, Installed{});
        EXPECT_EQ(read_file(installed()), new_bytes_);
        EXPECT_EQ(permissions_of(installed()), mode);
        // Another inode means a new file took over the path instead of the old one being
        // overwritten. The descriptor still open on the old file keeps its inode number from being
        // reused.
        EXPECT_NE(identity_now(installed()).inode, recorded.inode);
        EXPECT_EQ(sorted_entries(dir_.path("apps")),
                  (std::vector<std::string>{"Lutmora.AppImage"}));
        EXPECT_EQ(read_file(staged()), new_bytes_);
        char first[11] = {};
        EXPECT_EQ(::pread(running, first, sizeof first, 0), 11);
        EXPECT_EQ(std::string(first, 11), old_bytes_.substr(0, 11));
        ::close(running);
    }
}

// Each case alters the installed file after its identity was recorded, and the installation must
// then refuse and leave the altered file as it is.
TEST_F(ReplaceAppImage, AFileThatChangedAfterStartupIsLeftAlone) {
    struct Case {
        std::string label;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"touched",
         [&] {
             // `UTIME_OMIT` leaves the access time alone. Only the modification time moves, to
             // 1,700,000,000 s and 5 ns, while size and inode stay the same.
             const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 5}};
             ASSERT_EQ(::utimensat(AT_FDCWD, installed().c_str(), times, 0), 0);
         }},
        {"grown",
         [&] {
             const AppImageInfo before = identity_now(installed());
             write_file(installed(), old_bytes_ + "more");
             // The modification time put back: only the size tells.
             const timespec keep[2] = {{0, UTIME_OMIT},
                                       {before.modified_seconds, before.modified_nanoseconds}};
             ASSERT_EQ(::utimensat(AT_FDCWD, installed().c_str(), keep, 0), 0);
         }},
        {"replaced by another file",
         [&] {
             // Same bytes and same size, but the rename puts a different inode at the installed
             // path.
             write_file(dir_.path("apps/other"), old_bytes_);
             fs::rename(dir_.path("apps/other"), installed());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(installed(), old_bytes_);
        const AppImageInfo recorded = identity_now(installed());
        c.change();
        // The identity after the change, to compare with the one after the refusal: `recorded` no
        // longer describes the file by then.
        const AppImageInfo now = identity_now(installed());
        // Comparing the whole result with an `unexpected` also fails cleanly if the installation
        // succeeds, without reading an error that is not there.
        EXPECT_EQ(update_kit::install_update(recorded, staged(), release_),
                  std::unexpected(changed_after_startup));
        const std::string bytes = read_file(installed());
        EXPECT_NE(bytes, new_bytes_);
        EXPECT_EQ(identity_now(installed()), now);
        EXPECT_EQ(sorted_entries(dir_.path("apps")),
                  (std::vector<std::string>{"Lutmora.AppImage"}));
    }
}

TEST_F(ReplaceAppImage, RefusesWhatIsNoType2AppImageOrNoLongerTheVerifiedInstaller) {
    struct Case {
        std::string label;
        std::function<void()> prepare;
        std::string failure;
    };
    const Case cases[] = {
        {"installed file of type 1",
         [&] { write_file(installed(), fake_appimage("the running release", 1)); }, not_appimage},
        {"installed file of 10 bytes", [&] { write_file(installed(), old_bytes_.substr(0, 10)); },
         "failed to fill whole buffer"},
        {"installed path a link",
         [&] {
             // The link's target is a valid AppImage, so the refusal can only come from the path
             // being a link.
             write_file(dir_.path("apps/real.AppImage"), old_bytes_);
             fs::remove(installed());
             fs::create_symlink(dir_.path("apps/real.AppImage"), installed());
         },
         not_regular},
        {"staged installer altered after its download",
         [&] {
             std::string altered = new_bytes_;
             // One flipped bit beyond the 11-byte header: size and type still match, so only a
             // check of the content can tell.
             altered[100] ^= 0x01;
             write_file(staged(), altered);
         },
         "The saved installer failed verification."},
        {"staged installer of type 1 matching its record",
         [&] {
             // Swaps the 11-byte type 2 header for a type 1 header and then remakes the record
             // from the result. Verification therefore passes, and the type check is what refuses.
             write_file(staged(), fake_appimage(new_bytes_.substr(11), 1));
             release_ = update_kit_test::release_of(read_file(staged()), "https://d.invalid");
         },
         not_appimage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cases leave things behind, such as a link and its target, so the folder is rebuilt. The
        // staged file and `release_` are reset too, all before `prepare` runs, since it may alter
        // any of them.
        fs::remove_all(dir_.path("apps"));
        fs::create_directories(dir_.path("apps"));
        write_file(installed(), old_bytes_);
        write_file(staged(), new_bytes_);
        release_ = update_kit_test::release_of(new_bytes_, "https://downloads.invalid");
        c.prepare();
        const std::string before = read_file(installed());
        const auto entries = sorted_entries(dir_.path("apps"));
        // The identity is read after `prepare`, so the file does not count as changed since
        // startup and each case reaches its own failure.
        EXPECT_EQ(update_kit::install_update(identity_now(installed()), staged(), release_),
                  std::unexpected(c.failure));
        EXPECT_EQ(read_file(installed()), before);
        EXPECT_EQ(sorted_entries(dir_.path("apps")), entries);
    }
}

TEST_F(ReplaceAppImage, WithoutARunningAppImageTheVerifiedInstallerIsNotInstalled) {
    EXPECT_EQ(update_kit::install_update(std::nullopt, staged(), release_),
              std::unexpected(std::string("Run the installed AppImage to update it in place.")));
    // The staged installer is verified first.
    write_file(staged(), "altered");
    // Still no running AppImage, yet the answer is now the verification failure, which proves the
    // order of the two checks.
    EXPECT_EQ(update_kit::install_update(std::nullopt, staged(), release_),
              std::unexpected(std::string("The saved installer failed verification.")));
}

TEST_F(ReplaceAppImage, AnotherInstanceHoldingTheLockIsNotDisturbed) {
    const AppImageInfo recorded = identity_now(installed());
    update_kit_test::LockHolder holder(installed());
    // The lock is released only further down, so an installation that waited for it would hang
    // here instead of failing at once.
    EXPECT_EQ(update_kit::install_update(recorded, staged(), release_),
              std::unexpected(std::string("Another instance is replacing the AppImage.")));
    expect_untouched(recorded);
    holder.release();
    // The identity recorded at the start is still accepted, because the refused attempt did not
    // touch the file.
    EXPECT_TRUE(update_kit::install_update(recorded, staged(), release_));
}

TEST_F(ReplaceAppImage, AFolderThatCannotBeFlushedAfterTheRenameStillCountsAsInstalled) {
    const AppImageInfo recorded = identity_now(installed());
    const auto result = update_kit::install_update(
        recorded, staged(), release_,
        [](std::string_view) -> std::expected<void, int> { return std::unexpected(EIO); });
    ASSERT_TRUE(result) << result.error();
    // The flush runs after the rename, so its failure cannot undo the installation. The error
    // number from the injected function, `EIO`, comes back as the system's text in the warning.
    EXPECT_EQ(result->warning, "Input/output error (os error 5)");
    EXPECT_EQ(read_file(installed()), new_bytes_);
    EXPECT_EQ(permissions_of(installed()), 0755U);
}

// The helper that prints what detect_appimage finds, run as the program
// inside a mounted AppImage would be.
class DetectAppImage : public ::testing::Test {
protected:
    DetectAppImage() {
        fs::create_directories(dir_.path("mount/usr/bin"));
        // A real copy, so that the program runs from inside the folder; the original probe serves
        // as the program outside it. A plain folder stands in for the mount.
        fs::copy_file(LUTMORA_APPIMAGE_PROBE, inside());
        write_file(appimage(), fake_appimage("payload"));
        fs::create_symlink(appimage(), dir_.path("link.AppImage"));
        fs::create_symlink(dir_.path("mount"), dir_.path("mount-link"));
    }

    [[nodiscard]] std::string inside() const { return dir_.path("mount/usr/bin/probe"); }
    [[nodiscard]] std::string appimage() const { return dir_.path("Lutmora.AppImage"); }

    // Must match the probe's output format field by field, including the single spaces and the
    // final newline.
    [[nodiscard]] std::string expected_line() const {
        const AppImageInfo info = identity_now(appimage());
        std::ostringstream line;
        line << info.path << ' ' << info.device << ' ' << info.inode << ' ' << info.size << ' '
             << info.modified_seconds << ' ' << info.modified_nanoseconds << '\n';
        return line.str();
    }

    TempDir dir_;
};

TEST_F(DetectAppImage, RecognisesOnlyAProgramRunningFromTheMountedAppImage) {
    struct Case {
        std::string label;
        std::string program;
        // The variables handed to the program; the "unset" cases simply leave one out.
        std::vector<std::string> environment;
        bool detected;
    };
    const std::string mount = "APPDIR=" + dir_.path("mount");
    const std::string image = "APPIMAGE=" + appimage();
    // Lying somewhere below APPDIR is not enough: the root folder and the temporary folder both
    // contain the program, yet both are refused. A link is accepted for APPDIR but not for
    // APPIMAGE.
    const Case cases[] = {
        {"inside usr/bin of APPDIR", inside(), {mount, image}, true},
        {"APPDIR through a link", inside(), {"APPDIR=" + dir_.path("mount-link"), image}, true},
        {"APPDIR with a trailing slash", inside(), {mount + "/", image}, true},
        {"APPDIR unset", inside(), {image}, false},
        {"APPIMAGE unset", inside(), {mount}, false},
        {"APPDIR the root folder", inside(), {"APPDIR=/", image}, false},
        {"APPDIR missing", inside(), {"APPDIR=" + dir_.path("gone"), image}, false},
        {"APPDIR elsewhere", inside(), {"APPDIR=" + dir_.path(""), image}, false},
        {"the program outside APPDIR", LUTMORA_APPIMAGE_PROBE, {mount, image}, false},
        {"APPIMAGE relative", inside(), {mount, "APPIMAGE=Lutmora.AppImage"}, false},
        {"APPIMAGE empty", inside(), {mount, "APPIMAGE="}, false},
        {"APPIMAGE a link", inside(), {mount, "APPIMAGE=" + dir_.path("link.AppImage")}, false},
        {"APPIMAGE no AppImage", inside(), {mount, "APPIMAGE=" + inside()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string printed = update_kit_test::run_for_output(c.program, c.environment);
        EXPECT_EQ(printed, c.detected ? expected_line() : "none\n");
    }
}

} // namespace appimage_test
} // namespace
