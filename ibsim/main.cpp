// ibsim: the simulated controller board (serve) and the commands that inspect and steer it.
#include "ibsim/RingFile.h"
#include "ibsim/Server.h"
#include "ibsim/Service.h"
#include "wire/Socket.h"
#include "wire/Wire.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

constexpr int kAnswerTimeoutMs = 2000;                 // longest wait for the board's answer, ms
constexpr uint32_t kMaxAnswerBytes = 64 * 1024 * 1024; // a full trace is far longer than a request

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decimal integer, nothing trailing.
int64_t Decimal(const std::string& text, const char* what, int64_t lo, int64_t hi) {
    size_t used = 0;
    int64_t v = 0;
    try {
        v = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || v < lo || v > hi)
        throw UsageError("bad " + std::string(what) + " '" + text + "' (expected " + std::to_string(lo) +
                         " to " + std::to_string(hi) + ")");
    return v;
}

// Hexadecimal, with or without 0x or $.
int64_t Hexadecimal(std::string text, const char* what, int64_t hi) {
    const std::string original = text;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        text = text.substr(2);
    else if (!text.empty() && text[0] == '$')
        text = text.substr(1);
    size_t used = 0;
    int64_t v = -1;
    try {
        if (!text.empty() && std::isxdigit(static_cast<unsigned char>(text[0])))
            v = static_cast<int64_t>(std::stoull(text, &used, 16));
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || v < 0 || v > hi)
        throw UsageError("bad " + std::string(what) + " '" + original + "' (expected hexadecimal up to " +
                         ibsim::Hex8(static_cast<uint32_t>(hi)) + ")");
    return v;
}

double Number(const std::string& text, const char* what) {
    size_t used = 0;
    double v = NAN;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(v))
        throw UsageError("bad " + std::string(what) + " '" + text + "'");
    return v;
}

// Sends one control command; throws UsageError with the board's refusal, or exits when no board answers.
json Ask(const std::string& path, const json& command) {
    const int fd = wire::Connect(path, kAnswerTimeoutMs);
    if (fd < 0) {
        std::fprintf(stderr, "ibsim: no board at %s\n", path.c_str());
        std::exit(3);
    }
    std::vector<uint8_t> reply;
    const bool ok = wire::Exchange(fd, wire::Writer().u8(wire::kControl).str32(command.dump()), reply,
                                   kAnswerTimeoutMs, kMaxAnswerBytes);
    close(fd);
    if (!ok) {
        std::fprintf(stderr, "ibsim: the board at %s did not answer\n", path.c_str());
        std::exit(3);
    }
    wire::Reader r(reply.data(), reply.size());
    r.i32();
    json answer = json::parse(r.str32(), nullptr, false);
    if (answer.is_discarded())
        throw UsageError("the board sent an answer that is not JSON");
    if (answer.contains("error"))
        throw UsageError(answer["error"].get<std::string>());
    return answer;
}

void PrintStatus(const json& s) {
    std::printf("state %s   status %04X   parameter %04X   %d kbit/s   cycle %.1f us\n",
                s["state"].get<std::string>().c_str(), s["status"].get<int>(), s["parameter"].get<int>(),
                s["baud_kbit"].get<int>(), s["cycle_us"].get<double>());
    std::printf("%3s  %-8s  %-8s  %10s  %8s  %-8s  %5s  %s\n", "n", "in", "out", "position", "rpm", "mode",
                "fault", "");
    for (const auto& e : s["encoders"]) {
        std::string note;
        if (!e["present"].get<bool>())
            note = "missing";
        else if (e["taking_over"].get<bool>())
            note = "taking over";
        std::printf("%3d  %s  %s  %10u  %8.2f  %-8s  %5d  %s\n", e["n"].get<int>(),
                    e["in"].get<std::string>().c_str(), e["out"].get<std::string>().c_str(),
                    e["position"].get<unsigned>(), e["rpm"].get<double>(),
                    e["mode"].get<std::string>().c_str(), e["fault"].get<int>(), note.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"ibsim - a simulated controller board with a ring of absolute encoders.\n"
                 "The board listens on a Unix socket: IBSIM_SOCKET, else $XDG_RUNTIME_DIR/ibsim/board.sock,\n"
                 "else /tmp/ibsim-<uid>/board.sock. Every command but serve talks to a running board.",
                 "ibsim"};
    app.require_subcommand(1);
    app.fallthrough(); // --socket may also follow the command
    std::string socketPath;
    app.add_option("--socket", socketPath, "socket of the board (overrides IBSIM_SOCKET)");

    auto* serve =
        app.add_subcommand("serve", "run the board in the foreground (default: the built-in demo ring)");
    std::string ringFile;
    std::optional<uint32_t> confirmDelay, createDelay;
    pid_t watchParent = 0;
    serve->add_option("--ring", ringFile, "ring description file (TOML)")->check(CLI::ExistingFile);
    serve->add_option("--confirm-delay", confirmDelay, "delay of a confirmation, ms (default 5)");
    serve->add_option("--create-delay", createDelay,
                      "delay of the CREATE_CONFIGURATION_REQUEST confirmation, ms (default 50)");
    serve->add_option("--watch-parent", watchParent, "end when process PID is no longer this board's parent")
        ->group("");

    auto* status = app.add_subcommand(
        "status",
        "controller state and registers; per encoder: in word, out word, position, speed, mode, fault");
    bool json_ = false, watch = false;
    status->add_flag("--json", json_, "print one JSON object");
    status->add_flag("--watch", watch, "repeat twice a second until interrupted");

    auto* turn = app.add_subcommand(
        "turn", "let encoder N's shaft turn at RPM revolutions per minute (0 stops it; negative turns back)");
    std::string argN, argValue;
    turn->add_option("N", argN, "encoder number")->required();
    turn->add_option("RPM", argValue, "speed, revolutions per minute")->required();

    auto* set = app.add_subcommand("set", "set encoder N's position to STEPS");
    set->add_option("N", argN, "encoder number")->required();
    set->add_option("STEPS", argValue, "position, steps (decimal)")->required();

    auto* fault = app.add_subcommand(
        "fault",
        "inject a fault:\n"
        "  fault KIND [PARAM] [--keep-run]  KIND: bus, peripheral, user, controller, warning, detect;\n"
        "                                   PARAM the parameter register in hex (segment << 8 | position)\n"
        "  fault encoder N NUMBER           encoder fault number 1 to 15 on encoder N\n"
        "  fault clear                      clear every injected fault");
    std::vector<std::string> faultArgs;
    bool keepRun = false;
    fault->add_option("ARGS", faultArgs, "KIND [PARAM] | encoder N NUMBER | clear")->required();
    fault->add_flag("--keep-run", keepRun, "a bus or controller fault leaves data transfer (RUN) running");

    auto* fail = app.add_subcommand("fail", "make a driver call fail with CODE (hex):\n"
                                            "  fail CALL CODE [--once]  CALL: open-mailbox, open-data, "
                                            "close, send, receive, read, write, diagnostic\n"
                                            "  fail clear               every call works again");
    std::vector<std::string> failArgs;
    bool once = false;
    fail->add_option("ARGS", failArgs, "CALL CODE | clear")->required();
    fail->add_flag("--once", once, "only the next such call fails");

    auto* confirm = app.add_subcommand(
        "confirm",
        "the next confirmation of SERVICE (e.g. START_DATA_TRANSFER_REQUEST):\n"
        "  confirm SERVICE negative CODE  refused with result CODE (hex); the service is not carried out\n"
        "  confirm SERVICE late MS        arrives after MS milliseconds\n"
        "  confirm SERVICE missing        never arrives; the service is not carried out\n"
        "  confirm clear                  forget what was set");
    std::vector<std::string> confirmArgs;
    confirm
        ->add_option("ARGS", confirmArgs, "SERVICE negative CODE | SERVICE late MS | SERVICE missing | clear")
        ->required();

    auto* writes =
        app.add_subcommand("writes", "the words written into encoder N's output slot, oldest first, with "
                                     "their times (ms since board start); 'writes clear' forgets them");
    writes->add_option("N", argN, "encoder number, or 'clear'")->required();
    writes->add_flag("--json", json_, "print one JSON object");

    auto* trace =
        app.add_subcommand("trace", "the driver calls served, with their records' fields and bytes");
    bool clearTrace = false;
    trace->add_flag("--json", json_, "print one JSON object");
    trace->add_flag("--clear", clearTrace, "forget the calls recorded so far");

    CLI11_PARSE(app, argc, argv);

    const bool defaultPath = socketPath.empty() && !std::getenv("IBSIM_SOCKET");
    if (socketPath.empty())
        socketPath = wire::DefaultSocketPath();

    try {
        if (serve->parsed()) {
            sim::RingConfig ring = ringFile.empty() ? sim::DemoRing() : ibsim::LoadRing(ringFile);
            if (confirmDelay)
                ring.confirmDelayMs = *confirmDelay;
            if (createDelay)
                ring.createDelayMs = *createDelay;
            std::string error;
            const int fd = ibsim::Listen(socketPath, defaultPath, error);
            if (fd < 0) {
                std::fprintf(stderr, "ibsim: %s\n", error.c_str());
                return 1;
            }
            ibsim::Service service(std::move(ring));
            std::fprintf(stderr, "ibsim: board with %d encoders at %u kbit/s listening at %s\n",
                         service.board().encoderCount(), service.board().ring().baudKbit, socketPath.c_str());
            return ibsim::Serve(service, fd, socketPath, watchParent);
        }
        if (status->parsed()) {
            do {
                json s = Ask(socketPath, {{"cmd", "status"}});
                if (watch && !json_)
                    std::printf("\033[H\033[2J");
                if (json_)
                    std::printf("%s\n", s.dump().c_str());
                else
                    PrintStatus(s);
                std::fflush(stdout);
                if (watch)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
            } while (watch);
            return 0;
        }
        if (turn->parsed()) {
            Ask(socketPath, {{"cmd", "turn"},
                             {"n", Decimal(argN, "encoder number", 1, 256)},
                             {"rpm", Number(argValue, "rpm")}});
            return 0;
        }
        if (set->parsed()) {
            Ask(socketPath, {{"cmd", "set"},
                             {"n", Decimal(argN, "encoder number", 1, 256)},
                             {"steps", Decimal(argValue, "position", 0, 0x1FFFFFF)}});
            return 0;
        }
        if (fault->parsed()) {
            const auto& a = faultArgs;
            if (a.size() == 1 && a[0] == "clear") {
                Ask(socketPath, {{"cmd", "fault-clear"}});
            } else if (a[0] == "encoder") {
                if (a.size() != 3)
                    throw UsageError("usage: ibsim fault encoder N NUMBER");
                Ask(socketPath, {{"cmd", "fault-encoder"},
                                 {"n", Decimal(a[1], "encoder number", 1, 256)},
                                 {"number", Decimal(a[2], "fault number", 1, 15)}});
            } else {
                if (a.size() > 2 || !sim::FaultKindFromName(a[0]))
                    throw UsageError(
                        "unknown fault '" + a[0] +
                        "' (bus, peripheral, user, controller, warning, detect, encoder, clear)");
                const int64_t parameter = a.size() == 2 ? Hexadecimal(a[1], "parameter register", 0xFFFF) : 0;
                Ask(socketPath,
                    {{"cmd", "fault"}, {"kind", a[0]}, {"parameter", parameter}, {"keep_run", keepRun}});
            }
            return 0;
        }
        if (fail->parsed()) {
            const auto& a = failArgs;
            if (a.size() == 1 && a[0] == "clear") {
                Ask(socketPath, {{"cmd", "fail-clear"}});
                return 0;
            }
            if (a.size() != 2 || !sim::CallFromName(a[0]))
                throw UsageError("usage: ibsim fail CALL CODE [--once]; CALL: open-mailbox, open-data, "
                                 "close, send, receive, read, write, diagnostic");
            Ask(socketPath, {{"cmd", "fail"},
                             {"call", a[0]},
                             {"code", Hexadecimal(a[1], "error code", 0x7FFFFFFF)},
                             {"once", once}});
            return 0;
        }
        if (confirm->parsed()) {
            const auto& a = confirmArgs;
            if (a.size() == 1 && a[0] == "clear") {
                Ask(socketPath, {{"cmd", "confirm-clear"}});
                return 0;
            }
            if (a.size() < 2 || !sim::ServiceCode(a[0]))
                throw UsageError("unknown service '" + a[0] +
                                 "' (ALARM_STOP_REQUEST, CREATE_CONFIGURATION_REQUEST, "
                                 "START_DATA_TRANSFER_REQUEST, S_READ_VALUE_REQ)");
            json c = {{"cmd", "confirm"}, {"service", a[0]}, {"kind", a[1]}};
            if (a[1] == "negative" && a.size() == 3)
                c["value"] = Hexadecimal(a[2], "result code", 0xFFFF);
            else if (a[1] == "late" && a.size() == 3)
                c["value"] = Decimal(a[2], "delay", 0, 600000);
            else if (!(a[1] == "missing" && a.size() == 2))
                throw UsageError("usage: ibsim confirm SERVICE negative CODE|late MS|missing");
            Ask(socketPath, c);
            return 0;
        }
        if (writes->parsed()) {
            if (argN == "clear") {
                Ask(socketPath, {{"cmd", "writes-clear"}});
                return 0;
            }
            json w = Ask(socketPath, {{"cmd", "writes"}, {"n", Decimal(argN, "encoder number", 1, 256)}});
            if (json_) {
                std::printf("%s\n", w.dump().c_str());
            } else {
                for (const auto& e : w["writes"])
                    std::printf("%.3f %s\n", e["t_ms"].get<double>(), e["word"].get<std::string>().c_str());
            }
            return 0;
        }
        if (trace->parsed()) {
            json t = Ask(socketPath, {{"cmd", "trace"}});
            if (clearTrace)
                Ask(socketPath, {{"cmd", "trace-clear"}});
            if (json_) {
                std::printf("%s\n", t.dump().c_str());
            } else {
                for (const auto& c : t["calls"]) {
                    std::printf("%.3f %s handle %d", c["t_ms"].get<double>(),
                                c["function"].get<std::string>().c_str(), c["handle"].get<int>());
                    if (c.contains("name"))
                        std::printf(" %s", c["name"].get<std::string>().c_str());
                    for (const auto& f : c["fields"])
                        std::printf(" %d", f.get<int>());
                    std::printf(" [%s] -> %04X\n", c["bytes"].get<std::string>().c_str(),
                                c["result"].get<int>() & 0xFFFF);
                }
            }
            return 0;
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ibsim: %s\n", e.what());
        return 2;
    } catch (const ibsim::RingFileError& e) {
        std::fprintf(stderr, "ibsim: %s\n", e.what());
        return 2;
    }
    return 0;
}
