// Starting the bus: the nodes opened, then alarm stop, create configuration and start data
// transfer, each waited for, each step only after the one before succeeded. Shared by the main
// window's Start and the command-line tool; the lines go to the caller's log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bus {

// One log line, in the texts the tool logs. `alarmStop` marks the lines the alarm stop composes
// (the main window keeps those in its shared log text).
using StartLog = std::function<void(const std::string& line, bool alarmStop)>;

// ALARM_STOP_REQUEST and its confirmation on MxiHandle: 0 when confirmed positively.
int32_t SendAlarmStop(const StartLog& log);

enum class StartStep { Open, AlarmStop, CreateConfiguration, StartDataTransfer };
const char* StartStepName(StartStep step); // the service's name; "OpenHandles" for Open

struct StartResult {
    int32_t code = 0;                              // 0: the bus runs
    StartStep step = StartStep::StartDataTransfer; // the step that failed
    bool ok() const { return code == 0; }
};

// Opens the nodes of board/node into MxiHandle and DtiHandle and starts the bus. A failed
// step logs its one line and ends the start; the nodes stay as the failed step left them.
StartResult StartBus(uint8_t board, uint8_t node, const StartLog& log);

} // namespace bus
