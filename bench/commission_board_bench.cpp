// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission's core against simulated rings at 500 kbit/s:
// - scan: the read-out of every parameter of every encoder, against the floor the bus sets
//   (each read-out needs at least two bus cycles: the command out, the answer back), on rings
//   of 16, 32, 64 and 128 encoders;
// - apply: a plan over the whole ring, total time against the sum of the prescribed waits.
#include "commission/Apply.h"
#include "commission/Bus.h"
#include "commission/Readout.h"
#include "testsupport/BoardProcess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kEncoders = 64;
constexpr int kScans = 5;
constexpr int kApplies = 3;
// The rings the scan is timed on: its time must grow no faster than the ring.
constexpr int kScanRings[] = {16, 32, 64, 128};

std::string Ring(int encoders) {
    std::ostringstream s;
    s << "baud_kbit = 500\n";
    for (int k = 1; k <= encoders; ++k)
        s << "[[encoder]]\nserial = " << 5000000 + k << "\n";
    return s.str();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double CycleMs(const testsupport::BoardProcess& board) {
    return nlohmann::json::parse(board.ctl({"status", "--json"})).at("cycle_us").get<double>() / 1000.0;
}

std::vector<int> Positions(int encoders) {
    std::vector<int> positions;
    for (int n = 1; n <= encoders; ++n)
        positions.push_back(n);
    return positions;
}

struct ScanFigures {
    double cycleMs = 0, medianMs = 0, floorMs = 0;
};

// The scan of every parameter of a ring of `encoders`, with the settle time enc_commission scan
// takes for that ring; the median of kScans runs. nullopt when an encoder did not answer.
std::optional<ScanFigures> TimeScan(int encoders) {
    testsupport::BoardProcess board(Ring(encoders));
    ScanFigures f;
    f.cycleMs = CycleMs(board);
    commission::Bus bus;
    bus.start();
    const auto positions = Positions(encoders);
    commission::ReadOptions options;
    options.settleMs = commission::SettleMsFor(encoders);
    std::vector<double> scans;
    for (int i = 0; i < kScans; ++i) {
        const int64_t t0 = commission::NowMs();
        const auto readings = commission::ReadEncoders(bus, positions, options);
        scans.push_back(static_cast<double>(commission::NowMs() - t0));
        for (const auto& r : readings)
            if (!r.answered) {
                std::fprintf(stderr, "ring of %d: encoder %d did not answer\n", encoders, r.position);
                return std::nullopt;
            }
    }
    f.medianMs = Median(scans);
    // The floor: every read-out of one encoder after the other, two cycles each (the command
    // out, the answer back). All encoders are asked at once, so the whole ring's floor is that
    // of one encoder.
    f.floorMs = commission::kParamCount * 2 * f.cycleMs;
    bus.stop();
    return f;
}

} // namespace

int main() {
    std::optional<ScanFigures> at64;
    double smallest = 0;
    for (int encoders : kScanRings) {
        const auto f = TimeScan(encoders);
        if (!f)
            return 1;
        const std::string name = "commission_scan_" + std::to_string(encoders);
        std::printf("%s_cycle %.3f ms\n", name.c_str(), f->cycleMs);
        std::printf("%s_median %.1f ms\n", name.c_str(), f->medianMs);
        std::printf("%s_floor %.1f ms\n", name.c_str(), f->floorMs);
        std::printf("%s_to_floor %.3f ratio\n", name.c_str(), f->medianMs / f->floorMs);
        if (encoders == kScanRings[0])
            smallest = f->medianMs;
        else
            // Time per encoder against the smallest ring's: at most 1 grows no faster than linearly.
            std::printf("%s_per_encoder_to_%d %.3f ratio\n", name.c_str(), kScanRings[0],
                        (f->medianMs / encoders) / (smallest / kScanRings[0]));
        if (encoders == kEncoders)
            at64 = f;
        std::fflush(stdout);
    }
    std::printf("commission_cycle %.3f ms\n", at64->cycleMs);
    std::printf("commission_scan_ring_median %.1f ms\n", at64->medianMs);
    std::printf("commission_scan_per_encoder %.2f ms\n", at64->medianMs / kEncoders);
    std::printf("commission_scan_floor_per_encoder %.2f ms\n", at64->floorMs);
    std::printf("commission_scan_ratio_ring %.3f ratio\n", at64->medianMs / at64->floorMs);
    std::fflush(stdout);

    testsupport::BoardProcess board(Ring(kEncoders));
    commission::Bus bus;
    bus.start();
    const auto positions = Positions(kEncoders);
    std::vector<double> overheads, sendOverheads, totals, reads;
    for (int i = 0; i < kApplies; ++i) {
        std::vector<commission::Target> targets;
        for (int n : positions) {
            commission::Target t;
            t.position = n;
            t.steps = i % 2 ? 8192u : 4096u;
            t.revolutions = 1024;
            t.left = i % 2 == 0;
            t.zeroShift = static_cast<uint32_t>(i);
            targets.push_back(t);
        }
        const auto run = commission::Apply(bus, targets);
        if (!run.passed()) {
            std::fprintf(stderr, "apply did not pass: %s\n", run.busFault.c_str());
            return 1;
        }
        const auto total = static_cast<double>(run.endMs - run.startMs);
        totals.push_back(total);
        overheads.push_back(100.0 * (total - static_cast<double>(run.waitsMs)) / total);
        // The sends and waits alone, without the read-outs before and after.
        const auto sending = total - static_cast<double>(run.readMs);
        sendOverheads.push_back(100.0 * (sending - static_cast<double>(run.waitsMs)) / sending);
        reads.push_back(static_cast<double>(run.readMs));
    }
    std::printf("commission_apply_ring_median %.0f ms\n", Median(totals));
    std::printf("commission_apply_overhead_median %.2f %%\n", Median(overheads));
    std::printf("commission_apply_overhead_max %.2f %%\n",
                *std::max_element(overheads.begin(), overheads.end()));
    std::printf("commission_apply_readouts_median %.0f ms\n", Median(reads));
    std::printf("commission_apply_send_overhead_median %.2f %%\n", Median(sendOverheads));
    return 0;
}
