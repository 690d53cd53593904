// The test HTTPS server over OpenSSL and plain sockets.
#include "https_test_server.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace update_kit_test {
namespace {

// A request head larger than this is not one the client under test sends.
constexpr std::size_t largest_head = 65536;
// A peer that stops talking for this long is given up.
constexpr int socket_timeout_seconds = 10;

// One deleter for all OpenSSL handles used here; the overload is picked by the pointer type, so
// each unique_ptr calls the matching free function on every way out, exceptions included.
struct SslFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The sizes are compared first because std::equal takes its length from a alone and would read
// past a shorter b. The casts matter too: std::tolower is undefined for negative char values.
bool equal_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Scripted";
    }
}

// Strips spaces and tabs at both ends only. For "  a b " first is 2 and last is 4, which gives the
// three characters "a b"; text that is all blanks gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Expects the request line and headers, each still ended by CRLF, without the blank line that
// closes the head. The views point into the caller's buffer, but everything stored in the result
// is a copy, so the buffer may go away afterwards.
RecordedRequest parse_head(std::string_view head) {
    RecordedRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t last_space = request_line.rfind(' ');
    request.method = std::string(request_line.substr(0, first_space));
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4.
    // With fewer than two spaces, target and version stay empty.
    if (first_space != std::string_view::npos && last_space > first_space) {
        request.target =
            std::string(request_line.substr(first_space + 1, last_space - first_space - 1));
        request.version = std::string(request_line.substr(last_space + 1));
    }
    // Each round moves line_end to the end of the next line. After the last CRLF the search finds
    // nothing, the remaining line is empty, and the continue leads back to a condition that ends
    // the loop.
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, line_end - start);
        const std::size_t colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos) {
            continue;
        }
        request.headers.push_back(
            {std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return request;
}

// SSL_write may take fewer bytes than offered, so the rest is offered again until none is left. An
// empty view returns true without calling SSL_write, and any failure, a timed-out send included,
// ends the reply.
bool write_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool has_header(const ScriptedReply& reply, std::string_view name) {
    return std::any_of(
        reply.headers.begin(), reply.headers.end(),
        [name](const HeaderField& field) { return equal_without_case(field.name, name); });
}

std::string reply_head(const ScriptedReply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       std::string(reason_phrase(reply.status)) + "\r\n";
    for (const HeaderField& field : reply.headers) {
        head += field.name + ": " + field.value + "\r\n";
    }
    // A scripted header of either name suppresses the generated one, so a test can announce a
    // length that differs from the body's.
    if (!has_header(reply, "Content-Length") && !has_header(reply, "Transfer-Encoding")) {
        head += reply.framing == BodyFraming::ContentLength
                    ? "Content-Length: " + std::to_string(reply.body.size()) + "\r\n"
                    : std::string("Transfer-Encoding: chunked\r\n");
    }
    // serve() answers a single request per connection, so the client is told not to reuse it.
    head += "Connection: close\r\n\r\n";
    return head;
}

// Writes a chunk size as chunked coding wants it: 300 gives 'c', then '2', then '1', each put in
// front, hence "12c". The do-while makes 0 come out as "0" instead of an empty string.
std::string hex(std::size_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

} // namespace

// A header sent without a value gives an empty string; nullopt means that no recorded header has
// the name.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const HeaderField& field : headers) {
        if (equal_without_case(field.name, name)) {
            return field.value;
        }
    }
    return std::nullopt;
}

// Defined here so that the header needs no OpenSSL types. The server's destructor lives in this
// file as well, where unique_ptr can see the complete type it deletes.
struct HttpsTestServer::Tls {
    std::unique_ptr<SSL_CTX, SslFree> context;
};

HttpsTestServer::HttpsTestServer(const TlsIdentity& identity, ScriptedReply reply)
    : tls_(std::make_unique<Tls>()) {
    // A client that hangs up mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);

    tls_->context.reset(SSL_CTX_new(TLS_server_method()));
    // The memory BIOs read the identity's bytes in place, so these must outlive the parsing below.
    // The context takes its own references to certificate and key, which lets the local owners
    // free theirs at the end.
    std::unique_ptr<BIO, SslFree> certificate_bio(BIO_new_mem_buf(
        identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size())));
    std::unique_ptr<BIO, SslFree> key_bio(BIO_new_mem_buf(
        identity.private_key_pem.data(), static_cast<int>(identity.private_key_pem.size())));
    std::unique_ptr<X509, SslFree> certificate(
        PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, SslFree> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    // The certificate goes in before the key: OpenSSL then refuses a key that does not belong to
    // it, and the mismatch shows here and not in a handshake.
    if (!tls_->context || !certificate || !key ||
        SSL_CTX_use_certificate(tls_->context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_->context.get(), key.get()) != 1) {
        throw std::runtime_error("https test server: TLS set-up failed");
    }

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below writes the chosen one back into
    // address, from which port_ is taken.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int pipe_ends[2];
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the listener is closed by
        // hand. The pipe is opened last in the chain and therefore needs no clean-up here.
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("https test server: cannot listen on 127.0.0.1");
    }
    wake_read_ = pipe_ends[0];
    wake_write_ = pipe_ends[1];
    port_ = ntohs(address.sin_port);
    // The responder must be in place before the thread starts, since serve() calls it for the
    // first request. The thread comes last because run() uses the context, the listener and the
    // pipe.
    set_reply(std::move(reply));
    thread_ = std::thread([this] { run(); });
}

HttpsTestServer::~HttpsTestServer() {
    {
        // The thread may be waiting in a pause, in poll or in a socket call, so three signals
        // follow: the condition variable, a byte in the pipe and a shutdown of the client socket.
        // Setting the flag under the mutex keeps a pause from missing it.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    const char wake = 'x';
    (void)!::write(wake_write_, &wake, 1);
    if (const int client = client_.load(); client >= 0) {
        ::shutdown(client, SHUT_RDWR);
    }
    // The descriptors are closed only after the join, as run() polls and accepts on them until it
    // returns.
    thread_.join();
    ::close(listener_);
    ::close(wake_read_);
    ::close(wake_write_);
}

std::string HttpsTestServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void HttpsTestServer::set_reply(ScriptedReply reply) {
    // The lambda owns the reply and returns a fresh copy for each request, so one script serves
    // any number of requests.
    set_responder([reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

// Takes effect from the next request that serve() looks up; one already being answered keeps the
// responder it copied.
void HttpsTestServer::set_responder(Responder responder) {
    const std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// wait_for returns the predicate's value, true once the server is stopping, hence the negation.
// The predicate also covers a stop that came before the wait and wake-ups without cause.
bool HttpsTestServer::pause_unless_stopped(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, pause, [this] { return stopping_; });
}

void HttpsTestServer::run() {
    while (true) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The pipe is looked at before the listener, so a stop wins over a connection that is
        // waiting at the same moment.
        if (watched[1].revents != 0) {
            return;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++connections_;
        // The limit holds for each single read or write on the socket, not for the whole transfer,
        // so a slow but steady reply can take longer than ten seconds.
        const timeval timeout{socket_timeout_seconds, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // The store has to come before the check of stopping_. Then either the destructor finds
        // this descriptor and shuts it down, or the check below sees the flag; in the other order
        // both could miss.
        client_.store(client);
        {
            // The destructor may have come between the poll and the store.
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                ::shutdown(client, SHUT_RDWR);
            }
        }
        serve(client);
        client_.store(-1);
        ::close(client);
    }
}

void HttpsTestServer::serve(int client) {
    // SSL_set_fd does not hand over the descriptor: freeing the SSL object leaves the socket open,
    // and run() closes it after serve() returns.
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls_->context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), client) != 1 || SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        return;
    }
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const int count = SSL_read(ssl.get(), buffer, sizeof buffer);
        // The size is checked before the append, so head can exceed the limit by at most one
        // buffer of 4096 bytes.
        if (count <= 0 || head.size() > largest_head) {
            ERR_clear_error();
            return;
        }
        head.append(buffer, static_cast<std::size_t>(count));
    }
    // The +2 keeps the last header's own CRLF and drops the blank line, the form parse_head()
    // expects.
    const RecordedRequest request = parse_head(head.substr(0, head.find("\r\n\r\n") + 2));
    Responder responder;
    {
        // The request is recorded before any reply byte goes out, so a client that has its answer
        // will find it in requests(). The responder is copied and called outside the lock, which
        // lets it use the server's own locking methods.
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        responder = responder_;
    }
    const ScriptedReply reply = responder(request);
    bool open = write_all(ssl.get(), reply_head(reply));
    // A scripted Content-Length overrides chunked framing here just as in reply_head(), so the
    // body then goes out without chunk sizes.
    const bool chunked =
        reply.framing == BodyFraming::Chunked && !has_header(reply, "Content-Length");
    // A chunk_size of 0 would never advance the loop, so the step is at least one byte.
    const std::size_t step = std::max<std::size_t>(reply.chunk_size, 1);
    for (std::size_t offset = 0; open && offset < reply.body.size(); offset += step) {
        if (offset > 0 && reply.pause.count() > 0 && !pause_unless_stopped(reply.pause)) {
            open = false;
            break;
        }
        // substr cuts the last piece to what is left. A chunked "partial" goes out as "7", CRLF,
        // the seven bytes and CRLF.
        const std::string_view piece = std::string_view(reply.body).substr(offset, step);
        open = chunked ? write_all(ssl.get(), hex(piece.size()) + "\r\n") &&
                             write_all(ssl.get(), piece) && write_all(ssl.get(), "\r\n")
                       : write_all(ssl.get(), piece);
    }
    if (open && chunked) {
        // The zero-size chunk marks the end of a chunked body; for an empty body it is the only
        // chunk sent.
        open = write_all(ssl.get(), "0\r\n\r\n");
    }
    // A reply that failed or was cut by a stop ends without the TLS closing message, which OpenSSL
    // does not allow after a fatal error on the connection.
    if (open) {
        SSL_shutdown(ssl.get());
    }
    // OpenSSL keeps its error queue per thread, and this thread serves the next connection too, so
    // nothing may be left in it.
    ERR_clear_error();
}

} // namespace update_kit_test
