// SPDX-License-Identifier: GPL-3.0-or-later
// The ring window against a simulated board of 64 encoders (and one of 128), beside the main
// window that started the bus: every row live, "Ring einlesen" over the whole ring, an
// encoder's fault and a bus fault as the board reports them, and the double-click into the main
// window.
#include "Enc_Test/tests/BoardForm1Fixture.h"

#include "monitor/TrendChart.h"
#include "ringview/RingTable.h"
#include "ringview/RingWindow.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <string>

namespace {

using ringview::RingTable;
using Standing = RingTable::Standing;

std::string Ring(int missing = 0, int encoders = 64) {
    std::string toml = "baud_kbit = 500\n";
    for (int n = 1; n <= encoders; ++n) {
        toml += "[[encoder]]\nserial = " + std::to_string(3011000 + n) + "\n";
        toml += n <= 8 ? "rpm = 30.0\n" : "rpm = 0.0\n";
        if (n == missing)
            toml += "present = false\n";
    }
    return toml;
}

class RingWindowBoardTest : public BoardForm1Fixture {
protected:
    RingWindowBoardTest() { ring = Ring(); }
    void SetUp() override {
        BoardForm1Fixture::SetUp();
        window = std::make_unique<ringview::RingWindow>(form->EncoderNumberField(), [this] {
            return ringview::BusStatus{form->StatusRegister, form->DiagnosticParameter};
        });
    }
    void TearDown() override {
        window.reset();
        BoardForm1Fixture::TearDown();
    }
    // Waits until the window's table shows what `condition` asks for.
    bool Shows(const std::function<bool()>& condition, int ms = 3000) {
        return WaitFor(
            [&] {
                window->refresh();
                return condition();
            },
            ms);
    }

    std::unique_ptr<ringview::RingWindow> window;
};

TEST_F(RingWindowBoardTest, EveryEncoderIsLiveScannedAndItsFaultShown) {
    window->setChartEncoders("1, 2");
    window->show();
    RingTable* t = window->table();
    ASSERT_TRUE(Shows([&] { return t->text(64, RingTable::State) == "ok"; }));
    const QString before = t->text(1, RingTable::Steps);
    EXPECT_TRUE(Shows([&] { return t->text(1, RingTable::Steps) != before; })) << "encoder 1 turns";
    EXPECT_EQ(t->text(20, RingTable::Steps), "0");
    // The chart, in view, draws by itself what it was handed (asking for it hands the rest).
    EXPECT_TRUE(Shows([&] { return window->chart()->drawnPoints(0) > 0; })) << "the chart runs";

    window->scanRing();
    EXPECT_EQ(window->message(), "Ring eingelesen: 64 von 64 Encodern antworten.");
    EXPECT_EQ(t->text(64, RingTable::Serial), "3011064");
    EXPECT_EQ(window->model().encoder(33).scan.steps, 8192u);

    board->ctl({"fault", "encoder", "5", "5"});
    EXPECT_TRUE(Shows([&] { return t->standing(5) == Standing::Fault; }));
    EXPECT_EQ(t->text(5, RingTable::FaultName), "Gerätefehler 5");
    EXPECT_EQ(t->standing(6), Standing::Ok);

    window->chooseEncoder(12);
    EXPECT_EQ(ui->Akt_Enc->text(), "12");
}

TEST_F(RingWindowBoardTest, ABusFaultIsPlacedAndTheWindowRecoversWithTheBus) {
    window->show();
    RingTable* t = window->table();
    ASSERT_TRUE(Shows([&] { return t->standing(3) == Standing::Ok; }));
    board->ctl({"fault", "bus", "0203"});
    ASSERT_TRUE(Shows([&] { return window->faultEncoder() == 3; }));
    EXPECT_EQ(window->busText(),
              "Busstörung! Fehlerort: Bussegment: 2 Teilnehmer: 3 – Encoder 3 ist markiert");
    EXPECT_EQ(t->text(3, RingTable::State), "Busfehler hier");
    EXPECT_TRUE(Shows([&] { return t->standing(1) == Standing::Silent; }));
    window->scanRing();
    EXPECT_EQ(window->message(), "Ring einlesen nicht möglich: der Bus muss laufen (Start im Hauptfenster).");

    board->ctl({"fault", "clear"});
    ui->ButtonStart->click();
    ASSERT_FALSE(ui->ButtonStart->isEnabled()) << ui->Output->toPlainText().toStdString();
    EXPECT_TRUE(Shows([&] { return t->standing(1) == Standing::Ok && !window->faultEncoder(); }));
    EXPECT_EQ(window->busText(), "läuft, keine Störung");
}

// An encoder the ring expects but that is missing: the start fails with a bus fault, and the
// window names the missing device and marks its row.
class MissingEncoderTest : public RingWindowBoardTest {
protected:
    MissingEncoderTest() {
        ring = Ring(7);
        startInSetUp = false;
    }
};

TEST_F(MissingEncoderTest, TheMissingEncoderIsNamedAndMarked) {
    window->show();
    ui->ButtonStart->click();
    ASSERT_TRUE(Shows([&] { return window->faultEncoder().has_value(); })) << window->busText().toStdString();
    EXPECT_EQ(window->busText(),
              "Busstörung! Fehlerort: Kein Teilnehmer 7 obwohl vorgesehen! – Encoder 7 ist markiert");
    EXPECT_EQ(window->table()->text(7, RingTable::State), "Busfehler hier");
}

// A full ring of 128: the scan reaches the encoders beyond the 64 that the other windows'
// command words address, and the main window is left alone.
class FullRingTest : public RingWindowBoardTest {
protected:
    FullRingTest() { ring = Ring(0, 128); }
};

TEST_F(FullRingTest, TheScanCoversEveryEncoderInUse) {
    window->setEncodersInUse(128);
    window->show();
    RingTable* t = window->table();
    ASSERT_TRUE(Shows([&] {
        return t->text(128, RingTable::State) == "ok" && window->busText() == "läuft, keine Störung";
    }));
    const QString log = ui->Output->toPlainText();
    const QString encoderField = ui->Akt_Enc->text();

    window->scanRing();
    EXPECT_EQ(window->message(), "Ring eingelesen: 128 von 128 Encodern antworten.")
        << window->busText().toStdString();
    for (int n : {1, 64, 65, 100, 128})
        EXPECT_EQ(t->text(n, RingTable::Serial), QString::number(3011000 + n)) << "encoder " << n;
    EXPECT_EQ(window->model().encoder(128).scan.revolutions, 4096u);
    EXPECT_EQ(ui->Output->toPlainText(), log) << "the main window's log is not touched";
    EXPECT_EQ(ui->Akt_Enc->text(), encoderField);

    // Fewer in use: the scan asks only those.
    window->setEncodersInUse(70);
    window->scanRing();
    EXPECT_EQ(window->message(), "Ring eingelesen: 70 von 70 Encodern antworten.");
}

} // namespace
