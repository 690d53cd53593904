// An HTTPS server on 127.0.0.1 that a test starts itself: it serves one
// connection at a time on a thread of its own, answers every request with a
// scripted reply, and records each request line and its headers.
#pragma once

#include "test_authority.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace update_kit_test {

struct HeaderField {
    std::string name;
    std::string value;
};

struct RecordedRequest {
    std::string method;  // "GET"
    std::string target;  // "/api/…?…", exactly as sent
    std::string version; // "HTTP/1.1"
    std::vector<HeaderField> headers;

    // The value of the first header named `name` (compared without case).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

enum class BodyFraming {
    ContentLength, // announces the body's length
    Chunked,       // announces no length: chunked transfer coding
};

struct ScriptedReply {
    int status = 200;
    // Sent after the status line. A "Content-Length" or "Transfer-Encoding"
    // here replaces the one the framing would add.
    std::vector<HeaderField> headers;
    std::string body;
    BodyFraming framing = BodyFraming::ContentLength;
    // The body goes out in writes of this many bytes, with `pause` before
    // each write after the first (a slow server).
    std::size_t chunk_size = 16384;
    std::chrono::milliseconds pause{0};
};

using Responder = std::function<ScriptedReply(const RecordedRequest&)>;

class HttpsTestServer {
public:
    // Listens on an ephemeral port of 127.0.0.1 with `identity`'s
    // certificate and answers every request with `reply`. Throws
    // std::runtime_error when it cannot listen.
    explicit HttpsTestServer(const TlsIdentity& identity, ScriptedReply reply = {});
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;
    // Stops serving (a transfer under way is cut) and joins the thread.
    ~HttpsTestServer();

    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    // "https://127.0.0.1:<port>"
    [[nodiscard]] std::string origin() const;

    void set_reply(ScriptedReply reply);
    // Answers each request with what `responder` makes of it.
    void set_responder(Responder responder);

    // Every request read so far, in order.
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // Connections accepted so far, those whose TLS handshake failed included.
    [[nodiscard]] std::size_t connections() const noexcept { return connections_.load(); }

private:
    struct Tls;
    void run();
    void serve(int client);
    // Waits `pause` unless the server stops first; returns whether it goes on.
    bool pause_unless_stopped(std::chrono::milliseconds pause);

    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> client_{-1};
    std::atomic<std::size_t> connections_{0};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    Responder responder_;
    std::vector<RecordedRequest> requests_;

    std::thread thread_;
};

} // namespace update_kit_test
