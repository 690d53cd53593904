// Validation of the update service's reply: every way an answer can be
// inconsistent with the question or the naming rules, one table.
#include "release/feed.hpp"

#include "sample_replies.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace validate_reply_test {

using update_kit::Download;
using update_kit::Platform;
using Json = nlohmann::ordered_json;

// The edits below rely on this being 64 characters: substr(1) yields the 63-character case and one
// appended "0" the 65-character case.
constexpr std::string_view digest = update_kit_test::sample_digest;
// Refusals are compared with this exact text, so rewording the message in the validator means
// changing it here too. It does not say which rule was broken, so a new refusing case should
// differ from an accepted reply in one respect; otherwise it may pass because of an unrelated
// rule.
const std::string inconsistent = "The update service returned inconsistent release information.";

// Returns a reference into the configuration, which relies on product_client_config() handing out
// an object that outlives the call.
const std::string& download_origin() {
    return update_kit::product_client_config().download_origin;
}

// Each call builds a fresh reply, so one case's edit can't reach another. Unedited, it answers the
// defaults in Case: running 0.2.2 on LinuxX64, offered 1.4.0 as an AppImage.
Json offer() {
    return update_kit_test::offer_reply(download_origin());
}

// The same offer of the Windows installer.
Json windows_offer() {
    Json reply = offer();
    // Used for both fileName and url, so the two agree and the Windows cases are judged on
    // platform and location alone.
    const std::string file_name = "lutmora-1.4.0-windows-x64-setup.exe";
    reply["download"]["fileName"] = file_name;
    reply["download"]["url"] = download_origin() + "/downloads/lutmora/" + file_name;
    reply["download"]["platform"] = "windows-x64";
    reply["download"]["kind"] = "nsis";
    return reply;
}

// Joins origin, version, digest and file name, as in origin +
// "/repairs/lutmora/1.4.0/<sha256>/lutmora-1.4.0-linux-x64.AppImage". Unlike a downloads location,
// the path carries version and digest, and the cases below falsify each of these in turn.
std::string repairs_url(std::string_view version, std::string_view sha256,
                        std::string_view file_name) {
    return download_origin() + "/repairs/lutmora/" + std::string(version) + "/" +
           std::string(sha256) + "/" + std::string(file_name);
}

// Replaces the first `from` in `text` by `to`.
std::string replace(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    // Without this check, a changed sample reply would leave the text unedited and the case would
    // test something other than its label. It is a non-fatal EXPECT because ASSERT macros can't be
    // used in a function that returns a value.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Offer stands for a result holding a Download, UpToDate for a successful result holding an empty
// optional, and Inconsistent for an error.
enum class Expect { Offer, UpToDate, Inconsistent };

// Filled by position, with trailing fields falling back to their defaults. A case that changes
// only the running version must therefore also spell out platform and product.
struct Case {
    std::string label;
    // Called inside the test loop, so a failed replace() is reported under the label of its case.
    std::function<std::string()> body;
    Expect expect;
    Platform platform = Platform::LinuxX64;
    std::string product = "lutmora";
    std::string running = "0.2.2";
};

// The default argument is evaluated anew at each call, so every case owns its base reply. The edit
// itself waits until the body is requested.
std::function<std::string()> edited(std::function<void(Json&)> edit, Json base = offer()) {
    // mutable because the edit changes the captured base in place. A second call would edit an
    // already edited reply; the test calls each body once.
    return [edit = std::move(edit), base = std::move(base)]() mutable {
        edit(base);
        return base.dump();
    };
}

// Sets the version and the flag, then lets `download` decide what becomes of the download record.
// Despite the name, it also builds contradictory replies, such as "0.2.2" with available set to
// true.
std::function<std::string()> up_to_date(std::string latest, bool available,
                                        std::function<void(Json&)> download) {
    return edited([latest, available, download](Json& reply) {
        reply["latestVersion"] = latest;
        reply["updateAvailable"] = available;
        download(reply);
    });
}

const auto null_download = [](Json& reply) {
    reply["download"] = nullptr;
};
// Removes the key altogether, as opposed to giving it the value null; both count as nothing
// offered.
const auto no_download = [](Json& reply) {
    reply.erase("download");
};
// Leaves the 1.4.0 record in place, so the reply carries a download although its flag says there
// is no update.
const auto keep_download = [](Json&) {
};

// Built when the test runs, not during static initialisation, because the replies need the
// configured download origin.
std::vector<Case> cases() {
    // Edits the serialised reply, for what a Json value can't hold: a repeated key, a trailing
    // comma, text after the end. Json is the ordered variant, so keys keep their insertion order;
    // the trailing comma case needs that, since it looks for "}}", which exists only while
    // download is the last key.
    const auto text = [](std::function<std::string(std::string)> edit) {
        return [edit] {
            return edit(offer().dump());
        };
    };
    // Limits are tested from both sides: sizes 1 and 4294967296 (2^32) pass, 0 and 4294967297
    // don't. The upper limit itself does not fit in 32 bits.
    return {
        {"a consistent offer", text([](std::string s) { return s; }), Expect::Offer},
        {"white space after the reply", text([](std::string s) { return s + " \n\t\r "; }),
         Expect::Offer},
        {"unknown keys at both levels are skipped", edited([](Json& r) {
             r["notice"] = "x";
             // The braces make a JSON array, so the value to be skipped is a nested one and not
             // just a scalar.
             r["download"]["mirror"] = {1, 2};
         }),
         Expect::Offer},
        // The running version itself, or an older one: up to date only when
        // nothing is offered.
        {"latest equals running, nothing offered", up_to_date("0.2.2", false, null_download),
         Expect::UpToDate},
        {"latest equals running, download absent", up_to_date("0.2.2", false, no_download),
         Expect::UpToDate},
        {"latest older than running", up_to_date("0.2.1", false, null_download), Expect::UpToDate},
        {"latest equals running but an update is announced",
         up_to_date("0.2.2", true, null_download), Expect::Inconsistent},
        {"latest equals running but a download is given", up_to_date("0.2.2", false, keep_download),
         Expect::Inconsistent},
        // A newer release.
        {"newer, nothing announced", up_to_date("1.4.0", false, null_download), Expect::UpToDate},
        {"newer, announced without a download", up_to_date("1.4.0", true, null_download),
         Expect::Inconsistent},
        {"newer, a download not announced", up_to_date("1.4.0", false, keep_download),
         Expect::Inconsistent},
        {"a current version other than the running one", text([](std::string s) { return s; }),
         Expect::Inconsistent, Platform::LinuxX64, "lutmora", "0.2.3"},
        // Versions.
        {"latest is a pre-release", edited([](Json& r) {
             // Changed together with the record's version, so that the two still agree with each
             // other.
             r["latestVersion"] = "1.4.0-beta.1";
             r["download"]["version"] = "1.4.0-beta.1";
         }),
         Expect::Inconsistent},
        {"latest carries build metadata", edited([](Json& r) { r["latestVersion"] = "1.4.0+7"; }),
         Expect::Inconsistent},
        {"latest of two parts", edited([](Json& r) { r["latestVersion"] = "1.4"; }),
         Expect::Inconsistent},
        {"latest with a leading space", edited([](Json& r) { r["latestVersion"] = " 1.4.0"; }),
         Expect::Inconsistent},
        {"running version is no semantic version", text([](std::string s) { return s; }),
         Expect::Inconsistent, Platform::LinuxX64, "lutmora", "0.2"},
        {"current version differs by build metadata",
         edited([](Json& r) { r["currentVersion"] = "0.2.2+1"; }), Expect::Inconsistent},
        // Product and channel.
        {"channel Stable", edited([](Json& r) { r["channel"] = "Stable"; }), Expect::Inconsistent},
        {"another product", edited([](Json& r) { r["product"] = "lutmora-pro"; }),
         Expect::Inconsistent},
        {"a product id with a capital letter", edited([](Json& r) { r["product"] = "Lutmora"; }),
         Expect::Inconsistent, Platform::LinuxX64, "Lutmora"},
        // Size.
        {"size 0", edited([](Json& r) { r["download"]["size"] = 0; }), Expect::Inconsistent},
        {"size 1", edited([](Json& r) { r["download"]["size"] = 1; }), Expect::Offer},
        {"size 4294967296", edited([](Json& r) { r["download"]["size"] = 4294967296ULL; }),
         Expect::Offer},
        {"size 4294967297", edited([](Json& r) { r["download"]["size"] = 4294967297ULL; }),
         Expect::Inconsistent},
        {"size negative", edited([](Json& r) { r["download"]["size"] = -1; }),
         Expect::Inconsistent},
        {"size fractional", text([](std::string s) { return replace(s, "1048576", "1048576.0"); }),
         Expect::Inconsistent},
        {"size in exponent form", text([](std::string s) { return replace(s, "1048576", "1e6"); }),
         Expect::Inconsistent},
        {"size as text", edited([](Json& r) { r["download"]["size"] = "1048576"; }),
         Expect::Inconsistent},
        // Digest.
        {"digest in upper case", text([](std::string s) {
             // Still 64 characters, so length can't be the cause of the refusal.
             return replace(s, digest,
                            "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
         }),
         Expect::Inconsistent},
        {"digest of 63 characters",
         edited([](Json& r) { r["download"]["sha256"] = std::string(digest.substr(1)); }),
         Expect::Inconsistent},
        {"digest of 65 characters",
         edited([](Json& r) { r["download"]["sha256"] = std::string(digest) + "0"; }),
         Expect::Inconsistent},
        {"digest with a non-hexadecimal letter",
         edited([](Json& r) { r["download"]["sha256"] = "g" + std::string(digest.substr(1)); }),
         Expect::Inconsistent},
        // Names and locations.
        {"record version written differently",
         edited([](Json& r) { r["download"]["version"] = "v1.4.0"; }), Expect::Inconsistent},
        {"file name from a version written differently", edited([](Json& r) {
             // Name and location both say 1.4 and so match each other; what they contradict is the
             // version 1.4.0.
             r["download"]["fileName"] = "lutmora-1.4-linux-x64.AppImage";
             r["download"]["url"] =
                 download_origin() + "/downloads/lutmora/lutmora-1.4-linux-x64.AppImage";
         }),
         Expect::Inconsistent},
        {"a downloads location with another file name", edited([](Json& r) {
             r["download"]["url"] =
                 download_origin() + "/downloads/lutmora/lutmora-1.3.0-linux-x64.AppImage";
         }),
         Expect::Inconsistent},
        {"a location on another host", edited([](Json& r) {
             // Path and file name stay correct, leaving the origin as the only difference.
             r["download"]["url"] =
                 "https://elsewhere.invalid/downloads/lutmora/lutmora-1.4.0-linux-x64.AppImage";
         }),
         Expect::Inconsistent},
        {"a location over plain HTTP", edited([](Json& r) {
             std::string url = r["download"]["url"];
             r["download"]["url"] = replace(url, "https://", "http://");
         }),
         Expect::Inconsistent},
        {"the repairs location for the AppImage", edited([](Json& r) {
             r["download"]["url"] =
                 repairs_url("1.4.0", digest, "lutmora-1.4.0-linux-x64.AppImage");
         }),
         Expect::Offer},
        {"a repairs location with another digest", edited([](Json& r) {
             // Well formed as a digest, but not the one in the record's sha256.
             r["download"]["url"] =
                 repairs_url("1.4.0", std::string(64, 'a'), "lutmora-1.4.0-linux-x64.AppImage");
         }),
         Expect::Inconsistent},
        {"a repairs location with another version", edited([](Json& r) {
             r["download"]["url"] =
                 repairs_url("1.3.9", digest, "lutmora-1.4.0-linux-x64.AppImage");
         }),
         Expect::Inconsistent},
        {"the Windows installer at its downloads location", edited([](Json&) {}, windows_offer()),
         Expect::Offer, Platform::WindowsX64},
        {"the Windows installer at a repairs location",
         edited(
             [](Json& r) {
                 // Version, digest and file name all match the record. The same form is accepted
                 // for the AppImage, so the refusal hangs on the kind of package.
                 r["download"]["url"] =
                     repairs_url("1.4.0", digest, "lutmora-1.4.0-windows-x64-setup.exe");
             },
             windows_offer()),
         Expect::Inconsistent, Platform::WindowsX64},
        {"the Windows installer offered to Linux", edited([](Json&) {}, windows_offer()),
         Expect::Inconsistent},
        {"the AppImage offered to Windows", text([](std::string s) { return s; }),
         Expect::Inconsistent, Platform::WindowsX64},
        {"another platform text",
         edited([](Json& r) { r["download"]["platform"] = "linux-arm64"; }), Expect::Inconsistent},
        {"another arch text", edited([](Json& r) { r["download"]["arch"] = "aarch64"; }),
         Expect::Inconsistent},
        {"another kind text", edited([](Json& r) { r["download"]["kind"] = "deb"; }),
         Expect::Inconsistent},
        // The reading itself.
        {"a key given twice", text([](std::string s) {
             // The valid value comes second, so a parser that lets the last duplicate win would
             // accept this reply.
             return replace(s, R"("channel":"stable")", R"("channel":"beta","channel":"stable")");
         }),
         Expect::Inconsistent},
        {"a key given twice in the download", text([](std::string s) {
             // Both values are equal and valid: the repetition itself is refused, whichever one
             // would be kept.
             return replace(s, R"("kind":"appimage")", R"("kind":"appimage","kind":"appimage")");
         }),
         Expect::Inconsistent},
        {"a trailing comma", text([](std::string s) { return replace(s, "}}", "},}"); }),
         Expect::Inconsistent},
        {"a second value after the reply", text([](std::string s) { return s + " {}"; }),
         Expect::Inconsistent},
        {"a missing required key", edited([](Json& r) { r.erase("updateAvailable"); }),
         Expect::Inconsistent},
        {"a missing download key", edited([](Json& r) { r["download"].erase("sha256"); }),
         Expect::Inconsistent},
        {"a mistyped flag", edited([](Json& r) { r["updateAvailable"] = "true"; }),
         Expect::Inconsistent},
        {"a download that is no object", edited([](Json& r) { r["download"] = "none"; }),
         Expect::Inconsistent},
        {"an array instead of the reply", text([](std::string s) { return "[" + s + "]"; }),
         Expect::Inconsistent},
        {"nothing at all", text([](std::string) { return std::string(); }), Expect::Inconsistent},
    };
}

// Derives the expected record from the body under test, so an edited value such as size 1 needs no
// separate expectation. at() throws on a missing key, hence its use for Offer cases only.
Download download_of(const nlohmann::json& reply) {
    const auto& d = reply.at("download");
    // The order must follow the members of Download. Most values are strings, so two swapped ones
    // would still compile.
    return Download{d.at("version"), d.at("fileName"), d.at("size"), d.at("sha256"),
                    d.at("url"),     d.at("platform"), d.at("arch"), d.at("kind")};
}

TEST(ValidateReply, AcceptsOnlyAnAnswerConsistentWithTheQuestion) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const std::string body = c.body();
        const auto result = update_kit::validate_reply(c.product, c.running, c.platform, body);
        switch (c.expect) {
        case Expect::Offer:
            // ASSERT leaves the test at once, which keeps the dereferences below from touching an
            // absent value but also skips the remaining cases.
            ASSERT_TRUE(result) << result.error();
            ASSERT_TRUE(result->has_value());
            // The first * unwraps the result, the second the optional inside it.
            EXPECT_EQ(**result, download_of(nlohmann::json::parse(body)));
            break;
        case Expect::UpToDate:
            ASSERT_TRUE(result) << result.error();
            EXPECT_FALSE(result->has_value());
            break;
        case Expect::Inconsistent:
            ASSERT_FALSE(result) << body;
            EXPECT_EQ(result.error(), inconsistent);
            break;
        }
    }
}

TEST(ValidateReply, ChecksLocationsAgainstTheConfiguredDownloadOrigin) {
    // A copy, so that changing the origin below leaves the product configuration as it is for
    // other tests.
    update_kit::ClientConfig config = update_kit::product_client_config();
    const std::string body = offer().dump();
    // Shows that this body passes with the original origin; the refusal below can then come only
    // from the changed one.
    EXPECT_TRUE(update_kit::validate_reply(config, "lutmora", "0.2.2", Platform::LinuxX64, body));
    config.download_origin = "https://127.0.0.1:8443";
    const auto moved =
        update_kit::validate_reply(config, "lutmora", "0.2.2", Platform::LinuxX64, body);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), inconsistent);
}

} // namespace validate_reply_test
} // namespace
