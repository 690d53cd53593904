// The HTTPS client's response head and body hand-off, which both the check
// and the installer download read through.
#include "release/http_client.hpp"

#include "https_test_server.hpp"
#include "test_authority.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

namespace {
namespace http_client_test {

using update_kit::ResponseHead;
using update_kit_test::BodyFraming;
using update_kit_test::HttpsTestServer;
using update_kit_test::ScriptedReply;
using update_kit_test::TestAuthority;

class HttpClient : public ::testing::Test {
protected:
    HttpClient()
        : authority_("Lutmora test root"),
          server_(authority_.issue_server(update_kit_test::loopback_names())) {}

    // Runs one GET, noting each call of the handlers in order.
    std::expected<ResponseHead, std::string>
    get(std::optional<std::string> refuse_head = std::nullopt,
        std::optional<std::string> refuse_chunk = std::nullopt, std::stop_source* stop = nullptr) {
        auto client = update_kit::http_client(
            {server_.origin(), server_.origin(), authority_.certificate_pem()});
        EXPECT_TRUE(client);
        const auto on_head = [&](const ResponseHead& head) -> std::expected<void, std::string> {
            // A missing content length is noted as "-", which keeps it apart from an announced
            // length of 0.
            calls_.push_back("head " + std::to_string(head.status) + " " +
                             (head.content_length ? std::to_string(*head.content_length) : "-"));
            if (stop != nullptr) {
                stop->request_stop();
            }
            if (refuse_head) {
                return std::unexpected(*refuse_head);
            }
            return {};
        };
        const auto on_chunk = [&](std::string_view chunk) -> std::expected<void, std::string> {
            calls_.push_back("chunk");
            body_ += chunk;
            if (refuse_chunk) {
                return std::unexpected(*refuse_chunk);
            }
            return {};
        };
        // Without a stop source the request carries an empty stop_token, on which no stop can ever
        // be requested.
        return client->get({server_.origin() + "/installer", std::nullopt, false,
                            stop != nullptr ? stop->get_token() : std::stop_token{}},
                           on_head, on_chunk);
    }

    // Must stay declared before server_: members are built in this order, and server_ starts with
    // an identity that authority_ issues.
    TestAuthority authority_;
    HttpsTestServer server_;
    std::vector<std::string> calls_;
    std::string body_;
};

TEST_F(HttpClient, TheHeadComesOnceBeforeTheFirstChunk) {
    const std::string body(100000, 'x');
    // 100000 bytes in writes of 8192 make 13 server writes, the last of 1696 bytes. How the client
    // splits them is left open; the test only requires that every entry after the head is a chunk.
    server_.set_reply(ScriptedReply{200, {}, body, BodyFraming::ContentLength, 8192});
    const auto head = get();
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->content_length, 100000U);
    ASSERT_GE(calls_.size(), 2U);
    EXPECT_EQ(calls_.front(), "head 200 100000");
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "chunk"),
              static_cast<std::ptrdiff_t>(calls_.size() - 1));
    EXPECT_EQ(body_, body);
}

TEST_F(HttpClient, AChunkedBodyAnnouncesNoLengthAndAnEmptyOneStillHasAHead) {
    server_.set_reply(ScriptedReply{206, {}, "partial", BodyFraming::Chunked});
    auto head = get();
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 206);
    EXPECT_FALSE(head->content_length);
    EXPECT_EQ(calls_.front(), "head 206 -");

    calls_.clear();
    // The default framing announces this empty body as length 0, so the head handler still runs
    // while the chunk handler does not.
    server_.set_reply(ScriptedReply{204, {}, ""});
    head = get();
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(calls_, (std::vector<std::string>{"head 204 0"}));
}

TEST_F(HttpClient, AHandlersRefusalEndsTheTransferWithItsSentence) {
    server_.set_reply(ScriptedReply{200, {}, std::string(50000, 'x')});
    auto head = get("The download server returned an unexpected response.");
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), "The download server returned an unexpected response.");
    EXPECT_EQ(calls_, (std::vector<std::string>{"head 200 50000"}));
    EXPECT_TRUE(body_.empty());

    calls_.clear();
    head = get(std::nullopt, "stop here");
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), "stop here");
    // One head and one chunk: the refusal came with the first chunk, and no later one was handed
    // over.
    EXPECT_EQ(calls_.size(), 2U);
}

TEST_F(HttpClient, AStopAbortsATransferThatWaitsForData) {
    // After its first 1000 bytes the server would pause a minute before each
    // further write; the stop, requested once the head arrived, ends the
    // transfer at the client's next progress call instead.
    using namespace std::chrono_literals;
    server_.set_reply(
        ScriptedReply{200, {}, std::string(5000, 'x'), BodyFraming::ContentLength, 1000, 60s});
    std::stop_source stop;
    const auto head = get(std::nullopt, std::nullopt, &stop);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), "Callback aborted");
    // Only the first write of 1000 bytes can have arrived. Whether it did before the abort is a
    // matter of timing, hence an upper bound.
    EXPECT_LE(body_.size(), 1000U);
}

} // namespace http_client_test
} // namespace
