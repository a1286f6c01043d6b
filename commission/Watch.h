// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission watch: the ring watched without end, unattended. It reads every encoder's
// serial number and resolution once through the read-outs, then polls the in words without
// writing a command word, shows them (a live table on a terminal, a line per change into a
// pipe) and, given a broker, publishes them through the plant link. A bus fault is published
// with its place and watched until it goes; SIGTERM and SIGINT are its normal end.
#pragma once

#include "commission/PlantLink.h"

#include <string>

namespace CLI {
class App;
}

namespace commission {

// Exit codes of watch beyond those every command shares (commission::Exit).
enum class WatchExit : int {
    BrokerRefused = 7,  // the broker refused the login: user name, password, not authorized
    BrokerUnusable = 8, // the broker's host is unknown, or TLS refused its certificate
};

struct WatchOptions {
    int first = 1, last = 64;
    int periodMs = 20;
    bool noScan = false;
    std::string configFile;
    BrokerOptions broker;
    double positionDeadband = 1; // steps
    double speedDeadband = 0.5;  // rpm
    double maxRate = 10;         // state messages per second and encoder
    double restartAfterS = 0;    // 0: never restart the bus after a fault
    std::string profileFile;
    std::string output = "auto"; // "table", "lines" or "auto" (table on a terminal)
    std::string sparkplug;       // "GROUP/NODE": Sparkplug B in place of the JSON topics
};

// Adds the subcommand "watch" and its options to the program's command line.
CLI::App* AddWatchCommand(CLI::App& app, WatchOptions& options);

// Runs watch until SIGTERM or SIGINT and returns its exit code. `command` is the subcommand
// AddWatchCommand made (it tells which options the command line gave, over the config file).
int RunWatch(WatchOptions options, const CLI::App& command, int settleMs);

} // namespace commission
