// SPDX-License-Identifier: GPL-3.0-or-later
// The ring model fed from tables of written command words and polled in words, as the poll and
// the encoder layer hand them over: decoded state, speed, trend continuity, written words by
// name, read-outs, and the encoders beyond the windows' 64.
#include "ring/CsvRow.h"
#include "ring/RingModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using profile::ModeKind;
using profile::Profile;
using ring::RingModel;

// One step of a table: a word written to the encoder, or a word polled from it at tMs.
struct Step {
    enum Kind { Write, Poll } kind;
    uint32_t word;
    int64_t tMs = 0;
};
Step W(uint32_t word) {
    return {Step::Write, word};
}
Step P(uint32_t word, int64_t tMs) {
    return {Step::Poll, word, tMs};
}

// What the model says after each poll.
struct Seen {
    ring::TrendPoint point;
    profile::Decoded decoded;
};

std::vector<Seen> Feed(RingModel& model, int encoder, const std::vector<Step>& steps) {
    std::vector<Seen> seen;
    for (const Step& s : steps) {
        if (s.kind == Step::Write) {
            model.written(encoder, s.word, ring::WallClock::now());
        } else {
            const ring::TrendPoint point = model.poll(encoder, s.word, s.tMs);
            seen.push_back({point, model.encoder(encoder).last});
        }
    }
    return seen;
}

// Encoder 1 of the demo ring turns at 3 rpm: 8192 steps per revolution, about 8 steps a poll.
std::vector<Step> Turning(int polls, int64_t fromMs = 0, uint32_t fromPosition = 100000) {
    std::vector<Step> steps;
    for (int i = 0; i < polls; ++i)
        steps.push_back(P(fromPosition + static_cast<uint32_t>(i) * 8, fromMs + i * 20));
    return steps;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    ModeKind mode;
    std::optional<int64_t> position;
    std::optional<double> rpm; // the last poll's; nullopt: no speed known
    std::string readout;       // the encoder's last read-out, "" when none
};

class RingModelTable : public testing::TestWithParam<Case> {};

TEST_P(RingModelTable, LastPollDecodesAsExpected) {
    const Case& c = GetParam();
    RingModel model(Profile::Default());
    const std::vector<Seen> seen = Feed(model, 3, c.steps);
    ASSERT_FALSE(seen.empty());
    const profile::Decoded& d = seen.back().decoded;
    EXPECT_EQ(d.kind(), c.mode);
    EXPECT_EQ(d.hasPosition ? std::optional<int64_t>(d.position) : std::nullopt, c.position);
    ASSERT_EQ(d.hasSpeed, c.rpm.has_value());
    if (c.rpm) {
        EXPECT_NEAR(d.rpm, *c.rpm, 0.01);
    }
    EXPECT_EQ(model.encoder(3).lastReadout, c.readout);
    EXPECT_TRUE(model.encoder(3).answers);
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Words, RingModelTable,
    testing::Values(
        Case{"FirstPollHasNoSpeed", {P(0x00012345, 0)}, ModeKind::Position, 0x12345, std::nullopt, ""},
        Case{"TurningShaftGivesItsRpm", Turning(60), ModeKind::Position, 100000 + 59 * 8,
             8.0 * 50 * 60 / 8192, ""},
        Case{"VelocityModeReadsTheSpeedField",
             {W(0x20400001), W(0x80000000), P(0x81FFFFC1, 0)},
             ModeKind::Velocity,
             std::nullopt,
             -63.0 * 60 / 8192,
             ""},
        Case{"ReadOutIsNamedAndStaysAfterItEnds",
             {W(0x20210000), P(0x802DF1BA, 0), W(0x20200000), P(0x00000200, 20)},
             ModeKind::Position,
             0x200,
             std::nullopt,
             "Seriennummer 3011002"},
        Case{"LearnedStepsGiveTheRpm",
             Then({W(0x20210001), P(0x80001000, 0), W(0x20200000)}, Turning(60, 20)), ModeKind::Position,
             100000 + 59 * 8, 8.0 * 50 * 60 / 4096, "Schritte 4096"},
        Case{"FaultShowsItsNumber", {P(0x4A000000, 0)}, ModeKind::Fault, std::nullopt, std::nullopt, ""}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// After "16 Bit" on a turning encoder: the steps, one revolution, direction, zero shift and the
// release, then one poll of the old position before the encoder takes the words over, the
// take-over, and the position at its new resolution. No poll may show a speed the shaft never
// had, and the trend starts a new line where the resolution and the mode changed.
TEST(RingModel, ParametrizationOfATurningEncoderShowsNoPhantomSpeed) {
    RingModel model(Profile::Default());
    std::vector<Step> steps = Turning(60);
    for (uint32_t word : {0x0200000Fu, 0x04000001u, 0x06000003u, 0x0A000000u, 0x80000000u})
        steps.push_back(W(word));
    const uint32_t old = 100000 + 60 * 8;
    steps.push_back(P(old, 1200)); // not yet taken over
    for (int i = 0; i < 20; ++i)   // "nicht im Normalbetrieb" while it takes over
        steps.push_back(P(0x40000000u | old, 1220 + i * 20));
    for (int i = 0; i < 60; ++i) // 15 steps a revolution now, standing at 7
        steps.push_back(P(7, 1620 + i * 20));
    const std::vector<Seen> seen = Feed(model, 1, steps);

    ASSERT_EQ(seen.size(), 60u + 1 + 20 + 60);
    ASSERT_TRUE(seen[59].decoded.hasSpeed);
    for (size_t i = 60; i < seen.size(); ++i) {
        const profile::Decoded& d = seen[i].decoded;
        if (d.hasSpeed) {
            EXPECT_NEAR(d.rpm, 0.0, 1e-9) << "poll " << i;
        }
        if (seen[i].point.rpm) {
            EXPECT_NEAR(*seen[i].point.rpm, 0.0, 1e-9) << "poll " << i;
        }
    }
    EXPECT_TRUE(seen.back().decoded.hasSpeed);
    EXPECT_EQ(seen.back().decoded.stepsPerRevolution, 15);

    std::vector<size_t> starts;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].point.startsLine)
            starts.push_back(i);
    // The first poll, the new resolution, the take-over and the position mode again.
    EXPECT_EQ(starts, (std::vector<size_t>{0, 60, 61, 81}));
}

TEST(RingModel, GapsAndSilenceBreakTheTrendButNotTheSpeed) {
    RingModel model(Profile::Default());
    Feed(model, 2, Turning(60));
    // The poll paused for a second (a modal wait elsewhere): the line breaks, the speed goes on.
    const ring::TrendPoint afterGap = model.poll(2, 100000 + 110 * 8, 2200);
    EXPECT_TRUE(afterGap.startsLine);
    ASSERT_TRUE(afterGap.rpm);
    EXPECT_NEAR(*afterGap.rpm, 8.0 * 50 * 60 / 8192, 0.01);
    EXPECT_FALSE(model.poll(2, 100000 + 111 * 8, 2220).startsLine);

    model.silent(2);
    EXPECT_FALSE(model.encoder(2).answers);
    EXPECT_EQ(model.encoder(2).last.position, 100000 + 111 * 8) << "the last state stays";
    EXPECT_TRUE(model.poll(2, 100000 + 112 * 8, 2240).startsLine);
    EXPECT_TRUE(model.encoder(2).answers);
}

TEST(RingModel, WrittenWordsAreKeptByNamePerEncoderAndCollectedForTheRecording) {
    RingModel model(Profile::Default());
    EXPECT_EQ(model.written(5, 0x080003E8, ring::WallClock::now()), "Preset-Wert 1000");
    model.collectWritten(true);
    model.written(5, 0x80000000, ring::WallClock::now());
    model.written(128, 0x12345678, ring::WallClock::now()); // a word the profile does not know
    EXPECT_EQ(model.takeWritten(), "5:80000000 Freigabe; 128:12345678");
    EXPECT_EQ(model.takeWritten(), "");
    model.collectWritten(false);
    model.written(5, 0x20210000, ring::WallClock::now());
    EXPECT_EQ(model.takeWritten(), "");

    for (uint32_t i = 0; i < 30; ++i)
        model.written(6, 0x0A000000 | i, ring::WallClock::now());
    const auto& list = model.encoder(6).written;
    ASSERT_EQ(list.size(), static_cast<size_t>(ring::kWrittenKept));
    EXPECT_EQ(list.back().name, "Nullpunktverschiebung 29");
    EXPECT_EQ(list.front().word, 0x0A00000Au);
    EXPECT_EQ(model.encoder(5).written.size(), 3u);
    EXPECT_TRUE(model.encoder(7).written.empty());
}

TEST(RingModel, HoldsEveryEncoderARingCarriesAndNoMore) {
    RingModel model(Profile::Default());
    model.poll(65, 0x00000065, 0);
    model.poll(128, 0x00000128, 0);
    model.setScan(128, {3011128u, 8192u, 4096u, ring::Direction::Left});
    EXPECT_EQ(model.encoder(65).last.position, 0x65);
    EXPECT_EQ(model.encoder(128).last.position, 0x128);
    EXPECT_FALSE(model.encoder(1).polled) << "encoder 65 is not encoder 1";
    EXPECT_THROW(model.poll(0, 0, 0), std::out_of_range);
    EXPECT_THROW(model.written(129, 0, ring::WallClock::now()), std::out_of_range);

    // Another profile forgets what the old one decoded, not what the scan learned.
    const Profile other = Profile::Parse("name = \"Z2\"\n[[mode]]\nname = \"position\"\n[[mode.field]]\n"
                                         "name = \"Winkel\"\nbits = \"7-0\"\nrole = \"position\"\n",
                                         "z2.toml");
    model.setProfile(other);
    EXPECT_FALSE(model.encoder(65).polled);
    EXPECT_EQ(model.encoder(128).scan.serialNumber, 3011128u);
    EXPECT_EQ(model.encoder(128).scan.direction, ring::Direction::Left);
    model.poll(65, 0x00012345, 0);
    EXPECT_EQ(model.encoder(65).last.position, 0x45);
}

TEST(CsvRow, ColumnsOfAPolledWord) {
    RingModel model(Profile::Default());
    model.written(1, 0x20210000, ring::WallClock::now());
    model.poll(1, 0x802DF1BA, 0);
    const profile::Decoded& d = model.encoder(1).last;
    EXPECT_EQ(ring::CsvRow("T", 1, d, model.profile(), "1:20210000 Seriennummer auslesen"),
              "T,1,802DF1BA,Auslesen,0,,Position ungültig,,,,,,Seriennummer,3011002,Wert=3011002,"
              "1:20210000 Seriennummer auslesen");
    model.poll(1, 0x4A000010, 20);
    EXPECT_EQ(ring::CsvRow("T", 1, model.encoder(1).last, model.profile(), "a, \"b\""),
              "T,1,4A000010,Fehler,5,Gerätefehler 5,nicht im Normalbetrieb,,,,,,,,Wert=16,\"a, \"\"b\"\"\"");
}

// A cell a spreadsheet would run as a formula is shown as text; numbers (negative speeds) and
// texts that only contain such a sign stay as they are.
TEST(CsvRow, FormulasFromTextsAreNeutralisedNumbersAreNot) {
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+cmd", "'+1+cmd"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=", "'="},
        {"-", "'-"},
        {"-0.46", "-0.46"},
        {"+12", "+12"},
        {"-1e3", "-1e3"},
        {"-inf", "'-inf"},
        {"a=b", "a=b"},
        {"Wert=16", "Wert=16"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ring::CsvNeutralise(c.cell), c.written) << c.cell;

    // In a row: a profile's fault name and the written-words cell, neutralised and then quoted.
    profile::Profile p = Profile::Default();
    p.faultNames[5] = "=HYPERLINK(\"http://x\",\"y\")";
    RingModel model(p);
    model.poll(1, 0x4A000010, 0);
    EXPECT_EQ(
        ring::CsvRow("T", 1, model.encoder(1).last, model.profile(), "@x"),
        "T,1,4A000010,Fehler,5,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",nicht im Normalbetrieb,,,,,,,,"
        "Wert=16,'@x");
}

namespace csv {

using ring::CsvFormat;

// The two spellings of one row: the comma form as scripts read it, the semicolon form with the
// decimal comma in the speeds only (integers and hex stay), texts quoted where they hold the
// form's own separator, formulas neutralised in both.
TEST(CsvRow, CommaAndSemicolonFormsOfOneRow) {
    profile::Profile p = Profile::Default();
    p.faultNames[5] = "Kabel \"A\"; Stecker";
    RingModel model(p);
    model.poll(1, 0x00000064, 0);
    profile::Decoded moving = model.encoder(1).last;
    moving.hasSpeed = true;
    moving.stepsPerSecond = 12.5;
    moving.rpm = 0.0915527;
    profile::Decoded backwards = moving;
    backwards.position = -8292;
    backwards.stepsPerSecond = -1234.56;
    backwards.rpm = -9.0422;
    model.poll(2, 0x4A000010, 0);
    const profile::Decoded faulty = model.encoder(2).last;

    const struct {
        const profile::Decoded& d;
        const char* written;
        const char* comma;
        const char* semicolon;
    } cases[] = {
        {moving, "1:20210000 Seriennummer auslesen; 1:20220000",
         "T,1,00000064,Positionsmodus,0,,,100,0,100,12.5,0.092,,,Position=100 Schritte,"
         "1:20210000 Seriennummer auslesen; 1:20220000",
         "T;1;00000064;Positionsmodus;0;;;100;0;100;12,5;0,092;;;Position=100 Schritte;"
         "\"1:20210000 Seriennummer auslesen; 1:20220000\""},
        {backwards, "",
         "T,1,00000064,Positionsmodus,0,,,-8292,-1,-100,-1234.6,-9.042,,,Position=100 Schritte,",
         "T;1;00000064;Positionsmodus;0;;;-8292;-1;-100;-1234,6;-9,042;;;Position=100 Schritte;"},
        {faulty, "=SUM(A1;A2)",
         "T,1,4A000010,Fehler,5,\"Kabel \"\"A\"\"; Stecker\",nicht im "
         "Normalbetrieb,,,,,,,,Wert=16,'=SUM(A1;A2)",
         "T;1;4A000010;Fehler;5;\"Kabel \"\"A\"\"; Stecker\";nicht im Normalbetrieb;;;;;;;;Wert=16;"
         "\"'=SUM(A1;A2)\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comma);
        EXPECT_EQ(ring::CsvRow("T", 1, c.d, model.profile(), c.written), c.comma);
        EXPECT_EQ(ring::CsvRow("T", 1, c.d, model.profile(), c.written, CsvFormat::Semicolon), c.semicolon);
    }
    // A speed that is no number is written as it always was: a text, neutralised.
    profile::Decoded runaway = moving;
    runaway.rpm = -HUGE_VAL;
    EXPECT_NE(ring::CsvRow("T", 1, runaway, model.profile(), "", CsvFormat::Semicolon).find(";12,5;'-inf;"),
              std::string::npos);
    // Two status bits are one cell: quoted in the comma form only.
    model.poll(3, 0xC0000000, 0);
    EXPECT_NE(ring::CsvRow("T", 3, model.encoder(3).last, model.profile(), "")
                  .find(",\"Position ungültig, nicht im Normalbetrieb\","),
              std::string::npos);
    EXPECT_NE(ring::CsvRow("T", 3, model.encoder(3).last, model.profile(), "", CsvFormat::Semicolon)
                  .find(";Position ungültig, nicht im Normalbetrieb;"),
              std::string::npos);
}

TEST(CsvRow, HeadersAreTheSameWordsInBothForms) {
    const std::string comma = ring::CsvHeader();
    EXPECT_EQ(comma,
              "Zeit,Encoder,Eingangswort,Modus,Fehlernummer,Fehlername,Statusbits,Position,Umdrehungen,"
              "Schritte,Schritte/s,U/min,Auslesen,Auslesewert,Felder,Befehlswörter");
    std::string semicolon = comma;
    std::replace(semicolon.begin(), semicolon.end(), ',', ';');
    EXPECT_EQ(ring::CsvHeader(CsvFormat::Semicolon), semicolon);
    EXPECT_EQ(ring::CsvRingHeader(1, CsvFormat::Semicolon),
              "Zeit;E1 Eingangswort;E1 Modus;E1 Position;E1 U/min;E1 Fehlernummer;E1 Statusbits;E1 Antwort");
}

// The ring window's row: a group per encoder, one not polled yet left empty but for its answer.
TEST(CsvRow, RingRowInBothForms) {
    RingModel model(Profile::Default());
    model.poll(1, 0x00000064, 0);
    model.poll(1, 0x00000164, 1000); // 256 steps in a second
    ASSERT_TRUE(model.encoder(1).last.hasSpeed);
    EXPECT_EQ(ring::CsvRingRow("T", model, 2), "T,00000164,Positionsmodus,356,1.875,0,,ja,,,,,,,nein");
    EXPECT_EQ(ring::CsvRingRow("T", model, 2, CsvFormat::Semicolon),
              "T;00000164;Positionsmodus;356;1,875;0;;ja;;;;;;;nein");
}

// The process's locale (a German LC_NUMERIC makes printf write "1,5") changes no cell.
TEST(CsvRow, DecimalsIgnoreTheProcessLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    const std::string comma = ring::CsvDecimal(-1.5, 3);
    const std::string semicolon = ring::CsvDecimal(-1.5, 3, CsvFormat::Semicolon);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(comma, "-1.500");
    EXPECT_EQ(semicolon, "-1,500");
}

} // namespace csv

} // namespace
