// SPDX-License-Identifier: GPL-3.0-or-later
#include "commission/Bus.h"

#include "bus/Channels.h"
#include "bus/FaultPlace.h"
#include "bus/Mailbox.h"
#include "bus/Start.h"
#include "buslog/StartLog.h"
#include "i18n/Tr.h"
#include "platform/Format.h"
#include "wire/Codes.h"
#include "wire/Socket.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

namespace commission {

using i18n::Arg;
using i18n::TrNoop;

namespace {

// Board 1, node 1: the nodes IBB1N1_M and IBB1N1_D, as the main window opens them.
constexpr uint8_t kBoard = 1;
constexpr uint8_t kNode = 1;

// The driver does not connect to a socket in a default folder that is not the user's own; when
// that is why no board answered, the reason, as the board's own CLI gives it. Empty when the
// folder is missing or in order (then simply no board listens).
std::string RefusedPlace() {
    if (!wire::DefaultSocketPathChosen())
        return {};
    const std::string folder = wire::SocketFolder(wire::DefaultSocketPath());
    struct stat st {};
    std::string error;
    if (::lstat(folder.c_str(), &st) != 0 || wire::CheckPrivateFolder(folder, false, error))
        return {};
    return ": " + error;
}

// A fault and its place in the operator's words: "bus fault at segment 2, device 3".
std::string FaultText(const std::string& fault, const bus::FaultPlace& place) {
    using Kind = bus::FaultPlace::Kind;
    switch (place.kind) {
    case Kind::ControllerBoard:
        return Arg(TrNoop("%1 at the controller board (reset needed)"), {fault});
    case Kind::SegmentBetween:
        return Arg(TrNoop("%1 in the segment between device %2 and %3"),
                   {fault, std::to_string(place.device - 1), std::to_string(place.device)});
    case Kind::MissingDevice:
        return Arg(TrNoop("%1: no device %2 although configured"), {fault, std::to_string(place.device)});
    case Kind::SegmentDevice:
        break;
    }
    return Arg(TrNoop("%1 at segment %2, device %3"),
               {fault, std::to_string(place.segment), std::to_string(place.device)});
}

// What the status register says is wrong, without the registers' values.
std::string FaultWhat(uint16_t status, uint16_t parameter) {
    if (status & bus::status::kBusFail)
        return FaultText(TrNoop("bus fault"), bus::BusFaultPlace(parameter));
    if (status & bus::status::kPeripheralFail)
        return FaultText(TrNoop("peripheral fault"), bus::PeripheralFaultPlace(parameter));
    if (status & bus::status::kUserFail)
        return Arg(TrNoop("user fault %1"), {platform::FormatHex4(parameter, "0x")});
    if (status & bus::status::kControllerFail)
        return Arg(TrNoop("controller board fault %1"), {platform::FormatHex4(parameter, "0x")});
    if (!(status & kStatusRun))
        return TrNoop("the bus stopped running");
    return TrNoop("no fault");
}

volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void NoteTerminationSignal(int signal) {
    if (receivedSignal == 0)
        receivedSignal = signal;
}

} // namespace

Interrupted::Interrupted(int signal)
    : BusError(Exit::BusFault, Arg(TrNoop("interrupted by %1"), {SignalName(signal)})), signal_(signal) {}

void CatchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Calls into the driver go on where they were: the run stops at its next check, not in
    // the middle of a firmware exchange.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(s, &action, nullptr);
}

int ReceivedSignal() {
    return receivedSignal;
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return Arg(TrNoop("signal %1"), {std::to_string(signal)});
    }
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string DescribeFault(uint16_t status, uint16_t parameter) {
    return Arg(TrNoop("%1 (status %2, parameter %3)"),
               {FaultWhat(status, parameter), platform::FormatHex4(status, "0x"),
                platform::FormatHex4(parameter, "0x")});
}

Bus::Bus(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

Bus::~Bus() {
    stop();
}

bool Bus::open() const {
    return bus::MxiHandle != 0;
}

void Bus::log(const std::string& line) {
    if (log_)
        log_(line);
}

int32_t Bus::alarmStop() {
    return bus::SendAlarmStop([this](const bus::StartEvent& event) { log(buslog::StartLine(event)); });
}

void Bus::start() {
    // From the first firmware exchange on, a termination signal must not end the program with
    // the bus running: it is noted and ends the run at its next check.
    CatchTerminationSignals();
    const bus::StartResult r =
        bus::StartBus(kBoard, kNode, [this](const bus::StartEvent& event) { log(buslog::StartLine(event)); });
    if (r.ok()) {
        check(TrNoop("after the bus start"));
        return;
    }
    if (r.step == bus::StartStep::Open) {
        // A half-open connection (mailbox open, data node refused) is closed again at once:
        // this program must not keep a node another program needs.
        if (bus::MxiHandle != 0)
            bus::CloseHandles(bus::MxiHandle, bus::DtiHandle);
        bus::MxiHandle = bus::DtiHandle = 0;
        const std::string code = platform::FormatHex4(static_cast<uint32_t>(r.code), "0x");
        if (r.code == wire::kErrNoBoard) {
            const std::string refused = RefusedPlace();
            throw BusError(Exit::NoBoard, refused.empty()
                                              ? Arg(TrNoop("no board answers (driver error %1)"), {code})
                                              : Arg(TrNoop("no board answers (driver error %1): %2"),
                                                    {code, refused.substr(2)}));
        }
        if (r.code == wire::kErrNodeBusy)
            throw BusError(Exit::NodesBusy,
                           TrNoop("the board's nodes are open by another program (is enc_test connected?)"));
        throw BusError(Exit::NoBoard, Arg(TrNoop("the board's nodes do not open (driver error %1)"), {code}));
    }
    // Read the registers once more, so the message can say why the firmware refused.
    uint16_t status = 0, parameter = 0;
    std::string why;
    if (bus::GetDiagnostic(bus::MxiHandle, status, parameter) == 0 && (status & kStatusFaults))
        why = DescribeFault(status, parameter);
    // Unlike the main window, which leaves them for its Stop, a failed start closes the nodes.
    stop();
    const std::string step = bus::StartStepName(r.step);
    const std::string code = platform::FormatHex4(static_cast<uint32_t>(r.code), "0x");
    throw BusError(Exit::StartFailed,
                   why.empty() ? Arg(TrNoop("the bus did not start: %1 failed (%2)"), {step, code})
                               : Arg(TrNoop("the bus did not start: %1 failed (%2): %3"), {step, code, why}));
}

void Bus::stop() {
    if (bus::MxiHandle == 0)
        return;
    uint16_t status = status_, parameter = 0;
    if (bus::GetDiagnostic(bus::MxiHandle, status, parameter) == 0)
        status_ = status;
    if (status_ & kStatusRun)
        alarmStop();
    bus::CloseHandles(bus::MxiHandle, bus::DtiHandle);
    bus::MxiHandle = 0;
    bus::DtiHandle = 0;
}

void Bus::check(const std::string& where) {
    if (const int signal = ReceivedSignal())
        throw Interrupted(signal);
    lastCheckMs_ = NowMs();
    uint16_t status = 0, parameter = 0;
    const int32_t r = bus::GetDiagnostic(bus::MxiHandle, status, parameter);
    if (r != 0)
        throw BusError(Exit::BusFault, Arg(TrNoop("the board does not answer (driver error %1) %2"),
                                           {platform::FormatHex4(static_cast<uint32_t>(r), "0x"), where}));
    status_ = status;
    parameter_ = parameter;
    if ((status & kStatusFaults) || !(status & kStatusRun))
        throw BusError(Exit::BusFault, Arg(TrNoop("%1 (status %2, parameter %3) %4"),
                                           {FaultWhat(status, parameter), platform::FormatHex4(status, "0x"),
                                            platform::FormatHex4(parameter, "0x"), where}));
}

void Bus::checkEvery(const std::string& where, int everyMs) {
    if (NowMs() - lastCheckMs_ >= everyMs)
        check(where);
}

int Bus::baudKbit() {
    bus::SetRequest(bus::RequestMessage, bus::service::S_READ_VALUE_REQ, {0x0001, 0xA228});
    if (bus::MxiSend(bus::MxiHandle, bus::RequestMessage) != 0)
        return 0;
    if (bus::WaitConfirmation(bus::MxiHandle, bus::service::S_READ_VALUE_CONFIRMATION,
                              bus::kConfirmationTimeoutSeconds, bus::ConfirmationMessage) != 0)
        return 0;
    // Word 6 carries the rate code: 1 = 500 kbit/s, 0 = 2 Mbit/s.
    switch (bus::ConfirmationMessage[6]) {
    case 0:
        return 2000;
    case 1:
        return 500;
    default:
        return 0;
    }
}

void Wait(Bus& bus, int ms, const std::string& where) {
    const int64_t end = NowMs() + ms;
    for (;;) {
        const int64_t left = end - NowMs();
        if (left <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 20 ? left : 20));
        bus.checkEvery(where);
    }
}

} // namespace commission
