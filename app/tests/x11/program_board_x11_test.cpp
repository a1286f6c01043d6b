// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the operator runs it, on a virtual X display against a simulated board: the
// bus is started with the keyboard (Alt+S), then the program is ended by a termination signal
// or by the loss of its display. Either way the board is stopped before the program ends.
// Skipped without Xvfb and xdotool.
#include "testsupport/BoardProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits as long as a loaded machine or a sanitizer build may need; it returns as soon as the
// condition holds.
template <class F> bool Eventually(F condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Ending {
    const char* name;
    bool displayLost; // else SIGTERM
    int exitCode;
    int afterStartMs = 0; // SignalDuringStartTest: the signal this long after the key press
};

class ProgramOnXTest : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (Debian packages xvfb, xdotool)";
        board = std::make_unique<testsupport::BoardProcess>();
        // -noreset: an X server resets when its last client leaves and, while it resets, turns
        // the next one away; the check below and the program are two clients one after another.
        xvfb.start("Xvfb",
                   {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(Eventually([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(50); }, 10s));
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // The program ends at once when it cannot open its display: it is started only once
        // the display lets a client in, so that a server that does not fails here, by name,
        // and not as a program whose window never came.
        ASSERT_TRUE(Eventually([&] { return !xdotool({"getdisplaygeometry"}).isEmpty(); }, 10s))
            << "Xvfb on " << display.toStdString() << " lets no client in";
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

    QString xdotool(const QStringList& args) {
        QProcess x;
        x.setProcessEnvironment(env);
        x.start("xdotool", args);
        x.waitForFinished(5000);
        return QString::fromLatin1(x.readAllStandardOutput()).trimmed();
    }

    std::string boardState() { return nlohmann::json::parse(board->ctl({"status", "--json"})).at("state"); }

    std::unique_ptr<testsupport::BoardProcess> board;
    QProcess xvfb;
    QProcess program;
    QTemporaryDir runtime;
    QString display;
    QProcessEnvironment env;
};

TEST_P(ProgramOnXTest, RunningBusIsStoppedBeforeTheProgramEnds) {
    const Ending ending = GetParam();
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ENC_TEST_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(5000));

    QString window;
    ASSERT_TRUE(Eventually(
        [&] {
            window =
                xdotool({"search", "--name", "^Interbus-Encoder Testprogramm Win-NT$"}).section('\n', 0, 0);
            return !window.isEmpty();
        },
        30s));
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "alt+s"}); // "&Start"
    ASSERT_TRUE(Eventually([&] { return boardState() == "RUN"; }, 15s)) << "Start did not run the bus";

    if (ending.displayLost) {
        xvfb.kill();
        xvfb.waitForFinished(5000);
    } else {
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    }
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), ending.exitCode);
    EXPECT_NE(boardState(), "RUN") << "the program ended with the bus still running";
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramOnXTest,
                         ::testing::Values(Ending{"Sigterm", false, 128 + SIGTERM},
                                           Ending{"DisplayLost", true, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// A signal that arrives while the start sequence still runs (its confirmation waits take no
// events) is taken once the sequence has ended: the bus that has just come up still gets its
// alarm stop. Delays after the key press cover the time before, during and after the start.
class SignalDuringStartTest : public ProgramOnXTest {};

TEST_P(SignalDuringStartTest, BusEndsStopped) {
    const int delayMs = GetParam().afterStartMs;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ENC_TEST_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString window;
    ASSERT_TRUE(Eventually(
        [&] {
            window =
                xdotool({"search", "--name", "^Interbus-Encoder Testprogramm Win-NT$"}).section('\n', 0, 0);
            return !window.isEmpty();
        },
        30s));
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "alt+s"}); // "&Start"
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), GetParam().exitCode);
    EXPECT_NE(boardState(), "RUN") << "SIGTERM " << delayMs << " ms after Start left the bus running";
}

INSTANTIATE_TEST_SUITE_P(
    DelaysAfterStart, SignalDuringStartTest,
    ::testing::Values(Ending{"0ms", false, 128 + SIGTERM, 0}, Ending{"60ms", false, 128 + SIGTERM, 60},
                      Ending{"100ms", false, 128 + SIGTERM, 100}, Ending{"120ms", false, 128 + SIGTERM, 120},
                      Ending{"130ms", false, 128 + SIGTERM, 130}, Ending{"140ms", false, 128 + SIGTERM, 140},
                      Ending{"150ms", false, 128 + SIGTERM, 150}, Ending{"160ms", false, 128 + SIGTERM, 160},
                      Ending{"200ms", false, 128 + SIGTERM, 200}, Ending{"300ms", false, 128 + SIGTERM, 300}),
    [](const auto& param) { return std::string(param.param.name); });

// A fatal signal of the tool's own cannot go back to the event loop, yet the running bus still
// gets its alarm stop: the tool ends by that signal (no core file here) with the board stopped.
class FatalSignalTest : public ProgramOnXTest {};

TEST_P(FatalSignalTest, EndsByTheSignalWithTheBusStopped) {
    const int signal = GetParam().exitCode;
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    program.start(QStringLiteral(ENC_TEST_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString window;
    ASSERT_TRUE(Eventually(
        [&] {
            window =
                xdotool({"search", "--name", "^Interbus-Encoder Testprogramm Win-NT$"}).section('\n', 0, 0);
            return !window.isEmpty();
        },
        30s));
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "alt+s"}); // "&Start"
    ASSERT_TRUE(Eventually([&] { return boardState() == "RUN"; }, 15s)) << "Start did not run the bus";

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), signal) << "ended by another signal";
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("enc_test: fatal signal " + std::to_string(signal) + ": alarm stop sent\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(Eventually([&] { return boardState() != "RUN"; }, 5s))
        << "the tool ended with the bus running";
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, FatalSignalTest,
                         ::testing::Values(Ending{"Sigsegv", false, SIGSEGV},
                                           Ending{"Sigabrt", false, SIGABRT},
                                           Ending{"Sigfpe", false, SIGFPE}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
