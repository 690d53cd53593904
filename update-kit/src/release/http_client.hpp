// The updater's HTTPS client: one blocking transfer at a time, HTTPS only,
// no redirects, peers verified against the configured roots alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace update_kit {

// Where the updater asks and fetches, and the roots that authenticate both
// hosts. The product's own are compiled in; tests make others for a server
// of their own. Origins are "https://host[:port]" without a trailing slash.
struct ClientConfig {
    std::string service_origin;
    std::string download_origin;
    std::string trust_pem;
};

// The product's compiled-in origins and roots. Never read from the
// environment or a file.
[[nodiscard]] const ClientConfig& product_client_config();

inline constexpr std::chrono::seconds connect_time_limit{10};
// A transfer that receives nothing for this long fails.
inline constexpr std::chrono::seconds stall_time_limit{45};

struct ResponseHead {
    long status = 0;
    // The length the response announced, when it announced one.
    std::optional<std::uint64_t> content_length;
};

struct HttpRequest {
    std::string url;
    // Limit of the whole exchange, body included; none: only the connect
    // and stall limits apply.
    std::optional<std::chrono::seconds> overall_limit;
    // Whether a status from 400 to 599 fails the transfer with the client's
    // own description of it ("The requested URL returned error: 404").
    bool status_errors = false;
    // A stop requested here aborts the transfer within about a second, while
    // it connects, waits or receives, with the client's description of an
    // aborted transfer. A default token never stops it.
    std::stop_token stop;
};

// Each handler returns a failure sentence to stop the transfer with it.
// The head handler runs once, after the response head and before the first
// body chunk (for a response without a body, after the transfer).
using HeadHandler = std::function<std::expected<void, std::string>(const ResponseHead&)>;
using ChunkHandler = std::function<std::expected<void, std::string>(std::string_view)>;

class HttpClient {
public:
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // Sends a GET for `request.url` and hands the body to `on_chunk` chunk
    // by chunk as it arrives. Returns the response head, or a failure: the
    // sentence a handler returned, else the client's description of the
    // transport, TLS, certificate, scheme, time-limit or status error.
    [[nodiscard]] std::expected<ResponseHead, std::string>
    get(const HttpRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

private:
    struct State;
    friend std::expected<HttpClient, std::string> http_client(const ClientConfig& config);
    explicit HttpClient(std::unique_ptr<State> state) noexcept;

    std::unique_ptr<State> state_;
};

// A new client with the updater's settings, trusting only
// `config.trust_pem`: schemes HTTPS only (any other fails before
// connecting), redirects never followed, connect limit 10 s, stall limit
// 45 s, certificate and host name verified, no header of the program's own
// (no user agent). Failure: the client's construction error.
[[nodiscard]] std::expected<HttpClient, std::string> http_client(const ClientConfig& config);

} // namespace update_kit
