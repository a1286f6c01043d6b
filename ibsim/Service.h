// SPDX-License-Identifier: GPL-3.0-or-later
// The board process's request handling: decodes one request payload, serves it on the board
// model and encodes the one reply. Also keeps the trace of the driver calls served and answers
// the CLI's control commands (JSON). No sockets and no clock here: the caller passes the time.
#pragma once

#include "capture/Record.h"
#include "ibsim/Replay.h"
#include "sim/Board.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ibsim {

constexpr size_t kMaxTraceEntries = 10000; // the oldest go first

// One driver call served. The buffer is kept as raw bytes and turned into text only when the
// trace is asked for: formatting every poll's read would cost the board more than serving it.
struct TraceEntry {
    double tMs = 0;
    const char* function = "";
    int32_t handle = 0;
    std::array<int, 3> fields{};
    uint8_t fieldCount = 0;
    std::vector<uint8_t> bytes; // the record's buffer as it went to or came from the board
    int32_t result = 0;
    std::string name; // DDI_DevOpenNode only
};

class Service {
public:
    explicit Service(sim::RingConfig ring);
    // A replay answers from this board's model: the service stays where it was made.
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // From now on the driver calls are answered from the capture (ibsim/Replay.h), `file` its
    // name in what the board says.
    void replay(capture::FileHeader header, std::vector<capture::Call> calls, std::string file);
    Replay* replaying() { return replay_.get(); }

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
    // The calls traced, oldest first (at most kMaxTraceEntries, the newest).
    size_t tracedCount() const { return traceCount_; }
    const TraceEntry& traced(size_t i) const { return trace_[(traceFirst_ + i) % trace_.size()]; }
    void clearTrace() {
        traceFirst_ = traceCount_ = 0;
        trace_.clear();
    }

private:
    void trace(double tMs, const char* function, int32_t handle, std::initializer_list<int> fields,
               const uint8_t* bytes, size_t n, int32_t result, std::string_view name = {});

    sim::Board board_;
    std::unique_ptr<Replay> replay_;
    // A ring of entries reused in place, so that a full trace allocates nothing per call.
    std::vector<TraceEntry> trace_;
    size_t traceFirst_ = 0, traceCount_ = 0;
};

} // namespace ibsim
