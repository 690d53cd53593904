// The whole road of an update in headless frames of a program started from
// a fake AppImage (a helper process whose executable lies in the mounted
// image's usr/bin), against an update service and download host on
// 127.0.0.1: check, offer, download, staged installer, installation, and the
// AppImage replaced in place with the new version pending.
#include "fake_appimage.hpp"
#include "https_test_server.hpp"
#include "run_command.hpp"
#include "sample_replies.hpp"
#include "test_authority.hpp"

#include "settings/prefs_file.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {
namespace update_end_to_end_test {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit_test::ScriptedReply;

TEST(UpdateEndToEnd, CheckDownloadAndInstallReplaceTheRunningAppImage) {
    TempDir dir;
    const update_kit_test::TestAuthority authority("Lutmora test root");
    update_kit_test::HttpsTestServer server(
        authority.issue_server(update_kit_test::loopback_names()));
    const std::string installer =
        update_kit_test::fake_appimage(update_kit_test::patterned_bytes(1 << 20));
    const update_kit::Download release = update_kit_test::release_of(installer, server.origin());
    nlohmann::ordered_json offer = update_kit_test::offer_reply(server.origin());
    offer["download"]["size"] = release.size;
    offer["download"]["sha256"] = release.sha256;
    const std::string download_path = "/downloads/lutmora/" + release.file_name;
    // The responder keeps its own copies: the server's thread may still be
    // in it when this body's locals are gone.
    server.set_responder([offer = offer.dump(), installer,
                          download_path](const update_kit_test::RecordedRequest& request) {
        if (request.target.starts_with("/api/products/lutmora/updates/latest?")) {
            return ScriptedReply{200, {}, offer};
        }
        if (request.target == download_path) {
            return ScriptedReply{200, {}, installer};
        }
        return ScriptedReply{404, {}, "not here"};
    });

    // The mounted image with the program inside, the image file beside it.
    fs::create_directories(dir.path("mount/usr/bin"));
    const std::string program = dir.path("mount/usr/bin/lutmora");
    fs::copy_file(LUTMORA_FRAME_DRIVER, program);
    const std::string appimage = dir.path("Lutmora.AppImage");
    write_file(appimage, update_kit_test::fake_appimage("the running version"));
    fs::permissions(appimage, fs::perms(0755));
    write_file(dir.path("trust.pem"), authority.certificate_pem());
    // Automatic checks off: the user asks for the check.
    const std::string settings = dir.path("config/velmor-software/lutmora/updates.json");
    fs::create_directories(fs::path(settings).parent_path());
    write_file(settings, update_kit::serialize_prefs(update_kit::Prefs{false, 0, std::nullopt}));

    const std::string printed = update_kit_test::run_for_output(
        program, {"APPDIR=" + dir.path("mount"), "APPIMAGE=" + appimage,
                  "XDG_CONFIG_HOME=" + dir.path("config"), "XDG_CACHE_HOME=" + dir.path("cache"),
                  "HOME=" + dir.path(""), "UPDATE_TEST_ORIGIN=" + server.origin(),
                  "UPDATE_TEST_TRUST=" + dir.path("trust.pem")});
    EXPECT_EQ(printed, "Check\nAvailable\nDownload\nReady\nInstall\nDone\n");

    EXPECT_EQ(read_file(appimage), installer) << "the AppImage was replaced in place";
    struct stat status {};
    ASSERT_EQ(::stat(appimage.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u) << "with the old file's permission bits";
    const auto prefs = update_kit::read_prefs(settings);
    ASSERT_TRUE(prefs) << prefs.error();
    EXPECT_EQ(prefs->pending, "1.4.0") << "until the new version runs";
    EXPECT_EQ(read_file(dir.path("cache/velmor-software/lutmora/updates/" + release.file_name)),
              installer)
        << "the staged installer stays";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target,
              "/api/products/lutmora/updates/latest?currentVersion=0.2.2&platform=linux-x64&"
              "arch=x86_64&channel=stable");
    EXPECT_EQ(requests[1].target, download_path);
}

} // namespace update_end_to_end_test
} // namespace
