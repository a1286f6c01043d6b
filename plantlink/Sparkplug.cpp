// SPDX-License-Identifier: GPL-3.0-or-later
#include "plantlink/Sparkplug.h"

#include "plantlink/Setup.h"
#include "plantlink/SparkplugPayload.pb.h"

#include <mosquitto.h>

#include <algorithm>

namespace plantlink {

namespace pb = plantlink::sparkplug;

namespace {

// Builds the topics and protobuf payloads of Sparkplug B messages from encoder states,
// descriptions and bus faults; it sends nothing itself. A SparkplugSession keeps, for the node and
// each encoder, the current values, those last put into a message and when each was taken.
// describe, state and fault pass through set, which queues whatever changed, and next turns the
// queue into one message at a time. births must come first on each connection: it restarts the
// sequence and announces everything, and later data messages name their metrics by alias alone.
constexpr const char* kNamespace = "spBv1.0";
constexpr size_t kMaxIdBytes = 1024;
constexpr uint64_t kAliasesPerDevice = 100; // encoder N's aliases are 100 × N + 1 ..

// The node's metrics after bdSeq, by their index in kSparkplugNodeMetrics.
enum NodeMetric : size_t {
    // The order must match the rows of kSparkplugNodeMetrics, because the enumerator indexes both
    // that table and the session's value vectors. An entry added to one alone would send values
    // under the wrong name. The same holds for DeviceMetric and its table.
    kBdSeq,
    kRebirth,
    kFaultActive,
    kFaultText,
    kFaultStatus,
    kFaultParameter,
    kFaultPlace,
    kFaultSegment,
    kFaultDevice,
};
// An encoder's metrics, by their index in kSparkplugDeviceMetrics.
enum DeviceMetric : size_t {
    kSerial,
    kSteps,
    kRevolutions,
    kProfile,
    kMode,
    kPosition,
    kSpeed,
    kFault,
    kFaultName,
    kStatusBits,
    kInWord,
    kAnswers,
};

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// A missing value becomes the empty MetricValue, which PutValue sends as null.
template <typename T> MetricValue OrNull(const std::optional<T>& v) {
    return v ? MetricValue(*v) : MetricValue();
}

// A metric's value into its field; the data type decides the field (the variant only holds
// what the node has).
void PutValue(pb::Payload::Metric& m, const MetricValue& v) {
    // Exactly one field is set per metric. uint32_t serves both UInt16 and UInt32 metrics, since
    // both travel in int_value.
    if (std::holds_alternative<std::monostate>(v))
        m.set_is_null(true);
    else if (const auto* b = std::get_if<bool>(&v))
        m.set_boolean_value(*b);
    else if (const auto* u = std::get_if<uint32_t>(&v))
        m.set_int_value(*u);
    else if (const auto* i = std::get_if<int64_t>(&v))
        m.set_long_value(static_cast<uint64_t>(*i)); // two's complement, as Int64 is sent
    else if (const auto* d = std::get_if<double>(&v))
        m.set_double_value(*d);
    else if (const auto* s = std::get_if<std::string>(&v))
        m.set_string_value(*s);
}

// Encoder 0 stands for the node here and in Alias, so real encoders must be numbered from 1.
const SparkplugMetric& MetricOf(int encoder, size_t metric) {
    return encoder == 0 ? kSparkplugNodeMetrics.at(metric) : kSparkplugDeviceMetrics.at(metric);
}

uint64_t Alias(int encoder, size_t metric) {
    return encoder == 0 ? kSparkplugNodeMetrics.at(metric).alias : SparkplugDeviceAlias(encoder, metric);
}

std::string Encoded(const pb::Payload& p) {
    std::string out;
    p.SerializeToString(&out);
    return out;
}

// Does not look for a '/': the caller has already split at the first one and refused a second.
void CheckIdPart(const std::string& part, const char* what, const std::string& text) {
    const std::string shown = "--sparkplug " + text + ": ";
    if (part.empty())
        throw SetupError(shown + "the " + what + " is empty (GROUP/NODE)");
    if (part.find_first_of("+#") != std::string::npos)
        throw SetupError(shown + "MQTT wildcards (+ #) are not allowed in the " + what);
    if (part.size() > kMaxIdBytes)
        throw SetupError(std::string("--sparkplug: the ") + what + " is longer than 1024 bytes");
}

} // namespace

const std::array<SparkplugMetric, 9> kSparkplugNodeMetrics{{
    {"bdSeq", pb::Int64, 0},
    {"Node Control/Rebirth", pb::Boolean, 1},
    {"Bus Fault/Active", pb::Boolean, 2},
    {"Bus Fault/Text", pb::String, 3},
    {"Bus Fault/Status", pb::UInt16, 4},
    {"Bus Fault/Parameter", pb::UInt16, 5},
    {"Bus Fault/Place", pb::String, 6},
    {"Bus Fault/Segment", pb::UInt32, 7},
    {"Bus Fault/Device", pb::UInt32, 8},
}};

// The aliases are the index plus one. Each data type must agree with the type that describe and
// state store, because PutValue picks the field from the stored value and does not look at this
// table.
const std::array<SparkplugMetric, 12> kSparkplugDeviceMetrics{{
    {"Serial Number", pb::UInt32, 1},
    {"Steps per Revolution", pb::UInt32, 2},
    {"Revolutions", pb::UInt32, 3},
    {"Profile", pb::String, 4},
    {"Mode", pb::String, 5},
    {"Position", pb::Int64, 6},
    {"Speed (rpm)", pb::Double, 7},
    {"Fault", pb::UInt32, 8},
    {"Fault Name", pb::String, 9},
    {"Status Bits", pb::String, 10},
    {"In Word", pb::UInt32, 11},
    {"Answers", pb::Boolean, 12},
}};

// Encoder 3's position (index 5, alias 6 in the table) gets 306. The node's own aliases, 0 to 8,
// stay below encoder 1's first, 101, so they cannot collide.
uint64_t SparkplugDeviceAlias(int encoder, size_t metric) {
    return kAliasesPerDevice * static_cast<uint64_t>(encoder) + kSparkplugDeviceMetrics.at(metric).alias;
}

SparkplugId ParseSparkplugId(const std::string& text) {
    // Checked before the text is shown in a message.
    if (text.find('\0') != std::string::npos)
        throw SetupError("--sparkplug: the name holds a NUL character");
    // Two parts of 1024 bytes and the slash make 2049. The limit also keeps the size within the
    // int that the UTF-8 check takes.
    if (text.size() > 2 * kMaxIdBytes + 1)
        throw SetupError("--sparkplug: the name is longer than 2049 bytes");
    if (mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        throw SetupError("--sparkplug: the name is not valid UTF-8");
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        throw SetupError("--sparkplug " + text + ": must be GROUP/NODE");
    // "plant/line1" gives group "plant" and node "line1"; "a/b/c" leaves "b/c" as the node and is
    // refused below.
    SparkplugId id{text.substr(0, slash), text.substr(slash + 1)};
    if (id.node.find('/') != std::string::npos)
        throw SetupError("--sparkplug " + text + ": must be GROUP/NODE, with no further /");
    CheckIdPart(id.group, "group", text);
    CheckIdPart(id.node, "node", text);
    return id;
}

std::string SparkplugDevice(int encoder) {
    return "encoder-" + std::to_string(encoder);
}

SparkplugSession::SparkplugSession(SparkplugId id) : id_(std::move(id)) {
    // The node's metrics have their values from the start: no rebirth asked, no fault.
    set(kNode, kRebirth, false, 0);
    fault(BusFault{});
    auto& node = values(kNode);
    // Marks the starting values as already sent and empties the queue, so next() has nothing to
    // give until something changes. next() does not check that the node was born, so births() has
    // to run before it.
    node.sent = node.now;
    node.queued = false;
    dirty_.clear();
}

// A node topic reads "spBv1.0/plant/NDATA/line1"; an encoder's adds its device level, as in
// "spBv1.0/plant/DDATA/line1/encoder-3".
std::string SparkplugSession::topic(const char* type, int encoder) const {
    std::string t = std::string(kNamespace) + "/" + id_.group + "/" + type + "/" + id_.node;
    if (encoder > 0)
        t += "/" + SparkplugDevice(encoder);
    return t;
}

std::string SparkplugSession::commandTopic() const {
    return topic("NCMD");
}

SparkplugSession::Values& SparkplugSession::values(int encoder) {
    auto& v = devices_[encoder];
    // First use of this number: the three vectors get the same length, one slot per metric, so one
    // index fits all of them. A time of 0 means the value has none of its own.
    if (v.now.empty()) {
        const size_t n = encoder == kNode ? kSparkplugNodeMetrics.size() : kSparkplugDeviceMetrics.size();
        v.now.resize(n);
        v.sent.resize(n);
        v.takenMs.resize(n, 0);
    }
    return v;
}

void SparkplugSession::queue(int encoder, Values& v) {
    // The flag keeps an encoder in the queue at most once. Changes made while it waits do not move
    // it back; they go out together with their newest values.
    if (!v.queued)
        dirty_.push_back(encoder);
    v.queued = true;
}

void SparkplugSession::known(int encoder) {
    // Queues an encoder even if none of its values differ from the empty ones, so that it still
    // gets its birth.
    auto& v = values(encoder);
    if (!v.born)
        queue(encoder, v);
}

void SparkplugSession::set(int encoder, size_t metric, MetricValue value, int64_t timeMs) {
    auto& v = values(encoder);
    // An unchanged value keeps its earlier time, so takenMs tells when the value last changed, not
    // when it was last read.
    if (v.now[metric] == value)
        return;
    v.now[metric] = std::move(value);
    v.takenMs[metric] = timeMs;
    queue(encoder, v);
}

void SparkplugSession::describe(const Description& d) {
    if (d.number <= 0)
        return;
    known(d.number);
    // The scan's values carry no time of their own: they hold from the birth on.
    set(d.number, kSerial, OrNull(d.serial), 0);
    set(d.number, kSteps, OrNull(d.steps), 0);
    set(d.number, kRevolutions, OrNull(d.revolutions), 0);
    set(d.number, kProfile, d.profile, 0);
}

void SparkplugSession::state(const EncoderState& s) {
    if (s.number <= 0)
        return;
    const int n = s.number;
    const int64_t t = s.timeMs;
    known(n);
    // A state without a serial number leaves the one from describe in place, whereas a missing
    // position or speed below becomes null.
    if (s.serial)
        set(n, kSerial, *s.serial, t);
    set(n, kMode, s.mode, t);
    set(n, kPosition, OrNull(s.position), t);
    set(n, kSpeed, OrNull(s.speedRpm), t);
    set(n, kFault, static_cast<uint32_t>(s.fault), t);
    set(n, kFaultName, s.faultName, t);
    set(n, kStatusBits, Joined(s.statusBits), t);
    set(n, kInWord, s.inWord, t);
    set(n, kAnswers, s.answers, t);
}

void SparkplugSession::fault(const BusFault& f) {
    // An inactive fault resets its details to "" and 0, so nothing of the previous fault stays in
    // the node's metrics. The casts select the uint32_t alternative of MetricValue.
    const int64_t t = f.timeMs;
    set(kNode, kFaultActive, f.active, t);
    set(kNode, kFaultText, f.active ? f.text : "", t);
    set(kNode, kFaultStatus, static_cast<uint32_t>(f.active ? f.status : 0), t);
    set(kNode, kFaultParameter, static_cast<uint32_t>(f.active ? f.parameter : 0), t);
    set(kNode, kFaultPlace, f.active ? f.place : "", t);
    set(kNode, kFaultSegment, static_cast<uint32_t>(f.active ? f.segment : 0), t);
    set(kNode, kFaultDevice, static_cast<uint32_t>(f.active ? f.device : 0), t);
}

// Takes no sequence number and changes nothing in the session, so it can be built before
// connecting, as a last will must be. Pass the same bdSeq to births(): a Sparkplug host matches
// the death to the birth by it.
SparkplugMessage SparkplugSession::death(uint64_t bdSeq, int64_t timeMs) const {
    pb::Payload p;
    p.set_timestamp(static_cast<uint64_t>(timeMs));
    auto* m = p.add_metrics();
    m->set_name(kSparkplugNodeMetrics[kBdSeq].name);
    m->set_datatype(kSparkplugNodeMetrics[kBdSeq].datatype);
    m->set_timestamp(static_cast<uint64_t>(timeMs));
    m->set_long_value(bdSeq);
    return {topic("NDEATH"), Encoded(p)};
}

std::string SparkplugSession::birth(int encoder, uint64_t bdSeq, int64_t timeMs) {
    auto& v = values(encoder);
    pb::Payload p;
    p.set_timestamp(static_cast<uint64_t>(timeMs));
    p.set_seq(takeSeq());
    if (encoder == kNode) {
        auto* m = p.add_metrics();
        m->set_name(kSparkplugNodeMetrics[kBdSeq].name);
        m->set_datatype(kSparkplugNodeMetrics[kBdSeq].datatype);
        m->set_timestamp(static_cast<uint64_t>(timeMs));
        m->set_long_value(bdSeq);
    }
    // The node's loop skips bdSeq, written above from the argument. Its slot in the stored values
    // is never set, so data() finds no change there either.
    for (size_t i = encoder == kNode ? size_t{kRebirth} : size_t{0}; i < v.now.size(); ++i) {
        auto* m = p.add_metrics();
        m->set_name(MetricOf(encoder, i).name);
        m->set_alias(Alias(encoder, i));
        m->set_datatype(MetricOf(encoder, i).datatype);
        m->set_timestamp(static_cast<uint64_t>(v.takenMs[i] > 0 ? v.takenMs[i] : timeMs));
        PutValue(*m, v.now[i]);
    }
    // From here on data() reports only what changes after this birth.
    v.sent = v.now;
    v.born = true;
    return Encoded(p);
}

std::string SparkplugSession::data(int encoder, int64_t timeMs) {
    auto& v = values(encoder);
    pb::Payload p;
    p.set_timestamp(static_cast<uint64_t>(timeMs));
    p.set_seq(takeSeq());
    for (size_t i = 0; i < v.now.size(); ++i) {
        // Compares with the last message, not the last change: 5, then 7, then 5 again sends
        // nothing for this metric.
        if (v.now[i] == v.sent[i])
            continue;
        auto* m = p.add_metrics();
        m->set_alias(Alias(encoder, i));
        m->set_timestamp(static_cast<uint64_t>(v.takenMs[i] > 0 ? v.takenMs[i] : timeMs));
        PutValue(*m, v.now[i]);
    }
    v.sent = v.now;
    return Encoded(p);
}

std::vector<SparkplugMessage> SparkplugSession::births(uint64_t bdSeq, int64_t timeMs) {
    seq_ = 0;
    dirty_.clear();
    // The flags must be cleared along with the queue. An encoder whose flag stayed set would never
    // be queued again, and its changes would not go out.
    for (auto& [encoder, v] : devices_)
        v.queued = false;
    std::vector<SparkplugMessage> out;
    out.push_back({topic("NBIRTH"), birth(kNode, bdSeq, timeMs)});
    // birth() looks up entries that already exist, so devices_ does not grow during this loop.
    // Encoders born earlier are announced again, after the node.
    for (auto& [encoder, v] : devices_)
        if (encoder != kNode)
            out.push_back({topic("DBIRTH", encoder), birth(encoder, bdSeq, timeMs)});
    return out;
}

// Hands out the longest waiting entry first. A message counts as sent once it is returned; if it
// is lost, its values are not repeated until births() or a further change.
std::optional<SparkplugMessage> SparkplugSession::next(int64_t timeMs) {
    while (!dirty_.empty()) {
        const int encoder = dirty_.front();
        dirty_.erase(dirty_.begin());
        auto& v = values(encoder);
        v.queued = false;
        // An encoder first seen after births() is announced before any data of it. The 0 is not
        // used, as birth() reads bdSeq only for the node.
        if (encoder != kNode && !v.born)
            return SparkplugMessage{topic("DBIRTH", encoder), birth(encoder, 0, timeMs)};
        // Checked before data() is called, so that no sequence number is taken for a message with
        // no metrics.
        if (v.now == v.sent)
            continue; // changed and changed back
        return SparkplugMessage{topic(encoder == kNode ? "NDATA" : "DDATA", encoder), data(encoder, timeMs)};
    }
    return std::nullopt;
}

bool SparkplugSession::IsRebirthRequest(const std::string& payload) {
    pb::Payload p;
    if (!p.ParseFromString(payload))
        return false;
    const auto& rebirth = kSparkplugNodeMetrics[kRebirth];
    return std::any_of(p.metrics().begin(), p.metrics().end(), [&rebirth](const pb::Payload::Metric& m) {
        // A name, when present, decides alone; the alias (1) counts only without one. The value
        // must be a boolean true, so a metric that says false asks for nothing.
        const bool named =
            m.has_name() ? m.name() == rebirth.name : m.has_alias() && m.alias() == rebirth.alias;
        return named && m.has_boolean_value() && m.boolean_value();
    });
}

} // namespace plantlink
