// SPDX-License-Identifier: GPL-3.0-or-later
// A capture of enc_commission replays as one of enc_test does: a scan recorded with --capture
// against one ring, replayed into a board whose own ring is another, prints what the field's
// ring answered and sends what it sent.
#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// Encoder 2 of the field is not the demo ring's.
const std::string kFieldRing = R"(baud_kbit = 500
[[encoder]]
serial = 3011001
[[encoder]]
serial = 4711
steps = 4096
revolutions = 2048
[[encoder]]
serial = 3011003
)";

struct Outcome {
    int exitCode = -1;
    std::string out;
};

// enc_commission with the board of IBSIM_SOCKET; its standard output.
Outcome Commission(const std::string& arguments) {
    Outcome run;
    FILE* pipe = popen(
        (std::string("'") + ENC_COMMISSION_EXECUTABLE + "' " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ReplayCommission, AScanReplaysWhatTheFieldsRingAnswered) {
    char name[] = "/tmp/ibsim_replay_commission.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name, field = folder + "/field.pcap", lab = folder + "/lab.pcap";
    Outcome recorded;
    {
        testsupport::BoardProcess board(kFieldRing);
        recorded = Commission("--capture " + field + " scan --first 1 --last 3");
    }
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    ASSERT_NE(recorded.out.find("4711"), std::string::npos) << recorded.out;

    testsupport::BoardProcess board({}, {"--replay", field});
    const Outcome replayed = Commission("--capture " + lab + " scan --first 1 --last 3");
    EXPECT_EQ(replayed.exitCode, 0);
    EXPECT_EQ(replayed.out, recorded.out);
    const auto status = testsupport::RunIbsim({"--socket", board.socketPath(), "replay-status"});
    EXPECT_EQ(status.exitCode, 0) << status.out;
    EXPECT_NE(status.out.find("replaying, "), std::string::npos) << status.out;
    const auto diff = testsupport::RunIbsim({"capture", "diff", field, lab});
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
    std::filesystem::remove_all(folder);
}

} // namespace
