// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a simulated board for a test: `ibsim serve` on a socket of its own in a fresh temporary
// folder, with IBSIM_SOCKET set in this process so the driver library finds it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class BoardProcess {
public:
    // ringToml: a ring description (file contents); empty = the built-in demo ring.
    // Extra arguments go to `ibsim serve` (for example confirmation delays).
    explicit BoardProcess(const std::string& ringToml = {}, std::vector<std::string> extraArgs = {});
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // Runs `ibsim ARGS...` against this board; returns its standard output.
    // Throws std::runtime_error (with the output) when the command exits non-zero.
    std::string ctl(const std::vector<std::string>& args) const;

    void kill();    // SIGKILL the board and wait for it
    void restart(); // start it again on the same socket (fresh state)
    bool running() const;

    const std::string& socketPath() const { return socket_; }
    // What the board wrote to its standard error so far.
    std::string output() const;
    int pid() const { return pid_; } // process id of the running board, -1 when none

private:
    void start();
    std::string dir_, socket_, ring_;
    std::vector<std::string> extra_;
    int pid_ = -1;
};

// Path of the ibsim executable built with the tests.
std::string IbsimExecutable();

// The argument vector of ARGS for exec/posix_spawn, ended by a null pointer; it points into ARGS.
std::vector<char*> Argv(std::vector<std::string>& args);

// What one run of a command printed and how it ended.
struct CommandResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out, err;
};
// Runs `ibsim ARGS...` to its end (standard input closed).
CommandResult RunIbsim(const std::vector<std::string>& args);

} // namespace testsupport
