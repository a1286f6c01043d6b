// SPDX-License-Identifier: GPL-3.0-or-later
#include "ibsim/Service.h"

#include "platform/Format.h"
#include "wire/Codes.h"
#include "wire/Wire.h"

#include <algorithm>
#include <cstdio>

namespace ibsim {

using nlohmann::json;

// Turns one request payload into one reply payload: handle() reads the operation code and its
// arguments, has the board model or an active replay carry out the call, and encodes the result.
// Driver calls are recorded through trace() in a bounded ring, except receives that return
// nonzero; control commands go to control() as JSON and are not recorded by handle(). Arguments
// are decoded and the end of the payload checked before anything is carried out, so a malformed
// request changes neither the board nor the trace. status() reads the board model directly, also
// while a replay answers the driver calls.
Service::Service(sim::RingConfig ring) : board_(std::move(ring)) {}

// The replay works on board_ itself, so both answer from one model. handle() tests replay_ on each
// driver call, so the switch takes effect with the next request; calling this again replaces the
// running replay.
void Service::replay(capture::FileHeader header, std::vector<capture::Call> calls, std::string file) {
    replay_ = std::make_unique<Replay>(board_, std::move(header), std::move(calls), std::move(file));
}

// Only the pointer of `function` is kept, so it must outlive the trace, as the string literals
// passed here do. `bytes` may be null when n is 0.
void Service::trace(double tMs, const char* function, int32_t handle, std::initializer_list<int> fields,
                    const uint8_t* bytes, size_t n, int32_t result, std::string_view name) {
    TraceEntry* e;
    // While the ring grows, traceFirst_ stays 0 and entries lie in order of arrival. Once 10000
    // are held, call 10001 overwrites index 0 and traceFirst_ becomes 1, so traced(0) yields call
    // 2 and traced(9999) finds index 0 again. traceCount_ then stays at 10000.
    if (trace_.size() < kMaxTraceEntries) {
        e = &trace_.emplace_back();
        ++traceCount_;
    } else { // full: the oldest entry becomes the newest
        e = &trace_[traceFirst_];
        traceFirst_ = (traceFirst_ + 1) % trace_.size();
    }
    // A reused entry still holds the old call's values, so each member has to be set here, the
    // empty name included.
    e->tMs = tMs;
    e->function = function;
    e->handle = handle;
    // Fields beyond the array's three are dropped; slots past fieldCount may hold values of an
    // earlier call and must not be read.
    e->fieldCount = static_cast<uint8_t>(std::min(fields.size(), e->fields.size()));
    std::copy_n(fields.begin(), e->fieldCount, e->fields.begin());
    // assign() reuses the storage the entry already has when it is large enough.
    e->bytes.assign(bytes, bytes + n);
    e->result = result;
    e->name.assign(name);
}

std::vector<uint8_t> Service::handle(sim::ClientId client, const uint8_t* payload, size_t size,
                                     sim::Micros now) {
    wire::Reader in(payload, size);
    wire::Writer out;
    // The trace counts in milliseconds: a `now` of 1500 is recorded as 1.5.
    const double tMs = static_cast<double>(now) / 1000.0;
    // An error reply is the result code alone, without the further fields a served call of that
    // kind would carry.
    auto malformed = [&] {
        wire::Writer w;
        w.i32(wire::kErrMalformedRequest);
        return w.payload();
    };
    const uint8_t op = in.u8();
    switch (op) {
    case wire::kOpen: {
        const int32_t mode = in.i32();
        const std::string name = in.str();
        if (!in.atEnd())
            return malformed();
        int32_t handle = 0;
        const int32_t r = replay_ ? replay_->open(client, name, mode, handle, now)
                                  : board_.open(client, name, mode, handle, now);
        // A failed open is traced and answered with handle 0, whatever the call left in the
        // variable.
        trace(tMs, "DDI_DevOpenNode", r == 0 ? handle : 0, {mode}, nullptr, 0, r, name);
        out.i32(r).i32(r == 0 ? handle : 0);
        break;
    }
    case wire::kClose: {
        const int32_t handle = in.i32();
        if (!in.atEnd())
            return malformed();
        const int32_t r = replay_ ? replay_->close(client, handle, now) : board_.close(client, handle, now);
        trace(tMs, "DDI_DevCloseNode", handle, {}, nullptr, 0, r);
        out.i32(r);
        break;
    }
    case wire::kDtiRead:
    case wire::kDtiWrite: {
        const int32_t handle = in.i32();
        // Declarators are initialised from left to right, so the three reads follow the order on
        // the wire; as arguments of one function call they would have no fixed order.
        const uint16_t length = in.u16(), address = in.u16(), reserved = in.u16();
        const uint8_t* data = nullptr;
        if (op == wire::kDtiWrite)
            data = in.bytes(length);
        if (!in.atEnd())
            return malformed();
        if (op == wire::kDtiRead) {
            uint8_t buf[sim::kMaxTransferBytes];
            const int32_t r = replay_ ? replay_->dtiRead(client, handle, length, address, buf, now)
                                      : board_.dtiRead(client, handle, length, address, buf, now);
            // buf is not initialised: its bytes are traced and sent only after a successful read,
            // and a failed one yields none.
            const size_t n = r == 0 ? length : 0;
            trace(tMs, "DDI_DTI_ReadData", handle, {length, address, reserved}, buf, n, r);
            out.i32(r).bytes(buf, n);
        } else {
            const int32_t r = replay_ ? replay_->dtiWrite(client, handle, length, address, data, now)
                                      : board_.dtiWrite(client, handle, length, address, data, now);
            // The data is traced even when the write was refused; the result tells the two apart.
            trace(tMs, "DDI_DTI_WriteData", handle, {length, address, reserved}, data, length, r);
            out.i32(r);
        }
        break;
    }
    case wire::kMxiSend: {
        const int32_t handle = in.i32();
        const uint16_t r1 = in.u16(), length = in.u16(), r2 = in.u16();
        const uint8_t* data = in.bytes(length);
        if (!in.atEnd())
            return malformed();
        const int32_t r = replay_ ? replay_->mxiSend(client, handle, length, data, now)
                                  : board_.mxiSend(client, handle, length, data, now);
        trace(tMs, "DDI_MXI_SndMessage", handle, {r1, length, r2}, data, length, r);
        out.i32(r);
        break;
    }
    case wire::kMxiReceive: {
        const int32_t handle = in.i32();
        const uint16_t r1 = in.u16(), length = in.u16(), r2 = in.u16();
        if (!in.atEnd())
            return malformed();
        std::vector<uint8_t> message;
        const int32_t r = replay_ ? replay_->mxiReceive(client, handle, length, message, now)
                                  : board_.mxiReceive(client, handle, length, message, now);
        if (r == 0) // an empty mailbox is polled without pause: only deliveries are traced
            trace(tMs, "DDI_MXI_RcvMessage", handle, {r1, length, r2}, message.data(), message.size(), r);
        // The length and bytes follow whatever the result is, so the reply has the same layout for
        // an empty mailbox.
        out.i32(r).u16(static_cast<uint16_t>(message.size())).bytes(message.data(), message.size());
        break;
    }
    case wire::kDiagnostic: {
        const int32_t handle = in.i32();
        if (!in.atEnd())
            return malformed();
        uint16_t s = 0, p = 0;
        const int32_t r = replay_ ? replay_->diagnostic(client, handle, s, p, now)
                                  : board_.diagnostic(client, handle, s, p, now);
        // A failed call is traced without fields, so that it can't be mistaken for registers that
        // read 0. The reply carries both values either way.
        if (r == 0)
            trace(tMs, "GetIBSDiagnostic", handle, {s, p}, nullptr, 0, r);
        else
            trace(tMs, "GetIBSDiagnostic", handle, {}, nullptr, 0, r);
        out.i32(r).u16(s).u16(p);
        break;
    }
    case wire::kControl: {
        const std::string text = in.str32();
        if (!in.atEnd())
            return malformed();
        // With exceptions turned off, text that is not JSON gives a discarded value; that is no
        // object either, so it gets the same error answer as a list or a number.
        json command = json::parse(text, nullptr, false);
        json answer =
            command.is_object() ? control(command, now) : json{{"error", "command is not a JSON object"}};
        // Texts from clients (a node name in the trace) need not be UTF-8: such bytes are
        // answered as U+FFFD instead of making the encoder throw.
        out.i32(answer.contains("error") ? wire::kErrMalformedRequest : 0)
            .str32(answer.dump(-1, ' ', false, json::error_handler_t::replace));
        break;
    }
    default:
        return malformed();
    }
    return out.payload();
}

// The same `now` goes to each time-dependent read, so the registers and encoders describe one
// moment.
json Service::status(sim::Micros now) {
    json j;
    j["state"] = board_.stateName(now);
    j["status"] = board_.statusRegister(now);
    j["parameter"] = board_.parameterRegister(now);
    j["baud_kbit"] = board_.ring().baudKbit;
    j["cycle_us"] = board_.cycleUs();
    j["t_ms"] = static_cast<double>(now) / 1000.0;
    json encoders = json::array();
    // Encoders are numbered from 1 but the ring's configuration is indexed from 0: encoder 1 is
    // encoders[0].
    for (int n = 1; n <= board_.encoderCount(); ++n) {
        const auto& e = board_.encoder(n);
        encoders.push_back({{"n", n},
                            {"present", board_.ring().encoders[static_cast<size_t>(n - 1)].present},
                            {"in", platform::FormatHex8(board_.inSlot(n, now))},
                            {"out", platform::FormatHex8(board_.outSlot(n))},
                            {"position", e.position(now)},
                            {"rpm", e.rpm()},
                            {"mode", sim::ModeName(e.mode(now))},
                            {"fault", e.fault()},
                            {"taking_over", e.takingOver(now)},
                            {"steps", e.steps()},
                            {"revolutions", e.revolutions()},
                            {"direction", e.countsLeft() ? "left" : "right"},
                            {"collected", e.collected()}});
    }
    j["encoders"] = encoders;
    return j;
}

} // namespace ibsim
