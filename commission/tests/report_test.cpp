// Reports: the seal over report.json's canonical content, the JUnit file against the schema
// shipped with the tests, and the HTML page's verdicts.
#include "commission/Report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace commission;
using nlohmann::json;

RunResult TwoEncoders() {
    RunResult run;
    run.startMs = 1000;
    run.endMs = 6200;
    for (int position : {1, 2}) {
        EncoderResult e;
        e.position = position;
        Reading r;
        r.position = position;
        r.answered = true;
        r.values[static_cast<size_t>(Param::Serial)] = 3011000u + static_cast<uint32_t>(position);
        r.values[static_cast<size_t>(Param::Steps)] = position == 1 ? 4096u : 8192u;
        e.before = r;
        e.after = r;
        e.sent = true;
        e.checks = {{"answers", "yes", "yes", true},
                    {"steps", "4096", position == 1 ? "4096" : "8192", position == 1}};
        run.encoders.push_back(e);
    }
    return run;
}

ReportInfo Info() {
    ReportInfo info;
    info.command = "apply";
    info.operatorName = "A. <Tester> & \"Sohn\"";
    info.source = "line3.toml";
    info.sourceText = "[[range]]\nfirst = 1\n";
    info.baudKbit = 500;
    info.started = "2026-12-22T10:00:00Z";
    info.finished = "2026-12-22T10:00:05Z";
    return info;
}

TEST(ReportTest, Sha256OfKnownTexts) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ReportTest, SealDetectsEveryChangeAndSurvivesTheFileRoundTrip) {
    const json sealed = Seal(ReportJson(Info(), TwoEncoders()));
    EXPECT_EQ(sealed["result"], "failed");
    EXPECT_TRUE(SealIntact(sealed));

    const std::string dir = testing::TempDir() + "/seal";
    WriteReports(dir, sealed);
    std::ifstream in(dir + "/report.json");
    const json reread = json::parse(in);
    EXPECT_TRUE(SealIntact(reread));

    json changed = reread;
    changed["encoders"][1]["checks"][1]["pass"] = true;
    EXPECT_FALSE(SealIntact(changed));
    changed = reread;
    changed["operator"] = "someone else";
    EXPECT_FALSE(SealIntact(changed));
    changed = reread;
    changed.erase("sha256");
    EXPECT_FALSE(SealIntact(changed));

    // The hash stands in the page too.
    std::ifstream page(dir + "/report.html");
    std::stringstream html;
    html << page.rdbuf();
    EXPECT_NE(html.str().find(sealed["sha256"].get<std::string>()), std::string::npos);
}

TEST(ReportTest, JUnitFilePassesTheSchemaAndCountsTheFailures) {
    RunResult run = TwoEncoders();
    run.busFault = "bus fault: no device 2 although configured (status 0x00C4, parameter 0x0180)";
    run.stoppedAt = 2;
    run.stoppedPhase = "reading back";
    const json sealed = Seal(ReportJson(Info(), run));
    const std::string dir = testing::TempDir() + "/junit";
    WriteReports(dir, sealed);

    const std::string command = std::string(XMLLINT) + " --noout --schema " + JUNIT_XSD + " " + dir +
                                "/report.xml > " + dir + "/xmllint.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << std::ifstream(dir + "/xmllint.log").rdbuf();

    const std::string xml = JUnitXml(sealed);
    EXPECT_NE(xml.find("<testsuites name=\"enc_commission apply\" tests=\"4\" failures=\"1\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<failure message=\"expected 4096, measured 8192\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("A. &lt;Tester&gt; &amp; &quot;Sohn&quot;"), std::string::npos);

    const std::string html = Html(sealed);
    EXPECT_NE(html.find("Result: stopped (1 of 2 encoders passed)"), std::string::npos);
    EXPECT_NE(html.find("at encoder 2, reading back"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"fail\"><td>2</td><td>steps</td><td>4096</td><td>8192</td>"),
              std::string::npos);
    EXPECT_EQ(html.find("<Tester>"), std::string::npos);
}

} // namespace
