// SPDX-License-Identifier: GPL-3.0-or-later
// ibsim: the simulated controller board (serve) and the commands that inspect and steer it.
// One function per command; the command line is CLI11's, with a subcommand for every form.
#include "capture/CaptureFile.h"
#include "ibsim/CaptureCommands.h"
#include "ibsim/RingFile.h"
#include "ibsim/Server.h"
#include "ibsim/Service.h"
#include "platform/Format.h"
#include "profile/Decoder.h"
#include "wire/Socket.h"
#include "wire/Wire.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef IBSIM_VERSION
#define IBSIM_VERSION "unknown"
#endif

using nlohmann::json;

namespace {

// Exit codes (docs/board.md lists them).
constexpr int kExitOk = 0;
constexpr int kExitCannotServe = 1; // serve: the socket could not be set up
constexpr int kExitUsage = 2;       // bad command line or ring file, or refused by the board
constexpr int kExitNoBoard = 3;     // no board answers at the socket
constexpr int kExitDiffers = 1;     // replay-status: the client's writes or sends differed from the capture

constexpr int kAnswerTimeoutMs = 2000;                 // longest wait for the board's answer, ms
constexpr int kTraceTimeoutMs = 20000;                 // a full trace is some 21 MB of JSON to write and send
constexpr uint32_t kMaxAnswerBytes = 64 * 1024 * 1024; // a full trace is far longer than a request
constexpr auto kWatchInterval = std::chrono::milliseconds(500);
constexpr int kMaxAnswerDepth = 32; // the board's answers nest 6 levels at most

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct NoBoard : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Arguments ----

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
                         platform::FormatHex8(static_cast<uint32_t>(hi)) + ")");
    return v;
}

// A decimal number, nothing trailing: digits with an optional sign, point and exponent. Unlike
// strtod, no hexadecimal ("0x10") and no leading blanks; infinity and NaN are refused as such.
double Number(const std::string& text, const char* what) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first; // from_chars takes no plus sign
    double v = 0;
    const auto [end, error] = std::from_chars(first, last, v, std::chars_format::general);
    if (error == std::errc() && end == last && !std::isfinite(v))
        throw UsageError("bad " + std::string(what) + " '" + text + "' (not a finite number)");
    if (first == last || error != std::errc() || end != last)
        throw UsageError("bad " + std::string(what) + " '" + text + "' (expected a decimal number)");
    return v;
}

// CLI11 takes a word that starts with '-' and not with a digit for short options: "-inf",
// "-nan" and "-.5" would each leave the command saying only that its argument is missing. No
// option of ibsim has a one-letter name but -h, so such a word that is a number was meant as
// one: an infinity or NaN is refused as what it is, and "-.5" is handed on as "-0.5".
std::vector<std::string> NegativeNumbersAsArguments(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 1; i < words.size(); ++i) {
        std::string& word = words[i];
        if (word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1])))
            continue;
        double v = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (error != std::errc() || end != word.data() + word.size())
            continue;
        if (!std::isfinite(v))
            throw UsageError("bad number '" + word + "' (not a finite number)");
        if (word[1] == '.')
            word.insert(1, "0");
    }
    return words;
}

// The parsers above as CLI11 validators: a bad argument is refused while the line is parsed.
CLI::Validator Checked(std::function<void(const std::string&)> parse, std::string description) {
    return CLI::Validator(
        [parse](std::string& text) {
            try {
                parse(text);
                return std::string();
            } catch (const UsageError& e) {
                return std::string(e.what());
            }
        },
        std::move(description));
}
CLI::Validator DecimalIn(const char* what, int64_t lo, int64_t hi) {
    return Checked([=](const std::string& t) { Decimal(t, what, lo, hi); },
                   std::to_string(lo) + ".." + std::to_string(hi));
}
CLI::Validator HexUpTo(const char* what, int64_t hi) {
    return Checked([=](const std::string& t) { Hexadecimal(t, what, hi); }, "HEX");
}

// A speed: finite and within what the board accepts.
double Rpm(const std::string& text) {
    const double v = Number(text, "rpm");
    if (std::fabs(v) > sim::kMaxRpm)
        throw UsageError("bad rpm '" + text + "' (expected -" +
                         std::to_string(static_cast<int>(sim::kMaxRpm)) + " to " +
                         std::to_string(static_cast<int>(sim::kMaxRpm)) + ")");
    return v;
}
CLI::Validator RpmNumber() {
    return Checked([](const std::string& t) { Rpm(t); }, "NUMBER");
}

const CLI::Validator kEncoderNumber = DecimalIn("encoder number", 1, sim::kMaxEncoders);

// ---- Talking to the board ----

// True when the socket lies in a default folder, which must be the user's own.
bool g_defaultFolder = false;

// An answer of the board that is not what this program reads.
[[noreturn]] void Malformed(const std::string& what) {
    throw UsageError("the board sent a malformed answer: " + what);
}

// Sends one control command. Throws NoBoard when no board answers, UsageError with the
// board's refusal.
json Ask(const std::string& path, const json& command, int timeoutMs = kAnswerTimeoutMs) {
    std::string error;
    if (g_defaultFolder && !wire::CheckPrivateFolder(wire::SocketFolder(path), false, error)) {
        struct stat st;
        if (lstat(wire::SocketFolder(path).c_str(), &st) != 0)
            throw NoBoard("no board at " + path);
        throw NoBoard(error);
    }
    const int fd = wire::Connect(path, kAnswerTimeoutMs);
    if (fd < 0)
        throw NoBoard("no board at " + path);
    std::vector<uint8_t> reply;
    const bool ok = wire::Exchange(fd, wire::Writer().u8(wire::kControl).str32(command.dump()), reply,
                                   timeoutMs, kMaxAnswerBytes);
    close(fd);
    if (!ok)
        throw NoBoard("the board at " + path + " did not answer");
    wire::Reader r(reply.data(), reply.size());
    r.i32();
    // The board's answers nest a few levels deep; a deeper one is refused before anything walks
    // it (printing a value recurses once per level, and would overflow the stack).
    bool tooDeep = false;
    json answer = json::parse(
        r.str32(),
        [&tooDeep](int depth, json::parse_event_t, json&) {
            tooDeep = tooDeep || depth > kMaxAnswerDepth;
            return true;
        },
        false);
    if (answer.is_discarded())
        throw UsageError("the board sent an answer that is not JSON");
    if (tooDeep)
        Malformed("it nests deeper than " + std::to_string(kMaxAnswerDepth) + " levels");
    if (!answer.is_object())
        Malformed("it is not a JSON object");
    if (const auto refusal = answer.find("error"); refusal != answer.end()) {
        if (!refusal->is_string())
            Malformed("'error' must be a text");
        throw UsageError(refusal->get<std::string>());
    }
    return answer;
}

// ---- Checking the board's answers ----
// Every field the commands print or decode is checked for its type and range before it is
// used, so that a board of another version (or a broken one) gets a clear refusal instead of
// output that is wrong, missing, or a crash.

void Expect(bool ok, const char* key, const std::string& where, const char* what) {
    if (!ok)
        Malformed("'" + std::string(key) + "' " + (where.empty() ? "" : "of " + where + " ") + "must be " +
                  what);
}

const json& Member(const json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end())
        Malformed((where.empty() ? std::string("the answer") : where) + " has no '" + key + "'");
    return *it;
}

void ExpectText(const json& object, const char* key, const std::string& where = {}) {
    Expect(Member(object, key, where).is_string(), key, where, "a text");
}

void ExpectFlag(const json& object, const char* key, const std::string& where = {}) {
    Expect(Member(object, key, where).is_boolean(), key, where, "true or false");
}

void ExpectNumber(const json& object, const char* key, const std::string& where = {}) {
    const json& v = Member(object, key, where);
    Expect(v.is_number() && std::isfinite(v.get<double>()), key, where, "a finite number");
}

void ExpectInteger(const json& v, const char* key, const std::string& where, int64_t lo, int64_t hi) {
    bool ok = false;
    if (v.is_number_unsigned()) // beyond int64_t when large: compared as unsigned
        ok = std::cmp_greater_equal(v.get<uint64_t>(), lo) && std::cmp_less_equal(v.get<uint64_t>(), hi);
    else if (v.is_number_integer())
        ok = v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
    Expect(ok, key, where, ("an integer from " + std::to_string(lo) + " to " + std::to_string(hi)).c_str());
}

void ExpectInteger(const json& object, const char* key, int64_t lo, int64_t hi,
                   const std::string& where = {}) {
    ExpectInteger(Member(object, key, where), key, where, lo, hi);
}

// Eight hexadecimal digits: a process data word.
void ExpectWord(const json& object, const char* key, const std::string& where = {}) {
    const json& v = Member(object, key, where);
    bool ok = v.is_string() && v.get_ref<const std::string&>().size() == 8;
    if (ok)
        for (char c : v.get_ref<const std::string&>())
            ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    Expect(ok, key, where, "eight hexadecimal digits");
}

const json& ExpectList(const json& object, const char* key, const std::string& where = {}) {
    const json& v = Member(object, key, where);
    Expect(v.is_array(), key, where, "a list");
    return v;
}

void ExpectObject(const json& v, const std::string& where) {
    if (!v.is_object())
        Malformed(where + " is not an object");
}

void CheckStatus(const json& s) {
    ExpectText(s, "state");
    ExpectInteger(s, "status", 0, 0xFFFF);
    ExpectInteger(s, "parameter", 0, 0xFFFF);
    ExpectInteger(s, "baud_kbit", 1, 1000000);
    ExpectNumber(s, "cycle_us");
    const json& encoders = ExpectList(s, "encoders");
    Expect(encoders.size() <= static_cast<size_t>(sim::kMaxEncoders), "encoders", {},
           ("at most " + std::to_string(sim::kMaxEncoders) + " entries").c_str());
    size_t i = 0;
    for (const json& e : encoders) {
        const std::string where = "encoders[" + std::to_string(i++) + "]";
        ExpectObject(e, where);
        ExpectInteger(e, "n", 1, sim::kMaxEncoders, where);
        ExpectFlag(e, "present", where);
        ExpectWord(e, "in", where);
        ExpectWord(e, "out", where);
        ExpectInteger(e, "position", 0, 0xFFFFFFFF, where);
        ExpectNumber(e, "rpm", where);
        ExpectText(e, "mode", where);
        ExpectInteger(e, "fault", 0, 15, where);
        ExpectFlag(e, "taking_over", where);
    }
}

void CheckWrites(const json& w, int64_t n) {
    ExpectInteger(w, "encoder", n, n);
    size_t i = 0;
    for (const json& e : ExpectList(w, "writes")) {
        const std::string where = "writes[" + std::to_string(i++) + "]";
        ExpectObject(e, where);
        ExpectNumber(e, "t_ms", where);
        ExpectWord(e, "word", where);
    }
}

void CheckTrace(const json& t) {
    size_t i = 0;
    for (const json& c : ExpectList(t, "calls")) {
        const std::string where = "calls[" + std::to_string(i++) + "]";
        ExpectObject(c, where);
        ExpectNumber(c, "t_ms", where);
        ExpectText(c, "function", where);
        ExpectInteger(c, "handle", INT32_MIN, INT32_MAX, where);
        if (c.contains("name"))
            ExpectText(c, "name", where);
        for (const json& f : ExpectList(c, "fields", where))
            ExpectInteger(f, "fields", where, INT32_MIN, INT32_MAX);
        ExpectText(c, "bytes", where);
        ExpectInteger(c, "result", INT32_MIN, INT32_MAX, where);
    }
}

// The board's answer to a status, writes or trace command, checked.
json AskStatus(const std::string& path) {
    json s = Ask(path, {{"cmd", "status"}});
    CheckStatus(s);
    return s;
}

json AskWrites(const std::string& path, int64_t n) {
    json w = Ask(path, {{"cmd", "writes"}, {"n", n}});
    CheckWrites(w, n);
    return w;
}

// ---- Output ----

std::string Format(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// ---- Decoding with the encoder profile ----

uint32_t HexWord(const json& j) {
    return static_cast<uint32_t>(std::stoul(j.get<std::string>(), nullptr, 16));
}

// The profile of --profile, or the built-in one.
const profile::Profile& ProfileOf(const std::string& path) {
    static std::optional<profile::Profile> loaded;
    if (path.empty())
        return profile::Profile::Default();
    if (!loaded) {
        try {
            loaded = profile::Profile::Load(path);
        } catch (const profile::ProfileError& e) {
            throw UsageError(e.what());
        }
    }
    return *loaded;
}

// Names the words of one encoder's write list, oldest first, and leaves the tracker in the
// state they put the encoder in.
void NameWrites(json& writes, profile::Tracker& tracker) {
    for (json& w : writes)
        w["name"] = tracker.written(HexWord(w["word"]));
}

json DecodedJson(const profile::Decoded& d, const profile::Profile& p) {
    json j;
    j["mode"] = profile::ModeKindName(d.kind());
    j["label"] = d.mode ? d.mode->label : "";
    j["fault"] = d.fault;
    j["fault_name"] = p.faultName(d.fault);
    json bits = json::array();
    for (const profile::StatusBitDef& b : p.statusBits)
        if ((d.word >> b.bit) & 1u)
            bits.push_back(b.name);
    j["status_bits"] = bits;
    json fields = json::array();
    for (int i = 0; i < d.fieldCount; ++i) {
        const profile::DecodedField& f = d.fields[static_cast<size_t>(i)];
        json field = {{"name", f.def->name}, {"raw", f.raw}, {"unit", f.def->unit}};
        if (f.def->scaled()) {
            field["scaled"] = f.scaled;
            field["scaled_unit"] = f.def->scaledUnit;
        }
        fields.push_back(field);
    }
    j["fields"] = fields;
    if (d.hasPosition) {
        j["position"] = d.position;
        if (d.stepsPerRevolution > 0) {
            j["revolutions"] = d.revolutions();
            j["steps_in_revolution"] = d.stepsInRevolution();
        }
    }
    if (d.hasSpeed) {
        j["speed_steps_s"] = d.stepsPerSecond;
        j["speed_rpm"] = d.rpm;
    }
    if (d.hasReadout)
        j["readout"] = {{"name", std::string(d.readoutName)}, {"value", d.readoutValue}};
    j["text"] = profile::Summary(d, p);
    return j;
}

std::string StatusLine(const json& s) {
    return "state " + s["state"].get<std::string>() + "   status " +
           platform::FormatHex4(static_cast<uint32_t>(s["status"].get<int>())) + "   parameter " +
           platform::FormatHex4(static_cast<uint32_t>(s["parameter"].get<int>())) +
           Format("   %d kbit/s   cycle %.1f us", s["baud_kbit"].get<int>(), s["cycle_us"].get<double>());
}

// The decoded columns, the tool's ring window's: mode, position in steps and in revolutions +
// steps, speed, fault number and name, status bits, and a word for how the encoder stands; the
// profile's one-line summary follows (the read-out's name and value among it). The names in them
// are the profile's own.
constexpr const char* kDecodedFormat = "%-22s  %10s  %-16s  %10s  %-24s  %-10s  %-24s  %s";

std::string EncoderHead(const std::string& profileName) {
    return Format("%3s  %-8s  %-8s  %10s  %8s  %-8s  %5s  ", "n", "in", "out", "position", "rpm", "mode",
                  "fault") +
           Format(kDecodedFormat, "decoded mode", "steps", "revs + steps", "rpm", "fault", "state",
                  "status bits", ("decoded (profile " + profileName + ")").c_str());
}

std::string EncoderNote(const json& e) {
    if (!e["present"].get<bool>())
        return "missing";
    if (e["taking_over"].get<bool>())
        return "taking over";
    return "";
}

// The decoded columns of one encoder's in word (see DecodedJson).
std::string DecodedColumns(const json& e) {
    const json& d = e["decoded"];
    const std::string steps = d.contains("position") ? std::to_string(d["position"].get<int64_t>()) : "-";
    const std::string turns = d.contains("revolutions")
                                  ? std::to_string(d["revolutions"].get<int64_t>()) + " rev + " +
                                        std::to_string(d["steps_in_revolution"].get<int64_t>())
                                  : "-";
    const std::string rpm = d.contains("speed_rpm") ? Format("%.2f", d["speed_rpm"].get<double>()) : "-";
    const int fault = d["fault"].get<int>();
    const std::string faultText =
        fault == 0 ? "0" : std::to_string(fault) + " " + d["fault_name"].get<std::string>();
    std::string bits;
    for (const auto& b : d["status_bits"])
        bits += (bits.empty() ? "" : ", ") + b.get<std::string>();
    const std::string label =
        d["label"].get<std::string>().empty() ? "unbekannt" : d["label"].get<std::string>();
    const std::string state = !e["present"].get<bool>() ? "keine Antwort" : fault != 0 ? "Störung" : "ok";
    return Format(kDecodedFormat, label.c_str(), steps.c_str(), turns.c_str(), rpm.c_str(), faultText.c_str(),
                  state.c_str(), bits.c_str(), d["text"].get<std::string>().c_str());
}

std::string EncoderRow(const json& e) {
    std::string row =
        Format("%3d  %s  %s  %10u  %8.2f  %-8s  %5d  ", e["n"].get<int>(), e["in"].get<std::string>().c_str(),
               e["out"].get<std::string>().c_str(), e["position"].get<unsigned>(), e["rpm"].get<double>(),
               e["mode"].get<std::string>().c_str(), e["fault"].get<int>());
    if (e.contains("decoded"))
        row += DecodedColumns(e);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!EncoderNote(e).empty())
        row += "   (" + EncoderNote(e) + ")";
    return row;
}

// The size of the terminal standard output goes to, when it is one.
std::optional<winsize> TerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return std::nullopt;
    return size;
}

// The line cut to `columns` characters (of UTF-8 text), so that it takes one row of the screen.
std::string CutTo(const std::string& line, size_t columns) {
    size_t characters = 0;
    for (size_t at = 0; at < line.size(); ++at) {
        if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            continue; // a continuation byte of the character before
        if (characters++ == columns)
            return line.substr(0, at);
    }
    return line;
}

// The status as lines; on a screen of the given size (watch mode on a terminal) as many
// encoders as fit, then one line for the rest, each line cut to the screen's width.
std::vector<std::string> StatusLines(const json& s, const std::string& profileName,
                                     std::optional<winsize> screen) {
    std::vector<std::string> lines = {StatusLine(s), EncoderHead(profileName)};
    for (const auto& e : s["encoders"])
        lines.push_back(EncoderRow(e));
    if (!screen)
        return lines;
    // The last row stays free for the cursor: a full screen would scroll its first line away.
    const size_t rows = std::max<size_t>(4, screen->ws_row - 1u);
    if (lines.size() > rows) {
        const size_t hidden = lines.size() - (rows - 1);
        lines.resize(rows - 1);
        lines.push_back(Format("... %zu more encoders (a taller window shows them; without --watch or into a "
                               "pipe all are printed)",
                               hidden));
    }
    for (std::string& line : lines)
        line = CutTo(line, screen->ws_col);
    return lines;
}

void PrintStatus(const json& s, const std::string& profileName, std::optional<winsize> screen) {
    for (const std::string& line : StatusLines(s, profileName, screen))
        std::printf("%s\n", line.c_str());
}

std::string WriteLine(const json& w) {
    std::string line = Format("%.3f %s", w["t_ms"].get<double>(), w["word"].get<std::string>().c_str());
    if (w.contains("name") && !w["name"].get<std::string>().empty())
        line += " " + w["name"].get<std::string>();
    return line;
}

std::string TraceLine(const json& c) {
    std::string line = Format("%.3f %s handle %d", c["t_ms"].get<double>(),
                              c["function"].get<std::string>().c_str(), c["handle"].get<int>());
    if (c.contains("name"))
        line += " " + c["name"].get<std::string>();
    for (const auto& f : c["fields"])
        line += " " + std::to_string(f.get<int>());
    return line + " [" + c["bytes"].get<std::string>() + "] -> " +
           platform::FormatHex4(static_cast<uint32_t>(c["result"].get<int>()));
}

// ---- Commands ----

struct Context {
    std::string socket;       // where the board listens
    bool defaultPath = false; // neither --socket nor IBSIM_SOCKET chose it
};

using Runner = std::function<int(const Context&)>;
struct Command {
    CLI::App* app;
    Runner run;
};

std::string Names(const CLI::App* app) {
    std::string list;
    for (const auto* sub : app->get_subcommands([](const CLI::App*) { return true; }))
        list += (list.empty() ? "" : ", ") + sub->get_name();
    return list;
}

// Words the command line holds beyond what its commands take end at the program (every
// command lets them fall through). The first is refused for the innermost command given: as
// an unknown subcommand, with the list of its subcommands, where that command takes words of
// no other kind.
void RefuseStrays(const CLI::App& program) {
    const auto stray = program.remaining(true);
    if (stray.empty())
        return;
    const CLI::App* inner = &program;
    std::string path = program.get_name();
    while (!inner->get_subcommands().empty()) {
        inner = inner->get_subcommands().front();
        path += " " + inner->get_name();
    }
    const std::string& word = stray.front();
    const bool takesWords =
        !inner->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    if (word.rfind('-', 0) == 0)
        throw UsageError("unknown option '" + word + "' (see '" + path + " --help')");
    if (!takesWords && !Names(inner).empty())
        throw UsageError("unknown subcommand '" + word + "' of '" + path + "' (" + Names(inner) + ")");
    throw UsageError("unexpected argument '" + word + "' (see '" + path + " --help')");
}

// A command made of subcommands of its own (the program, fault, fail, confirm and its services).
class Group {
public:
    Group(CLI::App* app, std::string path) : app_(app), path_(std::move(path)) {}
    CLI::App* app() const { return app_; }
    // The subcommand that was given; throws UsageError when none was.
    CLI::App* chosen() const {
        const auto given = app_->get_subcommands();
        if (given.empty())
            throw UsageError("'" + path_ + "' needs a subcommand (" + Names(app_) + ")");
        return given.front();
    }

private:
    CLI::App* app_;
    std::string path_;
};

Command AddServe(CLI::App& app) {
    struct Args {
        std::string ring;
        std::optional<uint32_t> confirmDelay, createDelay;
        pid_t watchParent = 0;
        std::string replay;
    };
    auto a = std::make_shared<Args>();
    auto* c =
        app.add_subcommand("serve", "run the board in the foreground (default: the built-in demo ring); "
                                    "ends on SIGTERM or SIGINT and removes its socket");
    c->add_option("--ring", a->ring, "ring description file (TOML)")->check(CLI::ExistingFile);
    c->add_option("--confirm-delay", a->confirmDelay, "delay of a confirmation, ms (default 5)")
        ->check(CLI::Range(0u, sim::kMaxDelayMs));
    c->add_option("--create-delay", a->createDelay,
                  "delay of the CREATE_CONFIGURATION_REQUEST confirmation, ms (default 50)")
        ->check(CLI::Range(0u, sim::kMaxDelayMs));
    c->add_option(
         "--replay", a->replay,
         "answer from capture FILE of enc_test or enc_commission; the writes and sends that come are "
         "compared with it (see replay-status)")
        ->type_name("FILE");
    c->add_option("--watch-parent", a->watchParent, "end when process PID is no longer this board's parent")
        ->group("");
    return {
        c, [a](const Context& ctx) {
            sim::RingConfig ring = a->ring.empty() ? sim::DemoRing() : ibsim::LoadRing(a->ring);
            if (a->confirmDelay)
                ring.confirmDelayMs = *a->confirmDelay;
            if (a->createDelay)
                ring.createDelayMs = *a->createDelay;
            if (const std::string problem = sim::RingSizeProblem(ring.encoders.size()); !problem.empty())
                throw UsageError((a->ring.empty() ? std::string("the demo ring") : a->ring) + ": " + problem);
            // A capture that cannot be replayed is refused before the socket is taken.
            std::optional<capture::Capture> recorded;
            if (!a->replay.empty()) {
                try {
                    recorded = capture::ReadCaptureFile(a->replay);
                } catch (const capture::CaptureError& e) {
                    throw UsageError(e.what());
                }
                if (recorded->calls.empty())
                    throw UsageError(a->replay + ": holds no driver call to replay");
            }
            std::string error;
            const ibsim::Listening listening = ibsim::Listen(ctx.socket, ctx.defaultPath, error);
            if (listening.fd < 0) {
                std::fprintf(stderr, "ibsim: %s\n", error.c_str());
                return kExitCannotServe;
            }
            ibsim::Service service(std::move(ring));
            if (recorded) {
                service.replay(std::move(recorded->header), std::move(recorded->calls), a->replay);
                // One line when the client leaves the capture: the first difference, or past its end.
                service.replaying()->setDepartureListener([](const ibsim::Replay& replay) {
                    std::fprintf(stderr, "ibsim: %s\n", replay.summary().c_str());
                    std::fflush(stderr);
                });
                std::fprintf(stderr, "ibsim: %s\n", service.replaying()->summary().c_str());
            }
            std::fprintf(stderr, "ibsim: board with %d encoders at %u kbit/s listening at %s\n",
                         service.board().encoderCount(), service.board().ring().baudKbit, ctx.socket.c_str());
            return ibsim::Serve(service, listening, ctx.socket, a->watchParent);
        }};
}

// Adds to each encoder of a status read-out its in word as the profile decodes it, in the state
// the words written to it (the board's record of them) put it in.
void Decode(json& status, const Context& ctx, const std::string& profilePath) {
    const profile::Profile& p = ProfileOf(profilePath);
    for (json& e : status["encoders"]) {
        const int n = e["n"].get<int>();
        profile::Tracker tracker(p);
        json writes = AskWrites(ctx.socket, n)["writes"];
        NameWrites(writes, tracker);
        e["decoded"] = DecodedJson(tracker.decode(HexWord(e["in"])), p);
    }
}

// One status read-out, as JSON or as the table; on a terminal in watch mode the screen is
// cleared first, elsewhere snapshots follow each other separated by an empty line.
void ShowStatus(const json& s, const std::string& profileName, bool asJson, bool watch, bool terminal,
                bool first) {
    if (asJson) {
        std::printf("%s\n", s.dump().c_str());
    } else {
        std::optional<winsize> screen;
        if (watch && terminal) {
            std::printf("\033[H\033[2J");
            screen = TerminalSize(); // asked each time: the window may have been resized
        } else if (watch && !first) {
            std::printf("\n");
        }
        PrintStatus(s, profileName, screen);
    }
    std::fflush(stdout);
}

// Repeats the read-out until interrupted. A board that is not there (or goes away) is waited
// for: one line says so, and the read-outs go on when it answers again.
int WatchStatus(const Context& ctx, bool asJson, const std::string& profilePath) {
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    bool first = true, waiting = false;
    while (true) {
        try {
            json s = AskStatus(ctx.socket);
            Decode(s, ctx, profilePath);
            waiting = false;
            ShowStatus(s, ProfileOf(profilePath).name, asJson, true, terminal, first);
            first = false;
        } catch (const NoBoard& e) {
            if (!waiting)
                std::fprintf(stderr, "ibsim: %s; waiting for it\n", e.what());
            waiting = true;
        }
        std::this_thread::sleep_for(kWatchInterval);
    }
}

Command AddStatus(CLI::App& app) {
    struct Args {
        bool asJson = false, watch = false;
        std::string profile;
    };
    auto a = std::make_shared<Args>();
    auto* c = app.add_subcommand(
        "status",
        "controller state and registers; per encoder: in word, out word, position, speed, mode, fault");
    c->add_flag("--json", a->asJson, "print one JSON object (one per line with --watch)");
    c->add_flag(
        "--watch", a->watch,
        "repeat twice a second until interrupted; waits for a board that is not (or no longer) there");
    c->add_option("--profile", a->profile,
                  "encoder profile that decodes the in words (default: the built-in K3)")
        ->check(CLI::ExistingFile);
    return {c, [a](const Context& ctx) {
                if (a->watch)
                    return WatchStatus(ctx, a->asJson, a->profile);
                json s = AskStatus(ctx.socket);
                Decode(s, ctx, a->profile);
                ShowStatus(s, ProfileOf(a->profile).name, a->asJson, false, false, true);
                return kExitOk;
            }};
}

Command AddTurn(CLI::App& app) {
    struct Args {
        std::string n, rpm;
    };
    auto a = std::make_shared<Args>();
    auto* c = app.add_subcommand(
        "turn", "let encoder N's shaft turn at RPM revolutions per minute (0 stops it; negative turns back)");
    c->add_option("N", a->n, "encoder number")->required()->check(kEncoderNumber);
    c->add_option("RPM", a->rpm, "speed, revolutions per minute")->required()->check(RpmNumber());
    return {c, [a](const Context& ctx) {
                Ask(ctx.socket, {{"cmd", "turn"},
                                 {"n", Decimal(a->n, "encoder number", 1, sim::kMaxEncoders)},
                                 {"rpm", Rpm(a->rpm)}});
                return kExitOk;
            }};
}

Command AddSet(CLI::App& app) {
    struct Args {
        std::string n, steps;
    };
    auto a = std::make_shared<Args>();
    auto* c = app.add_subcommand("set", "set encoder N's position to STEPS");
    c->add_option("N", a->n, "encoder number")->required()->check(kEncoderNumber);
    c->add_option("STEPS", a->steps, "position, steps (decimal)")
        ->required()
        ->check(DecimalIn("position", 0, 0x1FFFFFF));
    return {c, [a](const Context& ctx) {
                Ask(ctx.socket, {{"cmd", "set"},
                                 {"n", Decimal(a->n, "encoder number", 1, sim::kMaxEncoders)},
                                 {"steps", Decimal(a->steps, "position", 0, 0x1FFFFFF)}});
                return kExitOk;
            }};
}

Command AddFault(CLI::App& app) {
    struct Args {
        std::string parameter = "0", n, number;
        bool keepRun = false;
    };
    auto a = std::make_shared<Args>();
    Group g(app.add_subcommand("fault", "inject a fault into the board's registers or an encoder"),
            "ibsim fault");
    for (const char* kind : {"bus", "peripheral", "user", "controller", "warning", "detect"}) {
        auto* k =
            g.app()->add_subcommand(kind, std::string("a ") + kind + " fault in the diagnostic registers");
        k->add_option("PARAM", a->parameter,
                      "the parameter register in hex (segment << 8 | position; default 0)")
            ->check(HexUpTo("parameter register", 0xFFFF));
        k->add_flag("--keep-run", a->keepRun, "a bus or controller fault leaves data transfer (RUN) running");
    }
    auto* encoder = g.app()->add_subcommand("encoder", "encoder fault NUMBER (1 to 15) on encoder N");
    encoder->add_option("N", a->n, "encoder number")->required()->check(kEncoderNumber);
    encoder->add_option("NUMBER", a->number, "fault number")
        ->required()
        ->check(DecimalIn("fault number", 1, 15));
    g.app()->add_subcommand("clear", "clear every injected fault (registers and encoders)");
    return {g.app(), [a, g](const Context& ctx) {
                const CLI::App* sub = g.chosen();
                const std::string kind = sub->get_name();
                if (kind == "clear")
                    Ask(ctx.socket, {{"cmd", "fault-clear"}});
                else if (kind == "encoder")
                    Ask(ctx.socket, {{"cmd", "fault-encoder"},
                                     {"n", Decimal(a->n, "encoder number", 1, sim::kMaxEncoders)},
                                     {"number", Decimal(a->number, "fault number", 1, 15)}});
                else
                    Ask(ctx.socket, {{"cmd", "fault"},
                                     {"kind", kind},
                                     {"parameter", Hexadecimal(a->parameter, "parameter register", 0xFFFF)},
                                     {"keep_run", a->keepRun}});
                return kExitOk;
            }};
}

Command AddFail(CLI::App& app) {
    struct Args {
        std::string code;
        bool once = false;
    };
    auto a = std::make_shared<Args>();
    Group g(app.add_subcommand("fail", "make a driver call return an error code instead of working"),
            "ibsim fail");
    for (const char* call :
         {"open-mailbox", "open-data", "close", "send", "receive", "read", "write", "diagnostic"}) {
        auto* k = g.app()->add_subcommand(call, std::string("the driver's ") + call + " call returns CODE");
        k->add_option("CODE", a->code, "error code (hex)")
            ->required()
            ->check(HexUpTo("error code", 0x7FFFFFFF));
        k->add_flag("--once", a->once, "only the next such call fails");
    }
    g.app()->add_subcommand("clear", "every call works again");
    return {g.app(), [a, g](const Context& ctx) {
                const std::string call = g.chosen()->get_name();
                if (call == "clear")
                    Ask(ctx.socket, {{"cmd", "fail-clear"}});
                else
                    Ask(ctx.socket, {{"cmd", "fail"},
                                     {"call", call},
                                     {"code", Hexadecimal(a->code, "error code", 0x7FFFFFFF)},
                                     {"once", a->once}});
                return kExitOk;
            }};
}

Command AddConfirm(CLI::App& app) {
    struct Args {
        std::string code, ms;
        std::vector<Group> services;
    };
    auto a = std::make_shared<Args>();
    Group g(app.add_subcommand("confirm", "how the next confirmation of a firmware service goes wrong"),
            "ibsim confirm");
    for (const char* service : {"ALARM_STOP_REQUEST", "CREATE_CONFIGURATION_REQUEST",
                                "START_DATA_TRANSFER_REQUEST", "S_READ_VALUE_REQ"}) {
        Group s(g.app()->add_subcommand(service, std::string("the next confirmation of ") + service),
                std::string("ibsim confirm ") + service);
        s.app()
            ->add_subcommand("negative", "refused with result CODE; the service is not carried out")
            ->add_option("CODE", a->code, "result code (hex)")
            ->required()
            ->check(HexUpTo("result code", 0xFFFF));
        s.app()
            ->add_subcommand("late", "arrives after MS milliseconds")
            ->add_option("MS", a->ms, "delay, ms")
            ->required()
            ->check(DecimalIn("delay", 0, sim::kMaxDelayMs));
        s.app()->add_subcommand("missing", "never arrives; the service is not carried out");
        a->services.push_back(s);
    }
    g.app()->add_subcommand("clear", "forget what was set");
    return {g.app(), [a, g](const Context& ctx) {
                const CLI::App* service = g.chosen();
                if (service->get_name() == "clear") {
                    Ask(ctx.socket, {{"cmd", "confirm-clear"}});
                    return kExitOk;
                }
                for (const Group& s : a->services) {
                    if (s.app() != service)
                        continue;
                    const std::string kind = s.chosen()->get_name();
                    json c = {{"cmd", "confirm"}, {"service", service->get_name()}, {"kind", kind}};
                    if (kind == "negative")
                        c["value"] = Hexadecimal(a->code, "result code", 0xFFFF);
                    else if (kind == "late")
                        c["value"] = Decimal(a->ms, "delay", 0, sim::kMaxDelayMs);
                    Ask(ctx.socket, c);
                }
                return kExitOk;
            }};
}

Command AddWrites(CLI::App& app) {
    struct Args {
        std::string n;
        bool asJson = false;
        std::string profile;
    };
    auto a = std::make_shared<Args>();
    auto* c =
        app.add_subcommand("writes", "the words written into encoder N's output slot, oldest first, with "
                                     "their times (ms since board start)");
    c->add_option("N", a->n, "encoder number")->check(kEncoderNumber);
    c->add_flag("--json", a->asJson, "print one JSON object");
    c->add_option("--profile", a->profile, "encoder profile that names the words (default: the built-in K3)")
        ->check(CLI::ExistingFile);
    auto* clear = c->add_subcommand("clear", "forget the words recorded so far (every encoder)");
    return {c, [a, clear](const Context& ctx) {
                if (clear->parsed()) {
                    Ask(ctx.socket, {{"cmd", "writes-clear"}});
                    return kExitOk;
                }
                if (a->n.empty())
                    throw UsageError("'ibsim writes' needs an encoder number N, or 'clear'");
                json w = AskWrites(ctx.socket, Decimal(a->n, "encoder number", 1, sim::kMaxEncoders));
                profile::Tracker tracker(ProfileOf(a->profile));
                NameWrites(w["writes"], tracker);
                if (a->asJson) {
                    std::printf("%s\n", w.dump().c_str());
                } else {
                    for (const auto& e : w["writes"])
                        std::printf("%s\n", WriteLine(e).c_str());
                }
                return kExitOk;
            }};
}

Command AddTrace(CLI::App& app) {
    struct Args {
        bool asJson = false, clear = false;
    };
    auto a = std::make_shared<Args>();
    auto* c = app.add_subcommand("trace", "the driver calls served, with their records' fields and bytes");
    c->add_flag("--json", a->asJson, "print one JSON object");
    c->add_flag("--clear", a->clear, "forget the calls recorded so far (after printing them)");
    return {c, [a](const Context& ctx) {
                const json t = Ask(ctx.socket, {{"cmd", "trace"}, {"clear", a->clear}}, kTraceTimeoutMs);
                CheckTrace(t);
                if (a->asJson) {
                    std::printf("%s\n", t.dump().c_str());
                } else {
                    for (const auto& call : t["calls"])
                        std::printf("%s\n", TraceLine(call).c_str());
                }
                return kExitOk;
            }};
}

void CheckReplayStatus(const json& r) {
    ExpectFlag(r, "replaying");
    ExpectText(r, "text");
    if (!r["replaying"].get<bool>())
        return;
    ExpectText(r, "state");
    ExpectInteger(r, "sent_calls", 0, INT64_MAX);
    ExpectInteger(r, "matched", 0, INT64_MAX);
}

Command AddReplayStatus(CLI::App& app) {
    struct Args {
        bool asJson = false;
    };
    auto a = std::make_shared<Args>();
    auto* c = app.add_subcommand(
        "replay-status", "where the replay of a capture (serve --replay) stands: how many of its writes and "
                         "sends came as recorded, the first that differed (exit 1 when one did)");
    c->add_flag("--json", a->asJson, "print one JSON object");
    return {c, [a](const Context& ctx) {
                const json r = Ask(ctx.socket, {{"cmd", "replay-status"}});
                CheckReplayStatus(r);
                if (a->asJson)
                    std::printf("%s\n", r.dump().c_str());
                else
                    std::printf("%s\n", r["text"].get<std::string>().c_str());
                return r["replaying"].get<bool>() && r["state"] == "differs" ? kExitDiffers : kExitOk;
            }};
}

Command AddCapture(CLI::App& app) {
    const ibsim::CaptureCommand capture = ibsim::AddCaptureCommand(app);
    return {capture.app, [run = capture.run](const Context&) { return run(); }};
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"ibsim - a simulated controller board with a ring of absolute encoders.\n"
                 "The board listens on a Unix socket: --socket, else IBSIM_SOCKET, else\n"
                 "$XDG_RUNTIME_DIR/ibsim/board.sock, else /tmp/ibsim-<uid>/board.sock.\n"
                 "Every command but serve talks to a running board. Each command has its own --help.\n"
                 "Exit status: 0 done; 1 serve could not set up its socket, replay-status found a\n"
                 "difference, capture diff found one; 2 bad command line, ring file or capture, or the\n"
                 "board refused the command or sent a malformed answer; 3 no board answers at the socket.\n"
                 "Documents: ibsim(1), /usr/share/doc/ibsim/board.md (every command, the ring file format,\n"
                 "the driver's error codes), encoder-model.md and capture.md beside it.",
                 "ibsim"};
    app.fallthrough();  // --socket may also follow the command
    app.allow_extras(); // stray words are refused by RefuseStrays, which names the choices
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("ibsim: ") + e.what() + "\nRun with --help for more information.\n";
    });
    app.set_version_flag("--version", std::string("ibsim ") + IBSIM_VERSION);
    Context ctx;
    app.add_option("--socket", ctx.socket, "socket of the board (overrides IBSIM_SOCKET)");
    const Group program(&app, "ibsim");
    const std::vector<Command> commands = {
        AddServe(app),   AddStatus(app), AddTurn(app),  AddSet(app),          AddFault(app),  AddFail(app),
        AddConfirm(app), AddWrites(app), AddTrace(app), AddReplayStatus(app), AddCapture(app)};
    std::vector<std::string> words;
    try {
        words = NegativeNumbersAsArguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ibsim: %s\n", e.what());
        return kExitUsage;
    }
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    try {
        app.parse(argc, args.data());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e); // prints help, the version, or the error
        return code == 0 ? kExitOk : kExitUsage;
    }

    ctx.defaultPath = ctx.socket.empty() && wire::DefaultSocketPathChosen();
    g_defaultFolder = ctx.defaultPath;
    if (ctx.socket.empty())
        ctx.socket = wire::DefaultSocketPath();
    try {
        RefuseStrays(app);
        const CLI::App* chosen = program.chosen();

        for (const Command& c : commands)
            if (c.app == chosen)
                return c.run(ctx);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ibsim: %s\n", e.what());
        return kExitUsage;
    } catch (const ibsim::RingFileError& e) {
        std::fprintf(stderr, "ibsim: %s\n", e.what());
        return kExitUsage;
    } catch (const NoBoard& e) {
        std::fprintf(stderr, "ibsim: %s\n", e.what());
        return kExitNoBoard;
    } catch (const json::exception& e) {
        // Only an answer the checks above let through can get here.
        std::fprintf(stderr, "ibsim: the board sent a malformed answer (%s)\n", e.what());
        return kExitUsage;
    }
    return kExitOk;
}
