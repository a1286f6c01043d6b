// SPDX-License-Identifier: GPL-3.0-or-later
// The plant link against a real mosquitto that the test starts on a free port, with a
// subscriber that checks what arrives: states, retained descriptions and status, the last
// will, a refused password, a broker restart, TLS with a CA the test makes.
#include "plantlink/Publisher.h"
#include "plantlink/tests/Broker.h"
#include "plantlink/tests/TestLink.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace plantlink;
using namespace plantlink::test;
using nlohmann::json;

namespace {

std::function<void()> Pump(Publisher& p) {
    return [&p] { p.service(10); };
}

bool WaitOnline(Publisher& p, int timeoutMs = 5000) {
    for (int waited = 0; !p.online() && p.failure() == Failure::None && waited < timeoutMs; waited += 10)
        p.service(10);
    return p.online();
}

// The newest message on a topic, or nullptr.
const Message* Last(const std::vector<Message>& all, const std::string& topic) {
    const Message* found = nullptr;
    for (const auto& m : all)
        if (m.topic == topic)
            found = &m;
    return found;
}

std::function<bool(const std::vector<Message>&)> LastIs(const std::string& topic,
                                                        const std::string& payload) {
    return [=](const std::vector<Message>& all) {
        const auto* m = Last(all, topic);
        return m && m->payload == payload;
    };
}

std::function<bool(const std::vector<Message>&)> PositionIs(const std::string& topic, int64_t position) {
    return [=](const std::vector<Message>& all) {
        const auto* m = Last(all, topic);
        return m && json::parse(m->payload)["position"] == position;
    };
}

const std::string kStatus = std::string(kPrefix) + "/status";

TEST(Publisher, PublishesStatusDescriptionsAndStatesWithTheirPayloads) {
    Broker broker;
    Subscriber live(broker.port(), "test/#");
    Publisher pub(Options(broker.url()));
    pub.describe({1, 3011001, 8192, 4096, "K3"});
    pub.start();
    ASSERT_TRUE(WaitOnline(pub));
    pub.describe({2, 3011002, 4096, 16, "K3"});
    pub.publishState(State(1, 1000));
    pub.publishState(State(2, 2000));
    ASSERT_TRUE(live.waitFor(PositionIs(pub.stateTopic(2), 2000), 5000, Pump(pub)));

    const auto all = live.messages();
    ASSERT_TRUE(Last(all, kStatus));
    EXPECT_EQ(Last(all, kStatus)->payload, "online");
    EXPECT_EQ(json::parse(Last(all, "test/ring1/encoder/1/description")->payload),
              json::parse(R"({"number":1,"serial":3011001,"steps":8192,"revolutions":4096,"profile":"K3"})"));
    EXPECT_EQ(json::parse(Last(all, "test/ring1/encoder/2/description")->payload)["steps"], 4096);
    const auto state = json::parse(Last(all, "test/ring1/encoder/1/state")->payload);
    EXPECT_EQ(state, json::parse(R"({"number":1,"serial":3011001,"mode":"position","position":1000,
        "speed_rpm":3.0,"fault":0,"fault_name":"","status_bits":[],"in_word":0,"answers":true,
        "time":"2026-12-26T01:51:48.000Z"})"));

    // A subscriber that comes later gets the status and the descriptions, retained; no state.
    Subscriber late(broker.port(), "test/#");
    ASSERT_TRUE(late.waitFor([](const auto& m) { return m.size() >= 3; }, 5000, Pump(pub)));
    for (const auto& m : late.messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
        EXPECT_EQ(m.topic.find("/state"), std::string::npos) << m.topic;
    }
    EXPECT_EQ(late.on(kStatus).at(0).payload, "online");
}

TEST(Publisher, StatesKeepFlowingBeyondTheBoundOfUnwrittenOnes) {
    Broker broker;
    Subscriber sub(broker.port(), "test/ring1/encoder/+/state");
    auto o = Options(broker.url());
    o.maxUnwritten = 16;
    Publisher pub(o);
    pub.start();
    ASSERT_TRUE(WaitOnline(pub));
    // Far more states than may wait unwritten: each one written must free its place.
    for (int i = 1; i <= 400; ++i) {
        pub.publishState(State(1 + i % 8, i));
        pub.service(0);
    }
    ASSERT_TRUE(sub.waitFor(PositionIs(pub.stateTopic(1), 400), 5000, Pump(pub)));
    EXPECT_EQ(pub.statesWaiting(), 0u);
}

TEST(Publisher, CleanStopPublishesOfflineOnceAndNoLastWill) {
    Broker broker;
    Subscriber sub(broker.port(), "test/#");
    {
        Publisher pub(Options(broker.url()));
        pub.start();
        ASSERT_TRUE(WaitOnline(pub));
        ASSERT_TRUE(sub.waitFor(LastIs(kStatus, "online"), 5000, Pump(pub)));
        pub.publishState(State(1, 77)); // the last poll's state, not yet serviced
        EXPECT_TRUE(pub.stop());
    }
    ASSERT_TRUE(sub.waitFor(LastIs(kStatus, "offline")));
    const auto all = sub.messages();
    ASSERT_TRUE(Last(all, "test/ring1/encoder/1/state")) << "the state waiting at the stop was dropped";
    EXPECT_EQ(json::parse(Last(all, "test/ring1/encoder/1/state")->payload)["position"], 77);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // time for a will, were one sent
    EXPECT_EQ(sub.on(kStatus).size(), 2u);                       // online, offline
    Subscriber late(broker.port(), kStatus);
    ASSERT_TRUE(late.waitFor(LastIs(kStatus, "offline")));
    EXPECT_TRUE(late.on(kStatus).back().retained);
}

TEST(Publisher, LastWillSaysOfflineWhenThePublisherDies) {
    Broker broker;
    Subscriber sub(broker.port(), kStatus);
    const pid_t child = ::fork();
    if (child == 0) {
        Publisher pub(Options(broker.url()));
        pub.start();
        for (;;)
            pub.service(100);
    }
    ASSERT_TRUE(sub.waitFor(LastIs(kStatus, "online")));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(sub.waitFor(LastIs(kStatus, "offline")));
    Subscriber late(broker.port(), kStatus);
    ASSERT_TRUE(late.waitFor(LastIs(kStatus, "offline")));
    EXPECT_TRUE(late.on(kStatus).back().retained);
}

class Refusal : public ::testing::TestWithParam<int> {};

TEST_P(Refusal, AWrongPasswordIsAClearFailureNotARetry) {
    BrokerOptions withUsers;
    withUsers.users = {{"plc", "richtig"}};
    Broker broker(withUsers);
    auto o = Options(broker.url());
    o.mqttVersion = GetParam();
    o.credentials = Credentials{"plc", "falsch-Geheim"};
    std::vector<std::string> lines;
    Publisher pub(o, [&lines](const std::string& l) { lines.push_back(l); });
    pub.start();
    EXPECT_FALSE(WaitOnline(pub));
    EXPECT_EQ(pub.failure(), Failure::Refused);
    EXPECT_NE(pub.failureText().find("refused"), std::string::npos) << pub.failureText();
    for (const auto& l : lines)
        EXPECT_EQ(l.find("Geheim"), std::string::npos) << l;

    // The right one passes.
    o.credentials = Credentials{"plc", "richtig"};
    Publisher good(o);
    good.start();
    EXPECT_TRUE(WaitOnline(good));
}

INSTANTIATE_TEST_SUITE_P(MqttVersions, Refusal, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 5 ? "Mqtt5" : "Mqtt311";
                         });

TEST(Publisher, AfterABrokerRestartTheNewestStateOfEveryEncoderArrives) {
    Broker broker;
    Publisher pub(Options(broker.url()));
    pub.describe({1, 3011001, 8192, 4096, "K3"});
    pub.start();
    ASSERT_TRUE(WaitOnline(pub));
    constexpr int kEncoders = 8;
    for (int n = 1; n <= kEncoders; ++n)
        pub.publishState(State(n, n));

    broker.stop();
    for (int i = 0; i < 50 && pub.online(); ++i)
        pub.service(10);
    ASSERT_FALSE(pub.online());
    // Many polls while it is away: only the newest state per encoder waits.
    for (int round = 1; round <= 100; ++round) {
        for (int n = 1; n <= kEncoders; ++n)
            pub.publishState(State(n, round * 1000 + n));
        pub.service(1);
    }
    EXPECT_EQ(pub.statesWaiting(), static_cast<size_t>(kEncoders));

    broker.start(); // without persistence: every retained message is gone with it
    Subscriber sub(broker.port(), "test/#");
    for (int n = 1; n <= kEncoders; ++n)
        ASSERT_TRUE(sub.waitFor(PositionIs(pub.stateTopic(n), 100 * 1000 + n), 5000, Pump(pub))) << n;
    // Nothing older than the newest came after the return.
    for (int n = 1; n <= kEncoders; ++n)
        for (const auto& m : sub.on(pub.stateTopic(n)))
            EXPECT_EQ(json::parse(m.payload)["position"], 100 * 1000 + n);
    Subscriber late(broker.port(), "test/#");
    ASSERT_TRUE(late.waitFor(LastIs(kStatus, "online"), 5000, Pump(pub)));
    ASSERT_TRUE(late.waitFor([](const auto& m) { return Last(m, "test/ring1/encoder/1/description"); }, 5000,
                             Pump(pub)));
}

TEST(Publisher, ABrokerThatAcceptsAndClosesIsRetriedWithGrowingPauses) {
    // A listener that takes every connection and closes it at once.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(server, 16);
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done) {
            timeval tv{0, 20000};
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(server, &fds);
            if (::select(server + 1, &fds, nullptr, nullptr, &tv) > 0) {
                ::close(::accept(server, nullptr, nullptr));
                ++accepted;
            }
        }
    });
    auto o = Options("mqtt://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    o.reconnectMinMs = 100;
    o.reconnectMaxMs = 400;
    std::vector<std::string> lines;
    Publisher pub(o, [&lines](const std::string& l) { lines.push_back(l); });
    pub.start();
    // Until a handful of tries were made (or a generous bound on a loaded machine).
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(15);
    int services = 0;
    while (accepted < 4 && std::chrono::steady_clock::now() < until) {
        pub.service(20);
        ++services;
    }
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    for (int i = 0; i < 10; ++i) // the fourth close seen
        pub.service(20);
    done = true;
    closer.join();
    ::close(server);
    EXPECT_FALSE(pub.online());
    EXPECT_EQ(pub.failure(), Failure::None); // still trying
    // 100, 200, 400 ms apart: four tries take at least 700 ms, and no service call returned at
    // once (each waits up to its 20 ms when there is nothing to do).
    EXPECT_GE(accepted.load(), 4);
    EXPECT_GE(elapsedMs, 600);
    EXPECT_LE(services, elapsedMs / 20 + 10);
    // Taken and closed every time, not away: the pause grows past the 400 ms of a broker that is
    // merely away.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("keeps dropping the connection: trying again in 0.8 s") != std::string::npos;
    })) << (lines.empty() ? "" : lines.back());
}

TEST(Publisher, AnUnknownHostIsAFailure) {
    Publisher pub(Options("mqtt://no-such-broker.invalid:1883"));
    pub.start();
    EXPECT_FALSE(WaitOnline(pub, 3000));
    EXPECT_EQ(pub.failure(), Failure::Unusable);
}

TEST(Publisher, TlsWithTheTestCaAndRefusedWithAnother) {
    BrokerOptions withTls;
    withTls.tls = true;
    Broker broker(withTls);
    Subscriber sub(broker.port(), "test/#", {"", "", broker.ca()->ca});
    auto o = Options(broker.url());
    o.caFile = broker.ca()->ca;
    Publisher pub(o);
    pub.start();
    ASSERT_TRUE(WaitOnline(pub));
    pub.publishState(State(4, 44));
    ASSERT_TRUE(sub.waitFor(PositionIs(pub.stateTopic(4), 44), 5000, Pump(pub)));

    o.caFile = broker.ca()->otherCa;
    Publisher wrong(o);
    wrong.start();
    EXPECT_FALSE(WaitOnline(wrong));
    EXPECT_EQ(wrong.failure(), Failure::Unusable);
    EXPECT_NE(wrong.failureText().find("TLS"), std::string::npos) << wrong.failureText();
}

TEST(Publisher, RefusesBadSettingsBeforeConnecting) {
    auto o = Options("mqtt://127.0.0.1:1");
    o.prefix = "enc/+/ring1";
    EXPECT_THROW(Publisher{o}, SetupError);
    o = Options("mqtts://127.0.0.1:1");
    o.caFile = "/no/such/ca.crt";
    EXPECT_THROW(Publisher{o}, SetupError);
    o = Options("mqtt://127.0.0.1:1");
    o.caFile = "/etc/hostname";
    EXPECT_THROW(Publisher{o}, SetupError); // a CA without TLS
}

} // namespace

namespace {

class Spool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/enc-outbox-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(Spool, ReportsWaitOnDiskUntilTheBrokerAcknowledgesThem) {
    Outbox outbox(dir_ + "/state/enc-test/outbox");
    outbox.add(R"({"command":"apply","sha256":"aa"})");
    outbox.add(R"({"command":"restore","sha256":"bb"})");
    ASSERT_EQ(outbox.pending().size(), 2u);

    // The broker is away: nothing goes, nothing is lost.
    const int port = FreePort();
    {
        Publisher away(Options("mqtt://127.0.0.1:" + std::to_string(port)));
        away.start();
        away.sendOutbox(outbox);
        EXPECT_FALSE(away.drain(300));
        away.stop();
    }
    EXPECT_EQ(outbox.pending().size(), 2u);

    Broker broker;
    Subscriber sub(broker.port(), "test/ring1/reports");
    Publisher pub(Options(broker.url()));
    pub.start();
    pub.sendOutbox(outbox);
    EXPECT_TRUE(pub.drain(5000));
    EXPECT_TRUE(outbox.pending().empty());
    ASSERT_TRUE(sub.waitFor([](const auto& m) { return m.size() >= 2; }));
    const auto got = sub.messages();
    EXPECT_EQ(json::parse(got[0].payload)["sha256"], "aa"); // in the order they were spooled
    EXPECT_EQ(json::parse(got[1].payload)["sha256"], "bb");
    EXPECT_FALSE(got[0].retained);
}

TEST_F(Spool, DefaultFolderFollowsXdgStateHome) {
    ::setenv("XDG_STATE_HOME", dir_.c_str(), 1);
    EXPECT_EQ(Outbox::DefaultFolder(), dir_ + "/enc-test/outbox");
    ::unsetenv("XDG_STATE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir_.c_str(), 1);
    EXPECT_EQ(Outbox::DefaultFolder(), dir_ + "/.local/state/enc-test/outbox");
    ::setenv("HOME", home.c_str(), 1);
}

} // namespace
