// SPDX-License-Identifier: GPL-3.0-or-later
// The CLI's control commands: one handler per command name. Each checks its own fields and
// answers {"ok": true}, a read-out, or {"error": "..."} when it refuses the command.
#include "ibsim/Service.h"

#include "platform/Format.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ibsim {

namespace {

using nlohmann::json;

// One command as it arrived, with the board time it is served at.
struct Command {
    Service& service;
    const json& fields;
    sim::Micros now;
    sim::Board& board() const { return service.board(); }
};

using Handler = json (*)(const Command&);

const json kOk = {{"ok", true}};

json Error(const std::string& text) {
    return json{{"error", text}};
}

// Reads an integer field; false when missing, not an integer, or beyond what T holds (a huge
// number must not wrap around into a small one).
template <typename T> bool Get(const json& j, const char* key, T& value) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        return false;
    if (it->is_number_unsigned()) {
        const auto u = it->get<uint64_t>();
        if (!std::in_range<T>(u))
            return false;
        value = static_cast<T>(u);
    } else {
        const auto v = it->get<int64_t>();
        if (!std::in_range<T>(v))
            return false;
        value = static_cast<T>(v);
    }
    return true;
}

// A flag field; `value` keeps its default when the field is missing. False when it is not a
// boolean.
bool GetFlag(const json& j, const char* key, bool& value) {
    auto it = j.find(key);
    if (it == j.end())
        return true;
    if (!it->is_boolean())
        return false;
    value = it->get<bool>();
    return true;
}

// A name field; empty when missing. False when it is not a string.
bool GetName(const json& j, const char* key, std::string& value) {
    auto it = j.find(key);
    if (it == j.end())
        return true;
    if (!it->is_string())
        return false;
    value = it->get<std::string>();
    return true;
}

json FlagError(const char* key) {
    return Error(std::string("'") + key + "' must be true or false");
}

// The encoder number in field "n"; the refusal when it is missing, not an integer, or names no
// encoder of the ring (a number beyond 32 bits is named as given, not wrapped or taken as 0).
std::optional<json> EncoderArg(const Command& c, int& n) {
    const int count = c.board().encoderCount();
    const auto it = c.fields.find("n");
    if (it == c.fields.end())
        return Error("the encoder number 'n' is missing");
    if (!it->is_number_integer())
        return Error(std::string("the encoder number 'n' must be an integer, not ") + it->type_name());
    if (Get(c.fields, "n", n) && n >= 1 && n <= count)
        return std::nullopt;
    return Error("no encoder " + it->dump() + " (the ring has " + std::to_string(count) + ")");
}

std::string RpmRange() {
    return "rpm must be a number from " + std::to_string(static_cast<int>(-sim::kMaxRpm)) + " to " +
           std::to_string(static_cast<int>(sim::kMaxRpm));
}

json Status(const Command& c) {
    return c.service.status(c.now);
}

json Turn(const Command& c) {
    int n = 0;
    if (auto refused = EncoderArg(c, n))
        return *refused;
    auto it = c.fields.find("rpm");
    if (it == c.fields.end() || !it->is_number() || !c.board().turn(n, it->get<double>(), c.now))
        return Error(RpmRange());
    return kOk;
}

json Set(const Command& c) {
    int n = 0;
    int64_t steps = 0;
    if (auto refused = EncoderArg(c, n))
        return *refused;
    if (!Get(c.fields, "steps", steps) || steps < 0 || steps > 0x1FFFFFF)
        return Error("steps must be 0 to 33554431");
    c.board().setPosition(n, static_cast<uint32_t>(steps), c.now);
    return kOk;
}

json Fault(const Command& c) {
    std::string name;
    if (!GetName(c.fields, "kind", name))
        return Error("'kind' must be a name");
    auto kind = sim::FaultKindFromName(name);
    int64_t parameter = 0;
    bool keepRun = false;
    if (!kind)
        return Error("unknown fault kind");
    if (c.fields.contains("parameter") &&
        (!Get(c.fields, "parameter", parameter) || parameter < 0 || parameter > 0xFFFF))
        return Error("parameter must be 0 to 0xFFFF");
    if (!GetFlag(c.fields, "keep_run", keepRun))
        return FlagError("keep_run");
    c.board().injectFault(*kind, static_cast<uint16_t>(parameter), keepRun, c.now);
    return kOk;
}

json FaultEncoder(const Command& c) {
    int n = 0, number = 0;
    if (auto refused = EncoderArg(c, n))
        return *refused;
    if (!Get(c.fields, "number", number) || number < 1 || number > 15)
        return Error("fault number must be 1 to 15");
    c.board().injectEncoderFault(n, number, c.now);
    return kOk;
}

json FaultClear(const Command& c) {
    c.board().clearFaults(c.now);
    return kOk;
}

json Fail(const Command& c) {
    std::string name;
    if (!GetName(c.fields, "call", name))
        return Error("'call' must be a name");
    auto call = sim::CallFromName(name);
    int32_t code = 0;
    bool once = false;
    if (!call)
        return Error("unknown call");
    if (!Get(c.fields, "code", code))
        return Error("code missing or beyond 32 bits");
    if (!GetFlag(c.fields, "once", once))
        return FlagError("once");
    c.board().failCall(*call, code, once);
    return kOk;
}

json FailClear(const Command& c) {
    c.board().clearFailures();
    return kOk;
}

json Confirm(const Command& c) {
    std::string name, kind;
    if (!GetName(c.fields, "service", name))
        return Error("'service' must be a name");
    auto service = sim::ServiceCode(name);
    if (!service)
        return Error("unknown service");
    if (!GetName(c.fields, "kind", kind))
        return Error("'kind' must be a name");
    sim::ConfirmOverride how;
    // The result code or the delay: never taken as 0 when it is missing or not an integer.
    int64_t value = -1;
    Get(c.fields, "value", value);
    if (kind == "negative") {
        if (value < 0 || value > 0xFFFF)
            return Error("confirm negative: result code 0 to 0xFFFF");
        how.kind = sim::ConfirmOverride::Negative;
        how.code = static_cast<uint16_t>(value);
    } else if (kind == "late") {
        if (value < 0 || value > sim::kMaxDelayMs)
            return Error("confirm late: 0 to " + std::to_string(sim::kMaxDelayMs) + " ms");
        how.kind = sim::ConfirmOverride::Late;
        how.lateMs = static_cast<uint32_t>(value);
    } else if (kind == "missing") {
        how.kind = sim::ConfirmOverride::Missing;
    } else {
        return Error("confirm: negative, late or missing");
    }
    c.board().overrideConfirmation(*service, how);
    return kOk;
}

json ConfirmClear(const Command& c) {
    c.board().clearConfirmationOverrides();
    return kOk;
}

json Delays(const Command& c) {
    int64_t confirm = 0, create = 0;
    if (!Get(c.fields, "confirm_ms", confirm) || !Get(c.fields, "create_ms", create) || confirm < 0 ||
        create < 0 || confirm > sim::kMaxDelayMs || create > sim::kMaxDelayMs)
        return Error("delays: confirm_ms and create_ms, 0 to " + std::to_string(sim::kMaxDelayMs));
    c.board().setConfirmDelays(static_cast<uint32_t>(confirm), static_cast<uint32_t>(create));
    return kOk;
}

json Writes(const Command& c) {
    int n = 0;
    if (auto refused = EncoderArg(c, n))
        return *refused;
    c.board().advance(c.now);
    json list = json::array();
    for (const auto& w : c.board().writes(n))
        list.push_back({{"t_ms", static_cast<double>(w.t) / 1000.0}, {"word", platform::FormatHex8(w.word)}});
    return {{"encoder", n}, {"writes", list}};
}

json WritesClear(const Command& c) {
    c.board().clearWrites();
    return kOk;
}

// The trace as text; with "clear": true it is forgotten in the same step, so that no call served
// between reading and clearing goes unseen.
json Trace(const Command& c) {
    bool clear = false;
    if (!GetFlag(c.fields, "clear", clear))
        return FlagError("clear");
    json calls = json::array();
    for (size_t i = 0; i < c.service.tracedCount(); ++i) {
        const TraceEntry& e = c.service.traced(i);
        json fields = json::array();
        for (size_t f = 0; f < e.fieldCount; ++f)
            fields.push_back(e.fields[f]);
        json j = {{"t_ms", e.tMs},
                  {"function", e.function},
                  {"handle", e.handle},
                  {"fields", std::move(fields)},
                  {"bytes", platform::FormatHexBytes(e.bytes.data(), e.bytes.size())},
                  {"result", e.result}};
        if (!e.name.empty())
            j["name"] = e.name;
        calls.push_back(std::move(j));
    }
    if (clear)
        c.service.clearTrace();
    return {{"calls", std::move(calls)}};
}

json TraceClear(const Command& c) {
    c.service.clearTrace();
    return kOk;
}

// Where the replay of a capture stands; a board started without one says so.
json ReplayStatus(const Command& c) {
    const Replay* replay = c.service.replaying();
    if (!replay)
        return {{"replaying", false},
                {"text", "the board replays no capture (it was started without --replay)"}};
    json j = {{"replaying", true},
              {"file", replay->file()},
              {"program", replay->header().program},
              {"note", replay->header().note},
              {"records", replay->records()},
              {"sent_calls", replay->sentCalls()},
              {"matched", replay->matched()},
              {"state", ReplayStateName(replay->state())},
              {"text", replay->summary()}};
    if (const auto& d = replay->departure()) {
        if (replay->state() == ReplayState::Differs)
            j["difference"] = {{"record", d->record},
                               {"sent_call", d->sentCall},
                               {"t_ms", d->tMs},
                               {"recorded", *d->recorded},
                               {"came", d->came}};
        else
            j["past_end"] = {{"record", d->record}, {"came", d->came}};
    }
    return j;
}

const std::map<std::string_view, Handler> kCommands = {
    {"status", Status},
    {"turn", Turn},
    {"set", Set},
    {"fault", Fault},
    {"fault-encoder", FaultEncoder},
    {"fault-clear", FaultClear},
    {"fail", Fail},
    {"fail-clear", FailClear},
    {"confirm", Confirm},
    {"confirm-clear", ConfirmClear},
    {"delays", Delays},
    {"writes", Writes},
    {"writes-clear", WritesClear},
    {"trace", Trace},
    {"trace-clear", TraceClear},
    {"replay-status", ReplayStatus},
};

} // namespace

json Service::control(const json& command, sim::Micros now) {
    // A field of the wrong JSON type (a number where a name belongs, a string where a flag
    // belongs) throws from the json accessors; it is refused like any other bad command.
    try {
        const auto cmd = command.find("cmd");
        if (cmd == command.end() || !cmd->is_string())
            return Error("command has no name ('cmd' must be a string)");
        const std::string name = cmd->get<std::string>();
        const auto it = kCommands.find(name);
        if (it == kCommands.end())
            return Error("unknown command '" + name + "'");
        return it->second(Command{*this, command, now});
    } catch (const json::exception& e) {
        return Error(std::string("a field has a wrong type: ") + e.what());
    }
}

} // namespace ibsim
