// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission: commissioning a ring of absolute encoders from the command line - scan,
// apply a plan and verify it, report, snapshot, compare and restore.
#include "bus/BlackBoxFile.h"
#include "bus/FatalSignals.h"
#include "commission/Apply.h"
#include "commission/Bus.h"
#include "commission/Language.h"
#include "commission/Plan.h"
#include "commission/Readout.h"
#include "commission/Report.h"
#include "commission/Signing.h"
#include "commission/Snapshot.h"
#include "commission/Text.h"
#include "commission/Watch.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Format.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

using namespace commission;
using i18n::TrComposed;
using nlohmann::json;

namespace {

// What the command-line parser and the reader of input files say, worded where main shows it.
[[maybe_unused]] constexpr const char* kLowerLayerTexts[] = {
    i18n::TrNoop("Value %1 not in range %2 to %3"),
    i18n::TrNoop("%1 not in %2"),
    i18n::TrNoop("A subcommand is required"),
    i18n::TrNoop("%1 is required"),
    i18n::TrNoop("The following argument was not expected: %1"),
    i18n::TrNoop("The following arguments were not expected: %1"),
    i18n::TrNoop("Could not convert: %1 = %2"),
    i18n::TrNoop("cannot be opened: %1"),
    i18n::TrNoop("cannot be examined: %1"),
    i18n::TrNoop("cannot be read: %1"),
    i18n::TrNoop("is a folder, not a regular file"),
    i18n::TrNoop("is a FIFO, not a regular file"),
    i18n::TrNoop("is a socket, not a regular file"),
    i18n::TrNoop("is a device, not a regular file"),
    i18n::TrNoop("is not a regular file"),
    i18n::TrNoop("is larger than %1"),
};

// check-report's own exit codes beside 0 (signed and intact), 1 (changed) and 2 (not a report).
constexpr int kCheckUnsigned = 3; // intact but unsigned
constexpr int kCheckOtherKey = 4; // signed and intact, but not by the key given with --trust
constexpr const char* kCheckReportExitCodes =
    "Exit codes:\n"
    "  0  signed by the key it names (with --trust: by that key), intact\n"
    "  1  changed: report.json, report.xml, report.html or the signature does not match\n"
    "  2  not a report, or a file or key that cannot be read\n"
    "  3  intact but unsigned (its SHA-256 catches accidental changes, not edits)\n"
    "  4  signed and intact, but not by the key given with --trust";

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  done: every encoder passed, no difference found\n"
    "  1  a check failed (apply, restore) or a difference was found (diff)\n"
    "  2  bad arguments, plan, snapshot or report folder; nothing was sent\n"
    "  3  no board answers\n"
    "  4  the board's nodes are open by another program (enc_test connected?)\n"
    "  5  the bus did not start\n"
    "  6  bus fault during the run; the run stopped (the report says where)\n"
    "  128+N  ended by signal N (SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGTERM 143): the bus was\n"
    "     stopped, the report says where the run was interrupted";

struct Options {
    std::string language; // as given on the command line; empty when not given
    int first = 1, last = 64;
    bool json = false, dryRun = false, verbose = false;
    int settleMs = 0; // 0: from the length of the ring read
    int position = 0;
    std::string file, operatorName, reportDir;
    std::string trust;    // check-report: the public key the report must be signed with
    bool publish = false; // apply, restore, diff: the summary to the broker's reports topic
    BrokerOptions broker;
};

// Puts a run's summary on the broker. The exit code stays the run's: a report the broker did not
// acknowledge waits in the spool, and a line on stderr says so.
void PublishSummary(const Options& o, const json& summary) {
    try {
        PublishReport(o.broker, summary);
    } catch (const std::exception& e) {
        std::cerr << "enc_commission: "
                  << i18n::Tr("warning: the report is not published: %1", TrComposed(e.what())) << "\n";
    }
}

// `message` in English as the core words it, or already in the run's language.
int Fail(Exit code, const std::string& message) {
    std::cerr << "enc_commission: " << TrComposed(message) << "\n";
    return static_cast<int>(code);
}

// 128 + the signal's number, as a shell reports a program that a signal ended.
int SignalExit(int signal) {
    return 128 + signal;
}

// A run that ended on the bus: the bus fault's exit code, or the signal's (the bus stopped).
int FailRun(const BusError& e) {
    if (const auto* interrupted = dynamic_cast<const Interrupted*>(&e)) {
        std::cerr << "enc_commission: " << i18n::Tr("%1; the bus was stopped", TrComposed(e.what())) << "\n";
        return SignalExit(interrupted->signal());
    }
    return Fail(e.code(), e.what());
}

std::vector<int> Range(const Options& o) {
    std::vector<int> positions;
    for (int n = o.first; n <= o.last; ++n)
        positions.push_back(n);
    return positions;
}

// On a terminal, the phase a run is in as one line on stderr that the next phase overwrites and
// that is gone before the results are printed; into a pipe or a file nothing (with -v every
// phase stands on a line of its own instead).
class ProgressLine {
public:
    explicit ProgressLine(const Options& o) {
        const char* term = std::getenv("TERM");
        shown_ = !o.verbose && isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
                 std::string(term) != "dumb";
    }
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const std::string& phase) {
        if (!shown_)
            return;
        std::fprintf(stderr, "\r\033[K%s ...", phase.c_str());
        std::fflush(stderr);
        visible_ = true;
    }
    void clear() {
        if (!visible_)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        visible_ = false;
    }

private:
    bool shown_ = false;
    bool visible_ = false;
};

std::function<void(const std::string&)> BusLog(const Options& o) {
    if (!o.verbose)
        return {};
    return [](const std::string& line) { std::cerr << line << "\n"; };
}

// The operator named on the command line, else the login name ($USER, then $LOGNAME, then
// the account of the effective user, for cron jobs and services), so no report is anonymous.
std::string OperatorName(const Options& o) {
    if (!o.operatorName.empty())
        return ValidUtf8(o.operatorName);
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* name = std::getenv(variable); name && *name)
            return ValidUtf8(name);
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_name)
        return ValidUtf8(account->pw_name);
    return "";
}

// The host name for the JUnit report; "localhost" when it cannot be found.
std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return ValidUtf8(name);
}

// `positions` are the encoders read: the settle time must outlast the bus cycle of
// a ring that long.
ReadOptions ReadOpts(const Options& o, const std::vector<int>& positions) {
    ReadOptions r;
    r.settleMs =
        o.settleMs > 0
            ? o.settleMs
            : SettleMsFor(positions.empty() ? 0 : *std::max_element(positions.begin(), positions.end()));
    return r;
}

std::string Cell(const Reading& r, Param p, bool hex = false) {
    const auto v = r.get(p);
    if (!v)
        return "-";
    if (p == Param::Direction)
        return i18n::Tr(DirectionName(*v));
    if (hex)
        // A software version is one 16-bit word; a wider answer shows all eight digits.
        return *v <= 0xFFFFu ? platform::FormatHex4(*v, "0x") : platform::FormatHex8(*v, "0x");
    return std::to_string(*v);
}

void PrintTable(const std::vector<Reading>& readings) {
    // Column heads short enough for their columns in either language.
    std::printf("%-4s %-9s %-7s %-7s %-9s %-6s %-6s %-9s %-5s %-9s %s\n", i18n::Tr("enc").c_str(),
                i18n::Tr("serial").c_str(), i18n::Tr("sw").c_str(), i18n::Tr("hours").c_str(),
                i18n::Tr("steps").c_str(), i18n::Tr("revs").c_str(), i18n::Tr("dir").c_str(),
                i18n::Tr("preset").c_str(), i18n::Tr("flag").c_str(), i18n::Tr("shift").c_str(),
                i18n::Tr("state").c_str());
    for (const auto& r : readings) {
        if (!r.answered) {
            std::printf("%-4d %s\n", r.position,
                        i18n::Tr("no answer (in word %1)", platform::FormatHex8(r.lastIn)).c_str());
            continue;
        }
        std::printf("%-4d %-9s %-7s %-7s %-9s %-6s %-6s %-9s %-5s %-9s %s\n", r.position,
                    Cell(r, Param::Serial).c_str(), Cell(r, Param::SoftwareVersion, true).c_str(),
                    Cell(r, Param::OperatingTime).c_str(), Cell(r, Param::Steps).c_str(),
                    Cell(r, Param::Revolutions).c_str(), Cell(r, Param::Direction).c_str(),
                    Cell(r, Param::Preset).c_str(), Cell(r, Param::PresetFlag).c_str(),
                    Cell(r, Param::ZeroShift).c_str(),
                    r.fault ? TrComposed(FaultText(r.fault)).c_str() : "ok");
    }
}

int Scan(const Options& o, bool snapshot) {
    Bus bus(BusLog(o));
    try {
        bus.start();
        const int baud = bus.baudKbit();
        const auto readings = ReadEncoders(bus, Range(o), ReadOpts(o, Range(o)));
        bus.stop();
        if (snapshot) {
            std::cout << JsonDocument(MakeSnapshot(readings, baud, platform::IsoUtcNow()));
        } else if (o.json) {
            json list = json::array();
            for (const auto& r : readings)
                list.push_back(ReadingJson(r));
            std::cout << JsonDocument(json{{"baud_kbit", baud}, {"encoders", list}});
        } else {
            PrintTable(readings);
        }
        return 0;
    } catch (const BusError& e) {
        bus.stop();
        return FailRun(e);
    }
}

void PrintRun(const RunResult& run) {
    for (const auto& e : run.encoders) {
        std::string serial;
        if (e.before && e.before->get(Param::Serial))
            serial = i18n::Tr(" (serial %1)", *e.before->get(Param::Serial));
        if (e.passed()) {
            std::cout << i18n::Tr("encoder %1%2: passed", e.position, serial) << "\n";
            continue;
        }
        std::cout << i18n::Tr("encoder %1%2: FAILED", e.position, serial);
        const char* sep = " ";
        for (const auto& c : e.checks)
            if (!c.pass) {
                std::cout << sep
                          << i18n::Tr("%1: expected %2, measured %3", TrComposed(c.name),
                                      TrComposed(c.expected), TrComposed(c.measured));
                sep = "; ";
            }
        if (!e.note.empty())
            std::cout << " - " << TrComposed(e.note);
        std::cout << "\n";
    }
    if (!run.busFault.empty())
        std::cout << (run.interruptedBy ? i18n::Tr("run interrupted at encoder %1 (%2): %3", run.stoppedAt,
                                                   TrComposed(run.stoppedPhase), TrComposed(run.busFault))
                                        : i18n::Tr("run stopped at encoder %1 (%2): %3", run.stoppedAt,
                                                   TrComposed(run.stoppedPhase), TrComposed(run.busFault)))
                  << "\n";
}

// Writes the three report files; false (with the reason on stderr) when they cannot be written.
bool Report(const Options& o, const ReportInfo& info, const RunResult& run,
            const std::optional<SigningKey>& key) {
    try {
        WriteReports(o.reportDir, SealAndSign(ReportJson(info, run), key ? &*key : nullptr));
        return true;
    } catch (const std::exception& e) {
        Fail(Exit::BadInput, e.what());
        return false;
    }
}

// Runs targets, writes the report when asked, prints one line per encoder.
int Run(const Options& o, const std::vector<Target>& targets, ReportInfo info) {
    // The report folder must take files, and the technician's key (if there is one) must be
    // usable, before anything is sent.
    std::optional<SigningKey> key;
    if (!o.reportDir.empty()) {
        try {
            ProbeReportFolder(o.reportDir);
        } catch (const std::exception& e) {
            return Fail(Exit::BadInput,
                        i18n::Tr("%1: the report cannot be written there (%2)", o.reportDir, e.what()));
        }
        try {
            key = LoadSigningKey();
        } catch (const KeyError& e) {
            return Fail(Exit::BadInput, i18n::Tr("%1; the report cannot be signed", TrComposed(e.what())));
        }
    }
    Bus bus(BusLog(o));
    RunResult run;
    info.hostname = HostName();
    info.started = platform::IsoUtcNow();
    ProgressLine progress(o);
    try {
        progress.show(i18n::Tr("starting the bus"));
        bus.start();
    } catch (const BusError& e) {
        progress.clear();
        // A line that needs the report learns from it too that nothing was done.
        bus.stop();
        info.finished = platform::IsoUtcNow();
        RunResult notStarted = NotStarted(targets, e.what());
        if (const auto* interrupted = dynamic_cast<const Interrupted*>(&e))
            notStarted.interruptedBy = interrupted->signal();
        if (!o.reportDir.empty())
            Report(o, info, notStarted, key);
        return FailRun(e);
    }
    info.baudKbit = bus.baudKbit();
    ApplyOptions options;
    std::vector<int> positions;
    for (const auto& t : targets)
        positions.push_back(t.position);
    options.read = ReadOpts(o, positions);
    if (o.verbose)
        options.progress = [](const std::string& line) { std::cerr << line << "\n"; };
    else
        options.progress = [&progress](const std::string& line) { progress.show(line); };
    run = Apply(bus, targets, options);
    progress.show(i18n::Tr("stopping the bus"));
    bus.stop();
    progress.clear();
    info.finished = platform::IsoUtcNow();
    PrintRun(run);
    const bool reported = o.reportDir.empty() || Report(o, info, run, key);
    if (o.publish)
        PublishSummary(o, ReportSummary(SealAndSign(ReportJson(info, run), key ? &*key : nullptr).report));
    if (run.interruptedBy != 0) {
        std::cerr << "enc_commission: "
                  << i18n::Tr("interrupted by %1 at encoder %2 (%3); the bus was stopped",
                              TrComposed(SignalName(run.interruptedBy)), run.stoppedAt,
                              TrComposed(run.stoppedPhase))
                  << "\n";
        return SignalExit(run.interruptedBy);
    }
    // A signal after the run's last check ends the program the same way, once the run is done.
    if (ReceivedSignal() != 0)
        return SignalExit(ReceivedSignal());
    if (!run.busFault.empty())
        return Fail(Exit::BusFault, i18n::Tr("bus fault during the run: %1", TrComposed(run.busFault)));
    if (!run.passed())
        return static_cast<int>(Exit::Failed);
    // A run that passed but whose report is lost has not passed for a line that needs the report.
    return reported ? 0 : static_cast<int>(Exit::BadInput);
}

int ApplyCommand(const Options& o) {
    Plan plan;
    try {
        plan = LoadPlan(o.file);
    } catch (const PlanError& e) {
        return Fail(Exit::BadInput, e.what());
    }
    if (o.dryRun) {
        for (const auto& line : DryRun(plan.targets))
            std::cout << line << "\n";
        return 0;
    }
    ReportInfo info;
    info.command = "apply";
    info.operatorName = OperatorName(o);
    info.source = ValidUtf8(o.file);
    info.title = ValidUtf8(plan.title);
    info.sourceText = ValidUtf8(plan.text);
    return Run(o, plan.targets, info);
}

int DiffCommand(const Options& o) {
    json snapshot;
    try {
        snapshot = LoadSnapshot(o.file);
    } catch (const SnapshotError& e) {
        return Fail(Exit::BadInput, e.what());
    }
    Bus bus(BusLog(o));
    try {
        bus.start();
        const auto now =
            ReadEncoders(bus, SnapshotPositions(snapshot), ReadOpts(o, SnapshotPositions(snapshot)));
        bus.stop();
        const auto diffs = Compare(snapshot, now);
        json list = json::array();
        for (const auto& d : diffs)
            list.push_back(
                {{"position", d.position}, {"what", d.what}, {"reference", d.reference}, {"now", d.now}});
        if (o.publish)
            PublishSummary(o, DiffSummary(ValidUtf8(o.file), list, HostName()));
        if (o.json) {
            std::cout << JsonDocument(json{{"differences", list}});
        } else {
            for (const auto& d : diffs)
                std::cout << DifferenceLine(d) << "\n";
            if (diffs.empty())
                std::cout << i18n::Tr("no differences (%1 encoders)", now.size()) << "\n";
        }
        return diffs.empty() ? 0 : 1;
    } catch (const BusError& e) {
        bus.stop();
        return FailRun(e);
    }
}

int RestoreCommand(const Options& o) {
    json snapshot;
    try {
        snapshot = LoadSnapshot(o.file);
    } catch (const SnapshotError& e) {
        return Fail(Exit::BadInput, e.what());
    }
    const auto targets = RestoreTargets(snapshot, o.position);
    if (targets.empty())
        return Fail(Exit::BadInput, i18n::Tr("%1: no encoder at position %2", o.file, o.position));
    if (o.dryRun) {
        for (const auto& line : DryRun(targets))
            std::cout << line << "\n";
        return 0;
    }
    ReportInfo info;
    info.command = "restore";
    info.operatorName = OperatorName(o);
    info.source = ValidUtf8(o.file);
    info.sourceText = snapshot.dump(2);
    return Run(o, targets, info);
}

// The file beside report.json, or nothing when there is none to read.
std::optional<std::string> Beside(const std::string& reportPath, const char* name) {
    const auto slash = reportPath.rfind('/');
    const std::string path =
        (slash == std::string::npos ? std::string() : reportPath.substr(0, slash + 1)) + name;
    try {
        return ReadFile(path);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

int CheckReportCommand(const Options& o) {
    json report;
    std::optional<PublicKey> trusted;
    try {
        if (!o.trust.empty())
            trusted = LoadPublicKey(o.trust);
        report = json::parse(ReadFile(o.file));
    } catch (const KeyError& e) {
        return Fail(Exit::BadInput, Printable(e.what()));
    } catch (const FileError& e) {
        return Fail(Exit::BadInput, e.what());
    } catch (const json::exception&) {
        return Fail(Exit::BadInput, i18n::Tr("%1: not a JSON report", Printable(o.file)));
    }
    const std::string name = Printable(o.file);
    if (!report.is_object() || !report.contains("sha256"))
        return Fail(Exit::BadInput, i18n::Tr("%1: has no \"sha256\"", name));
    const Verification v =
        VerifyReport(report, Beside(o.file, "report.xml"), Beside(o.file, "report.html"), trusted);
    switch (v.verdict) {
    case Verdict::SignedIntact:
        std::cout << i18n::Tr("%1: signed by %2, intact", name, v.fingerprint) << "\n";
        return 0;
    case Verdict::Unsigned:
        std::cout << (trusted ? i18n::Tr("%1: intact but unsigned, not signed by the trusted key %2", name,
                                         Fingerprint(*trusted))
                              : i18n::Tr("%1: intact but unsigned", name))
                  << "\n";
        return kCheckUnsigned;
    case Verdict::OtherKey:
        std::cout << i18n::Tr("%1: signed by %2, intact, but not by the trusted key %3", name, v.fingerprint,
                              Fingerprint(*trusted))
                  << "\n";
        return kCheckOtherKey;
    case Verdict::Changed:
        break;
    }
    std::cout << i18n::Tr("%1: changed: %2", name, TrComposed(v.detail)) << "\n";
    return static_cast<int>(Exit::Failed);
}

int KeygenCommand() {
    try {
        const NewKey key = GenerateKey();
        std::cout << i18n::Tr("private key: %1 (mode 0600; keep it to yourself)", Printable(key.privatePath))
                  << "\n"
                  << i18n::Tr("public key: %1 (give it to whoever checks your reports)",
                              Printable(key.publicPath))
                  << "\n"
                  << i18n::Tr("fingerprint: %1", key.fingerprint) << "\n";
        return 0;
    } catch (const KeyError& e) {
        return Fail(Exit::BadInput, Printable(e.what()));
    } catch (const platform::IoError& e) {
        return Fail(Exit::BadInput, Printable(e.what()));
    }
}

// The language given with --language (the last one given), before the command line is parsed,
// so that everything the program says can be in it; nothing when none is given or the value is
// not a language (the parser then refuses it).
std::optional<i18n::Language> LanguageOnCommandLine(int argc, char** argv) {
    std::optional<i18n::Language> language;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        std::string_view value;
        if (arg == "--language" && i + 1 < argc)
            value = argv[++i];
        else if (arg.substr(0, 11) == "--language=")
            value = arg.substr(11);
        else
            continue;
        i18n::Language chosen;
        if (i18n::LanguageFromCode(value, chosen))
            language = chosen;
    }
    return language;
}

// The program; every failure that reaches here is reported by main.
int Main(int argc, char** argv, bool& signalIsNormalEnd) {
    // English unless German is chosen now or was chosen in an earlier run; never the locale's.
    const std::optional<i18n::Language> given = LanguageOnCommandLine(argc, argv);
    ChooseLanguage(given ? *given : RememberedLanguage().value_or(i18n::Language::English));
    CLI::App app{"enc_commission - commissioning a ring of absolute encoders: scan, parametrize and verify, "
                 "report, compare with a snapshot and restore.\nNeeds the board's nodes for itself: close "
                 "enc_test's connection (Stop) first."};
    app.footer(kExitCodes);
    app.set_version_flag("--version", std::string("enc_commission ") + ENC_COMMISSION_VERSION);
    app.require_subcommand(1);
    app.fallthrough(); // -v and --settle-ms may stand after the command too
    Options o;
    app.add_flag("-v,--verbose", o.verbose,
                 "show the firmware exchanges and the phases of the run on stderr");
    app.add_option("--language", o.language,
                   "language of the output and the reports, remembered for later runs: en (the default) or "
                   "de; JSON output is the same in both")
        ->check(CLI::IsMember({"en", "de"}));
    std::string capturePath;
    app.add_option("--capture", capturePath,
                   "write every driver call of the run into FILE, a capture "
                   "(/usr/share/doc/enc-commission/capture.md)");
    app.add_option("--settle-ms", o.settleMs,
                   "how long an answer of an encoder in velocity or cam mode must stand unchanged in the in "
                   "word, ms (default: 8, more for a ring beyond 64 encoders)")
        ->check(CLI::Range(1, 1000));

    auto range = [&o](CLI::App* sub) {
        sub->add_option("--first", o.first, "first encoder")
            ->check(CLI::Range(1, kMaxPosition))
            ->capture_default_str();
        sub->add_option("--last", o.last, "last encoder")
            ->check(CLI::Range(1, kMaxPosition))
            ->capture_default_str();
    };
    auto report = [&o](CLI::App* sub) {
        sub->add_option("--operator", o.operatorName,
                        "name of the operator, for the report (default: the login name)");
        sub->add_option("--report", o.reportDir, "folder for report.json, report.xml and report.html");
        sub->add_flag("--dry-run", o.dryRun, "print the words and waits it would send; send nothing");
    };
    auto publish = [&o](CLI::App* sub) {
        sub->add_flag("--publish", o.publish,
                      "put the report's summary and its SHA-256 on the broker's reports topic (QoS 1; "
                      "spooled until the broker acknowledges it)");
        AddBrokerOptions(sub, o.broker);
    };

    auto* scan =
        app.add_subcommand("scan", "start the bus and read every parameter of each encoder of the range");
    range(scan);
    scan->add_flag("--json", o.json, "one JSON document instead of the table");
    scan->footer(kExitCodes);

    auto* apply = app.add_subcommand("apply", "parametrize the encoders a plan names, read back what it set "
                                              "and judge it; exit code 0 only if every encoder passed");
    apply->add_option("PLAN", o.file, "plan file (TOML)")->required();
    report(apply);
    publish(apply);
    apply->footer(
        std::string("Plan: [[range]] tables with first, last (1..128), and any of steps, revolutions,\n"
                    "direction (\"right\"/\"left\"), preset, zero_shift, serials (one per encoder),\n"
                    "or resolution (a preset's caption, e.g. \"18 Bit\");\n"
                    "an optional title. See /usr/share/doc/enc-commission/commissioning.md.\n") +
        kExitCodes);

    auto* snapshot = app.add_subcommand(
        "snapshot", "print the ring's reference parameters as JSON (keyed by position and serial)");
    range(snapshot);
    snapshot->footer(kExitCodes);

    auto* diff = app.add_subcommand(
        "diff", "compare the ring with a snapshot: what changed, which encoder was replaced");
    diff->add_option("SNAPSHOT", o.file, "snapshot file (from enc_commission snapshot)")->required();
    diff->add_flag("--json", o.json, "the differences as JSON");
    publish(diff);
    diff->footer(kExitCodes);

    auto* restore =
        app.add_subcommand("restore", "write a snapshot's reference parameters onto the encoders now "
                                      "at its positions, then verify them as apply does");
    restore->add_option("SNAPSHOT", o.file, "snapshot file (from enc_commission snapshot)")->required();
    restore->add_option("--position", o.position, "only the encoder at this position (a replacement)")
        ->check(CLI::Range(1, kMaxPosition));
    report(restore);
    publish(restore);
    restore->footer(kExitCodes);

    auto* checkReport =
        app.add_subcommand("check-report", "tell whether a report.json still matches its SHA-256");
    checkReport->add_option("REPORT", o.file, "report.json of an apply or restore run")->required();
    checkReport->add_option(
        "--trust", o.trust,
        "the public key (a .pub file or 64 hexadecimal digits) the report must be signed with");
    checkReport->footer(kCheckReportExitCodes);

    WatchOptions watchOptions;
    auto* watch = AddWatchCommand(app, watchOptions);

    auto* keygen =
        app.add_subcommand("keygen", "make the key pair that signs your reports (Ed25519; the private "
                                     "key goes to $XDG_CONFIG_HOME/enc-test/, mode 0600)");
    keygen->footer(
        "Exit codes: 0 made, 2 a key is there already (it is never overwritten) or cannot be written.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser's own message, in German as the parser would have put it in English.
        if (e.get_exit_code() != 0 && i18n::CurrentLanguage() == i18n::Language::German) {
            std::cerr << TrComposed(e.what()) << "\n"
                      << i18n::Tr("Run with --help for more information.") << "\n";
            return static_cast<int>(Exit::BadInput);
        }
        const int r = app.exit(e);
        return r == 0 ? 0 : static_cast<int>(Exit::BadInput);
    }
    // A language given is remembered for the next runs; a run goes on without it.
    if (given) {
        try {
            RememberLanguage(*given);
        } catch (const std::exception& e) {
            std::cerr << "enc_commission: "
                      << i18n::Tr("warning: the language is not remembered: %1", TrComposed(e.what()))
                      << "\n";
        }
    }
    // The broker's settings are checked before anything is sent.
    if (o.publish) {
        if (o.broker.url.empty())
            return Fail(Exit::BadInput, i18n::Tr("--publish needs --broker"));
        try {
            LinkOptionsOf(o.broker);
        } catch (const plantlink::SetupError& e) {
            return Fail(Exit::BadInput, e.what());
        }
    } else if (!o.broker.url.empty()) {
        return Fail(Exit::BadInput, i18n::Tr("--broker is for --publish"));
    }
    if (o.first > o.last)
        return Fail(Exit::BadInput, i18n::Tr("--first %1 is above --last %2", o.first, o.last));

    std::optional<bus::CaptureRun> capture;
    if (!capturePath.empty()) {
        std::string commandLine = "enc_commission";
        for (int i = 1; i < argc; ++i)
            commandLine += std::string(" ") + argv[i];
        try {
            capture.emplace(capturePath, std::string("enc_commission ") + ENC_COMMISSION_VERSION,
                            commandLine);
        } catch (const std::exception& e) {
            return Fail(Exit::BadInput, e.what());
        }
    }
    const auto run = [&]() -> int {
        if (*watch) {
            signalIsNormalEnd = true; // watch ends on SIGTERM or SIGINT and says with what code
            return RunWatch(watchOptions, *watch, o.settleMs);
        }
        if (*scan)
            return Scan(o, false);
        if (*snapshot)
            return Scan(o, true);
        if (*apply)
            return ApplyCommand(o);
        if (*diff)
            return DiffCommand(o);
        if (*checkReport)
            return CheckReportCommand(o);
        if (*keygen)
            return KeygenCommand();
        return RestoreCommand(o);
    };
    const int status = run();
    if (capture) {
        const std::string error = capture->close();
        if (!error.empty())
            std::cerr << "enc_commission: " << i18n::Tr("%1; the capture ends there", TrComposed(error))
                      << "\n";
    }
    return status;
}

} // namespace

// No exception ends the program through std::terminate: whatever escapes a command is named on
// standard error (the bus was stopped by then, as the connection's destructor stops it).
int main(int argc, char** argv) {
    bus::InstallFatalSignalStop("enc_commission");
    try {
        bool signalIsNormalEnd = false;
        const int code = Main(argc, argv, signalIsNormalEnd);
        // A termination signal noted while the bus ran ends the program as the signal would have.
        return ReceivedSignal() != 0 && !signalIsNormalEnd ? SignalExit(ReceivedSignal()) : code;
    } catch (const std::exception& e) {
        return Fail(Exit::BadInput, i18n::Tr("cannot go on: %1", TrComposed(e.what())));
    } catch (...) {
        return Fail(Exit::BadInput, i18n::Tr("cannot go on: an unknown error"));
    }
}
