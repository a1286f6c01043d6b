// Start, Stop and Exit of the bus connection, the alarm stop and the shutdown shared with
// the status poll's fault path.
#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

#include "bus/Channels.h"
#include "bus/Mailbox.h"
#include "bus/StatusRegister.h"
#include "platform/DateTime.h"
#include "platform/Fields.h"

#include <QCoreApplication>
#include <QObject>
#include <QPushButton>

#include "platform/Guard.h"

namespace {

// Board 1, node 1: the nodes IBB1N1_M and IBB1N1_D.
constexpr uint8_t kBoard = 1;
constexpr uint8_t kNode = 1;

} // namespace

void TForm1::ConnectConnection() {
    platform::ConnectGuarded(ui->ButtonStart, &QPushButton::clicked, this, &TForm1::ButtonStartClick);
    platform::ConnectGuarded(ui->ButtonStop, &QPushButton::clicked, this, &TForm1::ButtonStopClick);
    platform::ConnectGuarded(ui->ButtonExit, &QPushButton::clicked, this, &TForm1::ButtonExitClick);
}

int32_t TForm1::SendAlarmStop() {
    bus::SetRequest(bus::RequestMessage, bus::service::ALARM_STOP_REQUEST);
    int32_t r = bus::MxiSend(bus::MxiHandle, bus::RequestMessage);
    if (r != 0) {
        LogLine = "Failed to send message! Error-Code: " + platform::Hex4Text(r);
        AppendLog(LogLine);
        return r;
    }
    LogLine = "Successfully send: ALARM_STOP_REQUEST";
    AppendLog(LogLine);
    r = bus::WaitConfirmation(bus::MxiHandle, bus::service::ALARM_STOP_CONFIRMATION,
                              bus::kConfirmationTimeoutSeconds, bus::ConfirmationMessage);
    LogLine = r == 0 ? QStringLiteral("Confirmation okay.")
                     : QStringLiteral("Negative Confirmation for ALARM_STOP_REQUEST !");
    AppendLog(LogLine);
    return r;
}

void TForm1::ButtonStartClick() {
    AppendLog(QStringLiteral("Interbus-Encoder Testprogramm: Start"));

    int32_t r = bus::OpenHandles(kBoard, kNode, bus::MxiHandle, bus::DtiHandle);
    if (r != 0) {
        AppendLog("OpenHandles failed ! Error-Code: " + platform::Hex4Text(r));
        return;
    }
    AppendLog("OpenHandles okay. MXI-Handle: " + platform::Hex4Text(bus::MxiHandle) +
              ";  DTI-Handle: " + platform::Hex4Text(bus::DtiHandle));

    if (SendAlarmStop() != 0)
        return;

    // One service: send, then wait for its own confirmation. false ends the Start.
    auto exchange = [this](uint16_t request, std::initializer_list<uint16_t> parameters,
                           uint16_t confirmation, const char* name) {
        bus::SetRequest(bus::RequestMessage, request, parameters);
        int32_t sent = bus::MxiSend(bus::MxiHandle, bus::RequestMessage);
        if (sent != 0) {
            AppendLog("Failed to send message! Error-Code: " + platform::Hex4Text(sent));
            return false;
        }
        AppendLog(QStringLiteral("Successfully send: ") + QLatin1String(name));
        if (bus::WaitConfirmation(bus::MxiHandle, confirmation, bus::kConfirmationTimeoutSeconds,
                                  bus::ConfirmationMessage) != 0) {
            AppendLog(QStringLiteral("Negative Confirmation for ") + QLatin1String(name) +
                      QStringLiteral(" !"));
            return false;
        }
        AppendLog(QStringLiteral("Confirmation okay."));
        return true;
    };

    if (!exchange(bus::service::CREATE_CONFIGURATION_REQUEST, {0x0001},
                  bus::service::CREATE_CONFIGURATION_CONFIRMATION, "CREATE_CONFIGURATION_REQUEST"))
        return;
    AppendLog(QString::fromLocal8Bit(platform::ShortDateString()) + "  " +
              QString::fromLocal8Bit(platform::LongTimeString()) + ":   Bus started.");

    if (!exchange(bus::service::START_DATA_TRANSFER_REQUEST, {},
                  bus::service::START_DATA_TRANSFER_CONFIRMATION, "START_DATA_TRANSFER_REQUEST"))
        return;
    ui->ButtonStart->setEnabled(false);
}

void TForm1::ShutdownConnection() {
    // Only the mailbox handle tells whether a connection is open.
    if (bus::MxiHandle == 0)
        return;
    if (StatusRegister & bus::status::kRun)
        SendAlarmStop();
    bus::CloseHandles(bus::MxiHandle, bus::DtiHandle);
    bus::MxiHandle = 0;
    bus::DtiHandle = 0;
}

void TForm1::ButtonStopClick() {
    ShutdownConnection();
    ui->ButtonStart->setEnabled(true);
}

void TForm1::ExitProgram() {
    ShutdownConnection();
    // The main loop ends once the handler that asked for it has returned to it; a pumped
    // wait that is running keeps its full time.
    ExitRequested = true;
    QCoreApplication::exit(0);
}

void TForm1::ButtonExitClick() {
    ExitProgram();
}
