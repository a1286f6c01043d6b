// SPDX-License-Identifier: GPL-3.0-or-later
// Which thread is inside a driver call, for the alarm stop of a fatal signal (FatalSignals.h).
// The driver holds its lock for the whole of a call, so a handler that interrupts one on the
// same thread cannot send anything through the driver until the call has returned. A signal
// that another process sent (kill, not a fault of this code) can wait that long: the handler
// leaves it to DriverCallScope, whose end sends the alarm stop and ends the process by it.
#pragma once

namespace bus {

// Around each call of a driver function by bus/ (see RecordedCalls.cpp).
class DriverCallScope {
public:
    DriverCallScope() noexcept;
    ~DriverCallScope();
    DriverCallScope(const DriverCallScope&) = delete;
    DriverCallScope& operator=(const DriverCallScope&) = delete;
};

// True while the calling thread is inside a driver call; safe in a signal handler.
bool InsideDriverCall() noexcept;

// Called by the handler inside a driver call: `action(signal)` runs on this thread as soon as
// the call returns. `action` does not return (it ends the process).
void DeferUntilDriverReturns(int signal, void (*action)(int)) noexcept;

} // namespace bus
