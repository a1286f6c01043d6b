// SPDX-License-Identifier: GPL-3.0-or-later
// The seven driver calls of bus/ without their recording: each calls the driver function of
// the same name and returns its result, nothing else. Linked into a benchmark's program ahead
// of libbus.a, these take the place of the recording wrappers, so that the same tool runs
// without its black box: the floor of what recording costs.
#include "bus/Recorder.h"

namespace bus::recorded {

int32_t DevOpenNode(const char* name, int32_t accessMode, int32_t* handle) {
    return DDI_DevOpenNode(name, accessMode, handle);
}

int32_t DevCloseNode(int32_t handle) {
    return DDI_DevCloseNode(handle);
}

int32_t DtiReadData(int32_t handle, DtiTransferRecord* record) {
    return DDI_DTI_ReadData(handle, record);
}

int32_t DtiWriteData(int32_t handle, DtiTransferRecord* record) {
    return DDI_DTI_WriteData(handle, record);
}

int32_t MxiSndMessage(int32_t handle, MxiTransferRecord* record) {
    return DDI_MXI_SndMessage(handle, record);
}

int32_t MxiRcvMessage(int32_t handle, MxiTransferRecord* record) {
    return DDI_MXI_RcvMessage(handle, record);
}

int32_t GetIBSDiagnostic(int32_t handle, DiagnosticRecord* record) {
    return ::GetIBSDiagnostic(handle, record);
}

} // namespace bus::recorded
