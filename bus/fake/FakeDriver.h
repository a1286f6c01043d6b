// SPDX-License-Identifier: GPL-3.0-or-later
// A recording fake of the driver library, at the same C functions, for tests that must see
// the exact records and bytes that reach the driver and script its answers.
//
// Link `ibddi_fake` instead of the real driver. Everything here runs on the test's thread.
#pragma once

#include "bus/ibddi.h"
#include "wire/Codes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

// The fake answers with the driver library's own codes (wire/Codes.h), for the same faults
// (scripted failures return whatever the test scripted):
//   wire::kErrUnknownNode    open of a name other than IBB1N1_M / IBB1N1_D
//   wire::kErrInvalidHandle  handle 0, or one no open gave out (or closed since)
//   wire::kErrMailboxEmpty   receive with nothing in the mailbox
//   wire::kErrAddressRange   transfer beyond the process image (as large as the board's)
//   wire::kErrNullArgument   null name, record, buffer or handle variable

// One driver call as it arrived.
struct Call {
    std::string function;       // "DDI_DevOpenNode", "DDI_DTI_WriteData", ...
    int32_t handle = 0;         // handle argument (0 for DDI_DevOpenNode)
    std::string nodeName;       // DDI_DevOpenNode only
    int32_t accessMode = 0;     // DDI_DevOpenNode only
    uint16_t field0 = 0;        // record's first 16-bit field (DTI: length; MXI: reserved)
    uint16_t field1 = 0;        // second (DTI: address; MXI: length)
    uint16_t field2 = 0;        // third
    std::vector<uint8_t> bytes; // send/write: the buffer's bytes (record length of them);
                                // receive/read: the bytes delivered into the buffer
    int32_t result = 0;         // what the fake returned
    uint32_t tick = 0;          // platform tick count at the call
    // Further calls merged into this one: a failed receive (empty mailbox, scripted error, ...)
    // that follows another with the same handle, record fields and result is counted here
    // instead of being recorded again, so that a busy confirmation poll of two seconds does
    // not record millions of calls.
    uint32_t repeats = 0;
};

struct Driver {
    // Recorded calls, oldest first.
    std::vector<Call> calls;

    // Handles given out by successful opens, in order (default: 1, 2, 3, ...).
    int32_t nextHandle = 1;
    // Handles open now (given out by an open, not yet closed). A failed open leaves the
    // caller's handle variable untouched.
    std::vector<int32_t> openHandles;

    // Scripted error codes: a call of that function returns the code instead of working.
    // `failAlways` holds until cleared; `failOnce` is consumed by one call (queue per function).
    // A 0 in a failOnce queue lets that call work normally, so {0, 0x0456} fails the second call.
    std::map<std::string, int32_t> failAlways;
    std::map<std::string, std::deque<int32_t>> failOnce;

    // Messages waiting in the mailbox, each in host order (code, count, parameters...).
    // A receive delivers the words as they stand (at most the record's length), so a test can
    // queue malformed messages too, e.g. a count that does not match the words.
    std::deque<std::vector<uint16_t>> mailbox;
    // When true, every successfully sent request queues its positive confirmation
    // (code | 0x8000, count 1, result 0); S_READ_VALUE_REQ gets the full 500 kbit/s answer.
    bool autoConfirm = false;
    // Called at the start of every receive (before a scripted failure or the mailbox is
    // looked at); may queue messages or pace a busy poll.
    std::function<void()> beforeReceive;
    // Called after every successful send with the request in host order; may queue answers.
    std::function<void(const std::vector<uint16_t>& request)> onSend;

    // Diagnostic registers that GetIBSDiagnostic delivers.
    uint16_t status = 0;
    uint16_t parameter = 0;

    // Called at the start of every process-data read; may change `input`, e.g. to let an
    // encoder answer what was written to its output slot.
    std::function<void()> beforeRead;

    // Process images: writes land in `output`, reads come from `input`.
    std::vector<uint8_t> output = std::vector<uint8_t>(wire::kProcessImageBytes, 0);
    std::vector<uint8_t> input = std::vector<uint8_t>(wire::kProcessImageBytes, 0);

    // Calls of one function, in order.
    std::vector<Call> callsOf(const std::string& function) const;
    // The 32-bit words written to the slot at `offset`, oldest first: the four bytes at
    // `offset` of every successful DTI write that covers them.
    std::vector<uint32_t> wordsWrittenAt(uint16_t offset) const;
    // Sets the 4 input bytes of a slot from a 32-bit word, most significant byte first.
    void setInputWord(uint16_t offset, uint32_t word);
};

// The one fake instance the C functions use. reset() returns it to its fresh state.
Driver& driver();
void reset();

} // namespace fake
