// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor beside the main window against a simulated board: it follows the status poll
// and the words the windows write, and shows what the encoder answers decoded.
#include "Enc_Test/tests/BoardForm1Fixture.h"

#include "Specific/Form2.h"
#include "monitor/EncoderMonitor.h"
#include "monitor/TrendChart.h"
#include "ui_EncoderMonitor.h"
#include "ui_Form2.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// One CSV line split into its cells; quoted cells may hold separators and doubled quotes.
QStringList Cells(const QString& line) {
    QStringList cells{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.last() += c;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.append(QString());
        } else {
            cells.last() += c;
        }
    }
    return cells;
}

class MonitorBoardTest : public BoardForm1Fixture {
protected:
    MonitorBoardTest() { startInSetUp = false; }
    void SetUp() override {
        BoardForm1Fixture::SetUp();
        form2 = std::make_unique<TForm2>(ui->Akt_Enc, ui->TestOutWord);
        form->SetSideWindows(form2.get(), nullptr);
        mon = std::make_unique<monitor::EncoderMonitor>();
        mon->installEntryPoints(form.get(), ui->GroupBox4, ui->DispInWord);
        QObject::connect(form.get(), &TForm1::InWordPolled, mon.get(), &monitor::EncoderMonitor::polled);
        QObject::connect(form.get(), &TForm1::InWordPolled, [this] { ++polls; });
        mui = mon->uiMonitor();
        Start();
    }
    void TearDown() override {
        form->ShutdownConnection();
        mon.reset();
        form->SetSideWindows(nullptr, nullptr);
        form2.reset();
        BoardForm1Fixture::TearDown();
    }

    // Opens the monitor as the operator does, from the "In Word" box's context menu.
    void OpenMonitor() {
        ASSERT_EQ(ui->GroupBox4->actions().size(), 1);
        ui->GroupBox4->actions().front()->trigger();
        ASSERT_TRUE(mon->isVisible());
    }

    std::unique_ptr<TForm2> form2;
    std::unique_ptr<monitor::EncoderMonitor> mon;
    Ui::EncoderMonitor* mui = nullptr;
    int polls = 0;
};

TEST_F(MonitorBoardTest, TurningShaftShowsRisingPositionAndItsRpm) {
    OpenMonitor();
    // The demo ring turns encoder 1 at 3 rpm: about 8 steps per 20 ms poll.
    ASSERT_TRUE(WaitFor([&] { return mon->lastDecoded().hasPosition; }, 2000));
    const int64_t first = mon->lastDecoded().position;
    ASSERT_TRUE(WaitFor([&] { return mon->lastDecoded().hasSpeed; }, 2000));
    WaitFor([] { return false; }, 1200); // a full second of polls for the speed
    // The chart takes every poll: 50 of them at least, however slowly a loaded machine polls.
    EXPECT_TRUE(WaitFor([&] { return mon->chart()->samples().size() > 50u; }, 5000))
        << mon->chart()->samples().size() << " samples";
    mon->refreshDisplay();
    const profile::Decoded& d = mon->lastDecoded();
    EXPECT_EQ(d.kind(), profile::ModeKind::Position);
    EXPECT_GT(d.position, first);
    EXPECT_TRUE(d.speedFromPosition);
    // The speed is measured over the last second of polls, each stamped when its answer came
    // in: a late answer moves the window's ends by a few ms, so the measured value strays by
    // about a percent around the shaft's 3 rpm. The display shows that value to 0.01 rpm.
    EXPECT_NEAR(d.rpm, 3.0, 0.1);
    EXPECT_TRUE(mui->speedValue->text().startsWith(QString::number(d.rpm, 'f', 2) + " U/min   ("))
        << mui->speedValue->text().toStdString() << " for " << d.rpm;
    EXPECT_EQ(mui->modeValue->text(), "Positionsmodus");

    // Another encoder in Akt_Enc: the monitor follows it (encoder 2 stands still).
    ui->Akt_Enc->setText("2");
    ASSERT_TRUE(WaitFor([&] { return mon->currentEncoder() == 2 && mon->lastDecoded().hasSpeed; }, 2000));
    mon->refreshDisplay();
    EXPECT_EQ(mui->encoderLabel->text(), "Encoder 2");
    EXPECT_NEAR(mon->lastDecoded().rpm, 0.0, 1e-9);
}

TEST_F(MonitorBoardTest, SerialNumberFromTheReadOutWindowIsShownByName) {
    OpenMonitor();
    form2->UiForm()->RadioButton1->setChecked(true); // "Seriennummer auslesen"
    form2->UiForm()->ButtonSendspec->click();
    ASSERT_TRUE(WaitFor([&] { return mon->lastDecoded().hasReadout; }, 2000));
    EXPECT_EQ(mon->lastDecoded().readoutValue, 3011001);
    mon->refreshDisplay();
    EXPECT_EQ(mui->readoutValue->text(), "Seriennummer 3011001");
    EXPECT_EQ(mui->modeValue->text(), "Auslesen");
    ASSERT_GE(mui->writtenList->count(), 1);
    EXPECT_TRUE(mui->writtenList->item(0)->text().endsWith("20210000   Seriennummer auslesen"))
        << mui->writtenList->item(0)->text().toStdString();

    // "Exit" ends the read-out: position again, the last read-out stays in view.
    form2->UiForm()->Close_Button->click();
    ASSERT_TRUE(WaitFor([&] { return mon->lastDecoded().hasPosition; }, 2000));
    mon->refreshDisplay();
    EXPECT_EQ(mui->readoutValue->text(), "Seriennummer 3011001");
    EXPECT_TRUE(mui->writtenList->item(0)->text().endsWith("read out stop"));
}

TEST_F(MonitorBoardTest, InjectedFaultShowsItsNumberAndName) {
    OpenMonitor();
    board->ctl({"fault", "encoder", "1", "5"});
    ASSERT_TRUE(WaitFor([&] { return mon->lastDecoded().fault == 5; }, 2000));
    EXPECT_EQ(mon->lastDecoded().kind(), profile::ModeKind::Fault);
    mon->refreshDisplay();
    EXPECT_EQ(mui->faultValue->text(), "5: Gerätefehler 5");
    EXPECT_TRUE(mui->statusValue->text().contains("nicht im Normalbetrieb"));
    board->ctl({"fault", "clear"});
}

TEST_F(MonitorBoardTest, FiveSecondRecordingHasOneRowPerPollAndParsesBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    int pollsInRecording = 0;
    QObject::connect(form.get(), &TForm1::InWordPolled, mon.get(), [&] {
        if (mon->recorder().active())
            ++pollsInRecording;
    });
    ASSERT_TRUE(mon->startRecording(path));
    ui->DispOutWord->setText("3E8");
    ui->RB_Preset->setChecked(true);
    WaitFor([] { return false; }, 2500);
    ui->ButtonSend->click(); // a command word in the middle of the recording
    WaitFor([] { return false; }, 2500);
    mon->stopRecording();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray all = file.readAll();
    ASSERT_TRUE(all.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(all.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Zeit,Encoder,Eingangswort,Modus"));
    const qsizetype columns = Cells(lines[0]).size();
    EXPECT_EQ(lines.size() - 1, pollsInRecording);
    EXPECT_NEAR(pollsInRecording, 250, 25); // 5 s of 20 ms polls

    int withPreset = 0;
    QDateTime previous;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = Cells(lines[i]);
        ASSERT_EQ(cells.size(), columns) << lines[i].toStdString();
        const QDateTime t = QDateTime::fromString(cells[0], Qt::ISODateWithMs);
        ASSERT_TRUE(t.isValid()) << cells[0].toStdString();
        EXPECT_TRUE(cells[0].contains(QRegularExpression(R"(T\d\d:\d\d:\d\d\.\d{3})")));
        if (previous.isValid()) {
            EXPECT_GE(t, previous);
        }
        previous = t;
        EXPECT_EQ(cells[1], "1");
        EXPECT_EQ(cells[2].size(), 8);
        withPreset += cells.last() == "1:080003E8 Preset-Wert 1000" ? 1 : 0;
    }
    EXPECT_EQ(withPreset, 1);
}

// The board's own read-outs decode the in words with the same profile and name the words.
TEST_F(MonitorBoardTest, BoardStatusAndWritesShowDecodedWordsAndNames) {
    form2->UiForm()->RadioButton1->setChecked(true); // "Seriennummer auslesen"
    form2->UiForm()->ButtonSendspec->click();
    ASSERT_TRUE(WaitFor([&] { return ui->DispInWord->text() == "802DF1B9"; }, 2000));

    const nlohmann::json s = nlohmann::json::parse(board->ctl({"status", "--json"}));
    const nlohmann::json& d = s.at("encoders").at(0).at("decoded");
    EXPECT_EQ(d.at("mode"), "readout");
    EXPECT_EQ(d.at("readout").at("name"), "Seriennummer");
    EXPECT_EQ(d.at("readout").at("value"), 3011001);
    EXPECT_EQ(d.at("status_bits"), nlohmann::json::array({"Position ungültig"}));
    EXPECT_EQ(s.at("encoders").at(1).at("decoded").at("mode"), "position");
    EXPECT_NE(board->ctl({"status"}).find("802DF1B9  20210000"), std::string::npos);
    EXPECT_NE(board->ctl({"status"}).find("Auslesen: Seriennummer 3011001"), std::string::npos);

    const std::string writes = board->ctl({"writes", "1"});
    EXPECT_NE(writes.find(" 20210000 Seriennummer auslesen\n"), std::string::npos) << writes;
    const nlohmann::json w = nlohmann::json::parse(board->ctl({"writes", "1", "--json"}));
    EXPECT_EQ(w.at("writes").back().at("name"), "Seriennummer auslesen");

    board->ctl({"fault", "encoder", "2", "5"});
    ui->Akt_Enc->setText("2");
    ASSERT_TRUE(WaitFor([&] { return ui->DispInWord->text().startsWith("4A"); }, 2000));
    const nlohmann::json f = nlohmann::json::parse(board->ctl({"status", "--json"})).at("encoders").at(1);
    EXPECT_EQ(f.at("decoded").at("fault"), 5);
    EXPECT_EQ(f.at("decoded").at("fault_name"), "Gerätefehler 5");
}

} // namespace
