// CPU cost and timer cadence of the pumped wait against a spinning loop, in one process.
// Each runs 2 s with a 20 ms precise timer; prints "name value unit" lines.
#include "platform/Application.h"
#include "platform/PumpedWait.h"
#include "platform/TickCount.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int32_t kWaitMs = 2000;  // length of each run, ms
constexpr int kTimerPeriodMs = 20; // the status poll's period, ms

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run {
    double cpuSeconds = 0;
    double medianMs = 0;
    double p99Ms = 0;
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

Run Measure(const std::function<void()>& wait) {
    std::vector<std::chrono::steady_clock::time_point> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(std::chrono::steady_clock::now()); });
    timer.start(kTimerPeriodMs);

    const double cpu0 = ThreadCpuSeconds();
    wait();
    Run run;
    run.cpuSeconds = ThreadCpuSeconds() - cpu0;

    std::vector<double> periods;
    for (size_t i = 1; i < ticks.size(); ++i)
        periods.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    run.medianMs = Percentile(periods, 0.5);
    run.p99Ms = Percentile(periods, 0.99);
    return run;
}

// The wait as it would be without blocking: process what is pending, read the clock, repeat.
void SpinningWait(int32_t ms) {
    const uint32_t start = platform::GetTickCount();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (static_cast<int64_t>(platform::GetTickCount() - start) <= ms);
}

} // namespace

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    const Run pumped = Measure([] { platform::PumpedWait(kWaitMs); });
    const Run spinning = Measure([] { SpinningWait(kWaitMs); });

    std::printf("pumped_wait_cpu %.4f s\n", pumped.cpuSeconds);
    std::printf("spinning_wait_cpu %.4f s\n", spinning.cpuSeconds);
    std::printf("pumped_wait_cpu_ratio %.3f %%\n",
                spinning.cpuSeconds > 0 ? 100.0 * pumped.cpuSeconds / spinning.cpuSeconds : 0.0);
    std::printf("pumped_wait_timer_median %.2f ms\n", pumped.medianMs);
    std::printf("pumped_wait_timer_p99 %.2f ms\n", pumped.p99Ms);
    std::printf("spinning_wait_timer_median %.2f ms\n", spinning.medianMs);
    std::printf("spinning_wait_timer_p99 %.2f ms\n", spinning.p99Ms);
    return 0;
}
