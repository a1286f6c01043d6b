// SPDX-License-Identifier: GPL-3.0-or-later
// The running tool (its program entry, offscreen unless QT_QPA_PLATFORM says otherwise) on a
// board of 64 encoders all turning, with the bus started: its CPU and the status poll's period
// with the ring window open (all 64 rows, a chart of 8 encoders) beside the same with the window
// closed, in interleaved rounds of the same run (BENCH_ROUNDS, 5; each 3 s); CPU of this process
// from the scheduler's accounting; medians, spreads, per-round ratios, and the poll period's p99
// in both. BENCH_RING_CHARTED (8) sets how many encoders the chart follows.
//
// A third arm, the floor of what the window adds: the window closed and a bare read of the same
// size every 20 ms, on the status poll's tick as the window's is, decoded by nobody. The window's own cost is
// what it takes beyond that floor; the floor's beyond the closed tool is the third round trip's.
#include "BenchSupport.h"
#include "ToolWindows.h"

#include "bus/Channels.h"
#include "platform/Application.h"
#include "platform/PumpedWait.h"
#include "ringview/RingWindow.h"
#include "testsupport/BoardProcess.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleMs = 3000;

std::string Ring64() {
    std::string toml = "baud_kbit = 500\n";
    for (int n = 1; n <= 64; ++n)
        toml += "[[encoder]]\nrpm = " + std::to_string(1 + n % 12) + ".0\n";
    return toml;
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    testsupport::BoardProcess board(Ring64());
    bench::ToolWindows tool;
    if (!tool.start())
        return 1;
    ringview::RingWindow& ring = tool.program.ringWindow();
    // BENCH_RING_CHARTED (8): how many encoders the chart follows.
    QString charted;
    for (long n = 1; n <= bench::EnvLong("BENCH_RING_CHARTED", 8); ++n)
        charted += QString::number(n) + QLatin1Char(' ');
    ring.setChartEncoders(charted);

    std::vector<Clock::time_point> ticks;
    bool recording = false;
    QObject::connect(&tool.form1.Timer1, &QTimer::timeout, [&] {
        if (recording)
            ticks.push_back(Clock::now());
    });
    auto sample = [&](std::vector<double>& cpu, std::vector<double>& gaps) {
        QEventLoop loop;
        QTimer::singleShot(kSampleMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        ticks.clear();
        const int64_t cpu0 = bench::CpuNs(getpid());
        const auto t0 = Clock::now();
        recording = true;
        loop.exec();
        recording = false;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu.push_back(100.0 * static_cast<double>(bench::CpuNs(getpid()) - cpu0) / 1e9 / wall);
        for (size_t i = 1; i < ticks.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    };

    // The bare read of all encoders in use, as the window reads them: on the status poll's tick.
    bool bareReading = false;
    std::vector<uint16_t> words(static_cast<size_t>(ring.encodersInUse()) * 2);
    QObject::connect(&tool.form1.Timer1, &QTimer::timeout, [&] {
        if (bareReading && bus::DtiHandle != 0)
            bus::DtiRead(bus::DtiHandle, 0, static_cast<uint16_t>(words.size()), words.data());
    });

    const int rounds = static_cast<int>(bench::EnvLong("BENCH_ROUNDS", 5));
    platform::PumpedWait(500); // the bus and the first paints settle
    enum Arm { Closed, Open, Bare };
    std::vector<double> cpu[3], gaps[3];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) {
            const Arm arm = static_cast<Arm>((r + k) % 3);
            ring.setVisible(arm == Open);
            bareReading = arm == Bare;
            platform::PumpedWait(300); // shown or hidden, its first paint done
            sample(cpu[arm], gaps[arm]);
        }
    ring.hide();
    bareReading = false;
    const std::vector<double>&openCpu = cpu[Open], &closedCpu = cpu[Closed];
    const std::vector<double>&openGaps = gaps[Open], &closedGaps = gaps[Closed];
    bench::PrintAgainstFloor("ring_window_open_cpu", openCpu, "ring_window_closed_cpu", closedCpu, "%core");
    bench::PrintAgainstFloor("ring_window_bare_read_cpu", cpu[Bare], "ring_window_closed_cpu", closedCpu,
                             "%core");
    bench::PrintSpread("ring_window_open_cpu_to_bare_read", bench::Ratios(openCpu, cpu[Bare]), "ratio");
    bench::Line("ring_window_open_poll_period_p99", Quantile(openGaps, 0.99), "ms");
    bench::Line("ring_window_closed_poll_period_p99", Quantile(closedGaps, 0.99), "ms");
    bench::Line("ring_window_open_poll_period_p99_minus_closed",
                Quantile(openGaps, 0.99) - Quantile(closedGaps, 0.99), "ms");
    const bool running = !tool.form1.UiForm()->ButtonStart->isEnabled();
    std::printf("ring_window_bus_still_running %d bool\n", running ? 1 : 0);
    return running ? 0 : 1;
}
