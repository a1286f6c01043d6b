// SPDX-License-Identifier: GPL-3.0-or-later
// The replay of a capture, from tables of recorded calls against the board model: reads on the
// capture's clock, held back before a write they answer; sparse reads between the same two
// writes; bytes the capture never read; confirmations after their recorded delay; registers and
// faults as they came; the first difference and the model's answers after it; a capture that
// starts inside a session.
#include "ibsim/Replay.h"
#include "ibsim/SentCalls.h"
#include "wire/Codes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using capture::Call;
using capture::Function;

constexpr std::int64_t kMs = 1'000'000;                 // ns
constexpr std::int64_t kRecordedStart = 7 * 1000 * kMs; // the recording machine's clock at the first open
constexpr sim::ClientId kClient = 1;

std::string Bytes(std::initializer_list<uint16_t> words) {
    std::string b;
    for (uint16_t w : words) {
        b += static_cast<char>(w >> 8);
        b += static_cast<char>(w & 0xFF);
    }
    return b;
}

std::string Word32(uint32_t w) {
    return Bytes({static_cast<uint16_t>(w >> 16), static_cast<uint16_t>(w & 0xFFFF)});
}

Call At(std::int64_t ms, Function f) {
    Call c;
    c.function = f;
    c.monotonicNs = kRecordedStart + ms * kMs;
    return c;
}
Call Open(std::int64_t ms, const char* node) {
    Call c = At(ms, Function::DevOpenNode);
    c.nodeName = node;
    c.accessMode = 3;
    c.handle = node[7] == 'M' ? 1 : 2;
    return c;
}
Call Read(std::int64_t ms, int encoder, uint32_t word, int32_t result = 0) {
    Call c = At(ms, Function::DtiReadData);
    c.handle = 2;
    c.record = {4, static_cast<uint16_t>((encoder - 1) * 4), 0};
    c.result = result;
    if (result == 0)
        c.data = Word32(word);
    return c;
}
Call Write(std::int64_t ms, int encoder, uint32_t word) {
    Call c = At(ms, Function::DtiWriteData);
    c.handle = 2;
    c.record = {4, static_cast<uint16_t>((encoder - 1) * 4), 0};
    c.data = Word32(word);
    return c;
}
Call Send(std::int64_t ms, std::initializer_list<uint16_t> words) {
    Call c = At(ms, Function::MxiSndMessage);
    c.handle = 1;
    c.data = Bytes(words);
    c.record = {0, static_cast<uint16_t>(c.data.size()), 0};
    return c;
}
Call Receive(std::int64_t ms, std::initializer_list<uint16_t> words) {
    Call c = At(ms, Function::MxiRcvMessage);
    c.handle = 1;
    c.record = {0, 1024, 0};
    c.data = Bytes(words);
    return c;
}
Call ReceiveFails(std::int64_t ms, int32_t code, std::uint32_t repeats = 0) {
    Call c = At(ms, Function::MxiRcvMessage);
    c.handle = 1;
    c.record = {0, 1024, 0};
    c.result = code;
    c.repeats = repeats;
    return c;
}
Call Diagnostic(std::int64_t ms, uint16_t status, uint16_t parameter, int32_t result = 0) {
    Call c = At(ms, Function::GetIBSDiagnostic);
    c.handle = 1;
    c.result = result;
    if (result == 0) {
        c.status = status;
        c.parameter = parameter;
    }
    return c;
}

sim::RingConfig StillRing() {
    sim::RingConfig ring;
    ring.encoders.resize(4);
    return ring;
}

// The live session starts 5 s after the board did; times are given from there, in ms.
constexpr sim::Micros kLiveStart = 5'000'000;
sim::Micros Live(double ms) {
    return kLiveStart + static_cast<sim::Micros>(ms * 1000);
}

class ReplayTest : public ::testing::Test {
protected:
    void replay(std::vector<Call> calls, const std::string& note = "on demand") {
        capture::FileHeader header;
        header.program = "enc_test 0.1";
        header.note = note;
        replay_ = std::make_unique<ibsim::Replay>(model_, header, std::move(calls), "field.pcap");
        replay_->setDepartureListener([this](const ibsim::Replay& r) { departures_.push_back(r.summary()); });
    }

    void openBoth(double ms) {
        int32_t handle = 0;
        ASSERT_EQ(replay_->open(kClient, "IBB1N1_M", 3, handle, Live(ms)), 0);
        ASSERT_EQ(replay_->open(kClient, "IBB1N1_D", 3, handle, Live(ms)), 0);
    }

    // The word the client reads from an encoder's slot, or the error as a negative number.
    int64_t read(int encoder, double ms) {
        uint8_t b[4] = {};
        const int32_t r =
            replay_->dtiRead(kClient, 2, 4, static_cast<uint16_t>((encoder - 1) * 4), b, Live(ms));
        if (r != 0)
            return -r;
        return static_cast<int64_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    }

    int32_t write(int encoder, uint32_t word, double ms) {
        const std::string w = Word32(word);
        return replay_->dtiWrite(kClient, 2, 4, static_cast<uint16_t>((encoder - 1) * 4),
                                 reinterpret_cast<const uint8_t*>(w.data()), Live(ms));
    }

    int32_t send(std::initializer_list<uint16_t> words, double ms) {
        const std::string m = Bytes(words);
        return replay_->mxiSend(kClient, 1, static_cast<uint16_t>(m.size()),
                                reinterpret_cast<const uint8_t*>(m.data()), Live(ms));
    }

    // What a receive answers: the message's bytes, or "error XXXX".
    std::string receive(double ms) {
        std::vector<uint8_t> m;
        const int32_t r = replay_->mxiReceive(kClient, 1, 1024, m, Live(ms));
        if (r != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "error %04X", static_cast<unsigned>(r));
            return text;
        }
        return std::string(m.begin(), m.end());
    }

    sim::Board model_{StillRing()};
    std::unique_ptr<ibsim::Replay> replay_;
    std::vector<std::string> departures_;
};

// The poll reads encoder 1 every 20 ms in the capture; the client polls at other moments and
// more often, and writes its command later than the operator in the field did.
TEST_F(ReplayTest, ReadsFollowTheCapturesClockAndWaitForTheWriteTheyAnswer) {
    replay({Open(0, "IBB1N1_M"), Open(0, "IBB1N1_D"), Read(20, 1, 0xA), Read(40, 1, 0xB), Read(60, 1, 0xB),
            Write(80, 1, 0x08001000), Read(100, 1, 0xC), Read(120, 1, 0xD)});
    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Waiting);
    openBoth(0);
    struct Case {
        double liveMs;
        int64_t word;
    };
    // Before the first recorded read: that read; then the latest at or before the time.
    for (const Case& c : std::vector<Case>{{5, 0xA}, {25, 0xA}, {45, 0xB}, {79, 0xB}, {3000, 0xB}})
        EXPECT_EQ(read(1, c.liveMs), c.word) << c.liveMs << " ms";
    // 3 s late: the clock went on from the write, not from the open.
    EXPECT_EQ(write(1, 0x08001000, 3000), 0);
    for (const Case& c : std::vector<Case>{{3001, 0xC}, {3025, 0xC}, {3041, 0xD}, {9000, 0xD}})
        EXPECT_EQ(read(1, c.liveMs), c.word) << c.liveMs << " ms";
    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Replaying);
    EXPECT_EQ(replay_->matched(), 3u);
    EXPECT_EQ(replay_->sentCalls(), 3u);
    EXPECT_TRUE(departures_.empty());
}

// The velocity check reads encoders 2 and 3 only when it runs: a read that comes a little
// earlier than in the capture sees what the capture read after the same write, never the fault
// from before it. Encoder 4 was never read: the model answers it.
TEST_F(ReplayTest, SparseReadsSeeWhatWasReadAfterTheSameWrite) {
    replay({Open(0, "IBB1N1_M"), Open(0, "IBB1N1_D"), Read(50, 2, 0x4300AAAA), Read(50, 3, 0x43000BBB),
            Write(60, 2, 0x80000000), Read(4060, 2, 0x00000AAA), Read(4060, 3, 0x43000BBB),
            Write(4061, 3, 0x80000000), Read(8061, 2, 0x00000AAA), Read(8061, 3, 0x00000BBB)});
    openBoth(0);
    EXPECT_EQ(read(2, 49), 0x4300AAAA);
    EXPECT_EQ(write(2, 0x80000000, 60), 0);
    EXPECT_EQ(read(2, 4055), 0x00000AAA);
    EXPECT_EQ(read(3, 4055), 0x43000BBB);
    EXPECT_EQ(write(3, 0x80000000, 4056), 0);
    EXPECT_EQ(read(2, 8050), 0x00000AAA);
    EXPECT_EQ(read(3, 8050), 0x00000BBB);

    uint8_t b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(replay_->dtiRead(kClient, 2, 4, 12, b, Live(8050)), 0);
    const uint32_t model = model_.inSlot(4, Live(8050));
    EXPECT_EQ(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3], model);

    // A read of the whole ring takes each slot from the capture where it has one.
    uint8_t ring[16] = {};
    ASSERT_EQ(replay_->dtiRead(kClient, 2, 16, 0, ring, Live(8050)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ring) + 4, 8), Word32(0x00000AAA) + Word32(0x00000BBB));
}

TEST_F(ReplayTest, ConfirmationsComeAfterTheirRecordedDelayAndReceiveErrorsAsTheyCame) {
    replay({Open(0, "IBB1N1_M"), Send(10, {0x0710, 1, 1}), ReceiveFails(10, wire::kErrMailboxEmpty, 400),
            Receive(60, {0x8710, 1, 0}), Send(100, {0x1303, 0}),
            ReceiveFails(100, wire::kErrMailboxEmpty, 9000), Send(2200, {0x0701, 0}),
            ReceiveFails(2201, wire::kErrBoardGone)});
    int32_t handle = 0;
    ASSERT_EQ(replay_->open(kClient, "IBB1N1_M", 3, handle, Live(0)), 0);
    EXPECT_EQ(send({0x0710, 1, 1}, 500), 0);
    EXPECT_EQ(receive(501), "error 0A0B");
    EXPECT_EQ(receive(549), "error 0A0B");
    EXPECT_EQ(receive(551), Bytes({0x8710, 1, 0}));
    EXPECT_EQ(receive(552), "error 0A0B") << "each confirmation once";
    // A confirmation that never came in the field does not come now.
    EXPECT_EQ(send({0x1303, 0}, 600), 0);
    EXPECT_EQ(receive(2700), "error 0A0B");
    EXPECT_EQ(send({0x0701, 0}, 2800), 0);
    EXPECT_EQ(receive(2801), "error 0A02");
    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Replaying);
}

TEST_F(ReplayTest, DiagnosticRegistersAndFaultsAsTheyCame) {
    replay({Open(0, "IBB1N1_M"), Diagnostic(20, 0x00E0, 0), Diagnostic(300, 0x00E4, 0x0203),
            Diagnostic(320, 0, 0, wire::kErrBoardGone), Diagnostic(340, 0x00E4, 0x0203)});
    int32_t handle = 0;
    ASSERT_EQ(replay_->open(kClient, "IBB1N1_M", 3, handle, Live(0)), 0);
    struct Case {
        double liveMs;
        int32_t result;
        uint16_t status, parameter;
    };
    for (const Case& c : std::vector<Case>{{1, 0, 0x00E0, 0},
                                           {299, 0, 0x00E0, 0},
                                           {305, 0, 0x00E4, 0x0203},
                                           {325, wire::kErrBoardGone, 0, 0},
                                           {900, 0, 0x00E4, 0x0203}}) {
        uint16_t s = 1, p = 1;
        EXPECT_EQ(replay_->diagnostic(kClient, 1, s, p, Live(c.liveMs)), c.result) << c.liveMs;
        EXPECT_EQ(s, c.status) << c.liveMs;
        EXPECT_EQ(p, c.parameter) << c.liveMs;
    }
    // A handle the client does not hold is refused, whatever the capture says.
    uint16_t s = 0, p = 0;
    EXPECT_EQ(replay_->diagnostic(kClient + 1, 1, s, p, Live(900)), wire::kErrInvalidHandle);
}

// The preset value differs: the board names the recorded write and the one that came, once;
// from then on the model answers, and its mailbox holds no confirmation the replay answered.
TEST_F(ReplayTest, TheFirstDifferenceIsNamedAndTheModelAnswersSince) {
    replay({Open(0, "IBB1N1_M"), Open(0, "IBB1N1_D"), Send(1, {0x1303, 0}), Receive(2, {0x9303, 1, 0}),
            Read(10, 1, 0x11111111), Write(20, 1, 0x080004D2), Read(30, 1, 0x22222222),
            Write(40, 1, 0x80000000)});
    openBoth(0);
    EXPECT_EQ(send({0x1303, 0}, 1), 0);
    EXPECT_EQ(receive(3), Bytes({0x9303, 1, 0})) << "before the model's own (5 ms)";
    EXPECT_EQ(write(1, 0x080004D3, 20), 0);

    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Differs);
    ASSERT_TRUE(replay_->departure());
    EXPECT_EQ(replay_->departure()->record, 7u); // the sixth call; the file header is record 1
    EXPECT_EQ(replay_->departure()->sentCall, 4u);
    EXPECT_EQ(replay_->departure()->recorded, "DDI_DTI_WriteData address 00 length 4 [0800 04D2]");
    EXPECT_EQ(replay_->departure()->came, "DDI_DTI_WriteData address 00 length 4 [0800 04D3]");
    ASSERT_EQ(departures_.size(), 1u);
    EXPECT_EQ(departures_[0],
              "replay of field.pcap (enc_test 0.1, on demand, 9 records, 5 sent calls): differs "
              "at record 7 (sent call 4 of 5, at 0.020 s): recorded DDI_DTI_WriteData address 00 "
              "length 4 [0800 04D2], came DDI_DTI_WriteData address 00 length 4 [0800 04D3]; "
              "the model answers since");

    EXPECT_EQ(read(1, 100), model_.inSlot(1, Live(100)));
    EXPECT_EQ(receive(100), "error 0A0B") << "the model's ALARM_STOP confirmation was dropped";
    EXPECT_EQ(send({0x0701, 0}, 200), 0);
    EXPECT_EQ(receive(210), Bytes({0x8701, 1, wire::kResNoConfiguration}));
    EXPECT_EQ(write(1, 0x80000000, 300), 0);
    EXPECT_EQ(departures_.size(), 1u) << "named once";
}

// A black box that starts inside a session holds no node open: the client's own start is the
// model's to answer; comparing begins with the capture's first write, and a client that goes on
// past the capture's end is not a difference.
TEST_F(ReplayTest, ACaptureFromInsideASessionLetsTheClientStartFirst) {
    replay({Diagnostic(0, 0x00E0, 0), Read(0, 1, 0x5), Write(500, 1, 0x20210000), Read(520, 1, 0x00BBBBBB)});
    openBoth(0);
    EXPECT_EQ(send({0x1303, 0}, 1), 0);
    EXPECT_EQ(receive(7), Bytes({0x9303, 1, 0})) << "the model's confirmation";
    EXPECT_EQ(read(1, 10), 0x5);
    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Replaying);
    EXPECT_EQ(write(1, 0x20210000, 2000), 0);
    EXPECT_EQ(read(1, 2001), 0x00BBBBBB);
    EXPECT_EQ(replay_->matched(), 1u);

    EXPECT_EQ(write(1, 0x80000000, 3000), 0);
    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Ended);
    ASSERT_TRUE(replay_->departure());
    EXPECT_FALSE(replay_->departure()->recorded);
    EXPECT_EQ(replay_->departure()->record, 5u);
    EXPECT_EQ(read(1, 3001), model_.inSlot(1, Live(3001)));
}

TEST_F(ReplayTest, AWrongStartIsADifferenceInACaptureThatOpensTheNodes) {
    replay({Open(0, "IBB1N1_M"), Open(0, "IBB1N1_D"), Send(1, {0x1303, 0})});
    int32_t handle = 0;
    EXPECT_EQ(replay_->open(kClient, "IBB1N1_D", 3, handle, Live(0)), 0);
    EXPECT_EQ(replay_->state(), ibsim::ReplayState::Differs);
    EXPECT_EQ(replay_->departure()->recorded, "DDI_DevOpenNode IBB1N1_M mode 3");
    EXPECT_EQ(replay_->departure()->came, "DDI_DevOpenNode IBB1N1_D mode 3");
}

// The line on the board's standard error names texts of the capture, a file from the field:
// escape sequences and bytes that are not UTF-8 are printed escaped; what is compared is not.
TEST_F(ReplayTest, TheCapturesTextsArePrintedEscaped) {
    replay({Open(0, "IBB1N1_M\x1b[2J"), Open(0, "IBB1N1_D")}, "bus fault \x1b]0;owned\x07\xff");
    int32_t handle = 0;
    EXPECT_EQ(replay_->open(kClient, "IBB1N1_M", 3, handle, Live(0)), 0);
    EXPECT_EQ(replay_->departure()->recorded, "DDI_DevOpenNode IBB1N1_M\x1b[2J mode 3");
    ASSERT_EQ(departures_.size(), 1u);
    EXPECT_EQ(departures_[0],
              "replay of field.pcap (enc_test 0.1, bus fault \\x1b]0;owned\\x07\\xff, 3 records, 2 "
              "sent calls): differs at record 2 (sent call 1 of 2, at 0.000 s): recorded "
              "DDI_DevOpenNode IBB1N1_M\\x1b[2J mode 3, came DDI_DevOpenNode IBB1N1_M mode 3; "
              "the model answers since");
}

TEST(SentCalls, NameWhatWasSentAndNothingForReads) {
    EXPECT_EQ(ibsim::SentText(Send(0, {0x0710, 1, 1})),
              "DDI_MXI_SndMessage CREATE_CONFIGURATION_REQUEST [0710 0001 0001]");
    EXPECT_EQ(ibsim::SentText(Send(0, {0x4444, 0})), "DDI_MXI_SndMessage service 4444 [4444 0000]");
    EXPECT_EQ(ibsim::SentText(At(0, Function::DevCloseNode)), "DDI_DevCloseNode");
    EXPECT_EQ(ibsim::ServiceName(0x9303), "ALARM_STOP_CONFIRMATION");
    EXPECT_FALSE(ibsim::SentText(Read(0, 1, 0)));
    EXPECT_FALSE(ibsim::SentText(Diagnostic(0, 0, 0)));
}

} // namespace
