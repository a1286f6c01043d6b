// SPDX-License-Identifier: GPL-3.0-or-later
// The last act of a program that a fault of its own ends (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, which std::terminate raises too): while the nodes are open, ALARM_STOP_REQUEST goes
// out once on MxiHandle, so the bus does not run on without the program that drove it. One line
// on standard error says so; then the signal ends the process as it would have without the
// handler (the same exit status, a core dump where the system keeps them).
//
// The request is built when the handler is installed, and the handler runs on a stack of its
// own, so a stack overflow still reaches it. A fatal signal sent by another process while the
// program is inside a driver call (which holds the driver's lock) is taken up as soon as that
// call returns (DriverCall.h). The wait is bounded: a fault of the code that struck inside a
// driver call or the allocator, or a call that does not return, ends the process with its own
// signal after a short while, with the alarm stop reported as not sent.
#pragma once

#include <csignal>

namespace bus {

// The signals the handler takes.
inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Installs the handler for the calling thread's process; `program` starts the line on standard
// error ("enc_test: fatal signal 11: alarm stop sent"). Call it once, early in main, from the
// thread that drives the bus (the alternate stack is that thread's).
void InstallFatalSignalStop(const char* program);

} // namespace bus
