/*
 * Tests ZavWebSocket's handling of connections and messages without a network: the test thread
 * serves a TestMainQueue and acts as the engine's thread, while the constructor and onMessage run
 * on std::async threads as the network thread would. The fixture counts queue tasks served during
 * each delivery, which shows whether a message reached the engine. The tests cover probe matching,
 * single ownership granted only at accept, probes acknowledged without the engine, engine answers
 * for everything else, and the origin check for upgrades.
 */
#include "TestMainQueue.h"
#include "engine/MorvathPellux.h"
#include "host/ZavWebSocket.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using zav::ConnectionId;
using zav::ZavWebSocket;

constexpr const char* kProbe = "com.zhlb.pelluxzav.sniffer";
constexpr const char* kAck = "com.zhlb.pelluxzav.ack";
constexpr const char* kVersionRequest = R"({"method":"PXGetVersion"})";

TEST(ProbeTest, EitherTextIsABeginningOfTheOther) {
    const std::string probe = kProbe;
    // The empty text is a beginning of the probe and so counts; a NUL in the second place, or a
    // change of case, breaks the match.
    struct Case {
        std::string message;
        bool probe;
    } cases[] = {
        {"", true},
        {"c", true},
        {"com.zhlb.pell", true},
        {probe, true},
        {probe + "anything after", true},
        {"{\"method\":\"PXGetVersion\"}", false},
        {"com.zhlb.pelluxzav.snifferX", true},
        {"com.zhlb.pelluxzav.sniffeR", false},
        {"x", false},
        {std::string("c\0", 2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zav::isProbe(c.message, probe), c.probe) << '"' << c.message << '"';
}

class ConnectionHandlerTest : public ::testing::Test {
protected:
    ConnectionHandlerTest() {
        setup_.settings.serviceId = "com.zhlb.pelluxzav";
        setup_.settings.allowedOrigins = {"https://bank.example", "http://127.0.0.1:8080"};
        setup_.mainQueue = &queue_;
        // configureEngine records the thread that runs it, so the first test can check that it ran
        // through the queue on this thread.
        setup_.configureEngine = [this](zav::MorvathPellux& engine) {
            configuredOn_ = std::this_thread::get_id();
            engine.setDnSpliter(",");
        };
        // The service is created on a network thread; the engine is configured on the engine's thread.
        auto creating =
            std::async(std::launch::async, [this] { return std::make_unique<ZavWebSocket>(setup_, 31001); });
        // Serving the queue while the constructor runs lets a task posted to the engine's thread
        // run here; waiting on the future alone would leave any such task unrun.
        serveUntilReady(creating);
        service_ = creating.get();
    }

    template <class Future> void serveUntilReady(Future& future) {
        // Polls every millisecond and runs pending tasks between checks until the future is ready.
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            queue_.runPending();
    }

    struct Delivery {
        std::optional<std::string> answer;
        int engineCalls = 0;
    };

    // Delivers one message as the network thread would and serves the engine's thread meanwhile.
    Delivery deliver(ConnectionId id, std::string_view message) {
        const int before = queue_.served();
        // The lambda captures id and message by reference, which holds because get() is called
        // before deliver returns.
        auto answering = std::async(std::launch::async, [&] { return service_->onMessage(id, message); });
        serveUntilReady(answering);
        // engineCalls is the number of queue tasks served while the message was handled.
        return {answering.get(), queue_.served() - before};
    }

    // queue_ is declared before service_, so it is destroyed after it; setup_ holds its address.
    TestMainQueue queue_;
    zav::HostSetup setup_;
    std::thread::id configuredOn_;
    std::unique_ptr<ZavWebSocket> service_;
};

TEST_F(ConnectionHandlerTest, EngineIsConfiguredOnTheEngineThreadBeforeUse) {
    EXPECT_EQ(configuredOn_, std::this_thread::get_id());
    EXPECT_EQ(service_->pellux().dnSpliter(), ",");
    EXPECT_FALSE(service_->bUsed());
    EXPECT_EQ(service_->servicePort(), 31001);
}

TEST_F(ConnectionHandlerTest, OnlyTheOwnerIsAnsweredAndOwnershipIsGrantedOnlyAtAccept) {
    EXPECT_FALSE(deliver(7, kVersionRequest).answer) << "nobody owns the service yet";

    service_->onAccepted(1);
    service_->onAccepted(2); // accepted while 1 owns the service
    EXPECT_TRUE(service_->bUsed());
    EXPECT_EQ(service_->connection(), 1u);

    const auto owner = deliver(1, kVersionRequest);
    ASSERT_TRUE(owner.answer);
    EXPECT_NE(owner.answer->find("\"errorcode\":0"), std::string::npos) << *owner.answer;
    EXPECT_EQ(owner.engineCalls, 1);
    const auto other = deliver(2, kVersionRequest);
    EXPECT_FALSE(other.answer);
    EXPECT_EQ(other.engineCalls, 0);

    service_->onClosed(2); // not the owner: changes nothing
    EXPECT_TRUE(service_->bUsed());
    service_->onClosed(1);
    EXPECT_FALSE(service_->bUsed());
    EXPECT_EQ(service_->connection(), 1u) << "the closed owner is remembered, not cleared";
    EXPECT_FALSE(deliver(2, "").answer) << "a connection accepted under another owner stays unanswered";

    service_->onAccepted(3);
    // An empty message is a probe, so the new owner gets the acknowledgement.
    EXPECT_EQ(deliver(3, "").answer, kAck);
    EXPECT_FALSE(deliver(1, "").answer) << "the old owner's identity is not reused";
}

TEST_F(ConnectionHandlerTest, ProbesAreAcknowledgedWithoutTheEngine) {
    service_->onAccepted(1);
    for (const auto& message : {std::string(), std::string("c"), std::string(kProbe),
                                std::string(kProbe) + R"({"method":"PXGetVersion"})"}) {
        const auto d = deliver(1, message);
        EXPECT_EQ(d.answer, kAck) << message;
        EXPECT_EQ(d.engineCalls, 0) << message;
    }
}

TEST_F(ConnectionHandlerTest, EveryOtherOwnerMessageGetsTheEnginesAnswerInOrder) {
    service_->onAccepted(1);
    struct Case {
        std::string message;
        std::string answer;
    } cases[] = {
        {R"({"method":"PXSetProperty","params":["dnSpliter","#"]})",
         R"({"result":"","errorcode":0,"errormsg":""})"},
        {R"({"method":"PXGetProperty","params":["dnSpliter"]})",
         R"({"result":"#","errorcode":0,"errormsg":""})"},
        {"42", "{}"},
        {"\xff\xfe", "{}"},
    };
    for (const auto& c : cases) {
        const auto d = deliver(1, c.message);
        EXPECT_EQ(d.answer, c.answer) << c.message;
        // Invalid requests also go through the engine once and come back with its {} answer rather
        // than being dropped.
        EXPECT_EQ(d.engineCalls, 1);
    }
}

TEST_F(ConnectionHandlerTest, UpgradesAreAcceptedWithoutOriginOrFromAnAllowedOne) {
    struct Case {
        std::optional<std::string_view> origin;
        bool accepted;
    } cases[] = {
        {std::nullopt, true},
        {"https://bank.example", true},
        {"http://127.0.0.1:8080", true},
        {"https://bank.example.evil", false},
        {"HTTPS://BANK.EXAMPLE", false},
        {"null", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service_->acceptsOrigin(c.origin), c.accepted) << (c.origin ? *c.origin : "(none)");
}

} // namespace
