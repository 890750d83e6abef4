// The client side of the service's WebSocket; all of the cli's Beast code.
#include "RemoteSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <istream>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <ostream>
#include <type_traits>

namespace zav {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Lets runRemoteSession drive plain and TLS WebSockets the same way; open must succeed before send
// or receive is used.
class Connection {
public:
    virtual ~Connection() = default;
    virtual bool open(std::uint16_t port, std::string& error) = 0;
    virtual bool send(const std::string& text) = 0;
    // The next message; nothing on error or when `wait` passes first.
    virtual std::optional<std::string> receive(std::optional<std::chrono::milliseconds> wait) = 0;
    virtual void close() = 0;
};

// Owns its own io_context and runs it for each operation, so every call blocks until that
// operation ends or times out.
template <class Stream> class WsConnection final : public Connection {
public:
    // Keeps options by reference, so the options must outlive the connection, as they do in
    // runRemoteSession.
    WsConnection(const RemoteOptions& options, asio::ssl::context* tls) : options_(options), tls_(tls) {}

    bool open(std::uint16_t port, std::string& error) override {
        // Each open builds a new stream; the TLS stream needs the shared context.
        if constexpr (std::is_same_v<Stream, TlsStream>)
            ws_.emplace(ioc_, *tls_);
        else
            ws_.emplace(ioc_);
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
        auto ec = await(5s, [&](auto done) { beast::get_lowest_layer(*ws_).async_connect(endpoint, done); });
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            if (!ec) {
                SSL* ssl = ws_->next_layer().native_handle();
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
                ec = await(5s, [&](auto done) {
                    ws_->next_layer().async_handshake(asio::ssl::stream_base::client, done);
                });
            }
        }
        if (!ec) {
            // The Origin header is added to the handshake request only when the options supply
            // one.
            if (options_.origin) {
                ws_->set_option(websocket::stream_base::decorator(
                    [origin = *options_.origin](websocket::request_type& req) {
                        req.set(http::field::origin, origin);
                    }));
            }
            const auto host = "127.0.0.1:" + std::to_string(port);
            ec = await(5s, [&](auto done) { ws_->async_handshake(host, "/", done); });
        }
        // The error names the port first, for example "port 9443: " followed by the system
        // message.
        if (ec)
            error = "port " + std::to_string(port) + ": " + ec.message();
        return !ec;
    }

    bool send(const std::string& text) override {
        ws_->text(true);
        // No time limit applies to writes.
        return !await(std::nullopt, [&](auto done) { ws_->async_write(asio::buffer(text), done); });
    }

    std::optional<std::string> receive(std::optional<std::chrono::milliseconds> wait) override {
        beast::flat_buffer buffer;
        // Any error code, including a timeout, turns into an empty result.
        if (await(wait, [&](auto done) { ws_->async_read(buffer, done); }))
            return std::nullopt;
        return beast::buffers_to_string(buffer.data());
    }

    void close() override {
        // The closing handshake is limited to 2 seconds, and the stream is destroyed whether or
        // not it finishes.
        if (ws_ && ws_->is_open())
            await(2s, [&](auto done) { ws_->async_close(websocket::close_code::normal, done); });
        ws_.reset();
    }

private:
    // Runs one operation to its end; past `wait` the socket is closed, which ends it with an error.
    template <class Start>
    beast::error_code await(std::optional<std::chrono::milliseconds> wait, Start start) {
        // The completion handler records the code and sets done; restart is needed because a run
        // that ran out of work leaves the context stopped.
        beast::error_code result = asio::error::would_block;
        bool done = false;
        start([&](beast::error_code ec, auto&&...) {
            result = ec;
            done = true;
        });
        ioc_.restart();
        if (wait)
            ioc_.run_for(*wait);
        else
            ioc_.run();
        if (!done) {
            beast::error_code ignored;
            // Closing the socket makes the pending operation finish with an error, and the second
            // run lets its handler execute before result and done go out of scope; the code
            // returned is then timeout.
            beast::get_lowest_layer(*ws_).socket().close(ignored);
            ioc_.restart();
            ioc_.run();
            result = beast::error::timeout;
        }
        return result;
    }

    const RemoteOptions& options_;
    asio::ssl::context* tls_;
    asio::io_context ioc_;
    std::optional<websocket::stream<Stream>> ws_;
};

std::unique_ptr<Connection> makeConnection(const RemoteOptions& options, asio::ssl::context& tls) {
    if (options.plain)
        return std::make_unique<WsConnection<PlainStream>>(options, nullptr);
    return std::make_unique<WsConnection<TlsStream>>(options, &tls);
}

bool setUpTls(const RemoteOptions& options, asio::ssl::context& tls, std::ostream& err) {
    // Turns off SSLv2, SSLv3, TLS 1.0 and TLS 1.1.
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
    // Without a CA file, the server certificate is not verified.
    if (options.caFile.empty()) {
        tls.set_verify_mode(asio::ssl::verify_none);
        return true;
    }
    beast::error_code ec;
    tls.load_verify_file(options.caFile.string(), ec);
    if (ec) {
        err << "pelluxzav-cli: cannot read the certificate " << options.caFile.string() << ": "
            << ec.message() << '\n';
        return false;
    }
    // The installation's own certificate is the whole chain.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(tls.native_handle()), X509_V_FLAG_PARTIAL_CHAIN);
    tls.set_verify_mode(asio::ssl::verify_peer);
    return true;
}

} // namespace

int runRemoteSession(const RemoteOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    if (!options.plain && !setUpTls(options, tls, err))
        return 1;
    // A port counts as the service only if it answers "<serviceId>.sniffer" with exactly
    // "<serviceId>.ack".
    const auto probe = options.serviceId + ".sniffer";
    const auto ack = options.serviceId + ".ack";

    std::unique_ptr<Connection> found;
    std::string lastError = "no port to try";
    // Ports are tried in order, and values outside 1 to 65535 are skipped; lastError keeps the
    // most recent failure for the final message.
    for (const auto port : options.ports) {
        if (port <= 0 || port > 65535)
            continue;
        auto connection = makeConnection(options, tls);
        if (!connection->open(static_cast<std::uint16_t>(port), lastError))
            continue;
        // A probe reply that times out gives an empty result, which never equals the
        // acknowledgement.
        if (connection->send(probe) && connection->receive(options.probeWait) == ack) {
            found = std::move(connection);
            break;
        }
        lastError = "port " + std::to_string(port) + ": no acknowledgement";
        connection->close();
    }
    if (!found) {
        err << "pelluxzav-cli: no service found (" << lastError << ")\n";
        return 1;
    }

    std::string line;
    // One request per input line, and each answer is awaited without a time limit; a failed send
    // or receive ends the session with 1.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::optional<std::string> answer;
        if (found->send(line))
            answer = found->receive(std::nullopt);
        if (!answer) {
            err << "pelluxzav-cli: the service closed the connection\n";
            return 1;
        }
        out << *answer << '\n' << std::flush;
    }
    // Input is exhausted, so the connection is closed normally and the session returns 0.
    found->close();
    return 0;
}

} // namespace zav
