// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission run as a program by the board tests: its standard output and error go into
// files of a folder of the test's own, it runs in this process's environment or in one given,
// and the test can wait for it, signal it and read what it wrote.
#pragma once

#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace commissiontest {

struct Outcome {
    int code = -1;
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Tool {
public:
    // The folder is TempDir/NAME_PID, emptied first.
    explicit Tool(const std::string& name = "enc_commission")
        : dir_(testing::TempDir() + "/" + name + "_" + std::to_string(::getpid())) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    // Starts enc_commission ARGS with stdout and stderr into files, in this process's
    // environment or, when `env` is given, in that one alone.
    void start(std::vector<std::string> args, const std::vector<std::string>* env = nullptr) {
        args.insert(args.begin(), ENC_COMMISSION_EXE);
        auto argv = testsupport::Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> envp;
        if (env) {
            for (const auto& e : *env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
        }
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }
    Outcome wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ + "/out"), Slurp(dir_ + "/err")};
    }
    Outcome run(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr) {
        start(args, env);
        return wait();
    }
    void signal(int number) const { ::kill(pid_, number); }
    // Waits (at most 20 s) until the program's standard error holds `text`.
    bool waitForErr(const std::string& text) const {
        for (int i = 0; i < 2000; ++i) {
            if (Slurp(dir_ + "/err").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string file(const std::string& name, const std::string& content) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << content;
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

} // namespace commissiontest
