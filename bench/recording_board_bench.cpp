// SPDX-License-Identifier: GPL-3.0-or-later
// What the black box costs, against a simulated board: the tool's side of the status poll (the
// diagnostic read and the in-word read, as bus/ makes them, recorded) beside the same two
// driver calls made directly, unrecorded (floor), in interleaved rounds (BENCH_ROUNDS, 5; each
// BENCH_RECORDING_POLLS polls, 2000, back to back); CPU of this thread only, so the board's
// own work is not counted. The ratio is the recorder's cost on the driver path alone: the
// running tool also paints and logs, so its whole CPU grows by less. The same once per 20 ms
// period after a sleep (caches cold, as in the tool; BENCH_RECORDING_PERIODS, 150, per round),
// the status poll alone and with the ring window's read of 64 encoders: what recording adds to
// a period, in us, to set against the tool's whole CPU per period (recording_tool_board_bench).
// Then the capture's size per poll and for an hour of the 20 ms status poll, and saving a full
// black box (10 minutes of the poll): the copy taken on the tool's thread (what holds the
// poll) and the writer thread's whole save.
#include "BenchSupport.h"

#include "bus/BlackBoxFile.h"
#include "bus/Channels.h"
#include "bus/Recorder.h"
#include "bus/ibddi.h"
#include "capture/CaptureFile.h"
#include "testsupport/BoardProcess.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double RecordedPolls(int polls) {
    uint16_t status = 0, parameter = 0, words[2] = {};
    const int64_t cpu0 = bench::ThreadCpuNs();
    for (int i = 0; i < polls; ++i) {
        (void)bus::GetDiagnostic(bus::MxiHandle, status, parameter);
        (void)bus::DtiRead(bus::DtiHandle, 0, 2, words);
    }
    return static_cast<double>(bench::ThreadCpuNs() - cpu0) / polls / 1e3;
}

double DirectPolls(int polls) {
    uint8_t buffer[4] = {};
    const int64_t cpu0 = bench::ThreadCpuNs();
    for (int i = 0; i < polls; ++i) {
        DiagnosticRecord diagnostic{};
        (void)GetIBSDiagnostic(bus::MxiHandle, &diagnostic);
        DtiTransferRecord record{};
        record.length = 4;
        record.buffer = buffer;
        (void)DDI_DTI_ReadData(bus::DtiHandle, &record);
    }
    return static_cast<double>(bench::ThreadCpuNs() - cpu0) / polls / 1e3;
}

// One period of the tool with the ring window open, as bus/ makes its calls (recorded) or
// straight to the driver (floor), each after a sleep of one poll period, as in the running tool,
// whose caches the sleep leaves cold: the poll's diagnostic read and in-word read, and the ring
// window's read of all 64 encoders. CPU of this thread per period, us.
double RecordedPeriods(int periods, bool withRing) {
    uint16_t status = 0, parameter = 0, words[2] = {}, ring[128] = {};
    int64_t cpu = 0;
    for (int i = 0; i < periods; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int64_t cpu0 = bench::ThreadCpuNs();
        (void)bus::GetDiagnostic(bus::MxiHandle, status, parameter);
        (void)bus::DtiRead(bus::DtiHandle, 0, 2, words);
        if (withRing)
            (void)bus::DtiRead(bus::DtiHandle, 0, 128, ring);
        cpu += bench::ThreadCpuNs() - cpu0;
    }
    return static_cast<double>(cpu) / periods / 1e3;
}

double DirectPeriods(int periods, bool withRing) {
    uint8_t buffer[4] = {}, ring[256] = {};
    int64_t cpu = 0;
    for (int i = 0; i < periods; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int64_t cpu0 = bench::ThreadCpuNs();
        DiagnosticRecord diagnostic{};
        (void)GetIBSDiagnostic(bus::MxiHandle, &diagnostic);
        DtiTransferRecord record{};
        record.length = 4;
        record.buffer = buffer;
        (void)DDI_DTI_ReadData(bus::DtiHandle, &record);
        if (withRing) {
            DtiTransferRecord all{};
            all.length = 256;
            all.buffer = ring;
            (void)DDI_DTI_ReadData(bus::DtiHandle, &all);
        }
        cpu += bench::ThreadCpuNs() - cpu0;
    }
    return static_cast<double>(cpu) / periods / 1e3;
}

} // namespace

int main() {
    testsupport::BoardProcess board;
    if (bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle) != 0) {
        std::fprintf(stderr, "no nodes\n");
        return 1;
    }
    const int rounds = static_cast<int>(bench::EnvLong("BENCH_ROUNDS", 5));
    const int polls = static_cast<int>(bench::EnvLong("BENCH_RECORDING_POLLS", 2000));
    std::vector<double> recorded, direct;
    (void)RecordedPolls(200); // connection and caches warm
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            recorded.push_back(RecordedPolls(polls));
            direct.push_back(DirectPolls(polls));
        } else {
            direct.push_back(DirectPolls(polls));
            recorded.push_back(RecordedPolls(polls));
        }
    }
    bench::PrintAgainstFloor("recording_poll_cpu", recorded, "recording_poll_cpu_unrecorded", direct, "us");

    // The same after a sleep of one period each (cold caches, as in the tool): what recording
    // adds to one 20 ms period, the status poll alone and with the ring window's read.
    const int periods = static_cast<int>(bench::EnvLong("BENCH_RECORDING_PERIODS", 150));
    for (const bool withRing : {false, true}) {
        std::vector<double> coldRecorded, coldDirect, added;
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                coldRecorded.push_back(RecordedPeriods(periods, withRing));
                coldDirect.push_back(DirectPeriods(periods, withRing));
            } else {
                coldDirect.push_back(DirectPeriods(periods, withRing));
                coldRecorded.push_back(RecordedPeriods(periods, withRing));
            }
            added.push_back(coldRecorded.back() - coldDirect.back());
        }
        const std::string name = withRing ? "recording_period_ring_cpu" : "recording_period_cpu";
        bench::PrintAgainstFloor(name, coldRecorded, name + "_unrecorded", coldDirect, "us");
        bench::PrintSpread(name + "_added", added, "us");
    }

    // Size of the status poll in a capture file: one poll's two records, from a file of many.
    bus::TheBlackBox().clear();
    const int sized = 1000;
    (void)RecordedPolls(sized);
    bus::BlackBoxCopy copy = bus::TheBlackBox().copy();
    const std::string bytes =
        capture::CaptureBytes(capture::FileHeader{}, copy.packets()); // header and the 1000 polls
    const double perPoll = static_cast<double>(bytes.size()) / sized;
    bench::Line("recording_capture_bytes_per_poll", perPoll, "bytes", 1);
    bench::Line("recording_capture_status_poll_hour", perPoll * 3600 * 50 / 1e6, "MB",
                2); // 50 polls a second
    bench::Line("recording_capture_status_poll_hour_limit", 15, "MB", 0);

    // A full black box: 10 minutes of the poll (30 000 polls), then one save.
    bus::BlackBox full;
    const std::vector<capture::Packet> poll = copy.packets();
    const int64_t now = bus::MonotonicNs();
    const int64_t fullPolls = 600 * 50;
    for (int64_t i = 0; i < fullPolls; ++i)
        for (int k = 0; k < 2; ++k)
            full.add(now - (fullPolls - i) * 20'000'000 + k * 100'000,
                     poll[static_cast<std::size_t>(k)].record);
    std::vector<double> copyMs, saveMs;
    char folder[] = "/tmp/recording_bench.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = bench::Clock::now();
        (void)full.copy();
        copyMs.push_back(bench::Seconds(bench::Clock::now() - t0) * 1e3);
        bus::BlackBoxSaver saver;
        t0 = bench::Clock::now();
        saver.start(full, "bench", "on demand", folder);
        std::optional<bus::BlackBoxSaver::Result> result;
        while (!(result = saver.poll()))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        saveMs.push_back(bench::Seconds(bench::Clock::now() - t0) * 1e3);
        if (!result->ok) {
            std::fprintf(stderr, "%s\n", result->error.c_str());
            return 1;
        }
    }
    bench::PrintSpread("recording_save_full_copy_on_tool_thread", copyMs, "ms");
    bench::PrintSpread("recording_save_full_total", saveMs, "ms");
    bench::Line("recording_save_full_memory", static_cast<double>(full.bytes()) / (1 << 20), "MiB", 2);
    std::system((std::string("rm -rf ") + folder).c_str());
    (void)bus::CloseHandles(bus::MxiHandle, bus::DtiHandle);
    return 0;
}
