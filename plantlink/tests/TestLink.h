// SPDX-License-Identifier: GPL-3.0-or-later
// What the plant link's tests connect with and publish: quick reconnections and a turning
// encoder's state.
#pragma once

#include "plantlink/Messages.h"
#include "plantlink/Publisher.h"
#include "plantlink/Setup.h"

#include <cstdint>
#include <string>

namespace plantlink::test {

inline constexpr const char* kPrefix = "test/ring1";

inline LinkOptions Options(const std::string& url) {
    LinkOptions o;
    o.broker = ParseBrokerUrl(url);
    o.prefix = kPrefix;
    o.reconnectMinMs = 50;
    o.reconnectMaxMs = 200;
    return o;
}

inline EncoderState State(int number, int64_t position) {
    EncoderState s;
    s.number = number;
    s.serial = 3011000u + static_cast<uint32_t>(number);
    s.mode = "position";
    s.position = position;
    s.speedRpm = 3;
    s.timeMs = 1798249908000;
    return s;
}

} // namespace plantlink::test
