// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/FatalSignals.h"

#include "bus/Channels.h"
#include "bus/DriverCall.h"
#include "bus/Mailbox.h"
#include "bus/ibddi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace bus {

namespace {

// Everything the handler uses is made before any fault: the request in the controller's byte
// order, its record, the program's name and the handler's own stack.
uint16_t requestWords[2] = {};
MxiTransferRecord requestRecord{};
char programName[64] = "";
alignas(16) char handlerStack[64 * 1024]; // the driver's send runs on it

// The signal being handled; 0 before the first. A second fault inside the handler (or a fatal
// signal of another thread meanwhile) finds it set and ends the process at once.
std::atomic<int> handling{0};

// A driver call can hold the driver's lock when the fault strikes, and the send would then wait
// for ever: after this long the process ends with its signal all the same.
constexpr unsigned kSendLimitSeconds = 2;

// The signal's default action, taken at once: the process ends by `signal` as it would have
// without the handler.
void EndBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal); // pending while the handler blocks it
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // A fault raised by the processor comes again when the handler returns, now untaken.
}

// The line on standard error, composed without allocation.
class Line {
public:
    Line& text(const char* s) {
        while (*s && used_ < sizeof(buffer_) - 1)
            buffer_[used_++] = *s++;
        return *this;
    }
    Line& decimal(unsigned value) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 12);
        while (n > 0 && used_ < sizeof(buffer_) - 1)
            buffer_[used_++] = digits[--n];
        return *this;
    }
    Line& hex4(uint32_t value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        text("0x");
        for (int shift = 12; shift >= 0; shift -= 4)
            if (used_ < sizeof(buffer_) - 1)
                buffer_[used_++] = kDigits[(value >> shift) & 0xF];
        return *this;
    }
    void write() {
        buffer_[used_++] = '\n';
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, buffer_, used_);
    }

private:
    char buffer_[160];
    size_t used_ = 0;
};

Line Begin(int signal) {
    Line line;
    line.text(programName).text(": fatal signal ").decimal(static_cast<unsigned>(signal));
    return line;
}

extern "C" void OnSendTooLong(int) {
    const int signal = handling.load();
    Begin(signal).text(": alarm stop not sent (the driver did not return)").write();
    EndBy(signal);
}

// The watchdog of the send: should the driver not return, the process ends all the same.
void ArmSendLimit() {
    struct sigaction watchdog {};
    watchdog.sa_handler = OnSendTooLong;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_ONSTACK;
    ::sigaction(SIGALRM, &watchdog, nullptr);
    sigset_t alarmSet;
    sigemptyset(&alarmSet);
    sigaddset(&alarmSet, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
    ::alarm(kSendLimitSeconds);
}

// Only the request goes out: the board carries it out whether or not anyone waits for its
// confirmation, and a program that has failed should not linger on the bus.
void SendAlarmStopAndEnd(int signal) {
    ArmSendLimit();
    const int32_t result = DDI_MXI_SndMessage(MxiHandle, &requestRecord);
    ::alarm(0);
    if (result == 0)
        Begin(signal).text(": alarm stop sent").write();
    else
        Begin(signal)
            .text(": alarm stop not sent (driver error ")
            .hex4(static_cast<uint32_t>(result))
            .text(")")
            .write();
    EndBy(signal);
}

extern "C" void OnFatalSignal(int signal, siginfo_t* info, void*) {
    int none = 0;
    if (!handling.compare_exchange_strong(none, signal)) {
        EndBy(signal);
        return;
    }
    // Only the mailbox handle tells whether the nodes are open; while they are, the bus may run.
    if (MxiHandle == 0) {
        Begin(signal).write();
        EndBy(signal);
        return;
    }
    // Sent by another process (si_code <= 0: kill, sigqueue, tgkill) while this thread is inside
    // a driver call: the driver's lock is this thread's until the call returns, so the request
    // goes out from there. The code at the interrupted place is sound, so returning to it is.
    // A fault of the code itself (si_code > 0) cannot go back and takes the watchdog's path.
    if (info != nullptr && info->si_code <= 0 && InsideDriverCall()) {
        ArmSendLimit(); // a call that never returns still ends the process
        DeferUntilDriverReturns(signal, SendAlarmStopAndEnd);
        return;
    }
    SendAlarmStopAndEnd(signal);
}

} // namespace

void InstallFatalSignalStop(const char* program) {
    std::strncpy(programName, program, sizeof(programName) - 1);
    requestWords[0] = SwapBytes(service::ALARM_STOP_REQUEST);
    requestWords[1] = SwapBytes(0); // no parameters
    requestRecord.reserved1 = 0;
    requestRecord.length = sizeof(requestWords);
    requestRecord.reserved2 = 0;
    requestRecord.buffer = reinterpret_cast<uint8_t*>(requestWords);

    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof(handlerStack);
    stack.ss_flags = 0;
    const bool ownStack = ::sigaltstack(&stack, nullptr) == 0;

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | (ownStack ? SA_ONSTACK : 0);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace bus
