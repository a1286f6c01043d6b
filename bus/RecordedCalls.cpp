// SPDX-License-Identifier: GPL-3.0-or-later
// The seven driver functions as bus/ calls them: each calls the driver and records the call.
// Plain fields only here (no std::string): see RawCall.
#include "bus/Recorder.h"

#include "bus/DriverCall.h"

#include <algorithm>
#include <cstring>

namespace bus::recorded {

namespace {

using capture::Function;

template <class TransferRecord>
RawCall Transfer(Function function, int32_t handle, const TransferRecord* record) {
    RawCall call;
    call.function = function;
    call.handle = handle;
    if (record != nullptr)
        std::memcpy(call.record, record, sizeof call.record);
    return call;
}

// The driver call alone, marked for the fatal-signal stop (DriverCall.h); what a deferred signal
// does happens when the call returns, before the call is recorded.
template <class Driver> int32_t Call(Driver driver) {
    DriverCallScope scope;
    return driver();
}

} // namespace

int32_t DevOpenNode(const char* name, int32_t accessMode, int32_t* handle) {
    const int32_t result = Call([&] { return DDI_DevOpenNode(name, accessMode, handle); });
    RawCall call;
    call.function = Function::DevOpenNode;
    call.handle = handle != nullptr ? *handle : 0;
    call.result = result;
    call.nodeName = name;
    call.accessMode = accessMode;
    RecordCall(call);
    return result;
}

int32_t DevCloseNode(int32_t handle) {
    const int32_t result = Call([&] { return DDI_DevCloseNode(handle); });
    RawCall call;
    call.function = Function::DevCloseNode;
    call.handle = handle;
    call.result = result;
    RecordCall(call);
    return result;
}

int32_t DtiReadData(int32_t handle, DtiTransferRecord* record) {
    RawCall call = Transfer(Function::DtiReadData, handle, record);
    call.result = Call([&] { return DDI_DTI_ReadData(handle, record); });
    if (call.result == 0 && record != nullptr) {
        call.data = record->buffer;
        call.dataBytes = call.record[0];
    }
    RecordCall(call);
    return call.result;
}

int32_t DtiWriteData(int32_t handle, DtiTransferRecord* record) {
    RawCall call = Transfer(Function::DtiWriteData, handle, record);
    // The bytes as they go to the driver, before it could touch the buffer.
    uint8_t sent[1024];
    if (record != nullptr && record->buffer != nullptr) {
        call.dataBytes = std::min<std::size_t>(call.record[0], sizeof sent);
        std::memcpy(sent, record->buffer, call.dataBytes);
        call.data = sent;
    }
    call.result = Call([&] { return DDI_DTI_WriteData(handle, record); });
    RecordCall(call);
    return call.result;
}

int32_t MxiSndMessage(int32_t handle, MxiTransferRecord* record) {
    RawCall call = Transfer(Function::MxiSndMessage, handle, record);
    uint8_t sent[1024];
    if (record != nullptr && record->buffer != nullptr) {
        call.dataBytes = std::min<std::size_t>(call.record[1], sizeof sent);
        std::memcpy(sent, record->buffer, call.dataBytes);
        call.data = sent;
    }
    call.result = Call([&] { return DDI_MXI_SndMessage(handle, record); });
    RecordCall(call);
    return call.result;
}

int32_t MxiRcvMessage(int32_t handle, MxiTransferRecord* record) {
    RawCall call = Transfer(Function::MxiRcvMessage, handle, record);
    call.result = Call([&] { return DDI_MXI_RcvMessage(handle, record); });
    if (call.result == 0 && record != nullptr && record->buffer != nullptr && call.record[1] >= 4) {
        // The message as it says it is: code, count and count parameters, within the buffer.
        const std::size_t count = (static_cast<std::size_t>(record->buffer[2]) << 8) | record->buffer[3];
        call.data = record->buffer;
        call.dataBytes = std::min<std::size_t>((count + 2) * 2, call.record[1]);
    }
    RecordCall(call);
    return call.result;
}

int32_t GetIBSDiagnostic(int32_t handle, DiagnosticRecord* record) {
    RawCall call;
    call.function = Function::GetIBSDiagnostic;
    call.handle = handle;
    call.result = Call([&] { return ::GetIBSDiagnostic(handle, record); });
    if (call.result == 0 && record != nullptr) {
        call.status = record->status;
        call.parameter = record->parameter;
    }
    RecordCall(call);
    return call.result;
}

} // namespace bus::recorded
