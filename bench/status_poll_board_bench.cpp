// The running tool against a simulated board with the bus started: what the 20 ms status poll
// costs the process and how evenly it runs, in the main loop (10 s) and inside a 4 s pumped
// wait run from a handler. Measured twice: with encoder 1 turning as the demo ring has it (the
// input word changes every poll, so DispInWord repaints 50 times a second), and with its shaft
// still (the same poll, no repaint).
#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

#include "platform/Application.h"
#include "platform/PumpedWait.h"
#include "testsupport/BoardProcess.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Poll times, taken right after each poll (this slot is connected after the poll's own).
struct PollClock {
    std::vector<Clock::time_point> ticks;
    bool recording = false;
};

void Print(const std::string& name, const PollClock& polls, double cpuSeconds, double wallSeconds) {
    std::vector<double> gaps;
    for (size_t i = 1; i < polls.ticks.size(); ++i)
        gaps.push_back(
            std::chrono::duration<double, std::milli>(polls.ticks[i] - polls.ticks[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) {
        return gaps.empty() ? 0.0
                            : gaps[std::min(gaps.size() - 1,
                                            static_cast<size_t>(q * static_cast<double>(gaps.size())))];
    };
    std::printf("%s_cpu %.3f %%core\n", name.c_str(), 100.0 * cpuSeconds / wallSeconds);
    std::printf("%s_period_median %.3f ms\n", name.c_str(), at(0.5));
    std::printf("%s_period_p99 %.3f ms\n", name.c_str(), at(0.99));
    std::printf("%s_period_max %.3f ms\n", name.c_str(), gaps.empty() ? 0.0 : gaps.back());
    std::printf("%s_polls %zu count\n", name.c_str(), polls.ticks.size());
    std::fflush(stdout);
}

void MeasureMainLoop(const std::string& name, PollClock& polls) {
    QEventLoop loop;
    QTimer::singleShot(10000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    polls.ticks.clear();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    polls.recording = true;
    loop.exec();
    polls.recording = false;
    Print(name, polls, CpuSeconds() - cpu0, std::chrono::duration<double>(Clock::now() - t0).count());
}

void MeasurePumpedWait(const std::string& name, PollClock& polls) {
    QEventLoop loop;
    double cpu = 0;
    double wall = 0;
    QTimer::singleShot(0, &loop, [&] {
        polls.ticks.clear();
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        polls.recording = true;
        platform::PumpedWait(4000);
        polls.recording = false;
        wall = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu = CpuSeconds() - cpu0;
        loop.quit();
    });
    loop.exec();
    Print(name, polls, cpu, wall);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    testsupport::BoardProcess board;

    TForm1 form;
    form.show();
    form.UiForm()->ButtonStart->click();
    if (form.UiForm()->ButtonStart->isEnabled()) {
        std::fprintf(stderr, "bus did not start:\n%s\n", qPrintable(form.UiForm()->Output->toPlainText()));
        return 1;
    }

    PollClock polls;
    polls.ticks.reserve(1000);
    QObject::connect(&form.Timer1, &QTimer::timeout, [&polls] {
        if (polls.recording)
            polls.ticks.push_back(Clock::now());
    });

    platform::PumpedWait(500); // the bus and the first paints settle
    MeasureMainLoop("status_poll_turning_main_loop", polls);
    MeasurePumpedWait("status_poll_turning_pumped_wait", polls);

    board.ctl({"turn", "1", "0"});
    platform::PumpedWait(200);
    MeasureMainLoop("status_poll_still_main_loop", polls);
    MeasurePumpedWait("status_poll_still_pumped_wait", polls);

    const bool running = !form.UiForm()->ButtonStart->isEnabled();
    std::printf("status_poll_bus_still_running %d bool\n", running ? 1 : 0);
    form.ShutdownConnection();
    return running ? 0 : 1;
}
