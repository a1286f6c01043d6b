// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the replay as a capture: whatever the capture reader accepts, the
// board replays without crashing while a client repeats the capture's calls (at the recorded
// moments, then again late), with reads, diagnostic reads and receives of its own between them.
#include "capture/CaptureFile.h"
#include "ibsim/Replay.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

void Repeat(ibsim::Replay& replay, const capture::Call& call, sim::Micros now) {
    using capture::Function;
    std::vector<uint8_t> buffer(sim::kMaxTransferBytes);
    std::vector<uint8_t> data(call.data.begin(), call.data.end());
    data.resize(std::max<std::size_t>(data.size(), call.record[0]));
    int32_t handle = 0;
    uint16_t status = 0, parameter = 0;
    std::vector<uint8_t> message;
    switch (call.function) {
    case Function::DevOpenNode:
        replay.open(1, call.nodeName, call.accessMode, handle, now);
        break;
    case Function::DevCloseNode:
        replay.close(1, call.handle, now);
        break;
    case Function::DtiReadData:
        if (call.record[0] <= buffer.size())
            replay.dtiRead(1, call.handle, call.record[0], call.record[1], buffer.data(), now);
        break;
    case Function::DtiWriteData:
        replay.dtiWrite(1, call.handle, call.record[0], call.record[1], data.data(), now);
        break;
    case Function::MxiSndMessage:
        if (call.record[1] <= data.size())
            replay.mxiSend(1, call.handle, call.record[1], data.data(), now);
        break;
    case Function::MxiRcvMessage:
        replay.mxiReceive(1, call.handle, call.record[1], message, now);
        break;
    case Function::GetIBSDiagnostic:
        replay.diagnostic(1, call.handle, status, parameter, now);
        break;
    case Function::FileHeader:
        break;
    }
    // What a client does in between, whatever the capture holds.
    replay.dtiRead(1, 2, 8, 0, buffer.data(), now + 1);
    replay.diagnostic(1, 1, status, parameter, now + 1);
    replay.mxiReceive(1, 1, 1024, message, now + 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    capture::Capture read;
    try {
        read = capture::ReadCaptureBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const capture::CaptureError&) {
        return 0;
    }
    for (const sim::Micros late : {sim::Micros{0}, sim::Micros{3'000'000}}) {
        sim::Board model(sim::DemoRing());
        ibsim::Replay replay(model, read.header, read.calls, "fuzz");
        sim::Micros now = 1'000'000;
        const std::int64_t first = read.calls.empty() ? 0 : read.calls.front().monotonicNs;
        for (const capture::Call& call : read.calls) {
            const auto at =
                (static_cast<std::uint64_t>(call.monotonicNs) - static_cast<std::uint64_t>(first)) / 1000u %
                100000000u;
            now = std::max(now, sim::Micros{1'000'000} + at + late);
            Repeat(replay, call, now);
        }
        (void)replay.summary();
    }
    return 0;
}
