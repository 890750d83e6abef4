// pelluxzav-bench-roundtrip: the running service against a minimal TLS WebSocket echo server built from the
// same libraries, with the same client, in one run; and the service's start-up time. Each server runs in a
// process of its own, so that every round trip crosses between processes alike.
//   pelluxzav-bench-roundtrip SERVICE_BINARY SETTINGS_FILE [REQUESTS] [STARTS]
// All of the benchmark's Beast code is here; the compiled Asio/Beast parts come from the host library.
#include "host/Settings.h"
#include "host/TlsContext.h"
#include "support/HandOffThread.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so that every child inherits this process's environment, including the two
// variables main sets before the first spawn.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using WsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One echo connection: TLS handshake, upgrade, then each message back as a text message.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    // The stream borrows `tls`, which the EchoServer owns; sessions must be created through
    // make_shared, because start calls shared_from_this.
    EchoSession(tcp::socket socket, asio::ssl::context& tls, zav::test::HandOffThread* handOff)
        : ws_(std::move(socket), tls), handOff_(handOff) {}
    void start() {
        // Each completion handler holds a shared_ptr to the session, so the session lives while an
        // operation is pending; on any error the chain stops and the last reference goes away.
        ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                         [self = shared_from_this()](auto ec) {
                                             if (!ec)
                                                 self->ws_.async_accept([self](auto acceptEc) {
                                                     if (!acceptEc)
                                                         self->read();
                                                 });
                                         });
    }

private:
    void read() {
        // Read, answer and write form a loop with only one operation pending at a time.
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec)
                self->answer();
        });
    }
    void answer() {
        // With a hand-off thread the copy runs there, so each echo pays the same cross-thread
        // wake-up as the service; the lines after it use answer_ right after runSync returns.
        auto copy = [this] { answer_ = beast::buffers_to_string(buffer_.data()); };
        if (handOff_)
            handOff_->runSync(copy);
        else
            copy();
        // answer_, not buffer_, holds the bytes during the async write, because asio::buffer
        // refers to them without copying and the buffer is emptied here for the next read.
        buffer_.consume(buffer_.size());
        // Replies are always sent as text frames, whatever frame type the request came in.
        ws_.text(true);
        ws_.async_write(asio::buffer(answer_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (!ec)
                                self->read();
                        });
    }
    WsStream ws_;
    beast::flat_buffer buffer_;
    std::string answer_;
    zav::test::HandOffThread* handOff_; // the engine's thread, woken as the service's is
};

// The echo server on 127.0.0.1, any free port, one io_context on its own thread.
class EchoServer {
public:
    // asio::ssl::context takes ownership of the native SSL_CTX handle, which is why runEcho hands
    // it over with release().
    EchoServer(SSL_CTX* tls, bool withHandOff) : tls_(tls) {
        if (withHandOff)
            handOff_.emplace();
        // Port 0 lets the kernel choose a free port; port() reads back the one it chose.
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        // The first accept is queued before the thread starts, so run() has pending work and does
        // not return at once.
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~EchoServer() {
        // stop makes run() return even with an accept still pending; the join must come before the
        // members the thread uses are destroyed.
        ioc_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // An error, such as the abort when the context stops, ends the loop without queueing
            // another accept.
            if (ec)
                return;
            std::make_shared<EchoSession>(std::move(socket), tls_, handOff_ ? &*handOff_ : nullptr)->start();
            accept();
        });
    }
    asio::ssl::context tls_;
    std::optional<zav::test::HandOffThread> handOff_;
    asio::io_context ioc_{1};
    // Declared after ioc_ so that ioc_ is already constructed when the acceptor is.
    tcp::acceptor acceptor_{ioc_};
    std::thread thread_;
};

// The client: one connection, requests one at a time.
class Client {
public:
    explicit Client(const std::filesystem::path& caFile) : tls_(asio::ssl::context::tls_client) {
        // main passes the server's own certificate file, so that certificate is the only trust
        // anchor.
        tls_.load_verify_file(caFile.string());
        tls_.set_verify_mode(asio::ssl::verify_peer);
    }

    // Connects and upgrades; false when anything fails (nothing listens yet, for instance).
    bool connect(std::uint16_t port) {
        // emplace discards any earlier stream, so connect can be retried on the same Client after
        // a failure.
        ws_.emplace(ioc_, tls_);
        beast::error_code ec;
        // Each step runs only if the previous ones succeeded; ec carries the first error to the
        // return value.
        beast::get_lowest_layer(*ws_).socket().connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
        if (!ec)
            ws_->next_layer().handshake(asio::ssl::stream_base::client, ec);
        if (!ec)
            ws_->handshake("127.0.0.1:" + std::to_string(port), "/", ec);
        if (!ec)
            beast::get_lowest_layer(*ws_).socket().set_option(tcp::no_delay(true), ec);
        return !ec;
    }

    // Sends `message` and waits at most `limit` for the answer.
    std::optional<std::string> ask(const std::string& message, std::chrono::milliseconds limit) {
        beast::error_code ec;
        ws_->text(true);
        ws_->write(asio::buffer(message), ec);
        if (ec)
            return std::nullopt;
        buffer_.consume(buffer_.size());
        bool done = false;
        // The handler refers to locals of this call, so ask never returns before it has run: on
        // time-out the socket is closed, which completes the read with an error, and run() waits
        // for that.
        ws_->async_read(buffer_, [&](beast::error_code readEc, std::size_t) {
            done = true;
            ec = readEc;
        });
        // restart is needed because an earlier run leaves the context stopped once it runs out of
        // work.
        ioc_.restart();
        ioc_.run_for(limit);
        if (!done) {
            beast::get_lowest_layer(*ws_).close();
            ioc_.restart();
            ioc_.run();
            return std::nullopt;
        }
        if (ec)
            return std::nullopt;
        return beast::buffers_to_string(buffer_.data());
    }

    // The fast path of the measurements: blocking write and read.
    bool roundTrip(const std::string& message) {
        beast::error_code ec;
        ws_->text(true);
        ws_->write(asio::buffer(message), ec);
        buffer_.consume(buffer_.size());
        if (!ec)
            ws_->read(buffer_, ec);
        return !ec;
    }

    // A close frame is sent when a stream exists, errors ignored; resetting the stream leaves the
    // Client ready for another connect.
    void close() {
        beast::error_code ignored;
        if (ws_)
            ws_->close(websocket::close_code::normal, ignored);
        ws_.reset();
    }

private:
    // Declared before ws_, which is built on it, so the context outlives the stream.
    asio::io_context ioc_{1};
    asio::ssl::context tls_;
    std::optional<WsStream> ws_;
    beast::flat_buffer buffer_;
};

struct Figures {
    // Times in microseconds, throughput in round trips per second.
    double medianUs = 0, p99Us = 0, perSecond = 0;
};

// Latencies of one server, gathered in blocks.
struct Samples {
    std::vector<double> micros;
    double seconds = 0;
    bool ok = true;

    // Stops early once a round trip fails; measure then discards every sample of the run.
    void block(Client& client, const std::string& request, int count) {
        const auto begin = Clock::now();
        for (int i = 0; i < count && ok; ++i) {
            const auto t0 = Clock::now();
            ok = client.roundTrip(request);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        // Only time spent inside blocks is summed, so throughput excludes the blocks of the other
        // servers.
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    }
    // Nearest rank by index floor(q·(n−1)) of the sorted samples: with n = 20000 the median is
    // element 9999 and p99 element 19799. Needs at least one sample.
    Figures figures() {
        std::sort(micros.begin(), micros.end());
        const auto at = [&](double q) {
            return micros[static_cast<std::size_t>(q * double(micros.size() - 1))];
        };
        return {at(0.5), at(0.99), double(micros.size()) / seconds};
    }
};

// The servers take turns in short blocks, so that a busy moment of the machine hits them alike.
std::optional<std::vector<Figures>> measure(const std::vector<Client*>& clients, const std::string& request,
                                            int count) {
    constexpr int kBlocks = 20;
    std::vector<Samples> samples(clients.size());
    for (std::size_t c = 0; c < clients.size(); ++c) {
        Samples warmUp;
        // Warm-up rounds are not kept: count 20000 gives min(2001, 1000) = 1000, count 100 gives
        // 11.
        warmUp.block(*clients[c], request, std::min(count / 10 + 1, 1000));
        if (!warmUp.ok)
            return std::nullopt;
    }
    for (int b = 0; b < kBlocks; ++b)
        for (std::size_t c = 0; c < clients.size(); ++c) {
            // ceil(count/20) per block: count 20000 gives 1000 per block, count 150 gives 8 per
            // block, 160 in all.
            samples[c].block(*clients[c], request, (count + kBlocks - 1) / kBlocks);
            if (!samples[c].ok)
                return std::nullopt;
        }
    // Figures come in the order of `clients`, which main relies on.
    std::vector<Figures> figures;
    for (auto& s : samples)
        figures.push_back(s.figures());
    return figures;
}

// A server process of the benchmark: the service, or an echo server.
struct Child {
    pid_t pid = -1;
    int stdinFd = -1;
    // Closing stdin first lets an echo child end by itself; SIGTERM and waitpid then end and reap
    // the process. stop may be called again, since both fields are reset.
    ~Child() { stop(); }
    void stop() {
        if (stdinFd >= 0)
            ::close(stdinFd);
        stdinFd = -1;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// Starts the service and probes the ports as a page does until one acknowledges; the client is then
// connected to it as its owner. The seconds from the start, or nothing within 30 s.
std::optional<double> startAndProbe(const std::string& binary, const zav::Settings& settings, Child& service,
                                    Client& client) {
    const std::string probe = settings.serviceId + ".sniffer", ack = settings.serviceId + ".ack";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The service's standard output goes to /dev/null so that it does not mix with the results
    // table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    // Taken before the spawn, so the start-up time includes process creation.
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&service.pid, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // On failure the pid may not be set, and -1 keeps stop from signalling it.
    if (rc != 0) {
        service.pid = -1;
        return std::nullopt;
    }
    // Each sweep tries ports 31001 to 31009; because one ask may wait 2 s, a sweep can run past
    // the 30 s limit.
    while (Clock::now() - t0 < std::chrono::seconds(30)) {
        for (std::uint16_t port = 31001; port <= 31009; ++port) {
            if (!client.connect(port))
                continue;
            // A missing answer compares unequal to `ack`; on a match the client stays connected
            // and is used for the measurements.
            if (client.ask(probe, std::chrono::milliseconds(2000)) == ack)
                return std::chrono::duration<double>(Clock::now() - t0).count();
            client.close();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// An echo server in a process of its own, as the service is: the bench binary again, told `--echo`. It
// writes its port on its standard output and runs until its standard input closes.
std::optional<std::uint16_t> startEcho(const std::string& settingsPath, bool withHandOff, Child& child) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these ends from leaking into other children; dup2 onto 0 and 1 does not
    // carry the flag, so the child keeps its copies.
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Runs this same binary again, which main recognises by four arguments with `--echo` first.
    std::string self = "/proc/self/exe", flag = "--echo", mode = withHandOff ? "hand-off" : "plain";
    std::string settings = settingsPath;
    // posix_spawn takes non-const char pointers, hence the writable string copies.
    char* argv[] = {self.data(), flag.data(), settings.data(), mode.data(), nullptr};
    const int rc = posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent keeps only the write end of the child's stdin; closing it later ends the child's
    // read loop.
    child.stdinFd = toChild[1];
    if (rc != 0) {
        child.pid = -1;
        ::close(fromChild[0]);
        return std::nullopt;
    }
    char line[16] = {};
    // One read of at most 15 bytes; because the parent closed its copy of the pipe's write end, a
    // child that exits without writing gives end-of-file here rather than a hang.
    const ssize_t n = ::read(fromChild[0], line, sizeof line - 1);
    ::close(fromChild[0]);
    // atoi stops at the newline; no output, or a number outside 1 to 65535, means failure, and the
    // child is then ended by its Child.
    const int port = n > 0 ? std::atoi(line) : 0;
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

int runEcho(const char* settingsPath, bool withHandOff) {
    std::string error;
    const auto settings = zav::loadSettings(settingsPath, error);
    // A failed load prints no port, so the parent's read sees end-of-file.
    if (!settings)
        return 1;
    EchoServer echo(zav::makeServerTlsContext(settings->resourceDir / "pelluxzav.pem",
                                              settings->resourceDir / "pelluxzavkey.pem",
                                              settings->keyPassphrase)
                        .release(),
                    withHandOff);
    std::printf("%u\n", echo.port());
    // stdout is a pipe and so fully buffered; without the flush the parent would wait for the port
    // indefinitely.
    std::fflush(stdout);
    char byte;
    // Blocks until the parent closes the pipe; the EchoServer destructor then stops the server.
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    // Even count averages the two middle values: {1, 3, 2, 4} gives (2 + 3) / 2 = 2.5. Callers
    // pass at least one value.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // The echo mode is checked first, since a spawned echo child always has exactly four
    // arguments.
    if (argc == 4 && std::string_view(argv[1]) == "--echo")
        return runEcho(argv[2], std::string_view(argv[3]) == "hand-off");
    if (argc < 3) {
        std::cerr << "usage: pelluxzav-bench-roundtrip SERVICE_BINARY SETTINGS_FILE [REQUESTS] [STARTS]\n";
        return 2;
    }
    const std::string binary = argv[1];
    // A non-numeric argument gives 0 from atoi and so the minimum of 100 requests, or 1 start.
    const int requests = argc > 3 ? std::max(100, std::atoi(argv[3])) : 20000;
    const int starts = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    std::string error;
    const auto settings = zav::loadSettings(argv[2], error);
    if (!settings) {
        std::cerr << "pelluxzav-bench-roundtrip: " << error << '\n';
        return 1;
    }
    ::setenv("PELLUXZAV_SETTINGS", argv[2], 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The same file serves as the echo servers' certificate and as every client's trust anchor.
    const auto certFile = settings->resourceDir / "pelluxzav.pem";

    // Start-up first: every start is a fresh process; the last one stays for the round trips.
    std::vector<double> startSeconds;
    Child service;
    Client serviceClient(certFile);
    for (int i = 0; i < starts; ++i) {
        // Only one service process runs at a time, so the previous one and its connection are
        // ended before the next start.
        if (i > 0) {
            serviceClient.close();
            service.stop();
        }
        const auto seconds = startAndProbe(binary, *settings, service, serviceClient);
        if (!seconds) {
            std::cerr << "pelluxzav-bench-roundtrip: the service did not acknowledge the probe within 30 s\n";
            return 1;
        }
        startSeconds.push_back(*seconds);
    }

    // Declared before the clients, so the clients are destroyed first and the children after them.
    Child echo, echoHandOff;
    const auto echoPort = startEcho(argv[2], false, echo);
    const auto echoHandOffPort = startEcho(argv[2], true, echoHandOff);
    Client echoClient(certFile), echoHandOffClient(certFile);
    if (!echoPort || !echoHandOffPort || !echoClient.connect(*echoPort) ||
        !echoHandOffClient.connect(*echoHandOffPort)) {
        std::cerr << "pelluxzav-bench-roundtrip: the echo servers did not answer\n";
        return 1;
    }

    struct Request {
        const char* name;
        std::string text;
    };
    const Request kinds[] = {
        {"PXGetVersion", R"({"method":"PXGetVersion","params":[]})"},
        {"PXHashAndBase64Encode 1 KiB",
         R"({"method":"PXHashAndBase64Encode","params":[")" + std::string(1024, 'a') + R"("]})"},
    };
    std::printf("%-28s %-15s %10s %10s %10s %14s %14s\n", "request", "server", "median_us", "p99_us", "req/s",
                "median ratio", "median ratio");
    std::printf("%-28s %-15s %10s %10s %10s %14s %14s\n", "", "", "", "", "", "to echo", "to hand-off");
    bool failed = false;
    for (const auto& kind : kinds) {
        // Indices 0, 1 and 2 below follow this order of clients.
        const auto measured = measure({&echoClient, &echoHandOffClient, &serviceClient}, kind.text, requests);
        if (!measured) {
            std::cerr << "pelluxzav-bench-roundtrip: a connection failed during " << kind.name << '\n';
            failed = true;
            continue;
        }
        const Figures& plain = (*measured)[0];
        const Figures& hop = (*measured)[1];
        const Figures& svc = (*measured)[2];
        const auto row = [&](const char* server, const Figures& f, bool ratios) {
            std::printf("%-28s %-15s %10.1f %10.1f %10.0f", kind.name, server, f.medianUs, f.p99Us,
                        f.perSecond);
            if (ratios)
                std::printf(" %14.2f %14.2f", f.medianUs / plain.medianUs, f.medianUs / hop.medianUs);
            std::printf("\n");
        };
        row("echo", plain, false);
        row("echo+hand-off", hop, false);
        row("service", svc, true);
    }
    // startSeconds is never empty here, since starts is at least 1 and every failed start has
    // already returned.
    std::printf(
        "\nstart-up to the first acknowledged probe: median %.1f ms of %d starts (min %.1f, max %.1f)\n",
        median(startSeconds) * 1000, starts,
        *std::min_element(startSeconds.begin(), startSeconds.end()) * 1000,
        *std::max_element(startSeconds.begin(), startSeconds.end()) * 1000);
    // Closing the clients sends close frames before the Child destructors end the server
    // processes.
    serviceClient.close();
    echoClient.close();
    echoHandOffClient.close();
    return failed ? 1 : 0;
}
