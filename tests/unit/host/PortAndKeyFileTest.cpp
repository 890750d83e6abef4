/*
 * Tests three static helpers of ZavWebSocket: its fixed list of listening ports, the probe that
 * picks a usable port from a list, and the check of a key file against an expected hex digest. The
 * probe test makes its own busy and free ports with the Socket helpers, and KeyFileTest gives each
 * test a fresh folder to write key files into.
 */
#include "Sockets.h"
#include "host/ZavWebSocket.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

using zav::ZavWebSocket;

TEST(PortListTest, IsTheNinePortsInOrder) {
    const std::vector<std::int32_t> expected = {31001, 31002, 31003, 31004, 31005,
                                                31006, 31007, 31008, 31009};
    EXPECT_EQ(ZavWebSocket::portList(), expected);
    // The same address on both calls shows that portList returns one stored vector, not a new one
    // per call.
    EXPECT_EQ(&ZavWebSocket::portList(), &ZavWebSocket::portList());
}

TEST(PortProbeTest, ChoosesTheFirstPortNothingAnswersOn) {
    const auto taken = Socket::listenOn("127.0.0.1");
    const auto takenToo = Socket::listenOn("127.0.0.1");
    ASSERT_GE(taken.fd(), 0);
    const std::int32_t busy = taken.port();
    const std::int32_t busy2 = takenToo.port();
    // freePort closes its listener before returning, so this port stays free only until something
    // else binds it.
    const std::int32_t free = freePort();

    // Only 127.0.0.1 counts: a listener on another loopback address leaves the port free here.
    const auto elsewhere = Socket::listenOn("127.0.0.2");
    ASSERT_GE(elsewhere.fd(), 0);
    const std::int32_t elsewherePort = elsewhere.port();

    struct Case {
        std::vector<std::int32_t> ports;
        std::int32_t chosen;
    } cases[] = {
        {{busy, free}, free},
        {{busy, busy2, free, busy}, free},
        {{free, busy}, free},
        {{-1, 70000, busy, free}, free},
        {{busy, elsewherePort}, elsewherePort},
        {{busy, busy2}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZavWebSocket::getValidPortFromList(c.ports), c.chosen);
}

class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so separate test processes and
        // separate tests get separate folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("zav-keyfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path goes to verifyKeyFile.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(KeyFileTest, TheWholeFileMustHaveTheExpectedDigest) {
    constexpr const char* abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    constexpr const char* empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    std::string upper = abc;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Hex letter case does not matter, but any change to the content, even one trailing newline,
    // or an empty expected digest makes the check fail.
    struct Case {
        std::string content;
        std::string expected;
        bool valid;
    } cases[] = {
        {"abc", abc, true},    {"abc", upper, true}, {"abd", abc, false},
        {"abc\n", abc, false}, {"", empty, true},    {"abc", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZavWebSocket::verifyKeyFile(write("key.pem", c.content), c.expected), c.valid) << c.content;
    // A missing path and a directory both fail rather than counting as empty content, even against
    // the empty-content digest.
    EXPECT_FALSE(ZavWebSocket::verifyKeyFile(dir_ / "missing.pem", empty));
    EXPECT_FALSE(ZavWebSocket::verifyKeyFile(dir_, empty)) << "a directory is no key file";
}

} // namespace
