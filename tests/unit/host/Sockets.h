#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Plain POSIX sockets on the loopback: the tests' own peers, independent of the code under test.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Leaving the source at -1 stops its destructor from closing the moved descriptor.
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

    static sockaddr_in address(const char* ip, std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &addr.sin_addr);
        return addr;
    }

    // A listening socket on `ip` (port 0: any free port).
    static Socket listenOn(const char* ip, std::uint16_t port = 0) {
        Socket s(::socket(AF_INET, SOCK_STREAM, 0));
        const auto addr = address(ip, port);
        if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(s.fd_, 4) != 0)
            return Socket();
        return s;
    }

    static Socket connectTo(std::uint16_t port) {
        Socket s(::socket(AF_INET, SOCK_STREAM, 0));
        const auto addr = address("127.0.0.1", port);
        if (::connect(s.fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            return Socket();
        return s;
    }

    // Asks the kernel for the bound port, which is how a listener opened on port 0 learns the port
    // it got.
    std::uint16_t port() const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

    bool sendAll(const std::string& data) const {
        // This is a single send call, so a partial send counts as failure. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of SIGPIPE.
        return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }

    // Everything the peer sends until it closes or `limit` passes; `closed` tells which.
    std::string readUntilClosed(std::chrono::milliseconds limit, bool& closed) const {
        std::string out;
        closed = false;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The extra millisecond keeps the last wait from rounding down to zero and spinning. A
            // timeout or poll error just loops until the deadline.
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
                continue;
            char buf[4096];
            const auto n = ::recv(fd_, buf, sizeof buf, 0);
            // recv returning 0 is an orderly close, and an error is treated the same way.
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_;
};

// A port nothing listens on right now.
inline std::uint16_t freePort() {
    // The listener closes when s goes out of scope, so the returned port is free only until
    // another bind takes it.
    const auto s = Socket::listenOn("127.0.0.1");
    return s.port();
}
