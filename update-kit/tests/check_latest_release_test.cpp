// The update check against an HTTPS server on 127.0.0.1 with a certificate
// authority of the test's own.
#include "release/feed.hpp"

#include "https_test_server.hpp"
#include "sample_replies.hpp"
#include "test_authority.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace check_latest_release_test {

using update_kit::Platform;
using update_kit_test::BodyFraming;
using update_kit_test::HttpsTestServer;
using update_kit_test::ScriptedReply;
using update_kit_test::TestAuthority;

// The request target as the server records it: path and query, without scheme or host. It repeats
// the arguments of check(), where Platform::LinuxX64 turns into two parameters, platform=linux-x64
// and arch=x86_64, so the two must change together.
constexpr std::string_view expected_target =
    "/api/products/lutmora/updates/latest?currentVersion=0.2.2&platform=linux-x64&arch=x86_64&"
    "channel=stable";
const std::string inconsistent = "The update service returned inconsistent release information.";

using update_kit_test::up_to_date_reply;

class CheckLatestRelease : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so authority_ must stay declared
    // above server_: the server's certificate is issued by it here.
    CheckLatestRelease()
        : authority_("Lutmora test root"),
          server_(authority_.issue_server(update_kit_test::loopback_names())) {}

    // Built anew on each call, so a test can alter its own copy, as the one for a plain HTTP
    // origin does.
    [[nodiscard]] update_kit::ClientConfig config() const {
        return {server_.origin(), server_.origin(), authority_.certificate_pem()};
    }

    [[nodiscard]] update_kit::CheckResult check() const {
        return update_kit::check_latest_release(config(), "lutmora", "0.2.2", Platform::LinuxX64);
    }

    TestAuthority authority_;
    HttpsTestServer server_;
};

TEST_F(CheckLatestRelease, AsksOnceWithTheExactTargetAndNoHeaderOfItsOwn) {
    server_.set_reply(
        ScriptedReply{200, {}, update_kit_test::offer_reply(server_.origin()).dump()});

    const auto result = check();

    ASSERT_TRUE(result) << result.error();
    // The result has two layers: the outer one holds a value or an error text, the inner one is
    // empty when there is nothing newer. Both must be filled before ** can read the download.
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, update_kit_test::sample_download(server_.origin()));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, expected_target);
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    // Only the client's own defaults: no user agent, no credentials.
    std::vector<std::string> names;
    for (const auto& field : requests[0].headers) {
        names.push_back(field.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept"}));
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_FALSE(requests[0].header("User-Agent"));
}

TEST_F(CheckLatestRelease, EncodesTheQueryAndAsksEvenForAProductIdItWillRefuse) {
    struct Case {
        std::string product;
        std::string version;
        std::string target;
    };
    // Path and query encode differently. In the query a space becomes + and a real + becomes %2B,
    // so 0.2.2+build 7 is sent as 0.2.2%2Bbuild+7. In the path a space becomes %20, and / and ?
    // become %2F and %3F, which keeps ../admin?x inside one segment.
    const Case cases[] = {
        {"lutmora", "0.2.2+build 7",
         "/api/products/lutmora/updates/latest?currentVersion=0.2.2%2Bbuild+7&platform=linux-x64&"
         "arch=x86_64&channel=stable"},
        {"Lutmora App", "0.2.2",
         "/api/products/Lutmora%20App/updates/latest?currentVersion=0.2.2&platform=linux-x64&"
         "arch=x86_64&channel=stable"},
        {"../admin?x", "0.2.2",
         "/api/products/..%2Fadmin%3Fx/updates/latest?currentVersion=0.2.2&platform=linux-x64&"
         "arch=x86_64&channel=stable"},
    };
    // The same reply passes in other tests with lutmora and 0.2.2, so the refusals below come from
    // the product or version asked with. They come after the request, which is why there is a
    // target to compare.
    server_.set_reply(ScriptedReply{200, {}, up_to_date_reply()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product + " " + c.version);
        const auto result =
            update_kit::check_latest_release(config(), c.product, c.version, Platform::LinuxX64);
        EXPECT_EQ(result, std::unexpected(inconsistent));
        EXPECT_EQ(server_.requests().back().target, c.target);
    }
}

TEST_F(CheckLatestRelease, ReadsABodyUpToTheLimitAndStopsOneBytePast) {
    struct Case {
        std::size_t length;
        BodyFraming framing;
        bool read;
    };
    // The limit itself is still accepted. Each length is sent in both framings because a
    // Content-Length tells the size before the body, while a chunked body shows it only as the
    // bytes are counted.
    const Case cases[] = {
        {update_kit::reply_size_limit, BodyFraming::ContentLength, true},
        {update_kit::reply_size_limit, BodyFraming::Chunked, true},
        {update_kit::reply_size_limit + 1, BodyFraming::ContentLength, false},
        {update_kit::reply_size_limit + 1, BodyFraming::Chunked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) +
                     (c.framing == BodyFraming::Chunked ? " chunked" : " with a length"));
        // A valid reply padded with white space to the length.
        std::string body = up_to_date_reply();
        // JSON allows white space after the value, so at the limit the padded text still parses
        // and only its length is under test. This relies on the reply being shorter than the
        // limit, since resize would otherwise cut it.
        body.resize(c.length, ' ');
        server_.set_reply(ScriptedReply{200, {}, body, c.framing, 4000});
        const auto result = check();
        if (c.read) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_FALSE(result->has_value());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Update information exceeds the size limit.");
        }
    }
}

TEST_F(CheckLatestRelease, StatusesBelow400GoToValidationAndAreNeverFollowed) {
    struct Case {
        int status;
        std::string body;
        update_kit::CheckResult expected;
    };
    // The body decides, not the status: a 302 carrying a valid reply counts as up to date, while
    // the same 302 with an empty body fails validation. An empty optional is the successful answer
    // that there is nothing to download.
    const Case cases[] = {
        {302, up_to_date_reply(), std::optional<update_kit::Download>()},
        {302, "", std::unexpected(inconsistent)},
        {204, "", std::unexpected(inconsistent)},
        {201, up_to_date_reply(), std::optional<update_kit::Download>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The server keeps its requests across the cases, so only the growth counts. Following the
        // Location header would add a second request and give before + 2.
        const std::size_t before = server_.requests().size();
        server_.set_reply(
            ScriptedReply{c.status, {{"Location", server_.origin() + "/elsewhere"}}, c.body});
        EXPECT_EQ(check(), c.expected);
        EXPECT_EQ(server_.requests().size(), before + 1);
    }
}

TEST_F(CheckLatestRelease, StatusesFrom400To599FailWithTheClientsText) {
    // 400 and 599 are the ends of the range. The body is a valid up-to-date reply, so the failure
    // can come only from the status.
    for (const int status : {400, 404, 500, 599}) {
        SCOPED_TRACE(status);
        server_.set_reply(ScriptedReply{status, {}, up_to_date_reply()});
        const auto result = check();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "The requested URL returned error: " + std::to_string(status));
    }
}

TEST_F(CheckLatestRelease, AnHttpServiceOriginFailsWithoutConnecting) {
    update_kit::ClientConfig plain = config();
    plain.service_origin = "http://127.0.0.1:" + std::to_string(server_.port());
    const auto result =
        update_kit::check_latest_release(plain, "lutmora", "0.2.2", Platform::LinuxX64);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), R"(Protocol "http" not supported or disabled in libcurl)");
    // The server takes connections in order: by the time a later check has
    // been answered, an earlier connection would have been counted.
    server_.set_reply(ScriptedReply{200, {}, up_to_date_reply()});
    ASSERT_TRUE(check());
    EXPECT_EQ(server_.connections(), 1U);
}

TEST(CheckLatestReleaseTrust, OnlyTheConfiguredRootsAndTheRightHostAreAccepted) {
    const TestAuthority trusted("Lutmora test root");
    const TestAuthority stranger("Another test root");
    const auto loopback = update_kit_test::loopback_names();
    struct Case {
        std::string label;
        update_kit_test::TlsIdentity identity;
        std::string trust;
        std::string refusal; // part of the client's text; empty: accepted
    };
    // One side varies at a time. The second and third cases change the server's certificate and
    // keep the trusted root; the last two keep a good certificate for the loopback names and
    // change the roots given to the client.
    const Case cases[] = {
        {"a certificate of the trusted root", trusted.issue_server(loopback),
         trusted.certificate_pem(), ""},
        {"a certificate of another root", stranger.issue_server(loopback),
         trusted.certificate_pem(), "unable to get local issuer certificate"},
        {"a certificate for another host", trusted.issue_server({{"updates.lutmora.invalid"}, {}}),
         trusted.certificate_pem(), "no alternative certificate subject name matches"},
        {"the product's roots, which do not hold the test root", trusted.issue_server(loopback),
         update_kit::product_client_config().trust_pem, "unable to get local issuer certificate"},
        {"no roots at all", trusted.issue_server(loopback), "",
         "error importing CA certificate blob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HttpsTestServer server(c.identity, ScriptedReply{200, {}, up_to_date_reply()});
        const update_kit::ClientConfig config{server.origin(), server.origin(), c.trust};
        const auto result =
            update_kit::check_latest_release(config, "lutmora", "0.2.2", Platform::LinuxX64);
        if (c.refusal.empty()) {
            EXPECT_TRUE(result) << result.error();
            EXPECT_EQ(server.requests().size(), 1U);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.refusal), std::string::npos) << result.error();
        // The certificate is checked during the TLS handshake, before the client sends any HTTP,
        // so a refused server must not have seen a request.
        EXPECT_TRUE(server.requests().empty());
    }
}

} // namespace check_latest_release_test
} // namespace
