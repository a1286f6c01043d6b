// The driver library: the seven driver functions as a thin client of the simulated board.
// One connection, opened at the first DDI_DevOpenNode and opened again by the next
// DDI_DevOpenNode after the board went away. Every failure to reach the board becomes an
// error code at once; no call waits longer than kReplyTimeoutMs.
#include "bus/ibddi.h"
#include "sim/Codes.h"
#include "sim/Wire.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kReplyTimeoutMs = 1000;        // longest wait for the board's reply, ms
constexpr size_t kMaxNameLength = 64;        // node names are short; longer texts are refused
constexpr uint16_t kMaxTransferBytes = 1024; // 512 words per process data call

std::mutex g_mutex;
int g_fd = -1;

void Drop() {
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

bool Connect() {
    const std::string path = wire::DefaultSocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    timeval tv{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    g_fd = fd;
    return true;
}

// One request, one reply payload. False when the connection failed; the caller drops it.
// The socket's own time-outs bound each send and receive; the deadline bounds the whole exchange.
bool Exchange(const wire::Writer& request, std::vector<uint8_t>& reply) {
    if (g_fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
    const std::vector<uint8_t> frame = request.frame();
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(g_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR) || late())
            return false;
    }
    uint8_t head[4];
    size_t got = 0;
    size_t need = 4;
    reply.clear();
    while (got < need) {
        uint8_t* dest = got < 4 ? head + got : reply.data() + (got - 4);
        const size_t want = got < 4 ? 4 - got : need - got;
        const ssize_t n = recv(g_fd, dest, want, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            if (got == 4 && need == 4) {
                const uint32_t length = static_cast<uint32_t>(head[0]) | head[1] << 8 | head[2] << 16 |
                                        static_cast<uint32_t>(head[3]) << 24;
                if (length > wire::kMaxPayload)
                    return false;
                reply.resize(length);
                need = 4 + length;
            }
        } else if (!(n < 0 && errno == EINTR) || late()) {
            return false; // closed by the board, time-out (EAGAIN) or an error
        }
    }
    return true;
}

// Exchange on the open connection; a failure drops it and yields kErrBoardGone.
int32_t Call(const wire::Writer& request, std::vector<uint8_t>& reply) {
    if (g_fd < 0)
        return sim::kErrBoardGone;
    if (!Exchange(request, reply)) {
        Drop();
        return sim::kErrBoardGone;
    }
    return 0;
}

int32_t BadReply() {
    Drop();
    return sim::kErrBoardGone;
}

// A call whose reply is the board's result code alone.
int32_t CallForResult(const wire::Writer& request) {
    std::vector<uint8_t> reply;
    if (int32_t e = Call(request, reply))
        return e;
    wire::Reader r(reply.data(), reply.size());
    const int32_t result = r.i32();
    return r.atEnd() ? result : BadReply();
}

bool TransferLengthOk(uint16_t length) {
    return length != 0 && length % 2 == 0 && length <= kMaxTransferBytes;
}

} // namespace

extern "C" {

IBDDI_EXPORT int32_t IBDDI_CALL DDI_DevOpenNode(const char* name, int32_t accessMode, int32_t* handle) {
    if (!name || !handle)
        return sim::kErrNullArgument;
    const size_t len = strnlen(name, kMaxNameLength + 1);
    if (len > kMaxNameLength)
        return sim::kErrUnknownNode;
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kOpen).i32(accessMode).str(std::string_view(name, len));
    std::vector<uint8_t> reply;
    bool done = false;
    // A connection that the board has dropped is noticed here; one fresh connection is tried.
    for (int attempt = 0; attempt < 2 && !done; ++attempt) {
        if (g_fd < 0 && !Connect())
            return sim::kErrNoBoard;
        done = Exchange(w, reply);
        if (!done)
            Drop();
    }
    if (!done)
        return sim::kErrBoardGone;
    wire::Reader r(reply.data(), reply.size());
    const int32_t result = r.i32();
    const int32_t h = r.i32();
    if (!r.atEnd())
        return BadReply();
    if (result == 0)
        *handle = h;
    return result;
}

IBDDI_EXPORT int32_t IBDDI_CALL DDI_DevCloseNode(int32_t handle) {
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kClose).i32(handle);
    return CallForResult(w);
}

IBDDI_EXPORT int32_t IBDDI_CALL DDI_DTI_ReadData(int32_t handle, DtiTransferRecord* record) {
    if (!record || !record->buffer)
        return sim::kErrNullArgument;
    const uint16_t length = record->length;
    if (!TransferLengthOk(length))
        return sim::kErrBadLength;
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kDtiRead).i32(handle).u16(length).u16(record->address).u16(record->reserved);
    std::vector<uint8_t> reply;
    if (int32_t e = Call(w, reply))
        return e;
    wire::Reader r(reply.data(), reply.size());
    const int32_t result = r.i32();
    if (result != 0)
        return r.atEnd() ? result : BadReply();
    const uint8_t* data = r.bytes(length);
    if (!data || !r.atEnd())
        return BadReply();
    std::memcpy(record->buffer, data, length);
    return 0;
}

IBDDI_EXPORT int32_t IBDDI_CALL DDI_DTI_WriteData(int32_t handle, DtiTransferRecord* record) {
    if (!record || !record->buffer)
        return sim::kErrNullArgument;
    const uint16_t length = record->length;
    if (!TransferLengthOk(length))
        return sim::kErrBadLength;
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kDtiWrite)
        .i32(handle)
        .u16(length)
        .u16(record->address)
        .u16(record->reserved)
        .bytes(record->buffer, length);
    return CallForResult(w);
}

IBDDI_EXPORT int32_t IBDDI_CALL DDI_MXI_SndMessage(int32_t handle, MxiTransferRecord* record) {
    if (!record || !record->buffer)
        return sim::kErrNullArgument;
    const uint16_t length = record->length;
    if (length > kMaxTransferBytes)
        return sim::kErrBadLength;
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kMxiSend)
        .i32(handle)
        .u16(record->reserved1)
        .u16(length)
        .u16(record->reserved2)
        .bytes(record->buffer, length);
    return CallForResult(w);
}

IBDDI_EXPORT int32_t IBDDI_CALL DDI_MXI_RcvMessage(int32_t handle, MxiTransferRecord* record) {
    if (!record || !record->buffer)
        return sim::kErrNullArgument;
    const uint16_t capacity = record->length;
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kMxiReceive).i32(handle).u16(record->reserved1).u16(capacity).u16(record->reserved2);
    std::vector<uint8_t> reply;
    if (int32_t e = Call(w, reply))
        return e;
    wire::Reader r(reply.data(), reply.size());
    const int32_t result = r.i32();
    const uint16_t n = r.u16();
    const uint8_t* data = r.bytes(n);
    if (!data || !r.atEnd() || n > capacity)
        return BadReply();
    if (result != 0)
        return result;
    std::memcpy(record->buffer, data, n);
    return 0;
}

IBDDI_EXPORT int32_t IBDDI_CALL GetIBSDiagnostic(int32_t handle, DiagnosticRecord* record) {
    if (!record)
        return sim::kErrNullArgument;
    std::lock_guard lock(g_mutex);
    wire::Writer w;
    w.u8(wire::kDiagnostic).i32(handle);
    std::vector<uint8_t> reply;
    if (int32_t e = Call(w, reply))
        return e;
    wire::Reader r(reply.data(), reply.size());
    const int32_t result = r.i32();
    const uint16_t s = r.u16(), p = r.u16();
    if (!r.atEnd())
        return BadReply();
    if (result == 0) {
        record->status = s;
        record->parameter = p;
    }
    return result;
}

} // extern "C"
