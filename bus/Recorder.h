// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder of every driver call (the black box). bus/ calls the driver only through the
// seven functions below: each calls the driver function of the same name with the same
// arguments, returns its result unchanged, and records the call (capture/Record.h) into a
// bounded memory of the last calls and to a listener, if one is set. Nothing of what is sent,
// or when, depends on the recording.
//
// Plain C++, one thread: the recorder runs on the thread that calls the driver; only a copy
// of its memory (BlackBoxCopy) may go to another thread.
#pragma once

#include "bus/ibddi.h"
#include "capture/Record.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bus {

namespace recorded {
int32_t DevOpenNode(const char* name, int32_t accessMode, int32_t* handle);
int32_t DevCloseNode(int32_t handle);
int32_t DtiReadData(int32_t handle, DtiTransferRecord* record);
int32_t DtiWriteData(int32_t handle, DtiTransferRecord* record);
int32_t MxiSndMessage(int32_t handle, MxiTransferRecord* record);
int32_t MxiRcvMessage(int32_t handle, MxiTransferRecord* record);
int32_t GetIBSDiagnostic(int32_t handle, DiagnosticRecord* record);
} // namespace recorded

// One call as the wrappers saw it, in plain fields: the wrappers (RecordedCalls.cpp) hold no
// string of their own, so that a program that links bus/ for anything else never pulls the
// driver's functions in with them.
struct RawCall {
    capture::Function function = capture::Function::DevCloseNode;
    int32_t handle = 0;
    int32_t result = 0;
    const char* nodeName = nullptr;
    int32_t accessMode = 0;
    uint16_t record[3] = {};
    const uint8_t* data = nullptr; // the buffer's bytes that passed (sent, or received on success)
    std::size_t dataBytes = 0;
    uint16_t status = 0;
    uint16_t parameter = 0;
};
// Records one call (the time is taken now) and tells the fault listener of a new fault.
void RecordCall(const RawCall& call);

// What the black box keeps: the calls of the last kBlackBoxSpanNs, in at most kBlackBoxBytes.
constexpr std::int64_t kBlackBoxSpanNs = 600'000'000'000; // 10 minutes
constexpr std::size_t kBlackBoxBytes = 16u << 20;         // 16 MiB, what its memory may take in all

// The monotonic clock of the records, ns.
std::int64_t MonotonicNs();
// The wall-clock time (since 1970, UTC), ns.
std::int64_t WallClockNs();

// A copy of the black box's memory: whole blocks of records, cheap to take (no record decoded;
// the full blocks, which the black box never writes again, are shared, and only the block it
// still fills is copied), so a writer thread can turn it into a file while the recorder goes
// on. A 10-minute black box is taken in microseconds, not in a copy of its megabytes on the
// tool's thread, which would hold the poll.
struct BlackBoxCopy {
    std::vector<std::shared_ptr<const std::string>> blocks;
    // Calls older than this are left out (the oldest block may reach further back), ns.
    std::int64_t fromNs = 0;
    // The monotonic and wall-clock times when the copy was taken, ns.
    std::int64_t takenMonotonicNs = 0;
    std::int64_t takenWallClockNs = 0;

    // The records in order, with their times.
    std::vector<capture::Packet> packets() const;
};

class BlackBox {
public:
    BlackBox(std::int64_t spanNs = kBlackBoxSpanNs, std::size_t maxBytes = kBlackBoxBytes);

    // Keeps one encoded record; drops the oldest blocks beyond the span or the size.
    void add(std::int64_t monotonicNs, const std::string& record);
    BlackBoxCopy copy() const;
    // Memory the blocks hold (their reserved size), bytes.
    std::size_t bytes() const { return blocks_.size() * kBlockBytes; }
    std::size_t records() const { return records_; }
    void clear();

    // Bytes of one block of records.
    static constexpr std::size_t kBlockBytes = 64u << 10;

private:
    struct Block {
        std::shared_ptr<std::string> bytes; // written only while it is the last block
        std::int64_t lastNs = 0;
        std::size_t records = 0;
    };
    std::int64_t spanNs_;
    std::size_t maxBytes_;
    std::deque<Block> blocks_;
    std::size_t records_ = 0;
};

// The black box of this program: every call that bus/ makes, from the first. A failed
// receive that repeats is held back until another call comes (its record counts the repeats):
// FlushPendingCall stores it now, before the black box is copied or a capture file closed.
BlackBox& TheBlackBox();
void FlushPendingCall();

// Called with every call recorded, after the black box took it (enc_commission's --capture
// file). An empty function removes it.
void SetCallListener(std::function<void(const capture::Packet&)> listener);

// Called once when a diagnostic read shows a bus, peripheral or controller fault that the read
// before did not show, with both registers. Runs inside the driver call's wrapper: it should
// only take note and act later. An empty function removes it.
void SetFaultListener(std::function<void(uint16_t status, uint16_t parameter)> listener);

} // namespace bus
