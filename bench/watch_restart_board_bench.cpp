// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission watch with 64 encoders turning, published to a local mosquitto that is
// restarted in the middle of the run, BENCH_ROUNDS times, after outages of different lengths
// (1.5 s to 4.3 s in steps of 0.4 s, or BENCH_OUTAGE_MS each), so that the watch's back-off
// meets the broker's return at different points:
// - from the broker's return until every encoder's state that was current at that moment has
//   arrived at a subscriber (a state polled no earlier than one rate interval and a poll before
//   the return), beside the goal of 2 s;
// - the retained status after the return, as a subscriber that comes later sees it;
// - the reports: a report run every 250 ms beside the watch, as `apply --publish` makes it
//   (spooled, published with QoS 1, left in the spool when not acknowledged within its wait),
//   across every restart; none may be lost.
// The watch and the report runs are held (SIGSTOP) for the moment in which the broker comes
// back and the subscriber reconnects, so that the subscriber misses nothing they send; the
// figure is taken from the broker's return and so includes that moment.
#include "BenchSupport.h"
#include "plantlink/Outbox.h"
#include "plantlink/Publisher.h"
#include "plantlink/tests/Broker.h"
#include "testsupport/BoardProcess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kEncoders = 64;
constexpr const char* kPrefix = "bench/ring1";
constexpr int64_t kRateIntervalMs = 100; // watch's default --max-rate of 10 a second
constexpr int kReportWaitMs = 2000;      // a report run's wait for its acknowledgement

std::string Ring() {
    std::ostringstream s;
    s << "baud_kbit = 500\n";
    for (int k = 1; k <= kEncoders; ++k)
        s << "[[encoder]]\nserial = " << 5000000 + k << "\nrpm = " << 10 + k << "\n";
    return s.str();
}

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "2026-12-26T01:51:48.123Z" as ms since 1970.
int64_t ParseIso(const std::string& t) {
    std::tm tm{};
    strptime(t.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    return static_cast<int64_t>(timegm(&tm)) * 1000 + std::stoi(t.substr(20, 3));
}

void SleepMs(int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int StartWatch(const std::string& url, const std::string& dir) {
    std::vector<std::string> args{ENC_COMMISSION_EXE, "watch", "--last",   std::to_string(kEncoders),
                                  "--output",         "lines", "--broker", url,
                                  "--topic-prefix",   kPrefix};
    auto argv = testsupport::Argv(args);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0)
            environment.emplace_back(*e);
    environment.push_back("XDG_STATE_HOME=" + dir + "/watch-state");
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/watch.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

volatile sig_atomic_t senderEnd = 0;

// The report runs, in a child process of their own: one every 250 ms, each spooling its
// report, then connecting, sending the spool and waiting for the acknowledgements, as a run of
// apply with --publish does. It starts when a byte arrives on `go` and ends on SIGTERM after a
// last run that waits longer; `made` gets the number of reports made.
[[noreturn]] void RunReports(int go, const std::string& url, const std::string& spool,
                             const std::string& made) {
    struct sigaction sa {};
    sa.sa_handler = [](int) { senderEnd = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    char c;
    (void)!::read(go, &c, 1);
    plantlink::Outbox outbox(spool);
    int n = 0;
    auto run = [&](int waitMs) {
        plantlink::LinkOptions o;
        o.broker = plantlink::ParseBrokerUrl(url);
        o.prefix = kPrefix;
        o.ringStatus = false;
        plantlink::Publisher p(o);
        p.start();
        p.sendOutbox(outbox);
        p.drain(waitMs);
        p.stop(500);
    };
    while (!senderEnd) {
        outbox.add(nlohmann::json{{"command", "bench"}, {"n", ++n}}.dump());
        std::ofstream(made) << n;
        run(kReportWaitMs);
        SleepMs(250);
    }
    senderEnd = 0;
    run(10000);
    std::_Exit(0);
}

struct Reports {
    std::set<int> received;
    int duplicates = 0;
    void take(const std::vector<plantlink::test::Message>& all) {
        for (const auto& m : all)
            if (m.topic == std::string(kPrefix) + "/reports") {
                const int n = nlohmann::json::parse(m.payload).value("n", 0);
                if (!received.insert(n).second)
                    ++duplicates;
            }
    }
};

// From `returnMs` until every encoder's state current at that moment had arrived, ms; -1 when
// one never came.
double NewestStatesAfter(const std::vector<plantlink::test::Message>& all, int64_t returnMs, int periodMs) {
    std::map<int, int64_t> arrived;
    const std::string head = std::string(kPrefix) + "/encoder/";
    for (const auto& m : all) {
        if (m.topic.rfind(head, 0) != 0 || m.topic.find("/state") == std::string::npos)
            continue;
        const auto j = nlohmann::json::parse(m.payload);
        const int n = j.value("number", 0);
        if (arrived.count(n) == 0 &&
            ParseIso(j["time"].get<std::string>()) >= returnMs - kRateIntervalMs - periodMs)
            arrived[n] = m.receivedMs;
    }
    if (arrived.size() < static_cast<size_t>(kEncoders))
        return -1;
    int64_t last = 0;
    for (const auto& [n, at] : arrived)
        last = std::max(last, at);
    return static_cast<double>(last - returnMs);
}

} // namespace

int main() {
    const int rounds = static_cast<int>(bench::EnvLong("BENCH_ROUNDS", 8));
    const long fixedOutageMs = bench::EnvLong("BENCH_OUTAGE_MS", 0); // else 1.5 s to 4.3 s
    char tmpl[] = "/tmp/enc-restart-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    testsupport::BoardProcess board(Ring());
    plantlink::test::Broker broker;

    int go[2];
    if (::pipe(go) != 0)
        return 1;
    const std::string spool = dir + "/report-spool", madeFile = dir + "/reports-made";
    const pid_t sender = ::fork(); // before this process has threads of its own
    if (sender == 0)
        RunReports(go[0], broker.url(), spool, madeFile);

    auto sub = std::make_unique<plantlink::test::Subscriber>(broker.port(), "bench/#");
    const int watch = StartWatch(broker.url(), dir);
    (void)!::write(go[1], "g", 1);
    SleepMs(4000); // past the scan and the start of the bus

    Reports reports;
    std::vector<double> afterReturn;
    int missing = 0, statusOnline = 0, descriptionsRetained = 0;
    for (int round = 0; round < rounds; ++round) {
        SleepMs(3000);
        // Away: the subscriber first, with the senders held, so that it misses nothing.
        ::kill(watch, SIGSTOP);
        ::kill(sender, SIGSTOP);
        reports.take(sub->messages());
        sub.reset();
        broker.stop();
        ::kill(watch, SIGCONT);
        ::kill(sender, SIGCONT);
        SleepMs(fixedOutageMs > 0 ? fixedOutageMs : 1500 + (round * 400) % 3200);

        ::kill(watch, SIGSTOP);
        ::kill(sender, SIGSTOP);
        broker.start();
        const int64_t returnMs = WallMs();
        sub = std::make_unique<plantlink::test::Subscriber>(broker.port(), "bench/#");
        ::kill(watch, SIGCONT);
        ::kill(sender, SIGCONT);
        SleepMs(4000);

        const double ms = NewestStatesAfter(sub->messages(), returnMs, 20);
        if (ms < 0)
            ++missing;
        else
            afterReturn.push_back(ms);
        plantlink::test::Subscriber late(broker.port(), std::string(kPrefix) + "/#");
        late.waitFor(
            [](const auto& all) {
                int retained = 0;
                for (const auto& m : all)
                    retained += m.retained && m.topic.find("/description") != std::string::npos;
                return retained >= kEncoders;
            },
            2000);
        const auto status = late.on(std::string(kPrefix) + "/status");
        statusOnline += !status.empty() && status.back().retained && status.back().payload == "online";
        int retained = 0;
        for (const auto& m : late.messages())
            retained += m.retained && m.topic.find("/description") != std::string::npos;
        descriptionsRetained += retained == kEncoders;
    }

    // The last report run sends what is still spooled and waits for it.
    ::kill(sender, SIGTERM);
    ::waitpid(sender, nullptr, 0);
    SleepMs(500);
    reports.take(sub->messages());
    ::kill(watch, SIGTERM);
    ::waitpid(watch, nullptr, 0);
    int made = 0;
    std::ifstream(madeFile) >> made;
    const auto spooled = static_cast<int>(plantlink::Outbox(spool).pending().size());
    const int lost = made - static_cast<int>(reports.received.size()) - spooled;

    bench::Line("watch_restart_rounds", rounds, "restarts", 0);
    bench::PrintSpread("watch_restart_newest_states_after_return", afterReturn, "ms", 0);
    const double worst = afterReturn.empty() ? -1 : *std::max_element(afterReturn.begin(), afterReturn.end());
    bench::Line("watch_restart_newest_states_after_return_max_to_goal", worst / 2000.0, "ratio", 2);
    bench::Line("watch_restart_rounds_with_an_encoder_missing", missing, "rounds", 0);
    bench::Line("watch_restart_status_online_after_return", statusOnline, "rounds", 0);
    bench::Line("watch_restart_descriptions_retained_after_return", descriptionsRetained, "rounds", 0);
    bench::Line("watch_restart_reports_made", made, "reports", 0);
    bench::Line("watch_restart_reports_received", static_cast<double>(reports.received.size()), "reports", 0);
    bench::Line("watch_restart_reports_duplicated", reports.duplicates, "reports", 0);
    bench::Line("watch_restart_reports_still_spooled", spooled, "reports", 0);
    bench::Line("watch_restart_reports_lost", lost, "reports", 0);
    std::filesystem::remove_all(dir);
    return lost == 0 && missing == 0 ? 0 : 1;
}
