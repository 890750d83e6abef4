/*
 * Builds the single process-wide service. configure() stores a HostSetup in a function-local
 * static. On its first call, sharedWebSocket() probes the fixed port list for a port nothing on
 * loopback answers, constructs the service on that port, checks the key file's SHA-256 against the
 * configured digest, then opens the listener, with TLS when a certificate file exists. start()
 * then runs the listener on the calling thread. The service holds a reference to the stored setup,
 * so a later configure() changes what a live service reads.
 */
#include "ZavWebSocket.h"

#include "MainQueue.h"
#include "TlsContext.h"
#include "Utils/Digest.h"
#include "Utils/HexText.h"
#include "engine/MorvathPellux.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zav {
namespace {

// A function-local static exists before first use, whatever order other static objects are
// initialised in.
HostSetup& configured() {
    static HostSetup setup;
    return setup;
}

// Created and read on the network thread only; never released.
ZavWebSocket* singleton = nullptr;

bool somethingListensOn(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

// Lowers ASCII letters only, so hex digits compare case-insensitively; all other bytes are kept as
// they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

void ZavWebSocket::configure(HostSetup setup) {
    configured() = std::move(setup);
}

const std::vector<std::int32_t>& ZavWebSocket::portList() {
    static const std::vector<std::int32_t> ports = {31001, 31002, 31003, 31004, 31005,
                                                    31006, 31007, 31008, 31009};
    return ports;
}

// Negative entries become huge under the unsigned cast and are skipped along with those above
// 65535. Example: with 31001 answered and 31002 silent, the result is 31002. This is only a probe,
// so the port can still be taken before the bind.
std::int32_t ZavWebSocket::getValidPortFromList(std::span<const std::int32_t> ports) {
    for (const auto port : ports) {
        if (static_cast<std::uint32_t>(port) > 65535)
            continue;
        if (!somethingListensOn(static_cast<std::uint16_t>(port)))
            return port;
    }
    return 0;
}

bool ZavWebSocket::verifyKeyFile(const std::filesystem::path& path) {
    return verifyKeyFile(path, configured().settings.keySha256);
}

// Streams the file in 64 KiB chunks into the digest. The loop ends on eof or on an error, and
// success needs eof without badbit, so a read error partway fails the check. A failed update or
// finish also fails it. Example: expected "AB12…" matches the hexLower output "ab12…".
bool ZavWebSocket::verifyKeyFile(const std::filesystem::path& path, std::string_view expectedSha256Hex) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    Digest digest(DigestKind::Sha256);
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n && !digest.update({reinterpret_cast<const std::uint8_t*>(chunk.data()), n}))
            return false;
    }
    if (in.bad() || !in.eof())
        return false;
    const auto sum = digest.finish();
    return sum && hexLower(*sum) == lower(expectedSha256Hex);
}

// A cached service is reused only while its port is non-zero. Otherwise a new one is created and
// the pointer is overwritten.
ZavWebSocket* ZavWebSocket::sharedWebSocket() {
    if (singleton && singleton->servicePort() != 0)
        return singleton;
    const auto port = getValidPortFromList(portList());
    if (port == 0) {
        singleton = nullptr;
        return nullptr;
    }
    singleton = new ZavWebSocket(configured(), port);
    const auto& dir = configured().settings.resourceDir;
    const auto certFile = dir / "pelluxzav.pem";
    const auto keyFile = dir / "pelluxzavkey.pem";
    // Flushes every C stream, then _Exit ends the process with status 0 without running
    // destructors or atexit handlers.
    if (!verifyKeyFile(keyFile)) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (!singleton->openListener(certFile, keyFile))
        return nullptr;
    return singleton;
}

// The engine exists before configureEngine runs. The task goes through runOnEngineThread and
// captures this. sharedWebSocket opens the listener only after the constructor returns.
ZavWebSocket::ZavWebSocket(const HostSetup& setup, std::int32_t port)
    : servicePort_(port), setup_(setup), probe_(setup.settings.serviceId + ".sniffer"),
      ack_(setup.settings.serviceId + ".ack") {
    pellux_ = std::make_unique<MorvathPellux>();
    if (setup_.configureEngine)
        runOnEngineThread([this] { setup_.configureEngine(*pellux_); });
}

ZavWebSocket::~ZavWebSocket() = default;

void ZavWebSocket::setPellux(std::unique_ptr<MorvathPellux> pellux) {
    pellux_ = std::move(pellux);
}

// TLS is built only when the certificate file exists, and a TLS failure returns false before any
// listener is created. release() hands the context to open(), which frees it even on failure. A
// null context means plain WebSocket.
bool ZavWebSocket::openListener(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) {
    SslCtxPtr tls;
    // Without a certificate the service speaks plain WebSocket.
    if (std::filesystem::exists(certFile)) {
        tls = makeServerTlsContext(certFile, keyFile, setup_.settings.keyPassphrase);
        if (!tls)
            return false;
    }
    listener_ = std::make_unique<WebSocketListener>(*this, setup_.limits);
    return listener_->open(static_cast<std::uint16_t>(servicePort_), tls.release());
}

// Returns at once when no listener was opened; otherwise blocks inside run().
void ZavWebSocket::start() {
    if (listener_)
        listener_->run();
}

} // namespace zav
