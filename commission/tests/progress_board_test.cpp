// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission apply shows the phase of its run as one line on a terminal, overwritten by the
// next phase and gone before the results; into a pipe or a file it writes no such line.
#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string PlanFile() {
    const std::string path = testing::TempDir() + "/progress_plan_" + std::to_string(::getpid()) + ".toml";
    std::ofstream(path) << "[[range]]\nfirst = 1\nlast = 2\nsteps = 4096\n";
    return path;
}

struct Outcome {
    int code = -1;
    std::string out, err; // on a terminal both arrive on the terminal, in out
};

// Runs enc_commission ARGS with stdout and stderr on a pseudo-terminal of its own.
Outcome OnTerminal(std::vector<std::string> args) {
    args.insert(args.begin(), ENC_COMMISSION_EXE);
    auto argv = testsupport::Argv(args);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome run;
    char buffer[4096];
    while (true) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the program has ended and closed the terminal
        run.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The same with stdout and stderr into files, as a pipe or a log would take them.
Outcome IntoFiles(std::vector<std::string> args) {
    const std::string out = testing::TempDir() + "/progress_out", err = testing::TempDir() + "/progress_err";
    std::string command = ENC_COMMISSION_EXE;
    for (const auto& a : args)
        command += " '" + a + "'";
    Outcome run;
    run.code = WEXITSTATUS(std::system((command + " >" + out + " 2>" + err).c_str()));
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

TEST(ApplyProgress, OneLineOnATerminalThatIsGoneBeforeTheResults) {
    testsupport::BoardProcess board;
    const Outcome run = OnTerminal({"apply", PlanFile()});
    EXPECT_EQ(run.code, 0) << run.out;
    const std::string clear = "\r\033[K";
    for (const char* phase : {"starting the bus ...", "reading 2 encoders ...", "reading back ..."})
        EXPECT_NE(run.out.find(clear + phase), std::string::npos) << phase << "\n" << run.out;
    // The results start on a cleared line and stand alone on theirs.
    const size_t first = run.out.find("encoder 1 (serial 3011001): passed");
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.rfind(clear, first), first - clear.size()) << run.out;
    EXPECT_EQ(run.out.find("...", first), std::string::npos) << "no progress after the results";
}

TEST(ApplyProgress, NoneIntoAPipeOrAFileNorWithVerbose) {
    testsupport::BoardProcess board;
    const Outcome quiet = IntoFiles({"apply", PlanFile()});
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out.find('\r'), std::string::npos);

    const Outcome verbose = OnTerminal({"-v", "apply", PlanFile()});
    EXPECT_EQ(verbose.code, 0) << verbose.out;
    EXPECT_EQ(verbose.out.find("\033[K"), std::string::npos) << "-v prints every phase on a line of its own";
    EXPECT_NE(verbose.out.find("reading back\r\n"), std::string::npos) << verbose.out;
}

TEST(ApplyProgress, InGermanWhenChosen) {
    testsupport::BoardProcess board;
    const Outcome run = OnTerminal({"--language", "de", "apply", PlanFile()});
    EXPECT_EQ(run.code, 0) << run.out;
    const std::string clear = "\r\033[K";
    for (const char* phase : {"starting the bus", "reading back"})
        EXPECT_EQ(run.out.find(phase), std::string::npos) << phase << "\n" << run.out;
    for (const char* phase :
         {"starte den Bus ...", "lese 2 Encoder ...", "lese zurück ...", "stoppe den Bus ..."})
        EXPECT_NE(run.out.find(clear + phase), std::string::npos) << phase << "\n" << run.out;
    EXPECT_NE(run.out.find(clear + "Encoder 1 (Seriennummer 3011001): bestanden"), std::string::npos)
        << run.out;
}

// The language these runs remember is the tests' own, not that of the user running them.
class OwnSettings : public testing::Environment {
public:
    void SetUp() override {
        const std::string dir = testing::TempDir() + "/progress_config_" + std::to_string(::getpid());
        std::filesystem::remove_all(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
};
const testing::Environment* const kOwnSettings = testing::AddGlobalTestEnvironment(new OwnSettings);

} // namespace
