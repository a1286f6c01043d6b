// SPDX-License-Identifier: GPL-3.0-or-later
// What watch hands the plant link, whichever encoding it speaks: the JSON topics (Publisher) or
// Sparkplug B (SparkplugLink). One connection, one encoding.
#pragma once

#include "plantlink/Messages.h"

#include <string>

namespace plantlink {

// Why the link has given up. Everything else (a broker that is down, refuses connections,
// closes them or is slow) is retried.
enum class Failure {
    None,
    Refused,  // the broker refused us: bad user name or password, not authorized, banned
    Unusable, // the broker cannot be reached as told: unknown host (at the first try), TLS refused
};

class RingLink {
public:
    virtual ~RingLink() = default;

    // The first connection attempt; it completes inside service().
    virtual void start() = 0;
    // Waits up to timeoutMs for the broker and handles what it sends and what waits to be sent,
    // or sleeps while a reconnection is not due. Returns early when a signal arrives.
    virtual void service(int timeoutMs) = 0;
    // The clean end: the ring said to be gone (and that acknowledged, up to timeoutMs), then a
    // normal disconnect, so the broker does not send the last will. True when acknowledged.
    virtual bool stop(int timeoutMs = 3000) = 0;

    // What the scan learned of an encoder, and the ring's bus fault: kept, and published again
    // after every reconnection.
    virtual void describe(const Description& d) = 0;
    virtual void publishFault(const BusFault& f) = 0;
    // An encoder's state, already filtered by deadband and rate.
    virtual void publishState(const EncoderState& s) = 0;

    virtual bool online() const = 0;
    virtual Failure failure() const = 0;
    virtual const std::string& failureText() const = 0;
};

} // namespace plantlink
