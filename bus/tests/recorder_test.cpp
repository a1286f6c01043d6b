// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder at the driver seam, against the recording fake: every call that bus/ makes
// reaches the black box with what the driver saw and answered, the driver sees exactly what it
// saw without the recorder, the memory stays within its span and size, and a fault that newly
// shows in the diagnostic registers is reported once.
#include "bus/Channels.h"
#include "bus/Mailbox.h"
#include "bus/Recorder.h"
#include "bus/StatusRegister.h"
#include "bus/fake/FakeDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using capture::Function;

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        bus::TheBlackBox().clear();
        bus::SetCallListener({});
        bus::SetFaultListener({});
        bus::MxiHandle = bus::DtiHandle = 0;
    }
    void TearDown() override {
        bus::SetCallListener({});
        bus::SetFaultListener({});
    }
    std::vector<capture::Call> Recorded() const {
        std::vector<capture::Call> calls;
        for (const capture::Packet& packet : bus::TheBlackBox().copy().packets())
            calls.push_back(capture::DecodeCall(packet.record, packet.monotonicNs));
        return calls;
    }
    fake::Driver& d = fake::driver();
};

std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Recorder, EveryCallOfASessionIsRecordedAsTheDriverSawIt) {
    d.autoConfirm = true;
    d.status = 0x00E0;
    d.parameter = 0x0203;
    d.setInputWord(4, 0x00058000);
    std::vector<capture::Packet> heard;
    bus::SetCallListener([&](const capture::Packet& packet) { heard.push_back(packet); });

    ASSERT_EQ(bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle), 0);
    bus::SetRequest(bus::RequestMessage, bus::service::ALARM_STOP_REQUEST);
    ASSERT_EQ(bus::MxiSend(bus::MxiHandle, bus::RequestMessage), 0);
    ASSERT_EQ(bus::WaitConfirmation(bus::MxiHandle, bus::service::ALARM_STOP_CONFIRMATION, 2,
                                    bus::ConfirmationMessage),
              0);
    uint16_t status = 0, parameter = 0;
    ASSERT_EQ(bus::GetDiagnostic(bus::MxiHandle, status, parameter), 0);
    uint16_t words[2] = {};
    ASSERT_EQ(bus::DtiRead(bus::DtiHandle, 4, 2, words), 0);
    const uint16_t preset[2] = {0x0800, 0x03E8};
    ASSERT_EQ(bus::DtiWrite(bus::DtiHandle, 4, 2, preset), 0);
    EXPECT_NE(bus::DtiRead(99, 4, 2, words), 0); // unknown handle: no data recorded
    bus::MailboxMessage empty;
    for (int i = 0; i < 3; ++i) // an empty mailbox polled three times: one record, two repeats
        EXPECT_NE(bus::MxiReceive(bus::MxiHandle, empty), 0);
    ASSERT_EQ(bus::CloseHandles(bus::MxiHandle, bus::DtiHandle), 0);

    const std::vector<capture::Call> calls = Recorded();
    ASSERT_EQ(calls.size(), d.calls.size());
    const Function functions[] = {
        Function::DevOpenNode,      Function::DevOpenNode,  Function::MxiSndMessage, Function::MxiRcvMessage,
        Function::GetIBSDiagnostic, Function::DtiReadData,  Function::DtiWriteData,  Function::DtiReadData,
        Function::MxiRcvMessage,    Function::DevCloseNode, Function::DevCloseNode};
    ASSERT_EQ(calls.size(), std::size(functions));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const capture::Call& call = calls[i];
        const fake::Call& seen = d.calls[i];
        SCOPED_TRACE(seen.function);
        EXPECT_EQ(call.function, functions[i]);
        EXPECT_EQ(capture::FunctionName(call.function), seen.function);
        EXPECT_EQ(call.result, seen.result);
        EXPECT_EQ(call.repeats, seen.repeats);
        if (call.function == Function::DevOpenNode) {
            EXPECT_EQ(call.nodeName, seen.nodeName);
            EXPECT_EQ(call.accessMode, 3);
        } else {
            EXPECT_EQ(call.handle, seen.handle);
        }
        if (call.function != Function::DevOpenNode && call.function != Function::DevCloseNode &&
            call.function != Function::GetIBSDiagnostic) {
            EXPECT_EQ(call.record, (std::array<uint16_t, 3>{seen.field0, seen.field1, seen.field2}));
            EXPECT_EQ(call.data, Bytes(seen.bytes));
        }
        if (i > 0) {
            EXPECT_GE(call.monotonicNs, calls[i - 1].monotonicNs);
        }
    }
    EXPECT_EQ(calls[0].handle, bus::MxiHandle);
    EXPECT_EQ(calls[3].data, std::string("\x93\x03\x00\x01\x00\x00", 6));
    EXPECT_EQ(calls[4].status, 0x00E0);
    EXPECT_EQ(calls[4].parameter, 0x0203);
    EXPECT_EQ(calls[5].data, std::string("\x00\x05\x80\x00", 4));
    EXPECT_EQ(calls[6].data, std::string("\x08\x00\x03\xE8", 4));
    EXPECT_TRUE(calls[7].data.empty());
    EXPECT_EQ(calls[8].repeats, 2u);
    EXPECT_GE(calls[8].lastMonotonicNs, calls[8].monotonicNs);
    ASSERT_EQ(heard.size(), calls.size());
    EXPECT_EQ(capture::DecodeCall(heard[6].record, heard[6].monotonicNs), calls[6]);
}

TEST_F(Recorder, AFaultIsReportedOnceWhenItFirstShows) {
    std::vector<uint16_t> reported;
    bus::SetFaultListener([&](uint16_t status, uint16_t) { reported.push_back(status); });
    ASSERT_EQ(bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle), 0);
    const struct {
        uint16_t status;
        bool reported;
    } polls[] = {
        {0x00E0, false},                                      // running, no fault
        {0x0084, true},                                       // bus fault
        {0x0084, false},                                      // still the same
        {0x0086, true},                                       // and a peripheral fault beside it
        {0x0081, false},                                      // a user fault is no fault of the ring
        {0x0088, true},                                       // controller fault
        {0x00E0, false},                                      // cleared
        {static_cast<uint16_t>(bus::status::kBusFail), true}, // a bus fault again
    };
    std::size_t expected = 0;
    for (const auto& poll : polls) {
        d.status = poll.status;
        uint16_t status = 0, parameter = 0;
        ASSERT_EQ(bus::GetDiagnostic(bus::MxiHandle, status, parameter), 0);
        expected += poll.reported ? 1 : 0;
        ASSERT_EQ(reported.size(), expected) << std::hex << poll.status;
    }
}

TEST(BlackBox, KeepsTheLastSpanWithinItsSize) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    bus::BlackBox box(10 * kSecond, 4 * bus::BlackBox::kBlockBytes);
    const std::string record(100, 'x');
    // 50 records a second for 60 s: each block holds about 9 s of them.
    for (std::int64_t i = 0; i < 3000; ++i)
        box.add(i * kSecond / 50, record);
    EXPECT_LE(box.bytes(), 4 * bus::BlackBox::kBlockBytes);
    bus::BlackBoxCopy copy = box.copy();
    copy.fromNs = 0; // everything the box still holds
    const std::vector<capture::Packet> held = copy.packets();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.size(), box.records());
    EXPECT_EQ(held.back().monotonicNs, 2999 * kSecond / 50);
    EXPECT_LE(held.front().monotonicNs, 50 * kSecond); // the last 10 s and the rest of a block
    EXPECT_GE(held.front().monotonicNs, 30 * kSecond);

    // The size bounds it too: large records fill the blocks faster than the span.
    bus::BlackBox small(600 * kSecond, 2 * bus::BlackBox::kBlockBytes);
    for (std::int64_t i = 0; i < 1000; ++i)
        small.add(i, std::string(1000, 'y'));
    EXPECT_LE(small.bytes(), 2 * bus::BlackBox::kBlockBytes);
    EXPECT_LT(small.records(), 1000u);
}

// A copy stays as it was taken while the box goes on: the block still being filled gets more
// records and the oldest blocks go, the copy's records do not change.
TEST(BlackBox, ACopyIsNotChangedByWhatTheBoxTakesAfterIt) {
    bus::BlackBox box(1'000'000, 3 * bus::BlackBox::kBlockBytes);
    const std::string record(1000, 'a');
    for (std::int64_t i = 0; i < 100; ++i) // one full block and part of the next
        box.add(i, record);
    bus::BlackBoxCopy copy = box.copy();
    copy.fromNs = 0;
    const std::vector<capture::Packet> taken = copy.packets();
    ASSERT_EQ(taken.size(), 100u);
    for (std::int64_t i = 100; i < 1000; ++i)
        box.add(i, std::string(1000, 'b'));
    EXPECT_EQ(copy.packets().size(), taken.size());
    EXPECT_TRUE(copy.packets().back().record == record);
    bus::BlackBoxCopy later = box.copy();
    later.fromNs = 0;
    ASSERT_FALSE(later.packets().empty());
    EXPECT_EQ(later.packets().back().record, std::string(1000, 'b'));
    EXPECT_GT(later.packets().front().monotonicNs, 0) << "the oldest blocks went";
}

} // namespace
