// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/Board.h"

#include "wire/Codes.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {
// The cast comes before the multiplication so that the product is formed in Micros. In uint32_t it
// would wrap from 4,294,968 ms on.
constexpr Micros Ms(uint32_t ms) {
    return static_cast<Micros>(ms) * 1000u;
}
// Set on a request's code to form the code of its confirmation, so a request 0x0301 would be
// answered as 0x8301.
constexpr uint16_t kConfirmationBit = 0x8000;
constexpr uint16_t kReadValueParameter = 0xA228; // baud rate of the ring

// The value a table gives a name, if it names one.
template <class T, size_t N>
std::optional<T> Lookup(std::string_view name, const std::pair<const char*, T> (&table)[N]) {
    // A linear scan that compares text exactly, case included. The first match wins.
    for (const auto& [n, value] : table)
        if (name == n)
            return value;
    return std::nullopt;
}
} // namespace

// Covers the four services that carryOut() acts on. Any other name gives nullopt.
std::optional<uint16_t> ServiceCode(std::string_view name) {
    static const std::pair<const char*, uint16_t> names[] = {
        {"ALARM_STOP_REQUEST", services::ALARM_STOP_REQUEST},
        {"CREATE_CONFIGURATION_REQUEST", services::CREATE_CONFIGURATION_REQUEST},
        {"START_DATA_TRANSFER_REQUEST", services::START_DATA_TRANSFER_REQUEST},
        {"S_READ_VALUE_REQ", services::S_READ_VALUE_REQ}};
    return Lookup(name, names);
}

std::optional<FaultKind> FaultKindFromName(std::string_view name) {
    static const std::pair<const char*, FaultKind> names[] = {
        {"bus", FaultKind::Bus},         {"peripheral", FaultKind::Peripheral},
        {"user", FaultKind::User},       {"controller", FaultKind::Controller},
        {"warning", FaultKind::Warning}, {"detect", FaultKind::Detect}};
    return Lookup(name, names);
}

// Opening has two names because open() looks up its scripted failure by node.
std::optional<Call> CallFromName(std::string_view name) {
    static const std::pair<const char*, Call> names[] = {{"open-mailbox", Call::OpenMailbox},
                                                         {"open-data", Call::OpenData},
                                                         {"close", Call::Close},
                                                         {"send", Call::Send},
                                                         {"receive", Call::Receive},
                                                         {"read", Call::Read},
                                                         {"write", Call::Write},
                                                         {"diagnostic", Call::Diagnostic}};
    return Lookup(name, names);
}

// The later initialisers read ring_, since the parameter has been moved from. Members initialise
// in declaration order, so ring_ must stay declared ahead of them in the class.
Board::Board(RingConfig ring)
    : ring_(std::move(ring)), cycleUs_(CycleTimeUs(ring_)), confirmDelayMs_(ring_.confirmDelayMs),
      createDelayMs_(ring_.createDelayMs) {
    // A ring the bus could not carry is refused, not cut short: the encoders dropped would be
    // missing without a word.
    if (ring_.encoders.size() > static_cast<size_t>(kMaxEncoders))
        throw std::invalid_argument(RingSizeProblem(ring_.encoders.size()));
    for (const auto& e : ring_.encoders)
        encoders_.emplace_back(e);
    writes_.resize(encoders_.size());
}

// Looking a failure up also uses it up: one marked `once` is erased as it is returned, so ask only
// when the call is really going to answer with it.
std::optional<int32_t> Board::failure(Call call) {
    auto it = failures_.find(call);
    if (it == failures_.end())
        return std::nullopt;
    // Copied out first, because erasing the entry invalidates `it`.
    const int32_t code = it->second.code;
    if (it->second.once)
        failures_.erase(it);
    return code;
}

int32_t Board::checkHandle(ClientId client, int32_t handle) const {
    if (handle != kMailboxHandle && handle != kDataHandle)
        return wire::kErrInvalidHandle;
    // Handles are the owner_ index plus one, as open() gives them out. A 0 in owner_ marks a free
    // node, so client ids must not be 0.
    return owner_[handle - 1] == client ? 0 : wire::kErrInvalidHandle;
}

// What every call on an open node goes through first: the board moves on to `now`, a failure
// scripted for the call answers in its place, and the handle must be the client's own and,
// unless `channel` is 0, that channel's. Nothing when the call may go on.
std::optional<int32_t> Board::refusal(Call call, ClientId client, int32_t handle, int32_t channel,
                                      Micros now) {
    advance(now);
    // This comes before the handle check, so even a call with a bad handle uses up a one-shot
    // failure.
    if (auto code = failure(call))
        return code;
    if (int32_t r = checkHandle(client, handle))
        return r;
    if (channel != 0 && handle != channel)
        return wire::kErrWrongChannel;
    return std::nullopt;
}

// An unknown node name is refused before the scripted failure is looked up and so does not use it
// up, whereas a bad access mode or a busy node is only noticed afterwards. `handle` is written on
// success alone.
int32_t Board::open(ClientId client, std::string_view name, int32_t accessMode, int32_t& handle, Micros now) {
    advance(now);
    int node;
    if (name == "IBB1N1_M")
        node = 0;
    else if (name == "IBB1N1_D")
        node = 1;
    else
        return wire::kErrUnknownNode;
    if (auto code = failure(node == 0 ? Call::OpenMailbox : Call::OpenData))
        return *code;
    if (accessMode < 1 || accessMode > 3)
        return wire::kErrAccessMode;
    // The owner may open its node again and gets the same handle. Opens are not counted, so a
    // single close frees the node.
    if (owner_[node] != 0 && owner_[node] != client)
        return wire::kErrNodeBusy;
    owner_[node] = client;
    handle = node + 1;
    return 0;
}

// Channel 0 lets either handle through, and refusal() has checked the handle before it is used as
// an index. Requests already sent stay queued and are still carried out.
int32_t Board::close(ClientId client, int32_t handle, Micros now) {
    if (auto r = refusal(Call::Close, client, handle, 0, now))
        return *r;
    owner_[handle - 1] = 0;
    return 0;
}

void Board::disconnect(ClientId client) {
    for (auto& o : owner_)
        if (o == client)
            o = 0;
}

// Queues one request, laid out as code, parameter count and parameters, in 16-bit words. A return
// of 0 only means it was accepted: whether the service succeeds is told later by the confirmation
// that carryOut() puts in the mailbox.
int32_t Board::mxiSend(ClientId client, int32_t handle, uint16_t length, const uint8_t* wire, Micros now) {
    if (auto r = refusal(Call::Send, client, handle, kMailboxHandle, now))
        return *r;
    if (length > kMaxTransferBytes || length % 2 != 0)
        return wire::kErrBadLength;
    // The code and the count take four bytes, so this must precede reading them.
    if (length < 4)
        return wire::kErrBadMessage;
    // Words travel high byte first: 0x12, 0x34 reads as 0x1234.
    auto word = [&](size_t i) { return static_cast<uint16_t>(wire[2 * i] << 8 | wire[2 * i + 1]); };
    const uint16_t code = word(0), count = word(1);
    // The count must match the length exactly, so one parameter needs 2 * (1 + 2) = 6 bytes. This
    // also keeps the parameter loop within the buffer.
    if (2u * (static_cast<uint32_t>(count) + 2u) != length)
        return wire::kErrBadMessage;
    // The limit counts requests not yet carried out, not confirmations waiting to be read.
    if (waiting_.size() >= kMaxWaitingRequests)
        return wire::kErrMailboxFull;

    Waiting w;
    w.code = code;
    for (size_t i = 0; i < count; ++i)
        w.parameters.push_back(word(i + 2));
    uint32_t delay = code == services::CREATE_CONFIGURATION_REQUEST ? createDelayMs_ : confirmDelayMs_;
    // An override serves one accepted request of its service and is then erased. Messages refused
    // above leave it in place.
    if (auto it = overrides_.find(code); it != overrides_.end()) {
        switch (it->second.kind) {
        case ConfirmOverride::Negative:
            // carryOut() takes a zero `negative` as no override, so a code of 0 is replaced by a
            // real error result.
            w.negative = it->second.code ? it->second.code : wire::kResBadParameter;
            break;
        case ConfirmOverride::Late:
            delay = it->second.lateMs;
            break;
        case ConfirmOverride::Missing:
            w.confirm = false;
            break;
        }
        overrides_.erase(it);
    }
    // With `now` at 5000 and a delay of 20 ms the request falls due at 25000. Even with no delay
    // it waits for the next call that advances the board.
    w.due = now + Ms(delay);
    waiting_.push_back(std::move(w));
    return 0;
}

// Hands over the oldest confirmation, one per call. `wire` is changed only on success.
int32_t Board::mxiReceive(ClientId client, int32_t handle, uint16_t capacity, std::vector<uint8_t>& wire,
                          Micros now) {
    if (auto r = refusal(Call::Receive, client, handle, kMailboxHandle, now))
        return *r;
    if (mailbox_.empty())
        return wire::kErrMailboxEmpty;
    const auto& m = mailbox_.front();
    // The message stays at the front, so the client can try again with a larger buffer. Three
    // words need a capacity of 6.
    if (m.size() * 2 > capacity)
        return wire::kErrMessageTooLong;
    wire.clear();
    for (uint16_t w : m) {
        wire.push_back(static_cast<uint8_t>(w >> 8));
        wire.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    // Last, because `m` refers to the element being removed.
    mailbox_.pop_front();
    return 0;
}

int32_t Board::diagnostic(ClientId client, int32_t handle, uint16_t& statusRegister, uint16_t& parameter,
                          Micros now) {
    if (auto r = refusal(Call::Diagnostic, client, handle, 0, now))
        return *r;
    // The output parameter hides the method of the same name, hence `this->`.
    statusRegister = this->statusRegister(now);
    parameter = parameterRegister(now);
    return 0;
}

// Brings the board up to `now`, carrying out each request at its own due time however rarely the
// board is called. With requests due at 3000 and 8000 and `now` at 10000, cycles run to 3000, the
// first request acts, cycles run to 8000, the second acts, and cycles run on to 10000. Time never
// goes back: an earlier `now` is raised to the last one seen.
void Board::advance(Micros now) {
    if (now < lastNow_)
        now = lastNow_;
    lastNow_ = now;
    while (true) {
        // min_element gives the first of equals, so requests due together act in the order sent. A
        // request with a longer delay can be overtaken by later ones.
        auto due = std::min_element(waiting_.begin(), waiting_.end(),
                                    [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
        if (due == waiting_.end() || due->due > now)
            break;
        // Moved out before the erase, which invalidates `due`.
        Waiting request = std::move(*due);
        waiting_.erase(due);
        runCycles(request.due);
        carryOut(request);
    }
    runCycles(now);
}

// Makes every waiting request due at once, carries them out and discards all confirmations,
// including older unread ones. The effects of the requests, such as a started run, remain.
void Board::settleMailbox(Micros now) {
    advance(now);
    for (Waiting& w : waiting_)
        w.due = lastNow_;
    advance(lastNow_);
    mailbox_.clear();
}

void Board::carryOut(const Waiting& request) {
    const Micros t = request.due;
    const auto confirmation = static_cast<uint16_t>(request.code | kConfirmationBit);
    auto reply = [&](std::vector<uint16_t> words) {
        if (request.confirm)
            mailbox_.push_back(std::move(words));
    };
    // Serves for success too: result 0 is the positive confirmation.
    auto refuse = [&](uint16_t result) { reply({confirmation, 1, result}); };
    if (request.negative) {
        refuse(request.negative);
        return;
    }
    if (!request.confirm)
        return; // a confirmation that goes missing: the service is not carried out either

    switch (request.code) {
    // Parameters are not looked at. Dropping the configuration means a new create request is
    // needed before data transfer can start again.
    case services::ALARM_STOP_REQUEST:
        stopRun(t);
        configured_ = false;
        missingDevice_ = false;
        refuse(0);
        return;
    case services::CREATE_CONFIGURATION_REQUEST:
        if (request.parameters != std::vector<uint16_t>{1})
            return refuse(wire::kResBadParameter);
        if (run_)
            return refuse(wire::kResRunning);
        configured_ = true;
        return refuse(0);
    case services::START_DATA_TRANSFER_REQUEST: {
        if (!request.parameters.empty())
            return refuse(wire::kResBadParameter);
        if (!configured_)
            return refuse(wire::kResNoConfiguration);
        for (size_t i = 0; i < ring_.encoders.size(); ++i) {
            if (!ring_.encoders[i].present) { // expected in the ring, but not answering
                missingDevice_ = true;
                // High byte is the encoder's index, capped at 255, and low byte is 128: index 2
                // gives 0x0280. The first absent encoder is the one reported.
                missingParameter_ = static_cast<uint16_t>((std::min<size_t>(i, 255) << 8) | 128);
                return refuse(wire::kResBusFault);
            }
        }
        if (injected_ & status::BUS_FAIL)
            return refuse(wire::kResBusFault);
        // A start during a run is confirmed without restarting it.
        if (!run_)
            startRun(t);
        return refuse(0);
    }
    case services::S_READ_VALUE_REQ:
        if (request.parameters != std::vector<uint16_t>{1, kReadValueParameter})
            return refuse(wire::kResBadParameter);
        // The 5 counts the words after it. The last word is 0 at 2000 kbit and 1 at any other
        // rate.
        reply({confirmation, 5, 0x0000, 0x0001, kReadValueParameter, 0x0000,
               static_cast<uint16_t>(ring_.baudKbit == 2000 ? 0 : 1)});
        return;
    default:
        refuse(wire::kResUnknownService);
    }
}

// Put together afresh on each call. BUS_FAIL can come from an injected fault or from an absent
// encoder found by a start request.
uint16_t Board::statusRegister(Micros now) {
    advance(now);
    uint16_t s = status::READY | injected_;
    if (configured_)
        s |= status::ACTIVE;
    if (run_)
        s |= status::RUN;
    if (missingDevice_)
        s |= status::BUS_FAIL;
    return s;
}

uint16_t Board::parameterRegister(Micros now) {
    advance(now);
    // An absent encoder takes precedence over the parameter of an injected fault.
    return missingDevice_ ? missingParameter_ : parameter_;
}

const char* Board::stateName(Micros now) {
    advance(now);
    return run_ ? "RUN" : configured_ ? "ACTIVE" : "READY";
}

// Status bits add up over several calls, but only the latest parameter is kept.
void Board::injectFault(FaultKind kind, uint16_t parameter, bool keepRun, Micros now) {
    advance(now);
    switch (kind) {
    case FaultKind::Bus:
        injected_ |= status::BUS_FAIL;
        break;
    case FaultKind::Peripheral:
        injected_ |= status::PER_FAIL;
        break;
    case FaultKind::User:
        injected_ |= status::USER_FAIL;
        break;
    case FaultKind::Controller:
        injected_ |= status::CTRL_FAIL;
        break;
    case FaultKind::Warning:
        injected_ |= status::WARN;
        break;
    case FaultKind::Detect:
        injected_ |= status::DETECT;
        break;
    }
    parameter_ = parameter;
    // A bus or controller fault stops data transfer, as on a real ring.
    if ((kind == FaultKind::Bus || kind == FaultKind::Controller) && !keepRun)
        stopRun(now);
}

// Does not restart a run that a fault stopped, and leaves scripted failures and confirmation
// overrides in place.
void Board::clearFaults(Micros now) {
    advance(now);
    injected_ = 0;
    parameter_ = 0;
    missingDevice_ = false;
    for (auto& e : encoders_)
        e.clearFault();
}

// Replaces any earlier failure for the same call. Without `once` it answers until replaced or
// cleared.
void Board::failCall(Call call, int32_t code, bool once) {
    failures_[call] = {code, once};
}
void Board::clearFailures() {
    failures_.clear();
}
void Board::overrideConfirmation(uint16_t service, ConfirmOverride how) {
    overrides_[service] = how;
}
void Board::clearConfirmationOverrides() {
    overrides_.clear();
}
// Affects later sends only, since a waiting request already has its due time.
void Board::setConfirmDelays(uint32_t confirmMs, uint32_t createMs) {
    confirmDelayMs_ = confirmMs;
    createDelayMs_ = createMs;
}

} // namespace sim
