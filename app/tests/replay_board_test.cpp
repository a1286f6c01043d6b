// SPDX-License-Identifier: GPL-3.0-or-later
// The round trip of a session from the field: the tool, as the program builds it, drives a
// simulated board through Start, a preset, a read-out, a velocity check that finds two faulty
// encoders and a bus fault; the black box saves itself after the fault. That capture is replayed
// into `ibsim serve --replay` and the tool is driven through the same actions again: it writes
// the same log lines (date and time aside), shows the same indicators and input words in the same
// order, and sends what it sent in the field. A second replay with another preset value is named
// by `ibsim replay-status` and on the board's own output.
#include "app/Program.h"

#include "Enc_Test/Form1.h"
#include "Specific/Form2.h"
#include "bus/Recorder.h"
#include "platform/Guard.h"
#include "testsupport/BoardProcess.h"
#include "ui_Form1.h"
#include "ui_Form2.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using nlohmann::json;

// Three encoders standing still, so that every input word comes from a command.
const std::string kRing = R"(baud_kbit = 500
[[encoder]]
serial = 3011001
rpm = 0
[[encoder]]
serial = 3011002
rpm = 0
[[encoder]]
serial = 3011003
rpm = 0
)";

bool WaitFor(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void Idle(int ms) {
    WaitFor([] { return false; }, ms);
}

std::string Joined(const QStringList& lines) {
    return lines.join('\n').toStdString();
}

// What the operator saw in one session.
struct Seen {
    QStringList log;        // the log lines without date and time
    QStringList indicators; // the nine indicators ("110000000"), each time one changed
    QStringList inWords;    // DispInWord, each time it changed
};

// One session as the operator gave it. The disturbances of the board (faulty encoders, the bus
// fault) are given only where the board is the model; a replay brings them from the capture.
struct Session {
    testsupport::BoardProcess& board;
    bool disturb = true;
    QString preset = QStringLiteral("1234");
    bool whole = true; // false: Start and the preset only
};

class ReplayBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(state_.isValid() && config_.isValid());
        setenv("XDG_STATE_HOME", state_.path().toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().toUtf8().constData(), 1);
        platform::InstallErrorBoxPresenter(&errorBoxRecorder_);
    }
    void TearDown() override { platform::InstallErrorBoxPresenter(nullptr); }

    QStringList captures() const {
        return QDir(state_.path() + "/enc-test/captures").entryList({"*.pcap"}, QDir::Files, QDir::Name);
    }

    // Runs the session; returns what the windows showed. With `savedCapture` set, waits for the
    // black box that the bus fault saves and names the file there.
    Seen run(const Session& s, std::string* savedCapture = nullptr) {
        Seen seen;
        const qsizetype capturesBefore = captures().size();
        app::Program program;
        TForm1& form = program.form1();
        Ui::Form1* ui = form.UiForm();
        const QList<QCheckBox*> boxes = {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3,
                                         ui->CheckBox4, ui->CheckBox5, ui->CheckBox6,
                                         ui->CheckBox7, ui->CheckBox8, ui->CheckBox9};
        for (QCheckBox* box : boxes)
            QObject::connect(box, &QCheckBox::toggled, &form, [&seen, boxes] {
                QString mask;
                for (const QCheckBox* b : boxes)
                    mask += b->isChecked() ? '1' : '0';
                if (seen.indicators.isEmpty() || seen.indicators.last() != mask)
                    seen.indicators << mask;
            });
        QObject::connect(ui->DispInWord, &QLineEdit::textChanged, &form, [&seen](const QString& text) {
            if (seen.inWords.isEmpty() || seen.inWords.last() != text)
                seen.inWords << text;
        });
        auto inWord = [ui] { return ui->DispInWord->text().toUInt(nullptr, 16); };
        auto logLines = [ui] { return ui->Output->toPlainText().split('\n', Qt::SkipEmptyParts); };
        auto writes = [&s](int n) {
            return json::parse(s.board.ctl({"writes", std::to_string(n), "--json"})).at("writes").size();
        };
        auto shows = [&](uint32_t word, int ms) { return WaitFor([&] { return inWord() == word; }, ms); };

        ui->Akt_Enc->setText("1");
        ui->ButtonStart->click();
        EXPECT_FALSE(ui->ButtonStart->isEnabled()) << Joined(logLines());

        // The preset: its value, the release, the position it gives once taken over.
        const uint32_t preset = s.preset.toUInt(nullptr, 16);
        ui->RB_Preset->click();
        ui->DispOutWord->setText(s.preset);
        ui->ButtonSend->click();
        Idle(300);
        ui->B_Freig->click();
        EXPECT_TRUE(WaitFor([&] { return (inWord() & 0x40FFFFFFu) == preset; }, 4000))
            << ui->DispInWord->text().toStdString();
        Idle(300);
        if (!s.whole)
            return seen;

        // The serial number read out, then the position again.
        ui->Button_erw->click();
        TForm2& form2 = program.form2();
        form2.UiForm()->RadioButton1->click();
        form2.UiForm()->ButtonSendspec->click();
        EXPECT_TRUE(shows(0x80000000u | 3011001u, 3000)) << ui->DispInWord->text().toStdString();
        Idle(300);
        form2.UiForm()->Close_Button->click();
        EXPECT_TRUE(WaitFor([&] { return (inWord() & 0xC0FFFFFFu) == preset; }, 3000))
            << ui->DispInWord->text().toStdString();
        Idle(300);

        // The velocity check over encoders 1 to 3; 2 and 3 are faulty and re-armed.
        if (s.disturb) {
            s.board.ctl({"fault", "encoder", "2", "3"});
            s.board.ctl({"fault", "encoder", "3", "7"});
        }
        ui->First_Enc->setText("01");
        ui->Last_Enc->setText("03");
        ui->Edit1->setText("50");
        ui->velostart->click();
        auto faultLines = [&] { return logLines().filter(":  Fehler bei Position ").size(); };
        EXPECT_TRUE(WaitFor([&] { return faultLines() >= 2; }, 25000)) << Joined(logLines());
        EXPECT_TRUE(WaitFor([&] { return writes(3) >= 4; }, 15000));
        Idle(4500); // the last take-over wait of the re-arm
        ui->velostop->click();
        EXPECT_TRUE(
            WaitFor([&] { return logLines().last().endsWith("Encoder 1 im Positionsmodus!"); }, 6000));
        Idle(500);

        // The bus fault: the poll reports it and shuts the connection down.
        if (s.disturb)
            s.board.ctl({"fault", "bus", "0203"});
        EXPECT_TRUE(WaitFor([&] { return ui->ButtonStart->isEnabled(); }, 5000)) << Joined(logLines());
        if (savedCapture) {
            EXPECT_TRUE(WaitFor([&] { return captures().size() > capturesBefore; }, 5000));
            if (captures().size() > capturesBefore)
                *savedCapture = (state_.path() + "/enc-test/captures/" + captures().last()).toStdString();
        }
        // Date and time stand before the text of a line about a timed event.
        static const QRegularExpression stamp(QStringLiteral("^[0-9./-]+ +[0-9:.]+"));
        for (QString line : logLines())
            seen.log << line.remove(stamp);
        EXPECT_TRUE(errorBoxes_.isEmpty()) << Joined(errorBoxes_);
        return seen;
    }

    QTemporaryDir state_, config_;
    QStringList errorBoxes_;
    platform::ErrorBoxToFunction errorBoxRecorder_{[this](const QString& m) { errorBoxes_ << m; }};
};

TEST_F(ReplayBoardTest, AReplayedSessionShowsWhatTheRecordedOneShowed) {
    std::string field;
    Seen recorded;
    {
        testsupport::BoardProcess board(kRing);
        recorded = run({board}, &field);
    }
    ASSERT_FALSE(field.empty());
    ASSERT_EQ(recorded.log.filter(":  Fehler bei Position ").size(), 2) << Joined(recorded.log);
    ASSERT_TRUE(recorded.log.last().contains("Bussegment")) << Joined(recorded.log);
    ASSERT_TRUE(recorded.inWords.contains("802DF1B9")) << Joined(recorded.inWords);

    // The lab: the same actions, the board answering from the field's capture. Only this
    // session is in the black box that the replayed bus fault saves.
    bus::FlushPendingCall();
    bus::TheBlackBox().clear();
    std::string lab;
    {
        testsupport::BoardProcess board(kRing, {"--replay", field});
        const Seen replayed = run({board, false}, &lab);
        EXPECT_EQ(Joined(replayed.log), Joined(recorded.log));
        EXPECT_EQ(Joined(replayed.indicators), Joined(recorded.indicators));
        EXPECT_EQ(Joined(replayed.inWords), Joined(recorded.inWords));

        const auto status =
            testsupport::RunIbsim({"--socket", board.socketPath(), "replay-status", "--json"});
        ASSERT_EQ(status.exitCode, 0) << status.out << status.err;
        const json j = json::parse(status.out);
        EXPECT_EQ(j.at("state"), "replaying") << j.dump();
        EXPECT_EQ(j.at("matched"), j.at("sent_calls")) << j.dump();
        EXPECT_FALSE(j.contains("difference"));
    }
    ASSERT_FALSE(lab.empty());
    const auto diff = testsupport::RunIbsim({"capture", "diff", field, lab});
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;

    // Another preset value: the board names the write that differs, and answers as the model.
    {
        testsupport::BoardProcess board(kRing, {"--replay", field});
        Session s{board, false, QStringLiteral("1235"), false};
        run(s);
        const auto status = testsupport::RunIbsim({"--socket", board.socketPath(), "replay-status"});
        EXPECT_EQ(status.exitCode, 1) << status.out << status.err;
        EXPECT_NE(status.out.find("differs at record "), std::string::npos) << status.out;
        EXPECT_NE(status.out.find("recorded DDI_DTI_WriteData address 00 length 4 [0800 1234], came "
                                  "DDI_DTI_WriteData address 00 length 4 [0800 1235]"),
                  std::string::npos)
            << status.out;
        const json j = json::parse(
            testsupport::RunIbsim({"--socket", board.socketPath(), "replay-status", "--json"}).out);
        EXPECT_EQ(j.at("state"), "differs");
        EXPECT_EQ(j.at("difference").at("came"), "DDI_DTI_WriteData address 00 length 4 [0800 1235]");
        const std::string said = board.output();
        EXPECT_NE(said.find("ibsim: replay of " + field), std::string::npos) << said;
        EXPECT_NE(said.find(j.at("text").get<std::string>()), std::string::npos) << said;
    }
}

} // namespace
