// Request decoding of the board process: malformed frames get an error reply and change nothing;
// control commands answer in the shapes scripts parse.
#include "ibsim/RingFile.h"
#include "ibsim/Service.h"
#include "wire/Codes.h"
#include "wire/Wire.h"

#include <gtest/gtest.h>

namespace {

int32_t Result(const std::vector<uint8_t>& reply) {
    wire::Reader r(reply.data(), reply.size());
    return r.i32();
}

TEST(Service, MalformedRequestsAreAnsweredWithAnError) {
    ibsim::Service s(sim::DemoRing());
    const std::vector<std::vector<uint8_t>> bad = {
        {},                                                    // empty payload
        {0x63},                                                // unknown operation
        {wire::kClose, 1, 0},                                  // handle cut short
        {wire::kClose, 1, 0, 0, 0, 9},                         // trailing byte
        {wire::kDtiWrite, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0x80}, // 4 bytes promised, 1 given
        {wire::kOpen, 3, 0, 0, 0, 200, 0, 'I'},                // name longer than the frame
    };
    for (const auto& p : bad)
        EXPECT_EQ(Result(s.handle(1, p.data(), p.size(), 0)), wire::kErrMalformedRequest) << p.size();
    EXPECT_EQ(s.board().outSlot(1), 0u);
    auto open = wire::Writer().u8(wire::kOpen).i32(3).str("IBB1N1_M").payload();
    EXPECT_EQ(Result(s.handle(1, open.data(), open.size(), 0)), 0) << "the board still serves";
}

TEST(Service, ControlCommandsAndTheirAnswers) {
    ibsim::Service s(sim::DemoRing());
    auto status = s.control({{"cmd", "status"}}, 1000);
    EXPECT_EQ(status["state"], "READY");
    EXPECT_EQ(status["status"], 0x80);
    EXPECT_EQ(status["baud_kbit"], 500);
    ASSERT_EQ(status["encoders"].size(), 4u);
    EXPECT_EQ(status["encoders"][0]["rpm"], 3.0);
    EXPECT_EQ(status["encoders"][0]["in"], "00000000");

    EXPECT_TRUE(
        s.control({{"cmd", "fault"}, {"kind", "bus"}, {"parameter", 0x0380}, {"keep_run", false}}, 1000)
            .contains("ok"));
    EXPECT_EQ(s.control({{"cmd", "status"}}, 1000)["parameter"], 0x0380);
    EXPECT_TRUE(s.control({{"cmd", "turn"}, {"n", 9}, {"rpm", 1}}, 0).contains("error"));
    EXPECT_TRUE(s.control({{"cmd", "fault-encoder"}, {"n", 1}, {"number", 0}}, 0).contains("error"));
    EXPECT_TRUE(
        s.control({{"cmd", "confirm"}, {"service", "NO_SUCH"}, {"kind", "missing"}}, 0).contains("error"));
    EXPECT_TRUE(s.control({{"cmd", "nonsense"}}, 0).contains("error"));

    auto open = wire::Writer().u8(wire::kOpen).i32(3).str("IBB1N1_D").payload();
    s.handle(7, open.data(), open.size(), 2000);
    const uint8_t word[4] = {0x80, 0, 0, 0};
    auto write = wire::Writer().u8(wire::kDtiWrite).i32(2).u16(4).u16(4).u16(0).bytes(word, 4).payload();
    EXPECT_EQ(Result(s.handle(7, write.data(), write.size(), 2500)), 0);
    auto writes = s.control({{"cmd", "writes"}, {"n", 2}}, 3000);
    ASSERT_EQ(writes["writes"].size(), 1u);
    EXPECT_EQ(writes["writes"][0]["word"], "80000000");
    EXPECT_DOUBLE_EQ(writes["writes"][0]["t_ms"].get<double>(), 2.5);
    auto trace = s.control({{"cmd", "trace"}}, 3000)["calls"];
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1]["function"], "DDI_DTI_WriteData");
    EXPECT_EQ(trace[1]["fields"], (nlohmann::json{4, 4, 0}));
    EXPECT_EQ(trace[1]["bytes"], "80000000");
}

TEST(RingFile, ReadsEncodersAndRefusesNonsense) {
    auto ring = ibsim::ParseRing(R"(
baud_kbit = 2000
create_delay_ms = 80
[[encoder]]
serial = 12345
rpm = 1.5
[[encoder]]
present = false
steps = 4096
revolutions = 16
)");
    EXPECT_EQ(ring.baudKbit, 2000u);
    EXPECT_EQ(ring.createDelayMs, 80u);
    ASSERT_EQ(ring.encoders.size(), 2u);
    EXPECT_EQ(ring.encoders[0].serial, 12345u);
    EXPECT_DOUBLE_EQ(ring.encoders[0].rpm, 1.5);
    EXPECT_FALSE(ring.encoders[1].present);
    EXPECT_EQ(ring.encoders[1].revolutions, 16u);
    for (const char* bad :
         {"baud_kbit = 1000\n[[encoder]]\n", "[[encoder]]\nsteps = -1\n", "", "[[encoder]\n",
          "[[encoder]]\nsteps = 65536\nrevolutions = 65536\n", "[[encoder]]\nrpm = \"fast\"\n"})
        EXPECT_THROW(ibsim::ParseRing(bad), ibsim::RingFileError) << bad;
}

} // namespace
