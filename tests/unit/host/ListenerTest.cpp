/*
 * Runs a real WebSocketListener on a loopback port in its own thread and talks to it over raw
 * sockets: plain HTTP is refused, upgrades pass or fail on the origin, frames of both kinds are
 * answered as text in order, and size and time limits close only the offending connection.
 * RecordingEvents stands in for the service so the tests can see which connections were accepted
 * and closed. A TLS subclass builds server contexts from a generated installation set and, with
 * the openssl command-line tool, checks the handshake time limit and where the DH parameters come
 * from.
 */
#include "SetupFixture.h"
#include "Sockets.h"
#include "host/TlsContext.h"
#include "host/WebSocketListener.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records what the listener reports; answers every message with "echo:" and the message.
class RecordingEvents final : public zav::ConnectionEvents {
public:
    // The listener calls these from its own thread while the test thread reads the lists, hence
    // the mutex around both.
    void onAccepted(zav::ConnectionId id) override {
        std::lock_guard lock(mutex_);
        accepted_.push_back(id);
    }
    void onClosed(zav::ConnectionId id) override {
        std::lock_guard lock(mutex_);
        closed_.push_back(id);
    }
    bool acceptsOrigin(std::optional<std::string_view> origin) override {
        return !origin || *origin == "https://bank.example";
    }
    // Returning nothing for "drop" lets a test check that no frame is sent when the service has no
    // answer.
    std::optional<std::string> onMessage(zav::ConnectionId, std::string_view message) override {
        if (message == "drop")
            return std::nullopt;
        return "echo:" + std::string(message);
    }
    std::size_t acceptedCount() {
        std::lock_guard lock(mutex_);
        return accepted_.size();
    }
    std::vector<zav::ConnectionId> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    std::mutex mutex_;
    std::vector<zav::ConnectionId> accepted_;
    std::vector<zav::ConnectionId> closed_;
};

// originHeader is either empty or one full header line ending in CRLF; the last CRLF ends the
// header block.
std::string upgradeRequest(const char* path, const char* originHeader) {
    return std::string("GET ") + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           originHeader + "\r\n";
}

// One client frame (masked, as clients must send them).
std::string clientFrame(unsigned opcode, const std::string& payload) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    const std::array<unsigned char, 4> mask = {0x12, 0x34, 0x56, 0x78};
    if (payload.size() < 126) {
        // A payload under 126 bytes fits the 7-bit length with the mask bit set; a longer one uses
        // the 126 marker and a 16-bit big-endian length, e.g. 300 gives 0xFE, 0x01, 0x2C.
        f += static_cast<char>(0x80 | payload.size());
    } else {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xff);
    }
    f.append(mask.begin(), mask.end());
    // Each payload byte is XORed with the mask byte at its position modulo 4.
    for (std::size_t i = 0; i < payload.size(); ++i)
        f += static_cast<char>(payload[i] ^ mask[i % 4]);
    return f;
}

// Reads one unmasked server frame: its opcode and payload, or opcode -1 when the connection ends first.
std::pair<int, std::string> serverFrame(const Socket& s) {
    // recv may return fewer bytes than asked, so this loops until out holds n bytes, and reports
    // false when the peer closes or recv fails.
    auto readExactly = [&](std::size_t n, std::string& out) {
        while (out.size() < n) {
            char buf[4096];
            const auto got = ::recv(s.fd(), buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0)
                return false;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return true;
    };
    std::string head;
    if (!readExactly(2, head))
        return {-1, ""};
    // Server frames carry no mask, so the payload follows straight after the 7-bit length or its
    // 16-bit extension.
    std::size_t len = static_cast<unsigned char>(head[1]) & 0x7f;
    if (len == 126) {
        std::string ext;
        if (!readExactly(2, ext))
            return {-1, ""};
        len = (static_cast<unsigned char>(ext[0]) << 8) | static_cast<unsigned char>(ext[1]);
    }
    std::string payload;
    if (!readExactly(len, payload))
        return {-1, ""};
    // The opcode is the low four bits of the first byte; the FIN and reserved bits are ignored.
    return {static_cast<unsigned char>(head[0]) & 0x0f, payload};
}

class ListenerTest : public ::testing::Test {
protected:
    void start(SSL_CTX* tls = nullptr) {
        // Short handshake and upgrade limits keep the idle tests quick; a message above 1024 bytes
        // counts as too large.
        zav::ListenerLimits limits;
        limits.tlsHandshake = 300ms;
        limits.httpUpgrade = 300ms;
        limits.maxMessageBytes = 1024;
        listener_ = std::make_unique<zav::WebSocketListener>(events_, limits);
        // Port 0 lets the system pick a free port, which is read back through port().
        ASSERT_TRUE(listener_->open(0, tls));
        port_ = listener_->port();
        thread_ = std::thread([this] { listener_->run(); });
    }
    // Calling this twice does nothing the second time, since listener_ is null and the thread is
    // no longer joinable; the DH test relies on that to restart the listener mid-test.
    void TearDown() override {
        if (listener_)
            listener_->stop();
        if (thread_.joinable())
            thread_.join();
        listener_.reset();
    }

    Socket upgraded() {
        auto s = Socket::connectTo(port_);
        EXPECT_TRUE(s.sendAll(upgradeRequest("/", "")));
        std::string response;
        char c;
        // Reads one byte at a time so nothing past the blank line that ends the response headers
        // is taken from the socket, leaving any later frame for serverFrame.
        while (response.find("\r\n\r\n") == std::string::npos && ::recv(s.fd(), &c, 1, 0) == 1)
            response += c;
        EXPECT_EQ(response.rfind("HTTP/1.1 101", 0), 0u) << response;
        return s;
    }

    RecordingEvents events_;
    std::unique_ptr<zav::WebSocketListener> listener_;
    std::thread thread_;
    std::uint16_t port_ = 0;
};

TEST_F(ListenerTest, PlainHttpRequestsOnAnyPathAreForbiddenAndClosed) {
    start();
    // The path never matters: every plain request, even one that climbs out of the root, gets the
    // same 403 with a Forbidden body and then a closed connection.
    for (const char* path : {"/", "/index.html", "/../../etc/passwd", "/cgi-bin/x?y=1"}) {
        const auto s = Socket::connectTo(port_);
        ASSERT_TRUE(s.sendAll(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        bool closed = false;
        const auto response = s.readUntilClosed(2s, closed);
        EXPECT_EQ(response.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << path << "\n" << response;
        EXPECT_NE(response.find("\r\nConnection: close\r\n"), std::string::npos) << response;
        EXPECT_TRUE(response.ends_with("\r\n\r\nForbidden")) << response;
        EXPECT_TRUE(closed) << path;
    }
}

TEST_F(ListenerTest, UpgradesAreAcceptedOnAnyPathUnlessTheOriginIsRefused) {
    start();
    struct Case {
        const char* path;
        const char* origin;
        const char* status;
    } cases[] = {
        {"/", "", "HTTP/1.1 101"},
        {"/any/path", "", "HTTP/1.1 101"},
        {"/", "Origin: https://bank.example\r\n", "HTTP/1.1 101"},
        {"/", "Origin: https://evil.example\r\n", "HTTP/1.1 403 Forbidden"},
        {"/", "Origin: null\r\n", "HTTP/1.1 403 Forbidden"},
    };
    for (const auto& c : cases) {
        const auto s = Socket::connectTo(port_);
        ASSERT_TRUE(s.sendAll(upgradeRequest(c.path, c.origin)));
        bool closed = false;
        // An accepted upgrade stays open, so readUntilClosed waits the full 500 ms and reports it
        // not closed; a refused one is closed after the 403.
        const auto response = s.readUntilClosed(500ms, closed);
        EXPECT_EQ(response.rfind(c.status, 0), 0u) << c.origin << "\n" << response;
        EXPECT_EQ(closed, std::string(c.status).ends_with("Forbidden")) << c.origin;
    }
}

TEST_F(ListenerTest, MessagesOfEitherKindAreAnsweredAsTextInOrder) {
    start();
    const auto s = upgraded();
    // The binary frame (opcode 2) is answered with a text frame (opcode 1); "drop" gets no frame,
    // so the expected list skips it; the 300-byte message uses the 16-bit length in both
    // directions.
    ASSERT_TRUE(s.sendAll(clientFrame(1, "one") + clientFrame(2, "two") + clientFrame(1, "drop") +
                          clientFrame(1, std::string(300, 'x')) + clientFrame(1, "")));
    const std::pair<int, std::string> expected[] = {
        {1, "echo:one"}, {1, "echo:two"}, {1, "echo:" + std::string(300, 'x')}, {1, "echo:"}};
    for (const auto& e : expected)
        EXPECT_EQ(serverFrame(s), e);
}

TEST_F(ListenerTest, AnOversizedMessageClosesOnlyThatConnection) {
    start();
    const auto big = upgraded();
    ASSERT_TRUE(big.sendAll(clientFrame(2, std::string(1025, 'b'))));
    const auto [opcode, payload] = serverFrame(big);
    // 1025 bytes is one past the 1024 limit; the close frame's payload begins with the big-endian
    // status 1009, message too big.
    EXPECT_EQ(opcode, 8) << "a close frame";
    ASSERT_GE(payload.size(), 2u);
    EXPECT_EQ((static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]), 1009);

    // A new connection sending exactly 1024 bytes is answered, so the limit is inclusive and the
    // earlier close left the listener running.
    const auto next = upgraded();
    ASSERT_TRUE(next.sendAll(clientFrame(1, std::string(1024, 'a'))));
    EXPECT_EQ(serverFrame(next), std::make_pair(1, "echo:" + std::string(1024, 'a')));
}

TEST_F(ListenerTest, AConnectionThatSendsNoRequestIsClosedInTime) {
    start();
    const auto idle = Socket::connectTo(port_);
    bool closed = false;
    // The 300 ms upgrade limit closes the idle socket well inside the 3 s wait.
    idle.readUntilClosed(3s, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(events_.acceptedCount(), 1u) << "a plain listener accepts at connect";
    // onClosed may be reported after the socket is already closed, so this polls for up to a
    // second; the only connection on this fresh listener has id 1.
    for (int i = 0; i < 100 && events_.closed().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(events_.closed(), std::vector<zav::ConnectionId>{1});
}

class TlsListenerTest : public ListenerTest {
protected:
    // The installation set is made once for the whole suite, and its teardown removes the
    // directory above set_->dir along with it.
    static void SetUpTestSuite() { set_ = new InstallationSet(makeInstallationSet("listener")); }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(set_->dir.parent_path());
        delete set_;
    }
    zav::SslCtxPtr context(const std::filesystem::path& cert) {
        return zav::makeServerTlsContext(cert, set_->key(), set_->settings.keyPassphrase);
    }
    static InstallationSet* set_;
};
InstallationSet* TlsListenerTest::set_ = nullptr;

TEST_F(TlsListenerTest, AConnectionWithoutHandshakeIsClosedInTimeAndNeverAccepted) {
    // With TLS nothing is reported until a handshake completes, so a client that never starts one
    // is closed after the 300 ms limit with neither an accept nor a close event.
    start(context(set_->cert()).release());
    const auto idle = Socket::connectTo(port_);
    bool closed = false;
    idle.readUntilClosed(3s, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(events_.acceptedCount(), 0u);
    EXPECT_TRUE(events_.closed().empty());
}

// Runs a shell command and returns what it wrote to standard output, or an empty text if popen
// fails.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (const auto n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST_F(TlsListenerTest, DhParametersComeFromTheCertificateFileElseTheBuiltIn2048BitGroup) {
    const auto withDh = set_->dir / "with-dh.pem";
    // Copies the certificate and appends the parameters of the 3072-bit ffdhe group to the copy;
    // both paths are single-quoted for the shell.
    ASSERT_EQ(std::system(("cp '" + set_->cert().string() + "' '" + withDh.string() +
                           "' && openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe3072 >>'" +
                           withDh.string() + "' 2>/dev/null")
                              .c_str()),
              0);
    for (const auto& [cert, temp] :
         {std::pair{set_->cert(), "DH, 2048 bits"}, std::pair{withDh, "DH, 3072 bits"}}) {
        // Each certificate gets a fresh listener after TearDown stops the previous one; events_ is
        // not reset between rounds, so the accept count only grows, hence the check for at least
        // one.
        TearDown();
        start(context(cert).release());
        // Forcing TLS 1.2 with a DHE cipher makes the server use DH parameters, whose size
        // s_client prints as the Server Temp Key.
        const auto out = run("openssl s_client -connect 127.0.0.1:" + std::to_string(port_) +
                             " -tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256 </dev/null 2>&1");
        EXPECT_NE(out.find(std::string("Server Temp Key: ") + temp), std::string::npos) << out;
        EXPECT_EQ(events_.acceptedCount() >= 1, true) << "accepted once the handshake completed";
    }
}

} // namespace
