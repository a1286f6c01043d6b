// SPDX-License-Identifier: GPL-3.0-or-later
// The read-outs of enc_commission against the recording fake driver: an encoder in position
// mode is taken at its first read-out word, one in velocity mode once its answer stands for the
// settle time, an encoder that does not answer is given up after the time-out and not asked
// again, a steady read-out word counts after the time-out, and a bus fault ends the read-outs.
#include "commission/Readout.h"

#include "bus/Channels.h"
#include "bus/StatusRegister.h"
#include "bus/fake/FakeDriver.h"
#include "encoder/CommandWord.h"
#include "encoder/Commands.h"
#include "encoder/InWord.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace commission;

// Encoders on the fake's process image: each answers a read-out request `delayMs` after it
// was written (first showing `flicker` for a moment, if set), and leaves the read-out on the
// stop. An encoder without values does not answer at all.
struct Ring {
    struct Encoder {
        std::map<uint32_t, uint32_t> values; // request word -> value
        int64_t delayMs = 2;
        std::optional<uint32_t> flicker;
        uint32_t idle = 0x00001234; // its in word in position mode
        uint32_t lastRequest = 0;
        int64_t requestedAt = 0;
    };
    std::map<int, Encoder> encoders;

    void Install() {
        for (auto& [n, e] : encoders)
            fake::driver().setInputWord(encoder::EncoderSlot(n), e.idle);
        fake::driver().beforeRead = [this] { Update(); };
    }

    uint32_t Written(int n) const {
        const auto& out = fake::driver().output;
        const size_t at = encoder::EncoderSlot(n);
        return static_cast<uint32_t>(out[at]) << 24 | static_cast<uint32_t>(out[at + 1]) << 16 |
               static_cast<uint32_t>(out[at + 2]) << 8 | out[at + 3];
    }

    void Update() {
        const int64_t now = NowMs();
        for (auto& [n, e] : encoders) {
            const uint32_t word = Written(n);
            if (word != e.lastRequest) {
                e.lastRequest = word;
                e.requestedAt = now;
            }
            if (e.values.empty())
                continue;
            uint32_t in = e.idle;
            const auto v = e.values.find(word);
            if (v != e.values.end() && now - e.requestedAt >= e.delayMs)
                in = e.flicker && now - e.requestedAt < e.delayMs + 3 ? *e.flicker
                                                                      : encoder::kInReadout | v->second;
            fake::driver().setInputWord(encoder::EncoderSlot(n), in);
        }
    }
};

uint32_t Request(Param p) {
    return encoder::ConstantWord(Info(p).request);
}

class ReadoutTest : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::driver().autoConfirm = true;
        fake::driver().status = bus::status::kRun;
        ASSERT_EQ(bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle), 0);
    }
    void TearDown() override {
        bus.stop();
        fake::reset();
    }

    Bus bus;
    Ring ring;
};

TEST_F(ReadoutTest, AnswersAreTakenOnceSteadyAndASilentEncoderIsNotAskedAgain) {
    // Encoder 2 is in velocity mode (its in word shows bit 31) and its velocity word changes
    // shortly before the answer comes: only a word that stands for the settle time counts.
    ring.encoders[2].idle = encoder::kInReadout | 0x0000300;
    ring.encoders[2].values = {{Request(Param::Serial), 4100002}, {Request(Param::Steps), 8192}};
    ring.encoders[2].flicker = encoder::kInReadout | 0x0155;
    ring.encoders[3].delayMs = 0; // no values: never answers
    ring.encoders[4].values = {{Request(Param::Serial), 4100004}, {Request(Param::Steps), 4096}};
    ring.encoders[4].delayMs = 40;
    ring.Install();

    // Generous, so that the first-sight answer of position mode shows against it.
    ReadOptions options;
    options.settleMs = 30;
    const auto readings = ReadEncoders(bus, {2, 3, 4}, options, {Param::Serial, Param::Steps});
    ASSERT_EQ(readings.size(), 3u);

    EXPECT_TRUE(readings[0].answered);
    EXPECT_EQ(readings[0].get(Param::Serial), 4100002u);
    EXPECT_EQ(readings[0].get(Param::Steps), 8192u);
    EXPECT_GE(readings[0].readMs[static_cast<size_t>(Param::Serial)], 2 + 3 + options.settleMs);

    EXPECT_FALSE(readings[1].answered);
    EXPECT_FALSE(readings[1].get(Param::Serial));
    EXPECT_EQ(readings[1].lastIn, 0x00001234u);
    EXPECT_GE(readings[1].readMs[static_cast<size_t>(Param::Serial)],
              options.answerTimeoutMs + options.settleMs);

    // Encoder 4 is in position mode: its first read-out word is the answer, without the settle.
    EXPECT_TRUE(readings[2].answered);
    EXPECT_EQ(readings[2].get(Param::Serial), 4100004u);
    EXPECT_EQ(readings[2].get(Param::Steps), 4096u);
    EXPECT_GE(readings[2].readMs[static_cast<size_t>(Param::Steps)], 40);
    EXPECT_LT(readings[2].readMs[static_cast<size_t>(Param::Steps)], 40 + options.settleMs);

    // Each asked encoder got request, stop, request, stop; the silent one only its first pair.
    const uint32_t stop = encoder::ConstantWord(encoder::cmd::ReadOutStop);
    const std::vector<uint32_t> both = {Request(Param::Serial), stop, Request(Param::Steps), stop};
    EXPECT_EQ(fake::driver().wordsWrittenAt(encoder::EncoderSlot(2)), both);
    EXPECT_EQ(fake::driver().wordsWrittenAt(encoder::EncoderSlot(3)),
              (std::vector<uint32_t>{Request(Param::Serial), stop}));
    EXPECT_EQ(fake::driver().wordsWrittenAt(encoder::EncoderSlot(4)), both);
}

// In velocity mode the in word shows bit 31 already; an answer equal to it never changes the
// word, and counts once the time-out has passed.
TEST_F(ReadoutTest, ASteadyReadOutWordCountsAfterTheTimeOut) {
    const uint32_t velocity = encoder::kInReadout | 0x0000200;
    ring.encoders[1].idle = velocity;
    ring.encoders[1].values = {{Request(Param::Serial), 0x0000200}};
    ring.encoders[1].delayMs = 0;
    ring.Install();

    ReadOptions options;
    options.answerTimeoutMs = 30;
    const auto readings = ReadEncoders(bus, {1}, options, {Param::Serial});
    EXPECT_EQ(readings[0].get(Param::Serial), 0x0000200u);
    EXPECT_FALSE(readings[0].answered);
    EXPECT_GE(readings[0].readMs[0], options.answerTimeoutMs);
}

TEST_F(ReadoutTest, ABusFaultDuringAReadOutEndsIt) {
    ring.encoders[1].values = {{Request(Param::Serial), 4100001}};
    ring.encoders[1].delayMs = 1000; // still waiting when the bus fails
    ring.Install();
    int reads = 0;
    fake::driver().beforeRead = [&] {
        ring.Update();
        if (++reads == 20)
            fake::driver().status = bus::status::kRun | bus::status::kBusFail;
    };
    try {
        ReadEncoders(bus, {1}, {}, {Param::Serial});
        FAIL() << "no BusError";
    } catch (const BusError& e) {
        EXPECT_EQ(e.code(), Exit::BusFault);
        EXPECT_NE(std::string(e.what()).find("while reading serial"), std::string::npos) << e.what();
    }
}

} // namespace

// A scan's reading in the ring model's terms: what was not read stays unknown, and a direction
// complement other than 0 or 1 is no direction.
TEST(ReadingScanInfo, CarriesSerialResolutionAndDirection) {
    struct Case {
        std::optional<uint32_t> complement;
        ring::Direction direction;
    };
    for (const Case& c : {Case{0u, ring::Direction::Right}, Case{1u, ring::Direction::Left},
                          Case{7u, ring::Direction::Unknown}, Case{std::nullopt, ring::Direction::Unknown}}) {
        Reading r;
        r.values[static_cast<size_t>(Param::Serial)] = 3011002;
        r.values[static_cast<size_t>(Param::Steps)] = 8192;
        r.values[static_cast<size_t>(Param::Direction)] = c.complement;
        const ring::ScanInfo info = ScanInfoOf(r);
        EXPECT_EQ(info.serialNumber, 3011002u);
        EXPECT_EQ(info.steps, 8192u);
        EXPECT_FALSE(info.revolutions);
        EXPECT_EQ(info.direction, c.direction);
    }
}
