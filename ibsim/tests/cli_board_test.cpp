// SPDX-License-Identifier: GPL-3.0-or-later
// The ibsim commands against a running board: shapes of their output and their refusals.
#include "bus/ibddi.h"
#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using nlohmann::json;

TEST(IbsimCli, StatusTurnSetFaultAndRefusals) {
    testsupport::BoardProcess board;
    json s = json::parse(board.ctl({"status", "--json"}));
    EXPECT_EQ(s["state"], "READY");
    EXPECT_EQ(s["encoders"].size(), 4u);
    EXPECT_GT(s["encoders"][0]["rpm"].get<double>(), 0.0);

    board.ctl({"turn", "3", "-.5"}); // a negative number, not an option
    EXPECT_EQ(json::parse(board.ctl({"status", "--json"}))["encoders"][2]["rpm"], -0.5);
    board.ctl({"turn", "3", "0"});
    board.ctl({"turn", "2", "0"});
    board.ctl({"set", "2", "4711"});
    board.ctl({"fault", "peripheral", "0102"});
    board.ctl({"fault", "encoder", "3", "5"});
    s = json::parse(board.ctl({"status", "--json"}));
    EXPECT_EQ(s["encoders"][1]["position"], 4711);
    EXPECT_EQ(s["status"], 0x82);
    EXPECT_EQ(s["parameter"], 0x0102);
    EXPECT_EQ(s["encoders"][2]["fault"], 5);
    board.ctl({"fault", "clear"});
    EXPECT_EQ(json::parse(board.ctl({"status", "--json"}))["status"], 0x80);
    EXPECT_EQ(board.ctl({"writes", "1"}), "");
    EXPECT_NO_THROW(board.ctl({"fail", "send", "1", "--once"}));
    EXPECT_NO_THROW(board.ctl({"confirm", "START_DATA_TRANSFER_REQUEST", "late", "300"}));

    const std::vector<std::vector<std::string>> refused = {
        {"turn", "5", "1"},      {"turn", "x", "1"},
        {"set", "1", "-3"},      {"fault", "lightning"},
        {"fault", "bus", "XYZ"}, {"fault", "encoder", "1", "16"},
        {"fail", "jump", "1"},   {"confirm", "START_DATA_TRANSFER_REQUEST", "soon"},
        {"writes", "0"}};
    for (const auto& args : refused)
        EXPECT_THROW(board.ctl(args), std::runtime_error) << args[0] << " " << args[1];

    board.kill();
    try {
        board.ctl({"status"});
        ADD_FAILURE() << "status without a board succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ibsim: no board at " + board.socketPath()), std::string::npos)
            << e.what();
    }
}

// A ring description of `encoders` still encoders.
std::string RingOf(int encoders) {
    std::string toml;
    for (int i = 0; i < encoders; ++i)
        toml += "[[encoder]]\nserial = " + std::to_string(3020001 + i) + "\n";
    return toml;
}

// Sends one firmware service through the driver and waits for its confirmation.
std::vector<uint8_t> Service(int32_t mxi, std::vector<uint8_t> message) {
    MxiTransferRecord send{0, static_cast<uint16_t>(message.size()), 0, message.data()};
    if (DDI_MXI_SndMessage(mxi, &send) != 0)
        return {};
    uint8_t buf[1024];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        MxiTransferRecord receive{0, sizeof buf, 0, buf};
        if (DDI_MXI_RcvMessage(mxi, &receive) == 0)
            return {buf, buf + 4 + 2 * (buf[2] << 8 | buf[3])}; // code, count, parameters
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

// The largest ring the bus carries, 128 encoders, runs through driver, board and CLI: encoder
// 128 owns the slot at byte 508 of both images. One encoder more is refused, naming the limit.
TEST(IbsimCli, TheLargestRingRunsAndALargerOneIsRefused) {
    testsupport::BoardProcess board(RingOf(128), {"--confirm-delay", "0", "--create-delay", "0"});
    int32_t mxi = 0, dti = 0;
    ASSERT_EQ(DDI_DevOpenNode("IBB1N1_M", DDI_RW, &mxi), 0);
    ASSERT_EQ(DDI_DevOpenNode("IBB1N1_D", DDI_RW, &dti), 0);
    uint8_t word[4] = {0x20, 0x21, 0x00, 0x01};
    DtiTransferRecord write{4, 508, 0, word};
    ASSERT_EQ(DDI_DTI_WriteData(dti, &write), 0);
    write.address = 252; // encoder 64 gets the same word
    ASSERT_EQ(DDI_DTI_WriteData(dti, &write), 0);
    ASSERT_EQ(Service(mxi, {0x07, 0x10, 0, 1, 0, 1}), (std::vector<uint8_t>{0x87, 0x10, 0, 1, 0, 0}));
    ASSERT_EQ(Service(mxi, {0x07, 0x01, 0, 0}), (std::vector<uint8_t>{0x87, 0x01, 0, 1, 0, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // some cycles of 14 ms
    uint8_t in[4] = {};
    DtiTransferRecord read{4, 508, 0, in};
    ASSERT_EQ(DDI_DTI_ReadData(dti, &read), 0);
    EXPECT_EQ((std::vector<uint8_t>(in, in + 4)), (std::vector<uint8_t>{0x80, 0x00, 0x20, 0x00}));

    const json s = json::parse(board.ctl({"status", "--json"}));
    ASSERT_EQ(s["encoders"].size(), 128u);
    EXPECT_NEAR(s["cycle_us"].get<double>(), 14052.0, 0.01);
    EXPECT_EQ(s["encoders"][127]["in"], "80002000");
    EXPECT_EQ(s["encoders"][127]["out"], "20210001");
    EXPECT_EQ(s["encoders"][127]["decoded"], s["encoders"][63]["decoded"]) << "decoded after the same word";
    const std::string writes = board.ctl({"writes", "128"});
    EXPECT_NE(writes.find(" 20210001"), std::string::npos) << writes;
    DDI_DevCloseNode(mxi);
    DDI_DevCloseNode(dti);

    const std::string folder = testing::TempDir() + "/ibsim-ring-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/129.toml") << RingOf(129);
    const auto r =
        testsupport::RunIbsim({"--socket", folder + "/x.sock", "serve", "--ring", folder + "/129.toml"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(
        r.err.find(
            "129.toml:1: encoder: a ring holds at most 128 encoders (INTERBUS carries 4096 I/O points, 512 "
            "bytes of process data each way: 128 encoders of 32 bits); this one has 129"),
        std::string::npos)
        << r.err;
    std::filesystem::remove_all(folder);
}

// The trace keeps the newest calls only, and a full one (far more than the server buffers for a
// client that does not read) is printed and cleared in one step.
TEST(IbsimCli, AFullTraceIsBoundedAndClearedWhole) {
    testsupport::BoardProcess board;
    int32_t dti = 0;
    ASSERT_EQ(DDI_DevOpenNode("IBB1N1_D", DDI_RW, &dti), 0);
    uint8_t buf[1024];
    DtiTransferRecord read{sizeof buf, 0, 0, buf};
    const int calls = 10050; // beyond the 10000 kept
    for (int i = 0; i < calls; ++i) {
        read.address = static_cast<uint16_t>(2 * (i % 1000));
        ASSERT_EQ(DDI_DTI_ReadData(dti, &read), 0) << i;
    }
    const auto r = testsupport::RunIbsim({"--socket", board.socketPath(), "trace", "--json", "--clear"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json t = json::parse(r.out);
    ASSERT_EQ(t["calls"].size(), 10000u);
    EXPECT_EQ(t["calls"].back()["fields"][1], 2 * ((calls - 1) % 1000)) << "the newest call is kept";
    EXPECT_EQ(t["calls"].front()["fields"][1], 2 * ((calls - 10000) % 1000)) << "the oldest go first";
    EXPECT_EQ(t["calls"].back()["bytes"].get<std::string>().size(), 2048u);
    EXPECT_EQ(json::parse(board.ctl({"trace", "--json"}))["calls"].size(), 0u) << "cleared";
    DDI_DevCloseNode(dti);
}

// Every form refuses a wrong word by naming what it expected; nothing reaches a board.
TEST(IbsimCli, WrongWordsAreRefusedWithTheChoices) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"frob"},
         "unknown subcommand 'frob' of 'ibsim' (serve, status, turn, set, fault, fail, confirm, writes, "
         "trace, replay-status, capture)"},
        {{"fault", "lightning"},
         "unknown subcommand 'lightning' of 'ibsim fault' (bus, peripheral, user, "
         "controller, warning, detect, encoder, clear)"},
        {{"fail", "jump", "1"},
         "unknown subcommand 'jump' of 'ibsim fail' (open-mailbox, open-data, close, "
         "send, receive, read, write, diagnostic, clear)"},
        {{"confirm", "SOON"}, "unknown subcommand 'SOON' of 'ibsim confirm' (ALARM_STOP_REQUEST, "},
        {{"confirm", "START_DATA_TRANSFER_REQUEST", "soon"},
         "unknown subcommand 'soon' of 'ibsim confirm START_DATA_TRANSFER_REQUEST' (negative, late, "
         "missing)"},
        {{}, "'ibsim' needs a subcommand (serve, "},
        {{"fault"}, "'ibsim fault' needs a subcommand (bus, "},
        {{"fault", "bus", "0203", "extra"}, "unexpected argument 'extra' (see 'ibsim fault bus --help')"},
        {{"status", "--bogus"}, "unknown option '--bogus' (see 'ibsim status --help')"},
        {{"writes", "1", "2"}, "unexpected argument '2' (see 'ibsim writes --help')"},
        {{"writes"}, "needs an encoder number N, or 'clear'"},
        {{"turn", "x", "1"}, "bad encoder number 'x' (expected 1 to 128)"},
        {{"turn", "129", "1"}, "bad encoder number '129' (expected 1 to 128)"},
        {{"fault", "encoder", "1", "16"}, "bad fault number '16' (expected 1 to 15)"},
        {{"confirm", "S_READ_VALUE_REQ", "negative", "G1"}, "bad result code 'G1'"},
        {{"turn", "1", "1e308"}, "bad rpm '1e308' (expected -10000 to 10000)"},
        {{"turn", "1", "inf"}, "bad rpm 'inf' (not a finite number)"},
        {{"turn", "1", "nan"}, "bad rpm 'nan' (not a finite number)"},
        // A negative infinity looks like a cluster of short options to a command-line parser.
        {{"turn", "1", "-inf"}, "bad number '-inf' (not a finite number)"},
        {{"turn", "1", "-NaN"}, "bad number '-NaN' (not a finite number)"},
        {{"set", "2", "-inf"}, "bad number '-inf' (not a finite number)"},
        // Decimal only, like every argument but registers and codes.
        {{"turn", "2", "0x10"}, "bad rpm '0x10' (expected a decimal number)"},
        {{"turn", "2", " 5"}, "bad rpm ' 5' (expected a decimal number)"},
        {{"set", "2", "0x10"}, "bad position '0x10'"},
        {{"serve", "--confirm-delay", "700000"}, "--confirm-delay"},
    };
    for (const auto& c : cases) {
        const auto r = testsupport::RunIbsim(c.args);
        std::string command;
        for (const auto& a : c.args)
            command += " " + a;
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << command << "\n" << r.err;
    }
}

TEST(IbsimCli, VersionAndAHelpForEveryForm) {
    const auto version = testsupport::RunIbsim({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("ibsim ", 0), 0u) << version.out;
    EXPECT_GT(version.out.size(), 7u);
    for (const std::vector<std::string>& form : {std::vector<std::string>{},
                                                 {"serve"},
                                                 {"status"},
                                                 {"fault"},
                                                 {"fault", "bus"},
                                                 {"fault", "encoder"},
                                                 {"fail", "send"},
                                                 {"confirm", "ALARM_STOP_REQUEST", "late"},
                                                 {"writes"}}) {
        std::vector<std::string> args = form;
        args.push_back("--help");
        const auto r = testsupport::RunIbsim(args);
        std::string usage = "Usage: ibsim";
        for (const auto& word : form)
            usage += " " + word;
        EXPECT_EQ(r.exitCode, 0) << usage;
        EXPECT_NE(r.out.find(usage + " "), std::string::npos) << r.out;
    }
}

TEST(IbsimCli, ExitCodes) {
    const std::string folder = testing::TempDir() + "/ibsim-exit-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/bad.toml") << "baud_kbit = 77\n";
    std::ofstream(folder + "/plain") << "not a socket";
    EXPECT_EQ(testsupport::RunIbsim({"--socket", folder + "/none.sock", "status"}).exitCode, 3);
    EXPECT_EQ(testsupport::RunIbsim({"--socket", folder + "/plain", "serve"}).exitCode, 1);
    EXPECT_EQ(testsupport::RunIbsim({"--socket", folder + "/x.sock", "serve", "--ring", folder + "/bad.toml"})
                  .exitCode,
              2);
    EXPECT_EQ(
        testsupport::RunIbsim({"--socket", folder + "/x.sock", "serve", "--ring", folder + "/missing.toml"})
            .exitCode,
        2);
    std::filesystem::remove_all(folder);
}

// `status --watch` with its output in a pipe: no terminal escapes, and a board that goes
// away is waited for with one line instead of ending the watch.
class Watch {
public:
    explicit Watch(const std::string& socket) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {testsupport::IbsimExecutable(), "--socket", socket, "status",
                                         "--watch"};
        auto argv = testsupport::Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start ibsim");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Watch() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
        close(err_);
    }
    // Reads standard output or error until `text` has appeared `times` times in it (or 10 s).
    bool waitFor(bool error, const std::string& text, int times = 1) {
        std::string& seen = error ? errText : outText;
        const int fd = error ? err_ : out_;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Count(seen, text) < times) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    bool running() {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    std::string outText, errText;

private:
    static int Count(const std::string& s, const std::string& text) {
        int n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
            ++n;
        return n;
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

TEST(IbsimCli, WatchWithoutATerminalWaitsForABoardThatWentAway) {
    testsupport::BoardProcess board;
    Watch watch(board.socketPath());
    ASSERT_TRUE(watch.waitFor(false, "state READY", 2)) << watch.outText;
    EXPECT_EQ(watch.outText.find('\033'), std::string::npos) << "escape codes in a pipe";

    board.kill();
    ASSERT_TRUE(watch.waitFor(true, "waiting for it")) << watch.errText;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // two more rounds without a board
    EXPECT_TRUE(watch.running());
    EXPECT_EQ(watch.errText, "ibsim: no board at " + board.socketPath() + "; waiting for it\n");

    const size_t before = watch.outText.size();
    board.restart();
    ASSERT_TRUE(watch.waitFor(false, "state READY", 3)) << watch.outText.substr(before);
    EXPECT_EQ(watch.outText.find('\033'), std::string::npos);
}

} // namespace
