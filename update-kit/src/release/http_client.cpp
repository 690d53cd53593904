// The HTTPS client over a libcurl easy handle, one per check or download.
#include "release/http_client.hpp"

#include "release/trusted_roots.hpp"

#include <base_core/invariant.hpp>

#include <curl/curl.h>

#include <array>
#include <exception>
#include <mutex>

namespace update_kit {
namespace {

// The client's own construction failure, when libcurl gives no handle.
constexpr std::string_view no_handle_sentence = "The HTTPS client could not be created.";

// libcurl's process-wide set-up is done once, before the first handle, on
// whichever thread asks first.
std::expected<void, std::string> initialise_curl_once() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        return std::unexpected(std::string(curl_easy_strerror(result)));
    }
    return {};
}

// What one transfer's callbacks share.
struct Transfer {
    CURL* handle = nullptr;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    std::stop_token stop;
    bool head_delivered = false;
    ResponseHead head;
    std::optional<std::string> failure; // a handler's sentence, which ends the transfer
};

ResponseHead read_head(CURL* handle) {
    ResponseHead head;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        head.content_length = static_cast<std::uint64_t>(length);
    }
    return head;
}

// Runs a handler; a failure (or an exception, which must not cross libcurl)
// is kept in the transfer. Returns whether the transfer goes on.
template <typename Call>
bool run_handler(Transfer& transfer, Call&& call) noexcept {
    try {
        if (auto result = call(); !result) {
            transfer.failure = std::move(result.error());
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        transfer.failure = error.what();
    } catch (...) {
        transfer.failure = "The update transfer failed.";
    }
    return false;
}

bool deliver_head(Transfer& transfer) noexcept {
    transfer.head_delivered = true;
    transfer.head = read_head(transfer.handle);
    return run_handler(transfer, [&] { return (*transfer.on_head)(transfer.head); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer.head_delivered && !deliver_head(transfer)) {
        return 0; // any count other than `length` stops the transfer
    }
    const bool go_on =
        run_handler(transfer, [&] { return (*transfer.on_chunk)(std::string_view(data, length)); });
    return go_on ? length : 0;
}

// libcurl calls this at least once a second while a transfer runs, even
// while it waits for a connection or for data: a non-zero return aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    const auto& transfer = *static_cast<const Transfer*>(user);
    return transfer.stop.stop_requested() ? 1 : 0;
}

} // namespace

struct HttpClient::State {
    CURL* handle = nullptr;
    std::array<char, CURL_ERROR_SIZE> error_text{};

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }

    // The client's description of a failed call: the detailed text libcurl
    // left in the error buffer, else its text for the code.
    [[nodiscard]] std::string describe(CURLcode code) const {
        if (error_text[0] != '\0') {
            return std::string(error_text.data());
        }
        return std::string(curl_easy_strerror(code));
    }
};

const ClientConfig& product_client_config() {
    static const ClientConfig config{LUTMORA_UPDATE_SERVICE_ORIGIN, LUTMORA_UPDATE_DOWNLOAD_ORIGIN,
                                     std::string(compiled_in_roots())};
    return config;
}

HttpClient::HttpClient(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> http_client(const ClientConfig& config) {
    if (auto initialised = initialise_curl_once(); !initialised) {
        return std::unexpected(initialised.error());
    }
    auto state = std::make_unique<HttpClient::State>();
    state->handle = curl_easy_init();
    if (state->handle == nullptr) {
        return std::unexpected(std::string(no_handle_sentence));
    }
    CURL* const handle = state->handle;
    curl_blob roots{const_cast<char*>(config.trust_pem.data()), config.trust_pem.size(),
                    CURL_BLOB_COPY};
    char* const none = nullptr;
    const CURLcode results[] = {
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, state->error_text.data()),
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"),
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L),
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(connect_time_limit.count())),
        // Less than one byte a second for 45 seconds is a stall.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L),
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(stall_time_limit.count())),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
        // Only the configured roots: neither the built-in bundle file nor
        // the system's certificate folder.
        curl_easy_setopt(handle, CURLOPT_CAINFO, none),
        curl_easy_setopt(handle, CURLOPT_CAPATH, none),
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots),
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L),
    };
    for (const CURLcode result : results) {
        if (result != CURLE_OK) {
            return std::unexpected(state->describe(result));
        }
    }
    return HttpClient(std::move(state));
}

std::expected<ResponseHead, std::string> HttpClient::get(const HttpRequest& request,
                                                         const HeadHandler& on_head,
                                                         const ChunkHandler& on_chunk) {
    LUTMORA_INVARIANT(state_ != nullptr, "a moved-from HTTPS client is never used");
    CURL* const handle = state_->handle;
    Transfer transfer{handle, &on_head, &on_chunk, request.stop, false, {}, std::nullopt};
    const long overall =
        request.overall_limit ? static_cast<long>(request.overall_limit->count()) : 0L;
    const CURLcode results[] = {
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()),
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, overall),
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, request.status_errors ? 1L : 0L),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer),
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L),
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress),
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer),
    };
    state_->error_text[0] = '\0';
    for (const CURLcode result : results) {
        if (result != CURLE_OK) {
            return std::unexpected(state_->describe(result));
        }
    }
    const CURLcode performed = curl_easy_perform(handle);
    if (transfer.failure) {
        return std::unexpected(std::move(*transfer.failure));
    }
    if (performed != CURLE_OK) {
        return std::unexpected(state_->describe(performed));
    }
    if (!transfer.head_delivered && !deliver_head(transfer)) {
        return std::unexpected(std::move(*transfer.failure));
    }
    return transfer.head;
}

} // namespace update_kit
