// SPDX-License-Identifier: GPL-3.0-or-later
// Capture files: pcap with nanosecond time stamps and link type LINKTYPE_USER0 (147), one packet
// per driver call holding its record (Record.h), the file header record first. Written and read
// through libpcap; written to disk only through platform's safe writer. docs/capture.md has the
// format and what Wireshark shows of it.
#pragma once

#include "capture/Record.h"
#include "platform/SafeWrite.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

// The pcap link type of every capture file: the first of the link types kept for private use.
constexpr int kLinkType = 147;
// Largest record a file may hold, bytes (a whole 1024-byte message and more beside it).
constexpr int kSnapLength = 65535;

// A file that is not a capture we can read: "<file>: <what is wrong>".
class CaptureError : public std::runtime_error {
public:
    CaptureError(const std::string& file, const std::string& what);
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// The bytes of a whole capture file: the header record, then the packets in order. Each
// packet's pcap time stamp is the header's wall-clock time plus the monotonic time since it.
std::string CaptureBytes(const FileHeader& header, const std::vector<Packet>& packets);

// Largest capture file a reader takes, bytes: it is read whole into memory (up to three times
// its size for the status poll's small records), so no file can make a reader fill the memory.
// The black box writes at most about 20 MiB; `enc_commission watch --capture` grows by some
// 15 MB an hour on a few encoders and 60 MB on 64, so 1 GiB holds 18 hours to days of it.
constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 30;

// Writes a capture record by record into a file (platform::AppendingFile): after a kill the
// file ends with a whole record and reads as a capture. It stops before the file would grow
// past `maxBytes` (kMaxFileBytes, what every reader takes), so that what it wrote stays readable.
class CaptureWriter {
public:
    CaptureWriter(const std::string& path, const FileHeader& header, const platform::WriteRules& rules,
                  std::int64_t maxBytes = kMaxFileBytes);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // platform::IoError when the file takes it no more, or when it would grow past maxBytes
    // (the file then ends with the record before).
    void append(const Packet& packet);
    void append(const Call& call) { append(Packet{call.monotonicNs, EncodeCall(call)}); }
    void close();
    const std::string& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A capture read back whole.
struct Capture {
    FileHeader header;
    std::vector<Call> calls;
};

// Reads a capture; CaptureError names the file and what is wrong (not a file, larger than
// kMaxFileBytes, not pcap, another link type, not ours, a newer version, truncated, a record that
// does not decode).
Capture ReadCaptureFile(const std::string& path);
// The same for bytes in memory, named `name` in errors.
Capture ReadCaptureBytes(std::string_view bytes, const std::string& name);

} // namespace capture
