// SPDX-License-Identifier: GPL-3.0-or-later
// The black box in the running tool, on a private Xvfb against a simulated board of 64
// encoders, all turning (BENCH_ROUNDS, 5; each sample BENCH_SECONDS, 5 s):
//
// - CPU: the tool as its program entry builds it, bus started, the status poll alone (the
//   ring window closed) and with the ring window open (64 encoders, its read every 20 ms),
//   recorded, beside the same tool built without recording (its driver calls straight to the
//   driver, DirectDriverCalls.cpp in place of the recording wrappers); each in a child process,
//   the two alternating round by round, the order rotating; CPU of the child's threads from the
//   scheduler's accounting.
// - Size: what the recorded child's black box took during its sample, as capture bytes (pcap
//   record headers included), extrapolated to an hour; with the shafts turning and still. Beside
//   it, the share of those bytes that are data reads answering exactly what the previous read of
//   the same handle, address and length answered: what a merge of unchanged reads could save.
// - Saving: a black box filled with 10 minutes of what the tool records with the ring window
//   open (its real records of one second, repeated back in time), saved again and again through
//   the tool's own saving (the writer thread) while the poll runs; the poll period's p99 while
//   saves run beside the same without, in alternating stretches, and where each late poll
//   (over 21.5 ms after the one before) fell: at a save's start (its copy), at its end, or
//   between; each save's time from the request to its message (looked for every 20 ms, as the
//   tool does), the time the request takes on the tool's thread, and the writer's own time for
//   the same box (looked for every 0.2 ms).
#include "BenchSupport.h"
#include "ToolWindows.h"

#include "bus/BlackBoxFile.h"
#include "bus/Channels.h"
#include "bus/Recorder.h"
#include "capture/CaptureFile.h"
#include "capture/Record.h"
#include "monitor/BlackBoxSaving.h"
#include "platform/Application.h"
#include "platform/PumpedWait.h"
#include "ringview/RingWindow.h"
#include "testsupport/BoardProcess.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSettleMs = 1500;
// Bytes of a pcap record header in the file (time stamp, lengths) beside each record.
constexpr double kPcapRecordHeaderBytes = 16;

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

// What the black box took since `fromNs`.
struct CaptureStats {
    double bytes = 0;          // in a capture file, the file header left out
    double unchangedReads = 0; // bytes of reads that answered what the read before answered
    long records = 0;
};

CaptureStats StatsSince(int64_t fromNs) {
    bus::FlushPendingCall();
    std::vector<capture::Packet> packets;
    for (capture::Packet& p : bus::TheBlackBox().copy().packets())
        if (p.monotonicNs >= fromNs)
            packets.push_back(std::move(p));
    CaptureStats s;
    s.records = static_cast<long>(packets.size());
    s.bytes = static_cast<double>(capture::CaptureBytes(capture::FileHeader{}, packets).size() -
                                  capture::CaptureBytes(capture::FileHeader{}, {}).size());
    std::map<std::tuple<int32_t, uint16_t, uint16_t>, std::pair<int32_t, std::string>> last;
    for (const capture::Packet& p : packets) {
        const capture::Call call = capture::DecodeCall(p.record, p.monotonicNs);
        if (call.function != capture::Function::DtiReadData)
            continue;
        auto& before = last[{call.handle, call.record[0], call.record[1]}];
        if (before.first == call.result && before.second == call.data && !call.data.empty())
            s.unchangedReads += static_cast<double>(p.record.size()) + kPcapRecordHeaderBytes;
        before = {call.result, call.data};
    }
    return s;
}

// The tool, bus started, the ring window open for "ring". Prints "ready" once settled; on a
// line on its standard input, what the black box took since then, and ends.
int RunTool(int argc, char** argv, const std::string& kind) {
    platform::Application app(argc, argv);
    bench::ToolWindows tool;
    if (!tool.start())
        return 1;
    if (kind == "ring")
        tool.program.ringWindow().showRing();
    long polls = 0;
    QObject::connect(&tool.form1.Timer1, &QTimer::timeout, [&polls] { ++polls; });
    int64_t readyNs = 0;
    QTimer::singleShot(kSettleMs, [&] {
        polls = 0;
        readyNs = bus::MonotonicNs();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    auto* input = new QSocketNotifier(0, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, [&] {
        std::string line;
        std::getline(std::cin, line);
        const double seconds = static_cast<double>(bus::MonotonicNs() - readyNs) / 1e9;
        const CaptureStats s = StatsSince(readyNs);
        std::printf("polls %ld seconds %.3f bytes %.0f unchanged %.0f records %ld\n", polls, seconds, s.bytes,
                    s.unchangedReads, s.records);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}

// Fills the black box with 10 minutes of what the tool recorded in the last second.
void FillTenMinutes() {
    bus::FlushPendingCall();
    const int64_t now = bus::MonotonicNs();
    std::vector<capture::Packet> second;
    for (capture::Packet& p : bus::TheBlackBox().copy().packets())
        if (p.monotonicNs >= now - 1'000'000'000)
            second.push_back(std::move(p));
    bus::TheBlackBox().clear();
    for (int64_t s = 600; s >= 1; --s)
        for (const capture::Packet& p : second)
            bus::TheBlackBox().add(p.monotonicNs - s * 1'000'000'000, p.record);
}

// The saving measurement in the tool with the ring window open; prints its figures itself.
int RunSaving(int argc, char** argv) {
    platform::Application app(argc, argv);
    bench::ToolWindows tool;
    if (!tool.start())
        return 1;
    tool.program.ringWindow().showRing();
    platform::PumpedWait(kSettleMs);
    FillTenMinutes();
    bench::Line("recording_save_box_memory", static_cast<double>(bus::TheBlackBox().bytes()) / (1 << 20),
                "MiB", 2);
    bench::Line("recording_save_box_records", static_cast<double>(bus::TheBlackBox().records()), "count", 0);

    std::vector<Clock::time_point> ticks;
    bool following = false;
    QObject::connect(&tool.form1.Timer1, &QTimer::timeout, [&] {
        if (following)
            ticks.push_back(Clock::now());
    });
    // The tool's saving, as the monitor's button and the shortcut use it.
    monitor::BlackBoxSaving saving(QStringLiteral("bench"));
    std::vector<double> saveMs, startMs;
    std::vector<Clock::time_point> starts, ends;
    Clock::time_point asked;
    bool saveRunning = false;
    QObject::connect(&saving, &monitor::BlackBoxSaving::message, [&](const QString& text) {
        saveRunning = false;
        if (!text.startsWith(QStringLiteral("Black Box gespeichert")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
        saveMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        ends.push_back(Clock::now());
    });
    QTimer nextSave;
    QObject::connect(&nextSave, &QTimer::timeout, [&] {
        if (saveRunning)
            return;
        saveRunning = true;
        asked = Clock::now();
        starts.push_back(asked);
        saving.save(QStringLiteral("on demand"));
        startMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    });

    const int rounds = static_cast<int>(bench::EnvLong("BENCH_ROUNDS", 5));
    std::vector<double> idleGaps, savingGaps, idleP99, savingP99;
    constexpr double kLateMs = 21.5; // a poll this long after the one before is late, ms
    long lateAtStart = 0, lateAtEnd = 0, lateElse = 0;
    auto stretch = [&](bool saves) {
        if (saves) {
            nextSave.start(250);
        }
        ticks.clear();
        following = true;
        platform::PumpedWait(3000);
        following = false;
        nextSave.stop();
        std::vector<double> gaps;
        for (size_t i = 1; i < ticks.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
            if (!saves || gaps.back() < kLateMs)
                continue;
            // A late poll: did the save's start (its copy) or its end fall into that gap?
            auto inGap = [&](const std::vector<Clock::time_point>& events) {
                return std::any_of(events.begin(), events.end(),
                                   [&](Clock::time_point t) { return t >= ticks[i - 1] && t <= ticks[i]; });
            };
            ++(inGap(starts) ? lateAtStart : inGap(ends) ? lateAtEnd : lateElse);
        }
        (saves ? savingGaps : idleGaps)
            .insert((saves ? savingGaps : idleGaps).end(), gaps.begin(), gaps.end());
        (saves ? savingP99 : idleP99).push_back(Quantile(gaps, 0.99));
        while (saveRunning)
            platform::PumpedWait(20);
    };
    for (int r = 0; r < rounds; ++r) {
        stretch(r % 2 == 0);
        stretch(r % 2 != 0);
    }
    bench::PrintSpread("recording_save_full_to_message", saveMs, "ms", 1);
    bench::Line("recording_save_full_limit", 200, "ms", 0);
    bench::Line("recording_save_saves", static_cast<double>(saveMs.size()), "count", 0);
    bench::PrintSpread("recording_save_poll_p99_saving", savingP99, "ms");
    bench::PrintSpread("recording_save_poll_p99_idle", idleP99, "ms");
    std::vector<double> difference;
    for (size_t i = 0; i < std::min(savingP99.size(), idleP99.size()); ++i)
        difference.push_back(savingP99[i] - idleP99[i]);
    bench::PrintSpread("recording_save_poll_p99_saving_minus_idle", difference, "ms");
    bench::PrintSpread("recording_save_start_on_tool_thread", startMs, "ms");
    bench::Line("recording_save_late_polls_at_start", static_cast<double>(lateAtStart), "count", 0);
    bench::Line("recording_save_late_polls_at_end", static_cast<double>(lateAtEnd), "count", 0);
    bench::Line("recording_save_late_polls_between", static_cast<double>(lateElse), "count", 0);
    bench::Line("recording_save_poll_max_saving", Quantile(savingGaps, 1.0), "ms");
    bench::Line("recording_save_poll_max_idle", Quantile(idleGaps, 1.0), "ms");

    // The writer's own time for the same box, and the copy it takes on the tool's thread.
    std::vector<double> copyMs, writeMs;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        (void)bus::TheBlackBox().copy();
        copyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        bus::BlackBoxSaver saver;
        t0 = Clock::now();
        saver.start(bus::TheBlackBox(), "bench", "on demand");
        std::optional<bus::BlackBoxSaver::Result> result;
        while (!(result = saver.poll()))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        writeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    bench::PrintSpread("recording_save_full_copy_on_tool_thread", copyMs, "ms");
    bench::PrintSpread("recording_save_full_writer", writeMs, "ms", 1);
    const bool running = !tool.form1.UiForm()->ButtonStart->isEnabled();
    bench::Line("recording_save_bus_still_running", running ? 1 : 0, "bool", 0);
    return running ? 0 : 1;
}

struct Sample {
    double cpuPercent = 0;
    double pollsPerSecond = 0;
    double bytesPerSecond = 0;
    double unchangedShare = 0; // of the bytes
    long records = 0;
};

Sample Measure(const std::string& program, const std::string& kind, int seconds) {
    bench::Child child({program, "--child", kind});
    if (child.readLine() != "ready")
        throw std::runtime_error("child " + kind + " did not settle");
    const int64_t cpu0 = bench::CpuNs(child.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int64_t cpu1 = bench::CpuNs(child.pid());
    const double wall = bench::Seconds(Clock::now() - t0);
    child.writeLine("report");
    long polls = 0, records = 0;
    double ran = 0, bytes = 0, unchanged = 0;
    if (std::sscanf(child.readLine().c_str(), "polls %ld seconds %lf bytes %lf unchanged %lf records %ld",
                    &polls, &ran, &bytes, &unchanged, &records) != 5)
        throw std::runtime_error("child " + kind + " gave no figures");
    child.wait(10000);
    Sample s;
    s.cpuPercent = 100.0 * static_cast<double>(cpu1 - cpu0) / 1e9 / wall;
    s.pollsPerSecond = static_cast<double>(polls) / ran;
    s.bytesPerSecond = bytes / ran;
    s.unchangedShare = bytes > 0 ? unchanged / bytes : 0;
    s.records = records;
    return s;
}

std::vector<double> Field(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples)
        v.push_back(s.*field);
    return v;
}

void TurnAll(const testsupport::BoardProcess& board, bool turning) {
    for (int n = 1; n <= 64; ++n)
        board.ctl({"turn", std::to_string(n), turning ? std::to_string(1 + n % 12) : "0"});
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const std::string kind = argv[2];
        int childArgc = 1;
        if (kind == "save")
            return RunSaving(childArgc, argv);
        return RunTool(childArgc, argv, kind);
    }
    if (std::string(RECORDING_UNRECORDED_EXE).empty()) { // the floor's own program
        std::fprintf(stderr, "recording_tool: this program only runs as the benchmark's child\n");
        return 2;
    }
    try {
        bench::XServer x;
        if (!x.available()) {
            std::fprintf(stderr, "recording_tool: no Xvfb, skipped\n");
            return 0;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        char state[] = "/tmp/recording_tool_bench.XXXXXX";
        if (!mkdtemp(state))
            return 1;
        setenv("XDG_STATE_HOME", state, 1); // the children's captures
        testsupport::BoardProcess board(Ring64());
        const std::string recorded = "/proc/self/exe", unrecorded = RECORDING_UNRECORDED_EXE;
        const int rounds = static_cast<int>(bench::EnvLong("BENCH_ROUNDS", 5));
        const int seconds = static_cast<int>(bench::EnvLong("BENCH_SECONDS", 5));

        for (const char* kind : {"status", "ring"}) {
            const std::string p = std::string("recording_tool_") + kind;
            std::vector<Sample> with, without;
            for (int r = 0; r < rounds; ++r) {
                if (r % 2 == 0) {
                    with.push_back(Measure(recorded, kind, seconds));
                    without.push_back(Measure(unrecorded, kind, seconds));
                } else {
                    without.push_back(Measure(unrecorded, kind, seconds));
                    with.push_back(Measure(recorded, kind, seconds));
                }
            }
            bench::PrintAgainstFloor(p + "_cpu", Field(with, &Sample::cpuPercent), p + "_cpu_unrecorded",
                                     Field(without, &Sample::cpuPercent), "%core");
            long unrecordedRecords = 0; // none: that tool records nothing
            for (const Sample& s : without)
                unrecordedRecords += s.records;
            bench::Line(p + "_unrecorded_records", static_cast<double>(unrecordedRecords), "count", 0);
            bench::Line(p + "_polls", bench::SpreadOf(Field(with, &Sample::pollsPerSecond)).median, "per_s",
                        1);
            const bench::Spread perSecond = bench::SpreadOf(Field(with, &Sample::bytesPerSecond));
            bench::Line(p + "_capture_bytes_per_s", perSecond.median, "bytes", 0);
            bench::Line(p + "_capture_hour_turning", perSecond.median * 3600 / 1e6, "MB", 2);
            bench::Line(p + "_capture_hour_turning_min", perSecond.min * 3600 / 1e6, "MB", 2);
            bench::Line(p + "_capture_hour_turning_max", perSecond.max * 3600 / 1e6, "MB", 2);
            bench::Line(p + "_capture_unchanged_reads_turning",
                        100 * bench::SpreadOf(Field(with, &Sample::unchangedShare)).median, "%bytes", 1);
        }
        bench::Line("recording_tool_status_capture_hour_limit", 15, "MB", 0);

        // The same with every shaft still: the reads repeat themselves.
        TurnAll(board, false);
        for (const char* kind : {"status", "ring"}) {
            const std::string p = std::string("recording_tool_") + kind;
            std::vector<Sample> still;
            for (int r = 0; r < std::min(rounds, 2); ++r)
                still.push_back(Measure(recorded, kind, seconds));
            bench::Line(p + "_capture_hour_still",
                        bench::SpreadOf(Field(still, &Sample::bytesPerSecond)).median * 3600 / 1e6, "MB", 2);
            bench::Line(p + "_capture_unchanged_reads_still",
                        100 * bench::SpreadOf(Field(still, &Sample::unchangedShare)).median, "%bytes", 1);
        }
        TurnAll(board, true);

        {
            bench::Child saving({recorded, "--child", "save"});
            for (;;) {
                std::string line;
                try {
                    line = saving.readLine(120000);
                } catch (const std::exception&) {
                    break; // the child's output ended
                }
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
            saving.wait(10000);
        }
        std::system((std::string("rm -rf ") + state).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recording_tool: %s\n", e.what());
        return 1;
    }
    return 0;
}
