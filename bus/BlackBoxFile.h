// SPDX-License-Identifier: GPL-3.0-or-later
// The black box written out: capture files in the user's private folder of captures, the
// newest kept, each written whole by platform's safe writer in one writer thread that gets a
// copy of the black box (BlackBoxCopy: its full blocks, which nothing writes again, shared) and
// shares nothing else with the program.
#pragma once

#include "bus/Recorder.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace bus {

// Captures kept in the folder; the oldest beyond go when a new one is written.
constexpr std::size_t kCapturesKept = 20;

// $XDG_STATE_HOME/enc-test/captures when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/enc-test/captures.
std::string CaptureFolderPath();
// Creates the folder and what is missing above it; the folder is made private to the user
// (0700). platform::IoError when it cannot be made or is not a folder of this user.
void MakeCaptureFolder(const std::string& path);
// "enc-test-20251226-021500-bus-fault.pcap": local time of `wallClockNs`, the reason with
// dashes for blanks.
std::string CaptureFileName(std::int64_t wallClockNs, const std::string& reason);
// Writes the copy as a whole capture file at `path`, which must not exist yet
// (platform::IoError otherwise, or when the disk takes it not).
void WriteBlackBox(const BlackBoxCopy& copy, const std::string& path, const std::string& program,
                   const std::string& note);
// Removes the oldest files named like CaptureFileName beyond `keep` from the folder.
void PruneCaptures(const std::string& folder, std::size_t keep = kCapturesKept);

// A whole run recorded into one capture file from now on (enc_commission --capture FILE): every
// call recorded from the moment it is made, appended record by record, so a file cut short by
// a kill still reads. A write that fails ends the file there (it stays whole); the run goes on.
class CaptureRun {
public:
    // Creates the file (replacing one the operator named); platform::IoError when it cannot.
    CaptureRun(const std::string& path, const std::string& program, const std::string& note);
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;
    ~CaptureRun(); // closes as close does, without a word

    // Stores the last call and closes the file; what went wrong while writing, or empty.
    std::string close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Saves the black box into the capture folder, one save at a time.
class BlackBoxSaver {
public:
    struct Result {
        bool ok = false;
        std::string path;  // the file written
        std::string error; // what went wrong (the black box stays in memory)
    };

    BlackBoxSaver() = default;
    BlackBoxSaver(const BlackBoxSaver&) = delete;
    BlackBoxSaver& operator=(const BlackBoxSaver&) = delete;
    ~BlackBoxSaver(); // waits for a save still running

    // Takes a copy of `blackBox` now and writes it in the writer thread; false (and nothing
    // done) while the previous save still runs.
    bool start(const BlackBox& blackBox, const std::string& program, const std::string& reason,
               const std::string& folder = CaptureFolderPath());
    bool running() const { return future_.valid(); }
    // The result of the save once it is done; nothing while it runs or when none was started.
    std::optional<Result> poll();

private:
    std::future<Result> future_;
};

} // namespace bus
