// SPDX-License-Identifier: GPL-3.0-or-later
// Test support: Sparkplug B payloads decoded with protobuf, and the metrics in them found by name
// or by alias.
#pragma once

#include "plantlink/SparkplugPayload.pb.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plantlink::test {

using SpPayload = plantlink::sparkplug::Payload;
using SpMetric = plantlink::sparkplug::Payload::Metric;

// Throws std::runtime_error for bytes that are no payload.
inline SpPayload Decode(const std::string& bytes) {
    SpPayload p;
    if (!p.ParseFromString(bytes))
        throw std::runtime_error("not a Sparkplug B payload (" + std::to_string(bytes.size()) + " bytes)");
    return p;
}

inline const SpMetric* Named(const SpPayload& p, const std::string& name) {
    for (const auto& m : p.metrics())
        if (m.has_name() && m.name() == name)
            return &m;
    return nullptr;
}

inline const SpMetric* Aliased(const SpPayload& p, uint64_t alias) {
    for (const auto& m : p.metrics())
        if (m.has_alias() && m.alias() == alias)
            return &m;
    return nullptr;
}

// The bdSeq of a birth or a death; -1 when it has none.
inline int64_t BdSeqOf(const std::string& bytes) {
    const auto payload = Decode(bytes);
    const auto* m = Named(payload, "bdSeq");
    return m && m->has_long_value() ? static_cast<int64_t>(m->long_value()) : -1;
}

} // namespace plantlink::test
