// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/Recorder.h"

#include "bus/StatusRegister.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace bus {

namespace {

using capture::Call;
using capture::Function;

// The recorder and its listeners live until the process ends, never destroyed: the exit
// handlers that stop a running bus (a lost display ends the program through exit()) still
// make driver calls, and those are recorded after the static objects' destructors have run.
std::function<void(const capture::Packet&)>& CallListener() {
    static auto* listener = new std::function<void(const capture::Packet&)>;
    return *listener;
}

std::function<void(uint16_t, uint16_t)>& FaultListener() {
    static auto* listener = new std::function<void(uint16_t, uint16_t)>;
    return *listener;
}

// The fault bits of the last successful diagnostic read.
uint16_t g_lastFaults = 0;

constexpr uint16_t kFaultBits = status::kBusFail | status::kPeripheralFail | status::kControllerFail;
// Largest buffer any driver call moves, bytes (a whole mailbox message).
constexpr std::size_t kMaxBufferBytes = 1024;

void Store(const Call& call) {
    std::string record;
    capture::AppendCall(record, call);
    TheBlackBox().add(call.monotonicNs, record);
    if (CallListener())
        CallListener()(capture::Packet{call.monotonicNs, std::move(record)});
}

// A failed receive, held back while the same failure repeats: a confirmation poll that finds
// the mailbox empty for two seconds becomes one record with its count of repeats.
std::optional<Call> g_pending;

bool Repeats(const Call& pending, const Call& call) {
    return call.function == Function::MxiRcvMessage && pending.function == call.function &&
           pending.handle == call.handle && pending.result == call.result && pending.record == call.record &&
           call.data.empty() && pending.repeats < UINT32_MAX;
}

void Record(Call& call) {
    if (g_pending && Repeats(*g_pending, call)) {
        ++g_pending->repeats;
        g_pending->lastMonotonicNs = call.monotonicNs;
        return;
    }
    FlushPendingCall();
    if (call.function == Function::MxiRcvMessage && call.result != 0)
        g_pending = std::move(call);
    else
        Store(call);
}

std::string BufferBytes(const uint8_t* buffer, std::size_t length) {
    if (buffer == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(buffer), std::min(length, kMaxBufferBytes));
}

// Blocks: [i64 time, ns][u16 size][record] one after the other.
void PutEntry(std::string& block, std::int64_t ns, const std::string& record) {
    char head[10];
    std::memcpy(head, &ns, 8);
    const uint16_t size = static_cast<uint16_t>(record.size());
    std::memcpy(head + 8, &size, 2);
    block.append(head, sizeof head);
    block += record;
}

} // namespace

void FlushPendingCall() {
    if (!g_pending)
        return;
    const Call pending = std::move(*g_pending);
    g_pending.reset();
    Store(pending);
}

std::int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t WallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RecordCall(const RawCall& raw) {
    Call call;
    call.function = raw.function;
    call.handle = raw.handle;
    call.result = raw.result;
    if (raw.nodeName != nullptr)
        call.nodeName = raw.nodeName;
    call.accessMode = raw.accessMode;
    for (std::size_t i = 0; i < 3; ++i)
        call.record[i] = raw.record[i];
    call.data = BufferBytes(raw.data, raw.dataBytes);
    call.status = raw.status;
    call.parameter = raw.parameter;
    call.monotonicNs = MonotonicNs();
    Record(call);
    if (raw.function == Function::GetIBSDiagnostic && raw.result == 0) {
        const uint16_t faults = raw.status & kFaultBits;
        const bool fresh = (faults & ~g_lastFaults) != 0;
        g_lastFaults = faults;
        if (fresh && FaultListener())
            FaultListener()(raw.status, raw.parameter);
    }
}

std::vector<capture::Packet> BlackBoxCopy::packets() const {
    std::vector<capture::Packet> packets;
    for (const std::shared_ptr<const std::string>& shared : blocks) {
        const std::string& block = *shared;
        std::size_t at = 0;
        while (at + 10 <= block.size()) {
            std::int64_t ns = 0;
            uint16_t size = 0;
            std::memcpy(&ns, block.data() + at, 8);
            std::memcpy(&size, block.data() + at + 8, 2);
            if (ns >= fromNs)
                packets.push_back({ns, block.substr(at + 10, size)});
            at += 10 + size;
        }
    }
    return packets;
}

BlackBox::BlackBox(std::int64_t spanNs, std::size_t maxBytes) : spanNs_(spanNs), maxBytes_(maxBytes) {}

void BlackBox::add(std::int64_t monotonicNs, const std::string& record) {
    const std::size_t need = 10 + record.size();
    if (blocks_.empty() || blocks_.back().bytes->size() + need > kBlockBytes) {
        blocks_.emplace_back();
        blocks_.back().bytes = std::make_shared<std::string>();
        blocks_.back().bytes->reserve(std::max(kBlockBytes, need));
    }
    Block& block = blocks_.back();
    PutEntry(*block.bytes, monotonicNs, record);
    block.lastNs = monotonicNs;
    ++block.records;
    ++records_;
    // The oldest blocks go when the memory is full or all their calls are older than the span.
    while (blocks_.size() > 1 && (bytes() > maxBytes_ || blocks_.front().lastNs < monotonicNs - spanNs_)) {
        records_ -= blocks_.front().records;
        blocks_.pop_front();
    }
}

BlackBoxCopy BlackBox::copy() const {
    BlackBoxCopy copy;
    copy.takenMonotonicNs = MonotonicNs();
    copy.takenWallClockNs = WallClockNs();
    copy.fromNs = copy.takenMonotonicNs - spanNs_;
    copy.blocks.reserve(blocks_.size());
    for (const Block& block : blocks_) {
        if (&block == &blocks_.back())
            copy.blocks.push_back(std::make_shared<const std::string>(*block.bytes)); // still filled
        else
            copy.blocks.push_back(block.bytes); // full: never written again
    }
    return copy;
}

void BlackBox::clear() {
    blocks_.clear();
    records_ = 0;
}

BlackBox& TheBlackBox() {
    static auto* blackBox = new BlackBox; // never destroyed: see CallListener
    return *blackBox;
}

void SetCallListener(std::function<void(const capture::Packet&)> listener) {
    CallListener() = std::move(listener);
}

void SetFaultListener(std::function<void(uint16_t, uint16_t)> listener) {
    FaultListener() = std::move(listener);
}

} // namespace bus
