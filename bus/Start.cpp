#include "bus/Start.h"

#include "bus/Channels.h"
#include "bus/Mailbox.h"
#include "platform/DateTime.h"
#include "platform/Format.h"

namespace bus {

namespace {

std::string Hex4(int32_t value) {
    return platform::FormatHex4(static_cast<uint32_t>(value));
}

// One service: send, then wait for its own confirmation. Returns 0 or the failing code.
int32_t Exchange(uint16_t request, std::initializer_list<uint16_t> parameters, uint16_t confirmation,
                 const char* name, const StartLog& log) {
    SetRequest(RequestMessage, request, parameters);
    const int32_t sent = MxiSend(MxiHandle, RequestMessage);
    if (sent != 0) {
        log("Failed to send message! Error-Code: " + Hex4(sent), false);
        return sent;
    }
    log(std::string("Successfully send: ") + name, false);
    const int32_t r =
        WaitConfirmation(MxiHandle, confirmation, kConfirmationTimeoutSeconds, ConfirmationMessage);
    if (r != 0) {
        log(std::string("Negative Confirmation for ") + name + " !", false);
        return r;
    }
    log("Confirmation okay.", false);
    return 0;
}

} // namespace

const char* StartStepName(StartStep step) {
    switch (step) {
    case StartStep::Open:
        return "OpenHandles";
    case StartStep::AlarmStop:
        return "ALARM_STOP_REQUEST";
    case StartStep::CreateConfiguration:
        return "CREATE_CONFIGURATION_REQUEST";
    case StartStep::StartDataTransfer:
        break;
    }
    return "START_DATA_TRANSFER_REQUEST";
}

int32_t SendAlarmStop(const StartLog& log) {
    SetRequest(RequestMessage, service::ALARM_STOP_REQUEST);
    int32_t r = MxiSend(MxiHandle, RequestMessage);
    if (r != 0) {
        log("Failed to send message! Error-Code: " + Hex4(r), true);
        return r;
    }
    log("Successfully send: ALARM_STOP_REQUEST", true);
    r = WaitConfirmation(MxiHandle, service::ALARM_STOP_CONFIRMATION, kConfirmationTimeoutSeconds,
                         ConfirmationMessage);
    log(r == 0 ? "Confirmation okay." : "Negative Confirmation for ALARM_STOP_REQUEST !", true);
    return r;
}

StartResult StartBus(uint8_t board, uint8_t node, const StartLog& log) {
    int32_t r = OpenHandles(board, node, MxiHandle, DtiHandle);
    if (r != 0) {
        log("OpenHandles failed ! Error-Code: " + Hex4(r), false);
        return {r, StartStep::Open};
    }
    log("OpenHandles okay. MXI-Handle: " + Hex4(MxiHandle) + ";  DTI-Handle: " + Hex4(DtiHandle), false);

    // The alarm stop goes out whatever the RUN bit says.
    if ((r = SendAlarmStop(log)) != 0)
        return {r, StartStep::AlarmStop};
    if ((r = Exchange(service::CREATE_CONFIGURATION_REQUEST, {0x0001},
                      service::CREATE_CONFIGURATION_CONFIRMATION, "CREATE_CONFIGURATION_REQUEST", log)) != 0)
        return {r, StartStep::CreateConfiguration};
    log(platform::ShortDateString() + "  " + platform::LongTimeString() + ":   Bus started.", false);
    if ((r = Exchange(service::START_DATA_TRANSFER_REQUEST, {}, service::START_DATA_TRANSFER_CONFIRMATION,
                      "START_DATA_TRANSFER_REQUEST", log)) != 0)
        return {r, StartStep::StartDataTransfer};
    return {};
}

} // namespace bus
