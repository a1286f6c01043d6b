// SPDX-License-Identifier: GPL-3.0-or-later
// One safe way to write a file the operator named: the log mirror, recordings, exported
// pictures, reports, captures. Every kind of write here keeps the same rules:
//
// - A symbolic link (at the end of the path or in a folder on the way) is followed only where
//   the kernel's protection of shared folders would follow it: in a sticky folder that every
//   user can write to (such as /tmp), only a link that belongs to this process's user or to
//   the folder's owner.
// - In such a shared folder a file of another user (not the folder's owner) is not written,
//   as the kernel refuses to open it for creation there; nor is a file there that another user
//   owns and that has other hard links.
// - A FIFO, socket, device or folder at the path is refused and left as it is; nothing here
//   ever blocks in open().
// - A new file is created exclusively: a file that appears at the name meanwhile is not
//   written. An existing file is replaced as a whole (a new file beside it, renamed over it),
//   so a failure leaves the previous version whole; the replacement keeps the old file's
//   owner, group and mode.
// - Every failure throws IoError with a text "<what> <path>: <what was tried>: <reason>", where
//   <what> names the kind of file ("Log file", "Report", ...) and <path> is the path as given.
//
// Which call for which file:
// - the whole content at hand (a report, a PNG encoded in memory, a key): WriteFileAtomically;
// - content that grows while it is written (a CSV recording, a binary capture): AppendingFile,
//   one record per append, so the file ends with a whole record after any failure or kill;
// - a check that a folder takes new files: ProbeFile.
#pragma once

#include "platform/Convert.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

struct WriteRules {
    // The kind of file, first in every error text: "Log file", "CSV recording", "Report".
    std::string what = "File";
    // An existing file at the path: replaced (the operator chose or confirmed it), or refused,
    // so that only a file that did not exist is ever written.
    bool replaceExisting = true;
    // Where the existing file cannot be replaced as a whole, write it in place instead (same
    // inode, so owner, mode and other hard links keep seeing it): when its folder allows no new
    // file beside it, when the file system has no room for a second copy, when its owner cannot
    // be kept, and when it has other hard links and belongs to this user. Suits a file that only
    // grows (the log mirror): the new tail is appended first and cut off again if it does not
    // fit, so the previous version stays whole. Not for files that must never be seen half new.
    bool inPlaceFallback = false;
    // The mode of a new file, before the process's umask.
    mode_t newFileMode = 0666;
};

// Makes `bytes` the whole content of the file at `path`, by the rules above.
void WriteFileAtomically(const std::string& path, std::string_view bytes, const WriteRules& rules = {});

// A file written record by record, each record reaching the file with one write and no
// buffer of ours in between: after a kill the file holds every record appended so far. Only a
// record whose append was under way at the kill may be missing or cut short at its end (the
// kernel ends an interrupted write at a page boundary).
// Opening creates the file (exclusively), or replaces an existing one at once by a new empty
// file with its owner, group and mode when rules.replaceExisting allows it (the old content is
// then gone: ask the operator first). rules.inPlaceFallback is not used here.
class AppendingFile {
public:
    AppendingFile(const std::string& path, const WriteRules& rules);
    AppendingFile(AppendingFile&& other) noexcept;
    AppendingFile& operator=(AppendingFile&& other) noexcept;
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;
    ~AppendingFile(); // closes without a word; call close() to hear of a failure

    // Appends one whole record. When it cannot be written whole (a full disk), the file is cut
    // back to the end of the previous record and IoError says so; the file stays usable.
    void append(std::string_view record);
    // Puts what was appended on the disk (against power loss, not needed against a kill).
    void sync();
    // Syncs and closes; IoError when the data may not have reached the disk.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return shown_; }
    std::uint64_t size() const { return size_; }

private:
    [[noreturn]] void fail(const std::string& text, int error) const;

    int fd_ = -1;
    std::string shown_;
    std::string what_;
    std::uint64_t size_ = 0;
};

// A file with a random name, created exclusively in a folder to learn that the folder takes
// new files, and removed again when the object goes (or by remove()). Only the probe's own
// file is ever removed: a file put at its name by someone else stays.
class ProbeFile {
public:
    // `folder` is reached by the same link rules as a file; `prefix` starts the name
    // (".enc_commission-probe" gives ".enc_commission-probe.3f9a0c17e2b4d658").
    ProbeFile(const std::string& folder, std::string_view prefix, const std::string& what = "Folder");
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;
    ~ProbeFile();

    // The probe's path: the folder as given, a slash and the random name.
    const std::string& path() const { return path_; }
    // Removes the probe now; IoError when it cannot.
    void remove();

private:
    int folder_ = -1;
    int file_ = -1; // kept open so that its inode number cannot go to another file meanwhile
    std::string name_;
    std::string path_;
    std::string what_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

} // namespace platform
