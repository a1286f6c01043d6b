// SPDX-License-Identifier: GPL-3.0-or-later
// The plant link against brokers that misbehave: a TLS certificate issued for another name, a
// broker slow to answer the connection or never answering it, one slow to acknowledge a report
// or never acknowledging it, one that drops the connection with messages unacknowledged, and
// one that stops reading. Each must end in a clear error or a retry, never in a busy loop, in
// lost or stale messages or in memory that grows with the time the broker misbehaves.
#include "plantlink/Publisher.h"
#include "plantlink/tests/Broker.h"
#include "plantlink/tests/TestLink.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace plantlink;
using namespace plantlink::test;
using nlohmann::json;

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of the calling thread, the one that services the link.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Services the link until `done` holds or timeoutMs have passed; the thread's CPU over that
// wait goes into *cpuMs, the time waited into *wallMs.
bool ServiceUntil(Publisher& p, const std::function<bool()>& done, int timeoutMs, double* cpuMs = nullptr,
                  int64_t* wallMs = nullptr) {
    const double cpu0 = ThreadCpuMs();
    const int64_t start = SteadyMs();
    while (!done() && SteadyMs() - start < timeoutMs)
        p.service(20);
    if (cpuMs)
        *cpuMs = ThreadCpuMs() - cpu0;
    if (wallMs)
        *wallMs = SteadyMs() - start;
    return done();
}

// Waiting on a broker that does not answer costs next to nothing: a loop that spun would use
// most of the time it waited.
void ExpectNoBusyLoop(double cpuMs, int64_t wallMs) {
    EXPECT_LT(cpuMs, 0.1 * static_cast<double>(wallMs)) << cpuMs << " ms of CPU in " << wallMs << " ms";
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& l) { return l.find(part) != std::string::npos; });
}

// --- TLS: the certificate must be issued for the name or address the URL gives -----------------

struct NameCase {
    const char* name;
    const char* serverNames; // what the broker's certificate is issued for
    const char* host;        // what the URL names
    bool matches;
};

class CertificateName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CertificateName, IsVerifiedForHostNamesAndAddresses) {
    const auto& c = GetParam();
    BrokerOptions tls;
    tls.tls = true;
    tls.serverNames = c.serverNames;
    Broker broker(tls);
    auto o = Options("mqtts://" + std::string(c.host) + ":" + std::to_string(broker.port()));
    o.caFile = broker.ca()->ca; // trusted: only the name can fail
    std::vector<std::string> lines;
    Publisher pub(o, [&lines](const std::string& l) { lines.push_back(l); });
    pub.start();
    ServiceUntil(
        pub, [&pub] { return pub.online() || pub.failure() != Failure::None; }, 5000);
    if (c.matches) {
        EXPECT_TRUE(pub.online()) << pub.failureText();
        return;
    }
    EXPECT_FALSE(pub.online());
    EXPECT_EQ(pub.failure(), Failure::Unusable); // not retried: another try cannot pass
    EXPECT_NE(pub.failureText().find("does not match the host name " + std::string(c.host)),
              std::string::npos)
        << pub.failureText();
    EXPECT_TRUE(Contains(lines, pub.failureText()));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CertificateName,
    ::testing::Values(NameCase{"NameMatches", "DNS:localhost", "localhost", true},
                      NameCase{"AddressMatches", "IP:127.0.0.1", "127.0.0.1", true},
                      NameCase{"OtherNameByName", "DNS:broker.other.example", "localhost", false},
                      NameCase{"OtherNameByAddress", "DNS:broker.other.example", "127.0.0.1", false},
                      // An address is matched by an address entry only, not by a name for it.
                      NameCase{"NameForTheAddress", "DNS:localhost", "127.0.0.1", false},
                      NameCase{"OtherAddress", "IP:127.0.0.2", "127.0.0.1", false}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return p.param.name; });

TEST(CertificateTrust, ACertificateOfAnotherCaIsNotTrustedAndSaysSo) {
    BrokerOptions tls;
    tls.tls = true;
    Broker broker(tls);
    auto o = Options(broker.url());
    o.caFile = broker.ca()->otherCa;
    Publisher pub(o);
    pub.start();
    ServiceUntil(
        pub, [&pub] { return pub.online() || pub.failure() != Failure::None; }, 5000);
    EXPECT_EQ(pub.failure(), Failure::Unusable);
    EXPECT_NE(pub.failureText().find("not trusted"), std::string::npos) << pub.failureText();
    EXPECT_EQ(pub.failureText().find("does not match"), std::string::npos) << pub.failureText();
}

// --- A broker slow to answer the connection, or silent --------------------------------------

struct ConnectCase {
    const char* name;
    std::vector<int> connackDelayMs; // per connection; negative: never
    int connectTimeoutMs;
    bool online;         // within the wait
    int connections;     // at least this many tries
    bool timeoutMessage; // the time-out was reported
};

class SlowConnect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(SlowConnect, WaitsForItsTimeOutThenRetriesWithoutSpinning) {
    const auto& c = GetParam();
    SlowBrokerScript script;
    script.connackDelayMs = c.connackDelayMs;
    SlowBroker broker(script);
    auto o = Options(broker.url());
    o.connectTimeoutMs = c.connectTimeoutMs;
    std::vector<std::string> lines;
    Publisher pub(o, [&lines](const std::string& l) { lines.push_back(l); });
    pub.start();
    double cpuMs = 0;
    int64_t wallMs = 0;
    ServiceUntil(
        pub, [&pub] { return pub.online(); }, c.online ? 5000 : 2000, &cpuMs, &wallMs);
    EXPECT_EQ(pub.online(), c.online);
    EXPECT_EQ(pub.failure(), Failure::None); // slowness is never a reason to give up
    EXPECT_GE(broker.connections(), c.connections);
    EXPECT_EQ(Contains(lines, "no answer to the connection within"), c.timeoutMessage)
        << (lines.empty() ? "" : lines.front());
    if (!c.online) {
        // Reported once for the series of failed tries, not once a try.
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("cannot connect") != std::string::npos; }),
            1);
        ExpectNoBusyLoop(cpuMs, wallMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Brokers, SlowConnect,
                         ::testing::Values(ConnectCase{"LateWithinTheTimeOut", {600}, 3000, true, 1, false},
                                           ConnectCase{"TooLateThenPrompt", {-1, 0}, 400, true, 2, true},
                                           ConnectCase{"Never", {-1}, 300, false, 3, true}),
                         [](const ::testing::TestParamInfo<ConnectCase>& p) { return p.param.name; });

// --- A broker slow to acknowledge a report, or never acknowledging it ----------------------

class SlowBrokerSpool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/enc-outbox-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(SlowBrokerSpool, AReportStaysSpooledUntilItsAcknowledgementComes) {
    struct Case {
        int pubackDelayMs, drainMs;
        bool sent;
    };
    for (const Case c : {Case{-1, 1200, false}, Case{700, 5000, true}}) {
        SCOPED_TRACE("PUBACK after " + std::to_string(c.pubackDelayMs) + " ms");
        Outbox outbox(dir_ + "/outbox" + std::to_string(c.pubackDelayMs));
        outbox.add(R"({"command":"apply","sha256":"aa"})");
        SlowBrokerScript script;
        script.pubackDelayMs = {c.pubackDelayMs};
        SlowBroker broker(script);
        auto o = Options(broker.url());
        o.ringStatus = false; // as a report run connects
        Publisher pub(o);
        pub.start();
        pub.sendOutbox(outbox);
        const double cpu0 = ThreadCpuMs();
        const int64_t start = SteadyMs();
        EXPECT_EQ(pub.drain(c.drainMs), c.sent);
        const int64_t wallMs = SteadyMs() - start;
        ExpectNoBusyLoop(ThreadCpuMs() - cpu0, wallMs);
        EXPECT_EQ(outbox.pending().size(), c.sent ? 0u : 1u);
        EXPECT_EQ(pub.reportsWaiting(), c.sent ? 0u : 1u);
        const auto sent = broker.publishes();
        ASSERT_EQ(sent.size(), 1u); // once: no resend on the same connection while it waits
        EXPECT_EQ(sent[0].qos, 1);
        EXPECT_EQ(json::parse(sent[0].payload)["sha256"], "aa");
        pub.stop();
        EXPECT_EQ(outbox.pending().size(), c.sent ? 0u : 1u); // the stop loses nothing either
    }
}

// The broker goes away while the fault, the status and a report wait for their
// acknowledgement, and the fault ends before it is back: the broker must end up with the newest
// of every retained message, and gets the report once.
TEST_F(SlowBrokerSpool, AfterADroppedConnectionTheNewestRetainedMessagesWinAndAReportGoesOnce) {
    Outbox outbox(dir_ + "/outbox");
    outbox.add(R"({"command":"apply","sha256":"aa"})");
    SlowBrokerScript script;
    script.pubackDelayMs = {-1, 0}; // the first connection acknowledges nothing
    SlowBroker broker(script);
    Publisher pub(Options(broker.url()));
    pub.start();
    ASSERT_TRUE(ServiceUntil(
        pub, [&pub] { return pub.online(); }, 5000));
    BusFault fault;
    fault.active = true;
    fault.text = "bus fault at segment 2, device 3";
    fault.timeMs = 1798249908000;
    pub.publishFault(fault);
    pub.sendOutbox(outbox);
    auto sentOn = [&broker](int connection, const std::string& topic) {
        std::vector<SlowBroker::Publish> out;
        for (const auto& p : broker.publishes())
            if (p.connection == connection && p.topic == topic)
                out.push_back(p);
        return out;
    };
    const std::string reports = pub.reportsTopic(), faults = pub.faultTopic(), status = pub.statusTopic();
    ASSERT_TRUE(ServiceUntil(
        pub, [&] { return !sentOn(1, reports).empty() && !sentOn(1, faults).empty(); }, 5000));

    broker.dropConnections();
    ASSERT_TRUE(ServiceUntil(
        pub, [&pub] { return !pub.online(); }, 5000));
    BusFault gone;
    gone.active = false;
    gone.timeMs = 1798249909000;
    pub.publishFault(gone);
    ASSERT_TRUE(ServiceUntil(
        pub, [&pub] { return pub.online(); }, 5000));
    EXPECT_TRUE(pub.drain(5000));
    EXPECT_TRUE(outbox.pending().empty());
    ServiceUntil(
        pub, [] { return false; }, 300); // whatever else the client would still send

    const auto fault2 = sentOn(2, faults);
    ASSERT_FALSE(fault2.empty());
    EXPECT_EQ(json::parse(fault2.back().payload)["active"], false) << fault2.back().payload;
    EXPECT_TRUE(fault2.back().retain);
    ASSERT_FALSE(sentOn(2, status).empty());
    EXPECT_EQ(sentOn(2, status).back().payload, "online");
    EXPECT_EQ(sentOn(2, reports).size(), 1u);
}

// --- A broker that stops reading ----------------------------------------------------------------

TEST(SlowBrokerMemory, ABrokerThatStopsReadingHoldsOnlyTheNewestStatePerEncoder) {
    SlowBrokerScript script;
    script.readAfterConnack = false;
    SlowBroker broker(script);
    Publisher pub(Options(broker.url()));
    pub.start();
    ASSERT_TRUE(ServiceUntil(
        pub, [&pub] { return pub.online(); }, 5000));
    constexpr int kEncoders = 8, kStates = 120000; // some 30 MB of payloads: far beyond the sockets' buffers
    const long before = ResidentKiB();
    for (int i = 1; i <= kStates; ++i) {
        pub.publishState(State(1 + i % kEncoders, i));
        if (i % 64 == 0)
            pub.service(0);
    }
    const long growthKiB = ResidentKiB() - before;
    EXPECT_LE(pub.statesWaiting(), static_cast<size_t>(kEncoders));
    EXPECT_GT(pub.statesReplaced(), static_cast<uint64_t>(kStates / 2)); // held back, not queued
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer keeps freed memory in quarantine, so resident memory says nothing
    // there; the counts above still hold the bound.
    EXPECT_LT(growthKiB, 8 * 1024) << growthKiB << " KiB";
#else
    (void)growthKiB;
#endif
    EXPECT_TRUE(pub.online()); // a broker that is slow to read is no lost connection
}

// --- A broker that takes the connection and drops it again ---------------------------------------

struct DropCase {
    const char* name;
    std::vector<int> closeAfterConnackMs; // per connection; negative: kept
    int connections;                      // tries to wait for
};

class DroppingBroker : public ::testing::TestWithParam<DropCase> {};

int KeptMs(const DropCase& c, size_t connection) { // 0-based
    return c.closeAfterConnackMs[std::min(connection, c.closeAfterConnackMs.size() - 1)];
}

// The pause before connection `next` (0-based): 50 ms after a connection that lasted or after
// the first drop, twice the one before after every further drop, at most 800 ms.
int64_t ExpectedPauseMs(const DropCase& c, size_t next, int lastingMs) {
    int64_t pause = 0;
    for (size_t k = 0; k < next; ++k)
        pause = KeptMs(c, k) >= lastingMs || pause == 0 ? 50 : std::min<int64_t>(2 * pause, 800);
    return pause;
}

// Each connection it closes soon after its CONNACK makes the next pause twice as long, past the
// pause of a broker that is merely away, so it is not hammered with connections; one that
// lasted starts the pauses again from the shortest, so a broker restarted later is back at once.
TEST_P(DroppingBroker, SeesGrowingPausesUntilAConnectionLasts) {
    const auto& c = GetParam();
    SlowBrokerScript script;
    script.closeAfterConnackMs = c.closeAfterConnackMs;
    SlowBroker broker(script);
    auto o = Options(broker.url()); // pauses from 50 ms, up to 200 ms while the broker is away
    o.droppedMaxMs = 800;
    o.lastingAfterMs = 1000;
    std::vector<std::string> lines;
    Publisher pub(o, [&lines](const std::string& l) { lines.push_back(l); });
    pub.start();
    double cpuMs = 0;
    int64_t wallMs = 0;
    ServiceUntil(
        pub, [&] { return broker.connections() >= c.connections; }, 8000, &cpuMs, &wallMs);
    ServiceUntil(
        pub, [] { return false; }, 100);
    const auto at = broker.acceptedAtMs();
    ASSERT_GE(at.size(), static_cast<size_t>(c.connections));
    EXPECT_EQ(pub.failure(), Failure::None); // never given up
    ExpectNoBusyLoop(cpuMs, wallMs);
    for (size_t i = 1; i < static_cast<size_t>(c.connections); ++i) {
        const int64_t pause = at[i] - at[i - 1] - std::max(KeptMs(c, i - 1), 0);
        const int64_t expected = ExpectedPauseMs(c, i, o.lastingAfterMs);
        SCOPED_TRACE("before connection " + std::to_string(i + 1) + ": " + std::to_string(pause) + " ms");
        // Never sooner (less a scheduler's tolerance); and after a lasting connection, at once.
        EXPECT_GE(pause, expected * 8 / 10);
        if (KeptMs(c, i - 1) >= o.lastingAfterMs) {
            EXPECT_LT(pause, 300);
        }
    }
    EXPECT_TRUE(Contains(lines, "the broker keeps dropping the connection: trying again in 0.4 s"));
}

INSTANTIATE_TEST_SUITE_P(
    Brokers, DroppingBroker,
    ::testing::Values(DropCase{"ClosesAtOnce", {0}, 7}, DropCase{"ClosesSoon", {150}, 6},
                      // The fifth connection lasts past 1 s before it is lost: the sixth try comes
                      // after the shortest pause, and the pauses grow again from there.
                      DropCase{"OneLasts", {0, 0, 0, 0, 1200, 0}, 9}),
    [](const ::testing::TestParamInfo<DropCase>& p) { return p.param.name; });

// --- A broker that stays connected and acknowledges nothing ------------------------------------

struct AckCase {
    const char* name;
    std::vector<int> pubackDelayMs; // per connection; negative: never
    bool dropped;                   // the link gave the first connection up
};

class UnacknowledgedFaults : public ::testing::TestWithParam<AckCase> {};

// The fault changes every poll (some 50 a second: a slow broker that acknowledges each within
// 150 ms stays far below the bound). Whatever the broker leaves unacknowledged the library holds:
// bounded, and past the bound the connection is made anew, which ends with the newest fault
// retained. A broker that is only slow keeps its connection.
TEST_P(UnacknowledgedFaults, AreBoundedAndTheNewestFaultWins) {
    const auto& c = GetParam();
    SlowBrokerScript script;
    script.pubackDelayMs = c.pubackDelayMs;
    SlowBroker broker(script);
    auto o = Options(broker.url());
    o.maxUnacknowledged = 32;
    std::vector<std::string> lines;
    Publisher pub(o, [&lines](const std::string& l) { lines.push_back(l); });
    pub.start();
    ASSERT_TRUE(ServiceUntil(
        pub, [&pub] { return pub.online(); }, 5000));
    constexpr int kChanges = 100;
    size_t most = 0;
    BusFault newest;
    for (int i = 1; i <= kChanges; ++i) {
        newest.active = i % 2 == 1;
        newest.text = "change " + std::to_string(i);
        newest.timeMs = 1798249908000 + i;
        pub.publishFault(newest);
        ServiceUntil(
            pub, [] { return false; }, 20); // one change every 20 ms, a poll's period
        most = std::max(most, pub.retainedUnacknowledged());
    }
    const std::string faults = pub.faultTopic();
    auto lastFault = [&] {
        SlowBroker::Publish last;
        for (const auto& p : broker.publishes())
            if (p.topic == faults)
                last = p;
        return last;
    };
    ASSERT_TRUE(ServiceUntil(
        pub, [&] { return lastFault().payload == FaultPayload(newest) && pub.retainedUnacknowledged() == 0; },
        5000))
        << lastFault().payload;
    EXPECT_LE(most, o.maxUnacknowledged + 3); // status, fault and the one of the poll's own
    EXPECT_EQ(broker.connections() > 1, c.dropped);
    EXPECT_EQ(Contains(lines, "retained messages unacknowledged"), c.dropped);
    if (c.dropped) {
        EXPECT_GT(lastFault().connection, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Brokers, UnacknowledgedFaults,
                         ::testing::Values(AckCase{"NeverOnTheFirstConnection", {-1, 0}, true},
                                           AckCase{"Slow", {150}, false}),
                         [](const ::testing::TestParamInfo<AckCase>& p) { return p.param.name; });

} // namespace
