// The board process's request handling: decodes one request payload, serves it on the board
// model and encodes the one reply. Also keeps the trace of the driver calls served and answers
// the CLI's control commands (JSON). No sockets and no clock here: the caller passes the time.
#pragma once

#include "sim/Board.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ibsim {

constexpr size_t kMaxTraceEntries = 10000; // the oldest go first

struct TraceEntry {
    double tMs;
    std::string function;
    int32_t handle;
    std::vector<int> fields;
    std::string bytes; // hex, the record's buffer as it went to or came from the board
    int32_t result;
    std::string name; // DDI_DevOpenNode only
};

class Service {
public:
    explicit Service(sim::RingConfig ring);

    // One request payload in, one reply payload out. A payload that does not decode gets
    // a reply with the result kErrMalformedRequest.
    std::vector<uint8_t> handle(sim::ClientId client, const uint8_t* payload, size_t size, sim::Micros now);
    void disconnect(sim::ClientId client) { board_.disconnect(client); }

    // A control command of the CLI; the answer carries "error" when the command is refused.
    // The commands stand in ibsim/Control.cpp.
    nlohmann::json control(const nlohmann::json& command, sim::Micros now);

    sim::Board& board() { return board_; }
    // Controller state, registers and every encoder, as `status` answers them.
    nlohmann::json status(sim::Micros now);
    const std::deque<TraceEntry>& traced() const { return trace_; }
    void clearTrace() { trace_.clear(); }

private:
    void trace(TraceEntry entry);

    sim::Board board_;
    std::deque<TraceEntry> trace_;
};

// Upper-case hex of bytes, no separators.
std::string Hex(const uint8_t* p, size_t n);
// Eight upper-case hex digits.
std::string Hex8(uint32_t v);

} // namespace ibsim
