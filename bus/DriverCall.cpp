// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/DriverCall.h"

#include <atomic>
#include <csignal>

namespace bus {

namespace {

// Per thread: the handler runs on the thread the signal interrupted. bus/ is linked into the
// programs themselves, so this is static TLS, which a handler may read.
thread_local int depth = 0;

std::atomic<int> deferredSignal{0};
std::atomic<void (*)(int)> deferredAction{nullptr};

} // namespace

DriverCallScope::DriverCallScope() noexcept {
    ++depth;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

DriverCallScope::~DriverCallScope() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (--depth != 0)
        return;
    const int signal = deferredSignal.load();
    if (signal == 0)
        return;
    if (auto* action = deferredAction.load())
        action(signal);
}

bool InsideDriverCall() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return depth > 0;
}

void DeferUntilDriverReturns(int signal, void (*action)(int)) noexcept {
    deferredAction.store(action);
    deferredSignal.store(signal);
}

} // namespace bus
