// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission against a running simulated board, as a line or a service technician runs
// it: scan, apply and verify, refused values, a bus fault mid-run, snapshot, diff and the
// restore onto a replacement encoder, and the errors before anything is sent.
#include "CommissionTool.h"
#include "bus/Channels.h"
#include "bus/StatusRegister.h"
#include "testsupport/BoardProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using commissiontest::Outcome;
using commissiontest::Slurp;
using commissiontest::Tool;
using nlohmann::json;
using testsupport::BoardProcess;

// A ring of n encoders; encoder k has serial 4100000 + k and a resolution that varies along it.
std::string Ring(int n, int replacedAt = 0) {
    // An encoder's position on the ring is its place in this text, so k starts at 1. With k = 5
    // the entry gets serial 4100005, 8192 steps (odd), 4096 revolutions (not a multiple of 3), 500
    // hours and version 529, which is 0x0210 + 1 written in decimal. The tests below compute their
    // expected values from the same formulas, so a change here has to be carried over to them.
    std::ostringstream s;
    for (int k = 1; k <= n; ++k) {
        // The default replacedAt = 0 matches no k, so the ring then has no replaced encoder.
        // Ring(6, 5) gives encoder 5 serial 4199005 and changes nothing else.
        s << "[[encoder]]\nserial = " << (k == replacedAt ? 4199000 + k : 4100000 + k) << "\n"
          << "steps = " << (k % 2 ? 8192 : 4096) << "\nrevolutions = " << (k % 3 ? 4096 : 1024) << "\n"
          << "operating_hours = " << 100 * k << "\nsoftware_version = " << 0x0210 + k % 4 << "\n";
    }
    return s.str();
}

// What xmllint says against both JUnit schemas (the lenient and the strict one); empty when
// the file passes both.
std::string JUnitSchemaErrors(const std::string& xml) {
    // The file is validated once per schema, and the output of each failing pass is collected.
    // Both passes write the same log next to the XML, so it is read before the next pass
    // overwrites it. Output of a passing run is dropped, which lets callers compare the result
    // with an empty string.
    std::string errors;
    for (const char* xsd : {JUNIT_XSD, JUNIT_STRICT_XSD}) {
        const std::string log = xml + ".xmllint";
        const std::string command =
            std::string(XMLLINT) + " --noout --schema " + xsd + " " + xml + " >" + log + " 2>&1";
        if (std::system(command.c_str()) != 0)
            errors += Slurp(log);
    }
    return errors;
}

// Asks the board itself, not the program under test, so the tests have a second source to compare
// with. The result is the state at the moment of the call. A test that changes the board
// afterwards has to ask again. Output that is not JSON makes the parse throw, which fails the
// test.
json Status(const BoardProcess& board) {
    return json::parse(board.ctl({"status", "--json"}));
}

// Takes the 1-based encoder number: n = 1 is index 0. A number beyond the ring makes at() throw,
// and so does n = 0, whose index wraps to a huge size_t. The returned reference points into
// `status`, so that object has to live as long as the reference is used.
const json& StatusOf(const json& status, int n) {
    return status.at("encoders").at(static_cast<size_t>(n - 1));
}

// `sub` has to be the last part of the folder the run got with --report. If no report was written
// the stream is empty and the parse throws, so a missing report fails the test instead of passing
// unnoticed.
json Report(const Tool& tool, const std::string& sub) {
    std::ifstream in(tool.dir() + "/" + sub + "/report.json");
    return json::parse(in);
}

// setenv changes this process's environment, and Tool::start hands that on whenever a test gives
// no environment of its own. The member `tool` is constructed before SetUp runs, so its folder
// name is already known here.
class CommissionBoardTest : public testing::Test {
protected:
    // The technician's key folder is the test's own: no key of the user running the tests.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (tool.dir() + "/config").c_str(), 1); }

    // Constructed anew for each test. The folder name depends on the process id, so tests of one
    // process share it, and it is the emptying in the constructor that keeps one test's files from
    // the next.
    Tool tool;
};

TEST_F(CommissionBoardTest, ScanOfTheFullRingMatchesWhatTheBoardSays) {
    BoardProcess board(Ring(64));
    // Gives one encoder a fault value other than the others', so the comparison of `fault` in the
    // loop has something to tell apart.
    board.ctl({"fault", "encoder", "9", "3"});
    const Outcome scan = tool.run({"scan", "--json"});
    ASSERT_EQ(scan.code, 0) << scan.err;
    const json result = json::parse(scan.out);
    EXPECT_EQ(result.at("baud_kbit"), 500);
    // Taken after the scan on purpose: the second loop checks the mode in which the scan left the
    // encoders.
    const json status = Status(board);
    // Has to stop the test on a wrong size, because operator[] on a const json array does not
    // check its index.
    ASSERT_EQ(result.at("encoders").size(), 64u);
    for (int n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        const json& e = result["encoders"][static_cast<size_t>(n - 1)];
        const json& s = StatusOf(status, n);
        EXPECT_EQ(e.at("position"), n);
        EXPECT_TRUE(e.at("answered").get<bool>());
        // Serial, version and hours are checked against the formulas of Ring, while steps,
        // revolutions, direction and fault are checked against the board's status. Encoder 64 has
        // to give serial 4100064, version 528 and 6400 hours.
        EXPECT_EQ(e.at("serial"), 4100000 + n);
        EXPECT_EQ(e.at("steps"), s.at("steps"));
        EXPECT_EQ(e.at("revolutions"), s.at("revolutions"));
        EXPECT_EQ(e.at("direction"), s.at("direction"));
        EXPECT_EQ(e.at("fault"), s.at("fault"));
        EXPECT_EQ(e.at("software_version"), 0x0210 + n % 4);
        EXPECT_EQ(e.at("operating_time"), 100 * n);
        EXPECT_EQ(e.at("zero_shift"), 0);
        EXPECT_EQ(e.at("preset_flag"), 0);
    }
    // Every read-out ended with "read out stop": the encoders are back in position mode.
    for (int n = 1; n <= 64; ++n)
        EXPECT_EQ(StatusOf(status, n).at("mode"), "position") << n;
}

// A ring of 128 encoders, as INTERBUS carries at most: every one is read and parametrized at
// its own slot (an 8-bit slot number would put encoder 65 onto encoder 1).
TEST_F(CommissionBoardTest, EveryEncoderOfARingOf128IsReadAndParametrized) {
    BoardProcess board(Ring(128));
    // Starts below 65 and ends at 128, so the range crosses the place where a slot number cut
    // short would go wrong. Both ends count: 128 - 60 + 1 = 69 entries.
    const Outcome scan = tool.run({"scan", "--first", "60", "--last", "128", "--json"});
    ASSERT_EQ(scan.code, 0) << scan.err;
    const json encoders = json::parse(scan.out).at("encoders");
    ASSERT_EQ(encoders.size(), 69u);
    for (const json& e : encoders) {
        SCOPED_TRACE(e.dump());
        EXPECT_TRUE(e.at("answered").get<bool>());
        // The expected value comes from the entry's own position, so data read from another slot
        // shows up here: an entry for position 65 has to carry serial 4100065 and 6500 hours.
        EXPECT_EQ(e.at("serial"), 4100000 + e.at("position").get<int>());
        EXPECT_EQ(e.at("operating_time"), 100 * e.at("position").get<int>());
    }

    const std::string plan =
        tool.file("far.toml", "[[range]]\nfirst = 65\nlast = 128\nsteps = 1024\nrevolutions = 16\n");
    const Outcome apply = tool.run({"apply", plan, "--report", tool.dir() + "/r128"});
    ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
    const json status = Status(board);
    // Looks at the whole ring, not only the planned half. Words sent to a wrong slot would change
    // an encoder up to 64, which has to keep what Ring gave it; encoder 3, for example, stays at
    // 8192 steps and 1024 revolutions.
    for (int n = 1; n <= 128; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(StatusOf(status, n).at("steps"), n > 64 ? 1024 : (n % 2 ? 8192 : 4096));
        EXPECT_EQ(StatusOf(status, n).at("revolutions"), n > 64 ? 16 : (n % 3 ? 4096 : 1024));
    }
    const json report = Report(tool, "r128");
    // The report lists only the encoders the plan covers, so its index is not the position less
    // one: index 63 is encoder 65 + 63 = 128.
    ASSERT_EQ(report.at("encoders").size(), 64u);
    EXPECT_EQ(report["encoders"][63].at("position"), 128);
    EXPECT_EQ(report["encoders"][63].at("serial"), 4100128);
    EXPECT_TRUE(report["encoders"][63].at("passed").get<bool>());
}

// Asks for one encoder more than the ring has. The gap does not fail the scan, which still exits
// with 0. The newline in front of each searched text pins the number to the start of a table row,
// so a digit elsewhere in the output cannot match.
TEST_F(CommissionBoardTest, AnEncoderThatDoesNotAnswerIsReportedNotSkipped) {
    BoardProcess board(Ring(3));
    const Outcome scan = tool.run({"scan", "--last", "4"});
    ASSERT_EQ(scan.code, 0) << scan.err;
    EXPECT_NE(scan.out.find("\n3    4100003 "), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("\n4    no answer"), std::string::npos) << scan.out;
}

TEST_F(CommissionBoardTest, ApplyOverTheWholeRingPassesAndTheBoardHoldsTheNewValues) {
    BoardProcess board(Ring(64));
    // Two ranges that meet between encoders 40 and 41, with different values in every shared
    // setting, so an error of one at the border shows. The second range multiplies to 2^16 * 2^9 =
    // 2^25 positions, the same product that the refusal test below expects an encoder to accept.
    const std::string plan =
        tool.file("ring.toml", "title = \"line 3\"\n"
                               "[[range]]\nfirst = 1\nlast = 40\nsteps = 4096\n"
                               "revolutions = 2048\ndirection = \"left\"\nzero_shift = 12\n"
                               "[[range]]\nfirst = 41\nlast = 64\nsteps = 65536\n"
                               "revolutions = 512\ndirection = \"right\"\npreset = 1000\n");
    // Comes before apply because the report is to be signed with this key. Its public half is then
    // read from the test's own configuration folder when the report is checked.
    const Outcome keygen = tool.run({"keygen"});
    ASSERT_EQ(keygen.code, 0) << keygen.err;
    const Outcome apply = tool.run({"apply", plan, "--operator", "Jana", "--report", tool.dir() + "/r"});
    ASSERT_EQ(apply.code, 0) << apply.out << apply.err;

    const json status = Status(board);
    for (int n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        const json& s = StatusOf(status, n);
        EXPECT_EQ(s.at("steps"), n <= 40 ? 4096 : 65536);
        EXPECT_EQ(s.at("revolutions"), n <= 40 ? 2048 : 512);
        EXPECT_EQ(s.at("direction"), n <= 40 ? "left" : "right");
        EXPECT_EQ(s.at("fault"), 0);
        EXPECT_EQ(s.at("mode"), "position");
    }

    const json report = Report(tool, "r");
    EXPECT_EQ(report.at("result"), "passed");
    EXPECT_EQ(report.at("operator"), "Jana");
    EXPECT_EQ(report.at("board").at("baud_kbit"), 500);
    EXPECT_EQ(report.at("source").at("title"), "line 3");
    ASSERT_EQ(report.at("encoders").size(), 64u);
    // Index 40 is encoder 41, the first of the second range. Being odd it started with 8192 steps,
    // so `before` shows the value read prior to the change and `after` the planned one.
    const json& e41 = report["encoders"][40];
    EXPECT_EQ(e41.at("serial"), 4100041);
    EXPECT_EQ(e41.at("before").at("steps"), 8192);
    EXPECT_EQ(e41.at("after").at("steps"), 65536);
    EXPECT_EQ(e41.at("after").at("preset"), 1000);

    const Outcome intact =
        tool.run({"check-report", "--trust", tool.dir() + "/config/enc-test/report-signing.pub",
                  tool.dir() + "/r/report.json"});
    EXPECT_EQ(intact.code, 0) << intact.out << intact.err;
    EXPECT_NE(intact.out.find(": signed by " + report.at("signed_by").get<std::string>() + ", intact\n"),
              std::string::npos)
        << intact.out;
    // Changes only the operator's name in the finished report, to one of equal length, and leaves
    // the signature as it was. The search depends on the exact spacing of the JSON text: if it is
    // not found, replace() throws and the test fails.
    std::string text = Slurp(tool.dir() + "/r/report.json");
    const std::string name = "\"operator\": \"Jana\"";
    text.replace(text.find(name), name.size(), "\"operator\": \"Jens\"");
    const Outcome changed = tool.run({"check-report", tool.file("changed.json", text)});
    EXPECT_EQ(changed.code, 1) << changed.out << changed.err;

    EXPECT_EQ(JUnitSchemaErrors(tool.dir() + "/r/report.xml"), "");
}

// A termination signal during a run: the alarm stop, a report that says where the run was
// interrupted, and the exit status a shell expects of a program that signal ended.
TEST_F(CommissionBoardTest, ASignalDuringARunStopsTheBusReportsWhereAndExitsWith128PlusItsNumber) {
    BoardProcess board(Ring(3));
    const std::string plan = tool.file("p.toml", "[[range]]\nfirst = 1\nlast = 3\nsteps = 4096\n");
    // All four signals are tried on the same board, one run after the other, so each round also
    // shows that a new run can start after an interrupted one. Each run has a report folder named
    // after its signal.
    for (const auto& [number, name] :
         {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}}) {
        SCOPED_TRACE(name);
        const std::string dir = tool.dir() + "/" + name;
        tool.start({"apply", plan, "-v", "--report", dir});
        // The expected message names encoder 1 and this phase, so the signal may only be sent once
        // the phase has begun. The -v option brings the phase to standard error, and start()
        // truncates that file, so the text has to come from this run.
        ASSERT_TRUE(tool.waitForErr("waiting for the take-over"));
        tool.signal(number);
        const Outcome o = tool.wait();
        // SIGINT gives 130 and SIGTERM 143. Tool::wait returns -1 for a process that was killed by
        // a signal, so this passes only if the program catches the signal, finishes its work and
        // exits by itself.
        EXPECT_EQ(o.code, 128 + number) << o.err;
        EXPECT_NE(o.err.find(std::string("enc_commission: interrupted by ") + name +
                             " at encoder 1 (waiting for the take-over); the bus was stopped\n"),
                  std::string::npos)
            << o.err;
        // Reads the run bit from the board, so the claim in the message that the bus was stopped
        // is checked independently.
        EXPECT_EQ(Status(board).at("status").get<int>() & bus::status::kRun, 0);

        const json report = Report(tool, name);
        EXPECT_EQ(report.at("result"), "interrupted");
        // An interruption is kept apart from a bus fault: here `bus_fault` is null and the result
        // is "interrupted", while a fault fills `bus_fault` and gives "stopped".
        EXPECT_TRUE(report.at("bus_fault").is_null());
        EXPECT_EQ(report.at("interrupted"),
                  json({{"signal", name}, {"encoder", 1}, {"phase", "waiting for the take-over"}}));
        // No encoder may count as passed, since the run ended before the values were verified.
        // That includes encoders 2 and 3, which the message does not name.
        for (const json& e : report.at("encoders")) {
            EXPECT_FALSE(e.at("passed"));
            EXPECT_EQ(e.at("note"),
                      std::string("not verified: the run was interrupted (interrupted by ") + name + ")");
        }
        EXPECT_NE(Slurp(dir + "/report.html")
                      .find(std::string("<th>Run interrupted</th><td>by ") + name +
                            " at encoder 1, waiting for the take-over</td>"),
                  std::string::npos);
        EXPECT_EQ(JUnitSchemaErrors(dir + "/report.xml"), "");
    }
}

// A signal while the bus starts (its confirmations slowed down here): the start sequence runs
// to its end, then the bus is stopped at once; a scan ends with the same exit status.
TEST_F(CommissionBoardTest, ASignalDuringTheBusStartLeavesTheBusStopped) {
    BoardProcess board(Ring(2), {"--create-delay", "600"});
    tool.start({"scan", "-v"});
    // Seeing this request in the log means the start sequence is under way but not finished, and
    // the delay leaves time for the signal to arrive within it.
    ASSERT_TRUE(tool.waitForErr("CREATE_CONFIGURATION_REQUEST"));
    tool.signal(SIGINT);
    const Outcome o = tool.wait();
    EXPECT_EQ(o.code, 128 + SIGINT) << o.err;
    // Unlike an interrupted apply, this message has no encoder and no phase.
    EXPECT_NE(o.err.find("enc_commission: interrupted by SIGINT; the bus was stopped\n"), std::string::npos)
        << o.err;
    EXPECT_EQ(Status(board).at("status").get<int>() & bus::status::kRun, 0);
}

// A line's report says what happened even when the bus did not start, and holds valid UTF-8
// whatever bytes the operator's terminal sent.
TEST_F(CommissionBoardTest, ARefusedStartStillWritesAReportInValidUtf8) {
    BoardProcess board(Ring(2));
    // Makes the board answer this request with a negative confirmation, so the start fails in a
    // controlled way.
    board.ctl({"confirm", "START_DATA_TRANSFER_REQUEST", "negative", "0x0B04"});
    const std::string plan = tool.file("p.toml", "[[range]]\nfirst = 1\nlast = 2\nsteps = 4096\n");
    const Outcome refused =
        tool.run({"apply", plan, "--operator", "J. M\xfcller", "--report", tool.dir() + "/r"});
    EXPECT_EQ(refused.code, 5) << refused.err;
    // An empty list of writes shows that encoder 1 was sent nothing, not even a read-out.
    EXPECT_TRUE(json::parse(board.ctl({"writes", "1", "--json"})).at("writes").empty());

    const json report = Report(tool, "r");
    EXPECT_EQ(report.at("result"), "not started");
    EXPECT_EQ(report.at("operator"), "J. M\uFFFDller");
    ASSERT_EQ(report.at("encoders").size(), 2u);
    for (const json& e : report["encoders"]) {
        EXPECT_FALSE(e.at("passed"));
        const json& checks = e.at("checks");
        // Guards the indexing below. The first check carries the reason the bus did not start, and
        // those after it are marked as skipped, so they are not mistaken for measured failures.
        ASSERT_GE(checks.size(), 4u);
        EXPECT_EQ(checks[0].at("name"), "bus");
        EXPECT_NE(checks[0].at("measured").get<std::string>().find("START_DATA_TRANSFER_REQUEST"),
                  std::string::npos);
        for (size_t k = 1; k < checks.size(); ++k)
            EXPECT_TRUE(checks[k].at("skipped")) << checks[k];
    }
    EXPECT_EQ(JUnitSchemaErrors(tool.dir() + "/r/report.xml"), "");
    const std::string xml = Slurp(tool.dir() + "/r/report.xml");
    EXPECT_NE(xml.find("J. M\xEF\xBF\xBDller"), std::string::npos);
    EXPECT_NE(xml.find("<skipped message=\"not parametrized: the bus did not start\"/>"), std::string::npos);
    const std::string html = Slurp(tool.dir() + "/r/report.html");
    EXPECT_NE(html.find("<th>Operator</th><td>J. M\xEF\xBF\xBDller</td>"), std::string::npos);
    EXPECT_NE(html.find("Result: not started (0 of 2 encoders passed)"), std::string::npos);
}

// Without $USER (cron, services, env -i) the operator is $LOGNAME, then the account's name.
TEST_F(CommissionBoardTest, TheOperatorComesFromLognameThenFromTheAccount) {
    BoardProcess board(Ring(1));
    const std::string plan = tool.file("p.toml", "[[range]]\nfirst = 1\nsteps = 4096\n");
    // An environment given to run() replaces this process's one completely, so the variable that
    // leads to the simulated board has to be carried over by hand.
    const std::string socket = std::string("IBSIM_SOCKET=") + std::getenv("IBSIM_SOCKET");
    // Uses the effective user, whose entry lies in storage owned by the C library and may be
    // overwritten by a later lookup. The cases below copy the name into strings.
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    struct Case {
        std::vector<std::string> env;
        std::string operatorName;
    };
    // The first case sets both variables to different names, so it shows that USER goes before
    // LOGNAME. The last has neither and has to fall back to the account.
    const Case cases[] = {
        {{socket, "USER=ute", "LOGNAME=lars"}, "ute"},
        {{socket, "LOGNAME=lars"}, "lars"},
        {{socket, "USER=", "LOGNAME="}, account->pw_name},
        {{socket}, account->pw_name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operatorName);
        // A refused start still writes the report, and spares each run the take-over wait.
        board.ctl({"confirm", "START_DATA_TRANSFER_REQUEST", "negative", "0x0B04"});
        const Outcome run = tool.run({"apply", plan, "--report", tool.dir() + "/o"}, &c.env);
        ASSERT_EQ(run.code, 5) << run.err;
        EXPECT_EQ(Report(tool, "o").at("operator"), c.operatorName);
    }
}

TEST_F(CommissionBoardTest, APresetByNameSendsTheMainWindowsWordsWithItsWaits) {
    BoardProcess board(Ring(2));
    const std::string plan =
        tool.file("18bit.toml", "[[range]]\nfirst = 1\nlast = 2\nresolution = \"18 Bit\"\n");
    const Outcome apply = tool.run({"apply", plan});
    ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
    // The expected order matters as much as the values. The low part of the first word, 0x3F, is
    // the 63 steps the board reports at the end of the test, and the second word ends in the 1 it
    // reports as revolutions.
    const uint32_t words[] = {0x0200003Fu, 0x04000001u, 0x06000003u, 0x0A000000u, 0x80000000u};
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        std::vector<std::pair<double, uint32_t>> sent; // the parameter words and the release
        const json writes = json::parse(board.ctl({"writes", std::to_string(n), "--json"}));
        for (const auto& w : writes.at("writes")) {
            const auto word = static_cast<uint32_t>(std::stoul(w.at("word").get<std::string>(), nullptr, 16));
            // Drops words whose upper half is 0x2021, and the single word 0x20200000. For
            // 0x0200003F the upper half is 0x0200, so it is kept.
            if ((word >> 16) != 0x2021 && word != 0x20200000u) // not a read-out
                sent.emplace_back(w.at("t_ms").get<double>(), word);
        }
        ASSERT_EQ(sent.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(sent[i].second, words[i]) << i;
            if (i > 0) {
                // Five words have four gaps, so the sequence takes at least 780 ms. Only the lower
                // limit is checked; a longer wait is accepted.
                EXPECT_GE(sent[i].first - sent[i - 1].first, 195.0) << i;
            }
        }
    }
    const json status = Status(board);
    EXPECT_EQ(StatusOf(status, 1).at("steps"), 63);
    EXPECT_EQ(StatusOf(status, 2).at("revolutions"), 1);
}

TEST_F(CommissionBoardTest, AValueTheEncoderRefusesFailsThatEncoderOnly) {
    // Encoder 3 of this ring has 1024 revolutions, encoders 1 and 2 have 4096: 32768 steps fit
    // only encoder 3 (2^25); the others refuse 2^27 with their parameter fault.
    BoardProcess board(Ring(3));
    // The plan leaves revolutions out, so each encoder keeps its own count, and that decides
    // whether the product fits.
    const std::string plan = tool.file("refused.toml", "[[range]]\nfirst = 1\nlast = 3\nsteps = 32768\n");
    const Outcome apply = tool.run({"apply", plan, "--report", tool.dir() + "/refused"});
    EXPECT_EQ(apply.code, 1) << apply.out << apply.err;
    // The measured 8192 is the value encoder 1 had from Ring: a refused value leaves the old steps
    // in force, and the report shows both the fault and the mismatch.
    EXPECT_NE(apply.out.find(
                  "encoder 1 (serial 4100001): FAILED fault: expected none, measured parameter fault (1); "
                  "steps: expected 32768, measured 8192"),
              std::string::npos)
        << apply.out;
    EXPECT_NE(apply.out.find("encoder 3 (serial 4100003): passed"), std::string::npos) << apply.out;

    const json report = Report(tool, "refused");
    EXPECT_EQ(report.at("result"), "failed");
    EXPECT_FALSE(report["encoders"][1].at("passed").get<bool>());
    EXPECT_TRUE(report["encoders"][2].at("passed").get<bool>());
    // The temporary returned by Status lives until the end of this whole expression, so the
    // reference into it is still valid here. Storing the reference for a later line would not
    // work.
    EXPECT_EQ(StatusOf(Status(board), 2).at("fault"), 1);
}

TEST_F(CommissionBoardTest, ABusFaultMidRunStopsTheRunAndTheReportSaysWhere) {
    BoardProcess board(Ring(8));
    const std::string plan = tool.file("fault.toml", "[[range]]\nfirst = 1\nlast = 8\nsteps = 1024\n"
                                                     "revolutions = 1024\n");
    // Uses start() and wait() apart instead of run(), because the fault has to be set while the
    // program is running.
    tool.start({"apply", plan, "--report", tool.dir() + "/fault"});
    // Into the take-over wait: the words are out, the encoders are taking them over.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    board.ctl({"fault", "bus", "0x0005"});
    const auto begun = std::chrono::steady_clock::now();
    const Outcome apply = tool.wait();
    // The time counts from after the fault was set, so it measures how quickly the run gives up,
    // not the waiting before it.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2))
        << "the run did not stop at once";
    EXPECT_EQ(apply.code, 6) << apply.out << apply.err;
    EXPECT_NE(apply.err.find("bus fault during the run: bus fault at segment 0, device 5"), std::string::npos)
        << apply.err;

    const json report = Report(tool, "fault");
    EXPECT_EQ(report.at("result"), "stopped");
    // This is the encoder the run was working on, which is not the place of the fault: the message
    // above names device 5.
    EXPECT_EQ(report.at("bus_fault").at("encoder"), 1);
    EXPECT_EQ(report.at("bus_fault").at("phase"), "waiting for the take-over");
    for (const auto& e : report.at("encoders"))
        EXPECT_FALSE(e.at("passed").get<bool>());
}

TEST_F(CommissionBoardTest, SnapshotThenAChangeOnTheBoardShowsInTheDiffAlone) {
    BoardProcess board(Ring(6));
    const Outcome snap = tool.run({"snapshot", "--last", "6"});
    ASSERT_EQ(snap.code, 0) << snap.err;
    // The snapshot is written to standard output, which the next run overwrites, so it is saved
    // under a name of its own before diff reads it.
    const std::string file = tool.file("ring.json", snap.out);

    const Outcome same = tool.run({"diff", file});
    EXPECT_EQ(same.code, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "no differences (6 encoders)\n");

    board.ctl({"fault", "encoder", "4", "7"});
    board.ctl({"turn", "2", "30"}); // a turning shaft is no difference
    const Outcome changed = tool.run({"diff", file});
    EXPECT_EQ(changed.code, 1) << changed.err;
    // Compares the whole output, so the turned shaft of encoder 2 must not add a line.
    EXPECT_EQ(changed.out, "encoder 4: fault 0 -> 7\n");
    const Outcome asJson = tool.run({"diff", file, "--json"});
    EXPECT_EQ(asJson.code, 1);
    // Comparing parsed values makes key order and spacing irrelevant. The types still count: the
    // position is a number, the fault values are strings.
    EXPECT_EQ(json::parse(asJson.out),
              json::parse(R"({"differences":[{"position":4,"what":"fault","reference":"0","now":"7"}]})"));
}

TEST_F(CommissionBoardTest, AReplacedEncoderIsNamedByDiffAndRestoreMakesItMatch) {
    // Declared outside the block because it has to outlive the first board. The end of the block
    // destroys that board before the second one is created; the snapshot file stays in the tool's
    // folder.
    std::string snapshot;
    {
        BoardProcess board(Ring(6));
        // Commissioned parameters, so the replacement (maker settings) differs from them.
        const std::string plan =
            tool.file("p.toml", "[[range]]\nfirst = 1\nlast = 6\nsteps = 2048\n"
                                "revolutions = 256\ndirection = \"left\"\nzero_shift = 99\n");
        ASSERT_EQ(tool.run({"apply", plan}).code, 0);
        const Outcome snap = tool.run({"snapshot", "--last", "6"});
        ASSERT_EQ(snap.code, 0) << snap.err;
        snapshot = tool.file("ring.json", snap.out);
    }
    // Encoder 5 replaced: a new serial number, maker settings. The others keep theirs.
    BoardProcess board(Ring(6, 5));
    const Outcome diff = tool.run({"diff", snapshot});
    EXPECT_EQ(diff.code, 1);
    // Looks only for the replacement line, so further lines about differing parameters are
    // allowed.
    EXPECT_NE(diff.out.find("encoder 5: replaced: serial 4100005 -> 4199005\n"), std::string::npos)
        << diff.out;

    const Outcome restore =
        tool.run({"restore", snapshot, "--position", "5", "--report", tool.dir() + "/restore"});
    EXPECT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_NE(restore.out.find("encoder 5 (serial 4199005): passed"), std::string::npos) << restore.out;
    const json status = Status(board);
    // These values come from the snapshot. Ring gives encoder 5 8192 steps and 4096 revolutions,
    // so a restore that sent nothing would fail here.
    const json& s5 = StatusOf(status, 5);
    EXPECT_EQ(s5.at("steps"), 2048);
    EXPECT_EQ(s5.at("revolutions"), 256);
    EXPECT_EQ(s5.at("direction"), "left");
    EXPECT_EQ(Report(tool, "restore").at("command"), "restore");
    // The others were only read: no parameter word, no release.
    for (int n : {4, 6}) {
        // Words beginning with 202 are the read-out words that the preset test filters out. A
        // parameter word such as 0x0200003F begins with 020 and would fail.
        const json writes = json::parse(board.ctl({"writes", std::to_string(n), "--json"}));
        for (const auto& w : writes.at("writes"))
            EXPECT_EQ(w.at("word").get<std::string>().substr(0, 3), "202") << n << " " << w.dump();
    }
}

TEST_F(CommissionBoardTest, ErrorsBeforeAnythingIsSentHaveTheirOwnExitCodes) {
    // The exit codes tell the causes apart: 2 for bad arguments, plan or report folder, 3 for no
    // board, 4 for nodes held elsewhere, 5 for a bus that does not start. Scripts can depend on
    // them, so a changed number changes the interface.
    BoardProcess board(Ring(2));
    const std::string bad = tool.file("bad.toml", "[[range]]\nfirst = 1\nlast = 2\nstpes = 8192\n");
    const Outcome plan = tool.run({"apply", bad});
    EXPECT_EQ(plan.code, 2);
    // The misspelt key stands on the fourth line of the plan, hence ":4:", while ranges are
    // counted from 0.
    EXPECT_EQ(plan.err, "enc_commission: " + bad + ":4: range[0].stpes: unknown key\n");
    EXPECT_TRUE(json::parse(board.ctl({"writes", "1", "--json"})).at("writes").empty());

    const std::string good = tool.file("good.toml", "[[range]]\nfirst = 1\nsteps = 4096\n");
    // No folder can be created under /proc, even by root, so this fails whoever runs the tests.
    // The target is checked before anything is sent, as the empty list of writes below confirms.
    const Outcome noReport = tool.run({"apply", good, "--report", "/proc/enc_commission"});
    EXPECT_EQ(noReport.code, 2);
    // rfind with position 0 tests for a beginning, which leaves the reason in the parentheses
    // open.
    EXPECT_EQ(
        noReport.err.rfind("enc_commission: /proc/enc_commission: the report cannot be written there (", 0),
        0u)
        << noReport.err;
    EXPECT_TRUE(json::parse(board.ctl({"writes", "1", "--json"})).at("writes").empty());

    EXPECT_EQ(tool.run({"scan", "--first", "9", "--last", "3"}).code, 2);
    EXPECT_EQ(tool.run({"apply"}).code, 2);
    EXPECT_EQ(tool.run({"apply", "--help"}).code, 0);

    // The nodes held by another program (here: this test, as the main window would).
    int32_t mxi = 0, dti = 0;
    ASSERT_EQ(bus::OpenHandles(1, 1, mxi, dti), 0);
    const Outcome busy = tool.run({"scan", "--last", "2"});
    EXPECT_EQ(busy.code, 4);
    EXPECT_EQ(busy.err,
              "enc_commission: the board's nodes are open by another program (is enc_test connected?)\n");
    // Has to come before the next scan, which would otherwise end with 4 again and never reach the
    // refused start.
    bus::CloseHandles(mxi, dti);

    // A bus that does not start: the board refuses START_DATA_TRANSFER_REQUEST.
    board.ctl({"confirm", "START_DATA_TRANSFER_REQUEST", "negative", "0x0B04"});
    const Outcome refused = tool.run({"scan", "--last", "2"});
    EXPECT_EQ(refused.code, 5);
    EXPECT_NE(refused.err.find("START_DATA_TRANSFER_REQUEST failed"), std::string::npos) << refused.err;

    // Stands last because the checks above need a running board.
    board.kill();
    const Outcome none = tool.run({"scan", "--last", "2"});
    EXPECT_EQ(none.code, 3);
    EXPECT_NE(none.err.find("enc_commission: no board answers"), std::string::npos) << none.err;
}

} // namespace
