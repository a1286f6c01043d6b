// SPDX-License-Identifier: GPL-3.0-or-later
// The ring as one Sparkplug B edge node: its topics, its metrics (names, data types, aliases),
// and the messages it sends, as protobuf payloads. No connection here: SparkplugLink sends what
// this makes, so the message flow can be checked message by message.
//
// The node is the watched ring; every encoder is a device "encoder-N" of it. The node's birth
// (NBIRTH) carries bdSeq, "Node Control/Rebirth" and the ring's bus fault; each device's birth
// (DBIRTH) all its metrics with names, data types and aliases; data messages (DDATA, NDATA) only
// the metrics that changed, by alias. seq counts every message but the death, 0..255 and round
// again, from 0 at each NBIRTH.
#pragma once

#include "plantlink/Messages.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plantlink {

// "GROUP/NODE" of --sparkplug: the group and the edge node's name in every topic.
struct SparkplugId {
    std::string group, node;
};
// Both parts non-empty UTF-8 without '/', '+', '#' or NUL, at most 1024 bytes each. Throws
// SetupError.
SparkplugId ParseSparkplugId(const std::string& text);
// "encoder-N": the device of the encoder at ring position N.
std::string SparkplugDevice(int encoder);

// One message as it goes to the broker.
struct SparkplugMessage {
    std::string topic;
    std::string payload; // the encoded protobuf
};

// The metrics' values as the node knows them; null where none is known.
using MetricValue = std::variant<std::monostate, bool, uint32_t, int64_t, double, std::string>;

class SparkplugSession {
public:
    explicit SparkplugSession(SparkplugId id);

    const SparkplugId& id() const { return id_; }
    std::string topic(const char* type, int encoder = 0) const; // encoder 0: the node's topic

    // The node's death: bdSeq only, no seq. The connection's last will, and what a clean end
    // publishes itself.
    SparkplugMessage death(uint64_t bdSeq, int64_t timeMs) const;
    // NBIRTH (seq 0) and then a DBIRTH for every encoder known, in ring order, with the newest
    // values. Every change before them counts as sent.
    std::vector<SparkplugMessage> births(uint64_t bdSeq, int64_t timeMs);

    // The newest values. They go out with next(), or with the next births.
    void describe(const Description& d);
    void state(const EncoderState& s);
    void fault(const BusFault& f);

    // The next message that the changes call for, in the order they came: a DBIRTH for an
    // encoder not born since the last NBIRTH, a DDATA or an NDATA with the metrics that changed.
    // None when every change is sent.
    // timeMs: now, the payload's time stamp (each metric has the time its value was taken).
    std::optional<SparkplugMessage> next(int64_t timeMs);

    // The topic of the node's commands, and whether a command's payload asks for a rebirth
    // ("Node Control/Rebirth" true, by name or by alias).
    std::string commandTopic() const;
    static bool IsRebirthRequest(const std::string& payload);

    uint8_t seq() const { return seq_; } // what the next message but a death gets

private:
    struct Values {
        std::vector<MetricValue> now, sent;
        std::vector<int64_t> takenMs; // when each value was taken
        bool born = false;            // DBIRTH sent since the last NBIRTH (devices only)
        bool queued = false;          // in dirty_
    };
    static constexpr int kNode = 0; // the node's own metrics, in devices_ beside the encoders

    Values& values(int encoder);
    void queue(int encoder, Values& v);
    void known(int encoder); // an encoder not born yet waits for its DBIRTH
    void set(int encoder, size_t metric, MetricValue v, int64_t timeMs);
    std::string birth(int encoder, uint64_t bdSeq, int64_t timeMs);
    std::string data(int encoder, int64_t timeMs);
    uint8_t takeSeq() { return seq_++; } // wraps 255 -> 0

    SparkplugId id_;
    std::map<int, Values> devices_; // 0: the node; N: encoder N
    std::vector<int> dirty_;        // node (0) or encoders with unsent changes, oldest first
    uint8_t seq_ = 0;
};

// The metrics, for documentation and for whoever decodes the payloads: name, Sparkplug data type
// (the DataType number) and alias. A device metric's alias is 100 × N + its index here, so
// encoder 3's "Position" has alias 306; the node's metrics have 1 and up; bdSeq has none.
struct SparkplugMetric {
    const char* name;
    uint32_t datatype;
    uint64_t alias; // of a device metric: the index (1..), to which 100 × N is added
};
extern const std::array<SparkplugMetric, 9> kSparkplugNodeMetrics;    // [0] is bdSeq
extern const std::array<SparkplugMetric, 12> kSparkplugDeviceMetrics; // the alias is the index
uint64_t SparkplugDeviceAlias(int encoder, size_t metric);            // metric: index into the above

} // namespace plantlink
