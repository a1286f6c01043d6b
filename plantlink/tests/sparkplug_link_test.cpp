// SPDX-License-Identifier: GPL-3.0-or-later
// The Sparkplug B link against a real mosquitto that the test starts, with a subscriber that
// decodes every payload: births then data, the NDEATH of a clean stop with the NBIRTH's bdSeq,
// bdSeq one more on every connection and kept between runs, the births again after a broker
// restart and on an NCMD rebirth, and nothing published outside the spBv1.0 namespace.
#include "plantlink/Publisher.h"
#include "plantlink/SparkplugLink.h"
#include "plantlink/tests/Broker.h"
#include "plantlink/tests/SparkplugDecode.h"
#include "plantlink/tests/TestLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace plantlink;
using namespace plantlink::test;
namespace pb = plantlink::sparkplug;

namespace {

const std::string kNbirth = "spBv1.0/Plant/NBIRTH/line3";
const std::string kNdeath = "spBv1.0/Plant/NDEATH/line3";
const std::string kNcmd = "spBv1.0/Plant/NCMD/line3";

std::string Dbirth(int n) {
    return "spBv1.0/Plant/DBIRTH/line3/encoder-" + std::to_string(n);
}
std::string Ddata(int n) {
    return "spBv1.0/Plant/DDATA/line3/encoder-" + std::to_string(n);
}

std::function<void()> Pump(RingLink& link) {
    return [&link] { link.service(10); };
}

std::function<bool(const std::vector<Message>&)> Count(const std::string& topic, size_t n) {
    return [=](const std::vector<Message>& all) {
        size_t seen = 0;
        for (const auto& m : all)
            seen += m.topic == topic;
        return seen >= n;
    };
}

const Message* Last(const std::vector<Message>& all, const std::string& topic) {
    const Message* found = nullptr;
    for (const auto& m : all)
        if (m.topic == topic)
            found = &m;
    return found;
}

class SparkplugLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/enc-sparkplug-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir_ = tmpl;
        bdSeqFile_ = dir_ + "/state/sparkplug/Plant.line3.bdseq";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::unique_ptr<SparkplugLink> Link(int mqttVersion = 4) {
        auto o = Options(broker_.url());
        o.mqttVersion = mqttVersion;
        return std::make_unique<SparkplugLink>(o, SparkplugId{"Plant", "line3"}, bdSeqFile_);
    }
    Broker broker_;
    std::string dir_, bdSeqFile_;
};

class SparkplugLinkVersions : public SparkplugLinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(SparkplugLinkVersions, BirthsThenDataAndACleanStopPublishesTheNdeathOfTheNbirthsBdSeq) {
    Subscriber all(broker_.port(), "#");
    auto link = Link(GetParam());
    link->describe({1, 3011001, 8192, 4096, "K3"});
    link->describe({2, 3011002, 8192, 4096, "K3"});
    link->start();
    ASSERT_TRUE(all.waitFor(Count(Dbirth(2), 1), 5000, Pump(*link)));
    link->publishState(State(1, 100));
    link->publishState(State(1, 200));
    ASSERT_TRUE(all.waitFor(Count(Ddata(1), 1), 5000, Pump(*link)));
    ASSERT_TRUE(all.waitFor(
        [](const auto& m) {
            const auto* d = Last(m, Ddata(1));
            return d && Aliased(Decode(d->payload), 106)->long_value() == 200u;
        },
        5000, Pump(*link)));
    EXPECT_TRUE(link->stop());
    ASSERT_TRUE(all.waitFor(Count(kNdeath, 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // time for a will, were one sent

    const auto got = all.messages();
    const int64_t bdSeq = BdSeqOf(Last(got, kNbirth)->payload);
    EXPECT_EQ(bdSeq, 0); // the first run
    size_t deaths = 0;
    uint64_t expectSeq = 0;
    for (const auto& m : got) {
        EXPECT_EQ(m.topic.rfind("spBv1.0/Plant/", 0), 0u) << m.topic; // nothing of the JSON topics
        EXPECT_FALSE(m.retained) << m.topic;
        if (m.topic == kNdeath) {
            ++deaths;
            EXPECT_EQ(BdSeqOf(m.payload), bdSeq);
            continue;
        }
        // NBIRTH 0, the DBIRTHs, then the DDATA: one more each.
        EXPECT_EQ(Decode(m.payload).seq(), expectSeq++) << m.topic;
    }
    EXPECT_EQ(deaths, 1u);
    EXPECT_EQ(Decode(Last(got, Dbirth(1))->payload).seq(), 1u);
    EXPECT_EQ(std::filesystem::file_size(bdSeqFile_), 2u); // "0\n"
}

INSTANTIATE_TEST_SUITE_P(MqttVersions, SparkplugLinkVersions, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 5 ? "Mqtt5" : "Mqtt311";
                         });

TEST_F(SparkplugLinkTest, BdSeqIsOneMoreOnEveryConnectionAndKeptBetweenRuns) {
    Subscriber births(broker_.port(), "spBv1.0/Plant/+/line3/#");
    {
        auto first = Link();
        first->start();
        ASSERT_TRUE(births.waitFor(Count(kNbirth, 1), 5000, Pump(*first)));
        first->stop();
    }
    auto link = Link();
    link->publishState(State(1, 1));
    link->start();
    ASSERT_TRUE(births.waitFor(Count(kNbirth, 2), 5000, Pump(*link)));
    EXPECT_EQ(BdSeqOf(Last(births.messages(), kNbirth)->payload), 1);

    // The broker goes and comes back: a new connection, the next bdSeq, the newest values.
    broker_.stop();
    for (int i = 0; i < 50 && link->online(); ++i)
        link->service(10);
    ASSERT_FALSE(link->online());
    link->publishState(State(1, 77));
    broker_.start();
    Subscriber after(broker_.port(), "spBv1.0/Plant/+/line3/#");
    ASSERT_TRUE(after.waitFor(Count(Dbirth(1), 1), 5000, Pump(*link)));
    const auto back = after.messages();
    const auto* nbirth = Last(back, kNbirth);
    ASSERT_TRUE(nbirth);
    EXPECT_GE(BdSeqOf(nbirth->payload), 2); // 2, or more where an attempt failed while it was away
    EXPECT_EQ(static_cast<uint64_t>(BdSeqOf(nbirth->payload)), *link->bdSeq());
    EXPECT_EQ(Aliased(Decode(Last(back, Dbirth(1))->payload), 106)->long_value(), 77u);
    link->stop();

    // Round the wrap: after 255 comes 0.
    std::ofstream(bdSeqFile_) << "255\n";
    Subscriber wrapped(broker_.port(), kNbirth);
    auto next = Link();
    next->start();
    ASSERT_TRUE(wrapped.waitFor(Count(kNbirth, 1), 5000, Pump(*next)));
    EXPECT_EQ(BdSeqOf(wrapped.messages().at(0).payload), 0);
}

TEST_F(SparkplugLinkTest, ARebirthCommandBringsTheBirthsAgainWithTheSameBdSeq) {
    Subscriber births(broker_.port(), "spBv1.0/Plant/+/line3/#");
    auto link = Link();
    link->publishState(State(1, 5));
    link->start();
    ASSERT_TRUE(births.waitFor(Count(Dbirth(1), 1), 5000, Pump(*link)));
    link->publishState(State(1, 6));
    ASSERT_TRUE(births.waitFor(Count(Ddata(1), 1), 5000, Pump(*link)));

    // A host application asks for the births (its own client, without the ring's status).
    auto hostOptions = Options(broker_.url());
    hostOptions.ringStatus = false;
    hostOptions.clientId = "test-host-application"; // the link has this process's default one
    Publisher host(hostOptions);
    host.start();
    for (int i = 0; i < 500 && !host.online(); ++i) {
        host.service(10);
        link->service(0);
    }
    ASSERT_TRUE(host.online());
    pb::Payload command;
    auto* m = command.add_metrics();
    m->set_name("Node Control/Rebirth");
    m->set_datatype(pb::Boolean);
    m->set_boolean_value(true);
    ASSERT_GE(host.publishOther({kNcmd, command.SerializeAsString(), 0, false, ""}), 0);
    ASSERT_TRUE(births.waitFor(Count(Dbirth(1), 2), 5000, [&] {
        host.service(5);
        link->service(5);
    }));
    const auto got = births.messages();
    std::vector<const Message*> nbirths;
    for (const auto& msg : got)
        if (msg.topic == kNbirth)
            nbirths.push_back(&msg);
    ASSERT_EQ(nbirths.size(), 2u);
    EXPECT_EQ(BdSeqOf(nbirths[1]->payload), BdSeqOf(nbirths[0]->payload));
    EXPECT_EQ(Decode(nbirths[1]->payload).seq(), 0u);
    EXPECT_EQ(Aliased(Decode(Last(got, Dbirth(1))->payload), 106)->long_value(), 6u);
    host.stop();
    link->stop();
}

} // namespace
