#include "commission/Report.h"

#include "commission/Snapshot.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace commission {

using nlohmann::json;

std::string Sha256Hex(const std::string& bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
    std::string hex;
    char buf[3];
    for (uint8_t b : digest) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

std::string IsoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

json ReportJson(const ReportInfo& info, const RunResult& run) {
    json encoders = json::array();
    for (const auto& e : run.encoders) {
        json checks = json::array();
        for (const auto& c : e.checks)
            checks.push_back(
                {{"name", c.name}, {"expected", c.expected}, {"measured", c.measured}, {"pass", c.pass}});
        json serial = nullptr;
        if (e.before && e.before->get(Param::Serial))
            serial = *e.before->get(Param::Serial);
        encoders.push_back({{"position", e.position},
                            {"serial", serial},
                            {"before", e.before ? ReadingJson(*e.before) : json(nullptr)},
                            {"after", e.after ? ReadingJson(*e.after) : json(nullptr)},
                            {"sent", e.sent},
                            {"note", e.note},
                            {"verified_at", e.verifiedAt},
                            {"passed", e.passed()},
                            {"checks", checks}});
    }
    json fault = nullptr;
    if (!run.busFault.empty())
        fault = {{"message", run.busFault}, {"encoder", run.stoppedAt}, {"phase", run.stoppedPhase}};
    return {{"tool", {{"name", "enc_commission"}, {"version", ENC_COMMISSION_VERSION}}},
            {"command", info.command},
            {"operator", info.operatorName},
            {"source", {{"file", info.source}, {"title", info.title}, {"text", info.sourceText}}},
            {"board", {{"baud_kbit", info.baudKbit}}},
            {"started", info.started},
            {"finished", info.finished},
            {"duration_ms", run.endMs - run.startMs},
            {"result", !run.busFault.empty() ? "stopped"
                       : run.passed()        ? "passed"
                                             : "failed"},
            {"bus_fault", fault},
            {"encoders", encoders}};
}

std::string Canonical(const json& j) {
    // Text that is not valid UTF-8 (an operator name from a foreign terminal) is replaced, not refused.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json Seal(json report) {
    report.erase("sha256");
    const std::string hash = Sha256Hex(Canonical(report));
    report["sha256"] = hash;
    return report;
}

bool SealIntact(const json& report) {
    if (!report.is_object() || !report.contains("sha256") || !report["sha256"].is_string())
        return false;
    json copy = report;
    copy.erase("sha256");
    return Sha256Hex(Canonical(copy)) == report["sha256"].get<std::string>();
}

namespace {

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Control characters are not allowed in XML 1.0; they cannot come from the board.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

std::string Text(const json& v) {
    if (v.is_null())
        return "";
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

int Failures(const json& e) {
    int n = 0;
    for (const auto& c : e["checks"])
        n += c["pass"].get<bool>() ? 0 : 1;
    return n;
}

} // namespace

std::string JUnitXml(const json& r) {
    int tests = 0, failures = 0;
    for (const auto& e : r["encoders"]) {
        tests += static_cast<int>(e["checks"].size());
        failures += Failures(e);
    }
    std::ostringstream x;
    const double seconds = static_cast<double>(r["duration_ms"].get<int64_t>()) / 1000.0;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x << "<testsuites name=\"enc_commission " << Escape(Text(r["command"])) << "\" tests=\"" << tests
      << "\" failures=\"" << failures << "\" errors=\"0\" time=\"" << seconds << "\">\n";
    for (const auto& e : r["encoders"]) {
        const int position = e["position"].get<int>();
        char name[16];
        std::snprintf(name, sizeof name, "encoder%02d", position);
        x << "  <testsuite name=\"" << name << "\" tests=\"" << e["checks"].size() << "\" failures=\""
          << Failures(e) << "\" errors=\"0\" skipped=\"0\" timestamp=\""
          << Escape(Text(r["started"]).substr(0, 19)) << "\" time=\"0\">\n";
        x << "    <properties>\n";
        x << "      <property name=\"position\" value=\"" << position << "\"/>\n";
        x << "      <property name=\"serial\" value=\"" << Escape(Text(e["serial"])) << "\"/>\n";
        x << "      <property name=\"operator\" value=\"" << Escape(Text(r["operator"])) << "\"/>\n";
        x << "    </properties>\n";
        for (const auto& c : e["checks"]) {
            x << "    <testcase classname=\"enc_commission." << name << "\" name=\""
              << Escape(Text(c["name"])) << "\" time=\"0\"";
            if (c["pass"].get<bool>()) {
                x << "/>\n";
                continue;
            }
            const std::string message =
                "expected " + Text(c["expected"]) + ", measured " + Text(c["measured"]);
            x << ">\n      <failure message=\"" << Escape(message) << "\" type=\"check\">" << Escape(message);
            if (!Text(e["note"]).empty())
                x << "; " << Escape(Text(e["note"]));
            x << "</failure>\n    </testcase>\n";
        }
        x << "  </testsuite>\n";
    }
    x << "</testsuites>\n";
    return x.str();
}

std::string Html(const json& r) {
    const std::string result = Text(r["result"]);
    std::ostringstream h;
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h << "<title>Commissioning report: " << Escape(Text(r["source"]["file"])) << "</title>\n";
    h << "<style>\n"
         "body{font-family:'DejaVu Sans',Arial,sans-serif;margin:2em;color:#111}\n"
         "h1{font-size:1.4em;margin-bottom:.2em}\n"
         "table{border-collapse:collapse;margin:1em 0}\n"
         "th,td{border:1px solid #999;padding:.25em .6em;text-align:left;font-size:.9em}\n"
         "th{background:#eee}\n"
         ".pass{background:#c8efc8}\n.fail{background:#f6c4c4}\n"
         ".banner{padding:.5em 1em;font-weight:bold;display:inline-block;border:1px solid #999}\n"
         ".hash{font-family:'DejaVu Sans Mono',monospace;font-size:.8em;word-break:break-all}\n"
         "@media "
         "print{body{margin:1cm}.pass,.fail,th{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
         "tr{page-break-inside:avoid}}\n"
         "</style>\n</head>\n<body>\n";
    h << "<h1>Commissioning report</h1>\n";
    int passed = 0, total = 0;
    for (const auto& e : r["encoders"]) {
        ++total;
        passed += e["passed"].get<bool>() ? 1 : 0;
    }
    h << "<div class=\"banner " << (result == "passed" ? "pass" : "fail") << "\">Result: " << Escape(result)
      << " (" << passed << " of " << total << " encoders passed)</div>\n";
    h << "<table>\n";
    auto row = [&](const std::string& k, const std::string& v) {
        h << "<tr><th>" << Escape(k) << "</th><td>" << Escape(v) << "</td></tr>\n";
    };
    row("Command", Text(r["command"]));
    row("Plan or snapshot",
        Text(r["source"]["file"]) +
            (Text(r["source"]["title"]).empty() ? "" : " (" + Text(r["source"]["title"]) + ")"));
    row("Operator", Text(r["operator"]));
    row("Started", Text(r["started"]));
    row("Finished", Text(r["finished"]));
    row("Baud rate", std::to_string(r["board"]["baud_kbit"].get<int>()) + " kbit/s");
    row("Tool", Text(r["tool"]["name"]) + " " + Text(r["tool"]["version"]));
    h << "<tr><th>SHA-256 of report.json</th><td class=\"hash\">" << Escape(Text(r["sha256"]))
      << "</td></tr>\n";
    if (!r["bus_fault"].is_null())
        row("Run stopped", Text(r["bus_fault"]["message"]) + " at encoder " +
                               Text(r["bus_fault"]["encoder"]) + ", " + Text(r["bus_fault"]["phase"]));
    h << "</table>\n";

    h << "<h2>Summary</h2>\n<table>\n<tr><th>Encoder</th><th>Serial number</th><th>Result</th><th>Checks</th>"
         "<th>Note</th></tr>\n";
    for (const auto& e : r["encoders"]) {
        const bool pass = e["passed"].get<bool>();
        h << "<tr><td>" << e["position"].get<int>() << "</td><td>" << Escape(Text(e["serial"]))
          << "</td><td class=\"" << (pass ? "pass" : "fail") << "\">" << (pass ? "passed" : "failed")
          << "</td><td>";
        for (const auto& c : e["checks"]) {
            const bool ok = c["pass"].get<bool>();
            // A failed check shows what was expected too: a printed page has no tooltips.
            h << "<span class=\"" << (ok ? "pass" : "fail") << "\">" << Escape(Text(c["name"])) << ": "
              << Escape(Text(c["measured"]));
            if (!ok)
                h << " (expected " << Escape(Text(c["expected"])) << ")";
            h << "</span> ";
        }
        h << "</td><td>" << Escape(Text(e["note"])) << "</td></tr>\n";
    }
    h << "</table>\n";

    h << "<h2>Checks</h2>\n<table>\n<tr><th>Encoder</th><th>Check</th><th>Expected</th><th>Measured</th>"
         "<th>Result</th></tr>\n";
    for (const auto& e : r["encoders"])
        for (const auto& c : e["checks"]) {
            const bool ok = c["pass"].get<bool>();
            h << "<tr class=\"" << (ok ? "pass" : "fail") << "\"><td>" << e["position"].get<int>()
              << "</td><td>" << Escape(Text(c["name"])) << "</td><td>" << Escape(Text(c["expected"]))
              << "</td><td>" << Escape(Text(c["measured"])) << "</td><td>" << (ok ? "pass" : "fail")
              << "</td></tr>\n";
        }
    h << "</table>\n";
    h << "<p>SHA-256 of report.json (its canonical content without this field):<br><span class=\"hash\">"
      << Escape(Text(r["sha256"])) << "</span></p>\n";
    h << "</body>\n</html>\n";
    return h.str();
}

void WriteReports(const std::string& dir, const json& sealed) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto write = [&](const char* name, const std::string& content) {
        const std::string path = (std::filesystem::path(dir) / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out)
            throw std::runtime_error(path + ": cannot be written");
    };
    write("report.json", sealed.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    write("report.xml", JUnitXml(sealed));
    write("report.html", Html(sealed));
}

} // namespace commission
