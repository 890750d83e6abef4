// All of the listener's Beast code. Compiling it is slow: keep changes here rare.
#include "WebSocketListener.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace zav {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// State every session of one listener reads; sessions hold it by reference, so it must outlive
// them.
struct Shared {
    ConnectionEvents& events;
    ListenerLimits limits;
};

// One connection from accept to close. The WebSocket stream wraps the transport from the start; before the
// upgrade its lower layer carries the TLS handshake and the HTTP request.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    // The arguments build the transport inside the WebSocket stream: socket and TLS context, or
    // the socket alone.
    template <class... Args>
    Session(const Shared& shared, ConnectionId id, Args&&... args)
        : shared_(shared), id_(id), ws_(std::forward<Args>(args)...) {}

    // Runs when the last pending handler drops its reference. onClosed is sent only after
    // onAccepted, so a failed TLS handshake produces neither event.
    ~Session() {
        if (accepted_)
            shared_.events.onClosed(id_);
    }

    // A handshake error ends the session, because the handler drops the last reference; the
    // tcp_stream expiry bounds how long the handshake may take.
    void start() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(ws_).expires_after(shared_.limits.tlsHandshake);
            ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                             [self = this->shared_from_this()](beast::error_code ec) {
                                                 if (!ec)
                                                     self->accepted();
                                             });
        } else {
            accepted();
        }
    }

private:
    // The connection is reported as accepted before its upgrade request is read, and the same
    // expiry limits that read.
    void accepted() {
        accepted_ = true;
        shared_.events.onAccepted(id_);
        beast::get_lowest_layer(ws_).expires_after(shared_.limits.httpUpgrade);
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec)
                                 self->onRequest();
                         });
    }

    void onRequest() {
        const auto& req = request_.get();
        if (!websocket::is_upgrade(req)) {
            refuse(req.version());
            return;
        }
        std::optional<std::string_view> origin;
        // A present but empty Origin header gives an empty view, not nullopt.
        if (const auto it = req.find(http::field::origin); it != req.end())
            origin = std::string_view(it->value().data(), it->value().size());
        if (!shared_.events.acceptsOrigin(origin)) {
            refuse(req.version());
            return;
        }
        // From here the WebSocket stream enforces its own timeouts; a leftover tcp_stream expiry
        // would cut an open session.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = shared_.limits.httpUpgrade;
        // With no idle timeout and no pings, an open connection lasts until the peer closes it or
        // an error occurs.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // A larger message fails the read, which ends the session.
        ws_.read_message_max(shared_.limits.maxMessageBytes);
        // The buffer receives the messages next; nothing of the HTTP exchange may be taken for one.
        buffer_.consume(buffer_.size());
        // Uses the request already parsed, so nothing is read again before the upgrade response.
        ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->readMessage();
        });
    }

    // Whatever the path: no file is read and nothing is run.
    void refuse(unsigned version) {
        // Answers with the client's own HTTP version and asks it to close.
        response_.version(version);
        response_.result(http::status::forbidden);
        response_.reason("Forbidden");
        response_.set(http::field::content_type, "text/plain");
        response_.set(http::field::connection, "close");
        response_.body() = "Forbidden";
        response_.prepare_payload();
        http::async_write(
            ws_.next_layer(), response_,
            [self = this->shared_from_this()](beast::error_code, std::size_t) { self->closeAfterRefusal(); });
    }

    // Write errors are ignored above, and the connection is closed either way. No read follows, so
    // the session ends once this handler returns.
    void closeAfterRefusal() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(ws_).expires_after(shared_.limits.tlsHandshake);
            ws_.next_layer().async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    // Only one read is pending at a time; the next starts only after the answer is written or
    // skipped, and any error ends the loop.
    void readMessage() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec)
                self->onMessage();
        });
    }

    // `message` points into buffer_, so onMessage must finish with it before the buffer is
    // consumed.
    void onMessage() {
        const auto data = buffer_.data();
        const std::string_view message(static_cast<const char*>(data.data()), data.size());
        auto answer = shared_.events.onMessage(id_, message);
        // flat_buffer would otherwise keep this message in front of the next one.
        buffer_.consume(buffer_.size());
        if (!answer) {
            readMessage();
            return;
        }
        // Kept in a member because asio::buffer does not own the bytes, which must outlive
        // async_write.
        answer_ = std::move(*answer);
        ws_.text(true);
        ws_.async_write(asio::buffer(answer_),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            if (!ec)
                                self->readMessage();
                        });
    }

    const Shared& shared_;
    const ConnectionId id_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> request_;
    http::response<http::string_body> response_;
    std::string answer_;
    bool accepted_ = false;
};

} // namespace

struct WebSocketListener::Impl {
    Impl(ConnectionEvents& events, ListenerLimits limits) : shared{events, limits} {}

    void accept() {
        acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
            // The acceptor was closed or cancelled, so the accept loop ends.
            if (ec == asio::error::operation_aborted)
                return;
            if (ec) {
                // Out of descriptors or similar: wait a little instead of spinning.
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this](beast::error_code waitEc) {
                    if (!waitEc)
                        accept();
                });
                return;
            }
            // Identifiers start at 1, leaving 0 for none.
            const ConnectionId id = ++lastId;
            if (tls)
                std::make_shared<Session<TlsStream>>(shared, id, std::move(socket), *tls)->start();
            else
                std::make_shared<Session<PlainStream>>(shared, id, std::move(socket))->start();
            // The session is kept alive only by its own pending handlers; accepting resumes at
            // once.
            accept();
        });
    }

    // Sessions refer to `shared` and `tls`; the io_context is declared after them so that the sessions it
    // still holds are destroyed first.
    Shared shared;
    // Asio's context adopts the native SSL_CTX handle passed to open.
    std::optional<asio::ssl::context> tls;
    // The hint 1 says one thread runs this context.
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer retry{ioc};
    ConnectionId lastId = 0;
};

WebSocketListener::WebSocketListener(ConnectionEvents& events, ListenerLimits limits)
    : impl_(std::make_unique<Impl>(events, limits)) {}

WebSocketListener::~WebSocketListener() = default;

// Listens on loopback only. A failed step closes the acceptor and returns false, while a TLS
// context given here stays set. Port 0 lets the system choose, and port() reports it.
bool WebSocketListener::open(std::uint16_t port, SSL_CTX* tls) {
    if (tls)
        impl_->tls.emplace(tls);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    beast::error_code ec;
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

std::uint16_t WebSocketListener::port() const {
    beast::error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    // 0 when the acceptor is not open.
    return ec ? 0 : endpoint.port();
}

void WebSocketListener::run() {
    // Keeps run() from returning while no handler is pending, so it blocks until stop() even if
    // the acceptor never opened.
    auto work = asio::make_work_guard(impl_->ioc);
    if (impl_->acceptor.is_open())
        impl_->accept();
    impl_->ioc.run();
}

// Makes run() return without running pending handlers; sessions still held are destroyed with
// Impl.
void WebSocketListener::stop() {
    impl_->ioc.stop();
}

} // namespace zav
