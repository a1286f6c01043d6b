// SPDX-License-Identifier: GPL-3.0-or-later
// A program that a fatal signal of its own ends leaves the bus stopped: a child process starts
// the bus on a simulated board, installs the handler, and then faults (or is sent the signal).
// It must end by that very signal, say so in one line, and the board must stop.
#include "bus/Channels.h"
#include "bus/FatalSignals.h"
#include "bus/Start.h"
#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

volatile int zero = 0;
volatile int seven = 7; // 1 / x the compiler would turn into a comparison
volatile int* volatile nowhere = nullptr;
volatile bool deeper = true;
void (*volatile thrower)() = [] { throw std::runtime_error("not caught"); };

int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return deeper ? Recurse(depth + 1) + frame[0] : 0;
}

// How the child ends: a signal sent from outside, or a fault of its own. Polling: the child
// reads the diagnostic register without pause, as enc_commission does, so that the signal sent
// to it nearly always finds it inside a driver call, which holds the driver's lock.
enum class Fault { None, Polling, NullWrite, StackOverflow, DivideByZero, Trap, UncaughtException };

void Commit(Fault fault) {
    switch (fault) {
    case Fault::None:
        break;
    case Fault::Polling:
        for (;;) {
            uint16_t status = 0, parameter = 0;
            bus::GetDiagnostic(bus::MxiHandle, status, parameter);
        }
    case Fault::NullWrite:
        *nowhere = 1;
        break;
    case Fault::StackOverflow:
        Recurse(0);
        break;
    case Fault::DivideByZero:
        zero = seven / zero;
        break;
    case Fault::Trap:
        __builtin_trap();
    case Fault::UncaughtException:
        // Out of a noexcept function (gtest would catch it in the test body): std::terminate,
        // whose handler says what was thrown and ends in abort().
        [&]() noexcept { thrower(); }();
        break;
    }
    for (;;)
        ::pause();
}

struct Case {
    const char* name;
    int signal;         // the signal the child must end by
    Fault fault;        // Fault::None and Fault::Polling: the test sends `signal`
    bool startBus;      // false: the nodes stay closed, nothing is sent
    const char* ending; // the line's text after "fatal_test: fatal signal N"
};

class FatalSignalStop : public ::testing::TestWithParam<Case> {
protected:
    std::string boardState() { return nlohmann::json::parse(board.ctl({"status", "--json"})).at("state"); }

    template <class F> static bool Eventually(F condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    testsupport::BoardProcess board;
};

TEST_P(FatalSignalStop, EndsByTheSignalWithTheBusStopped) {
    const Case c = GetParam();
#ifdef __SANITIZE_ADDRESS__
    // In the sanitizer build a null write and an integer division by zero are caught and
    // reported by the sanitizers themselves, before any signal handler of the program runs.
    if (c.fault == Fault::NullWrite || c.fault == Fault::DivideByZero)
        GTEST_SKIP() << "the sanitizers catch this fault themselves";
#endif
    int ready[2], go[2], err[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(err[1], STDERR_FILENO);
        ::close(ready[0]);
        ::close(go[1]);
        ::close(err[0]);
        const bool started = !c.startBus || bus::StartBus(1, 1, nullptr).ok();
        bus::InstallFatalSignalStop("fatal_test");
        const char answer = started ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &answer, 1);
        char goAhead = 0;
        n = ::read(go[0], &goAhead, 1); // the fault only once the test has seen the bus run
        Commit(c.fault);
        ::_exit(0);
    }
    // A child left behind by a failed assertion is killed, not left waiting.
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        }
    } reap{child};
    ::close(ready[1]);
    ::close(go[0]);
    ::close(err[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, '1') << "the child could not start the bus";
    if (c.startBus) {
        ASSERT_EQ(boardState(), "RUN");
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    if (c.fault == Fault::Polling)
        std::this_thread::sleep_for(50ms); // well into the polling
    if (c.fault == Fault::None || c.fault == Fault::Polling) {
        ASSERT_EQ(::kill(child, c.signal), 0);
    }

    int status = 0;
    const bool ended = Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10s);
    if (ended)
        reap.pid = -1;
    ASSERT_TRUE(ended) << "the child did not end";
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof(buffer))) > 0;)
        line.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    // Our line comes last; std::terminate's handler may have said what was thrown before it.
    const std::string expected = "fatal_test: fatal signal " + std::to_string(c.signal) + c.ending + "\n";
    EXPECT_TRUE(line.size() >= expected.size() &&
                line.compare(line.size() - expected.size(), expected.size(), expected) == 0)
        << line;
    EXPECT_EQ(line.find("fatal signal"), line.rfind("fatal signal")) << "said twice: " << line;
    if (c.fault != Fault::UncaughtException) {
        EXPECT_EQ(line, expected);
    }
    EXPECT_TRUE(Eventually([&] { return boardState() != "RUN"; }, 5s)) << "the bus runs on";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalStop,
    ::testing::Values(Case{"KilledSegv", SIGSEGV, Fault::None, true, ": alarm stop sent"},
                      Case{"KilledAbrt", SIGABRT, Fault::None, true, ": alarm stop sent"},
                      Case{"KilledFpe", SIGFPE, Fault::None, true, ": alarm stop sent"},
                      Case{"KilledBus", SIGBUS, Fault::None, true, ": alarm stop sent"},
                      Case{"KilledIll", SIGILL, Fault::None, true, ": alarm stop sent"},
                      Case{"KilledWhilePollingAbrt", SIGABRT, Fault::Polling, true, ": alarm stop sent"},
                      Case{"KilledWhilePollingSegv", SIGSEGV, Fault::Polling, true, ": alarm stop sent"},
                      Case{"NullWrite", SIGSEGV, Fault::NullWrite, true, ": alarm stop sent"},
                      Case{"StackOverflow", SIGSEGV, Fault::StackOverflow, true, ": alarm stop sent"},
                      Case{"DivideByZero", SIGFPE, Fault::DivideByZero, true, ": alarm stop sent"},
                      Case{"Trap", SIGILL, Fault::Trap, true, ": alarm stop sent"},
                      Case{"UncaughtException", SIGABRT, Fault::UncaughtException, true, ": alarm stop sent"},
                      Case{"NodesClosed", SIGSEGV, Fault::None, false, ""}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
