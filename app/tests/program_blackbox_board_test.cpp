// SPDX-License-Identifier: GPL-3.0-or-later
// The black box saved by itself after a fault, against a simulated board: the tool as its
// program entry builds it, the bus started with Start, then the board reports a bus, a
// peripheral or a controller fault. A second later the capture is in the user's private folder
// of captures (the newest 20 kept), named on standard error and in the monitor's and the ring
// window's status lines; the main window's log has only its own lines; and the board's own
// reader shows the fault's diagnostic read in the file.
#include "Enc_Test/Form1.h"
#include "Enc_Test/tests/Form1Fixture.h"
#include "app/Program.h"
#include "bus/Channels.h"
#include "monitor/EncoderMonitor.h"
#include "platform/Guard.h"
#include "ringview/RingWindow.h"
#include "testsupport/BoardProcess.h"
#include "ui_Form1.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error of this process into a file while the object lives.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

    QString text() const {
        std::fflush(stderr);
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString path_;
    int saved_ = -1;
};

struct FaultCase {
    const char* name;
    std::vector<std::string> fault; // `ibsim fault ...`
    const char* reason;             // in the file's name and note
    uint16_t bit;                   // in the status register of the fault's diagnostic read
    const char* logged;             // a text of the main window's fault lines
    bool seeded;                    // the folder exists (open to others) with 20 older captures
};

class BlackBoxAfterFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(state.isValid());
        hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        bus::MxiHandle = 0;
        bus::DtiHandle = 0;
        platform::InstallErrorBoxPresenter(&errorBoxes);
        board = std::make_unique<testsupport::BoardProcess>();
    }
    void TearDown() override {
        board.reset();
        platform::InstallErrorBoxPresenter(nullptr);
        bus::MxiHandle = 0;
        bus::DtiHandle = 0;
        if (hadState)
            qputenv("XDG_STATE_HOME", oldState);
        else
            qunsetenv("XDG_STATE_HOME");
    }

    QString folder() const { return state.path() + QStringLiteral("/enc-test/captures"); }

    QTemporaryDir state;
    bool hadState = false;
    QByteArray oldState;
    QStringList boxes;
    platform::ErrorBoxToFunction errorBoxes{[this](const QString& m) { boxes << m; }};
    std::unique_ptr<testsupport::BoardProcess> board;
};

TEST_P(BlackBoxAfterFaultTest, TheCaptureIsSavedNamedAndHoldsTheFault) {
    const FaultCase& c = GetParam();
    const QStringList older = [&] {
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names
                << QStringLiteral("enc-test-20200101-0000%1-on-demand.pcap").arg(i, 2, 10, QLatin1Char('0'));
        return names;
    }();
    if (c.seeded) {
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_EQ(::chmod(folder().toLocal8Bit().constData(), 0755), 0);
        for (const QString& name : older + QStringList{QStringLiteral("notes.txt")}) {
            QFile file(folder() + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    StandardErrorToFile err(state.path() + QStringLiteral("/stderr.txt"));
    app::Program program;
    TForm1& form = program.form1();
    program.encoderMonitor().showMonitor();
    auto* monitorLine = program.encoderMonitor().findChild<QLabel*>(QStringLiteral("blackBoxLabel"));
    ASSERT_NE(monitorLine, nullptr);
    form.UiForm()->ButtonStart->click();
    ASSERT_FALSE(form.UiForm()->ButtonStart->isEnabled())
        << form.UiForm()->Output->toPlainText().toStdString();
    QTest::qWait(200); // a few polls of the running bus

    board->ctl(c.fault);
    ASSERT_TRUE(WaitFor(
        [&] { return form.UiForm()->Output->toPlainText().contains(QString::fromUtf8(c.logged)); }, 3000))
        << form.UiForm()->Output->toPlainText().toStdString();
    const QString log = form.UiForm()->Output->toPlainText();
    ASSERT_TRUE(WaitFor([&] { return !monitorLine->text().isEmpty(); }, 8000)) << "no save after the fault";

    // One new capture, named for its reason, in a folder private to the user.
    const QString said = monitorLine->text();
    const QString prefix = QStringLiteral("Black Box gespeichert: ") + folder() + QLatin1Char('/');
    ASSERT_TRUE(said.startsWith(prefix)) << said.toStdString();
    const QString path = said.mid(said.indexOf(folder()));
    const QString name = said.mid(prefix.size());
    EXPECT_TRUE(name.startsWith(QStringLiteral("enc-test-"))) << name.toStdString();
    EXPECT_TRUE(
        name.endsWith(QStringLiteral("-") + QString::fromLatin1(c.reason).replace(' ', '-') + ".pcap"))
        << name.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(folder().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Named on standard error and in both status lines; the main log has only its own lines.
    EXPECT_TRUE(err.text().contains(
        QStringLiteral("enc_test: black box saved (%1): %2\n").arg(QString::fromLatin1(c.reason), path)))
        << err.text().toStdString();
    EXPECT_EQ(program.ringWindow().message(), said);
    EXPECT_EQ(form.UiForm()->Output->toPlainText(), log);
    EXPECT_FALSE(log.contains(QStringLiteral("Black Box")) || log.contains(QStringLiteral(".pcap")));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The newest 20 kept, another file left alone.
    const QStringList kept =
        QDir(folder()).entryList({QStringLiteral("enc-test-*.pcap")}, QDir::Files, QDir::Name);
    if (c.seeded) {
        EXPECT_EQ(kept.size(), 20);
        EXPECT_FALSE(kept.contains(older.front()));
        EXPECT_TRUE(kept.contains(older.back()));
        EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/notes.txt")));
    } else {
        EXPECT_EQ(kept, QStringList{name});
    }

    // The board's reader takes the file; the fault's diagnostic read is in it.
    const testsupport::CommandResult shown = testsupport::RunIbsim({"capture", "show", path.toStdString()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const QString text = QString::fromStdString(shown.out);
    EXPECT_TRUE(text.startsWith(QStringLiteral("# enc_test ")) &&
                text.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral(", %1, ").arg(c.reason)))
        << text.left(200).toStdString();
    bool faultRead = false;
    const QRegularExpression diagnostic(QStringLiteral("GetIBSDiagnostic handle \\d+ status ([0-9A-F]{4}) "));
    for (auto m = diagnostic.globalMatch(text); m.hasNext();)
        faultRead = faultRead || (m.next().captured(1).toUInt(nullptr, 16) & c.bit) != 0;
    EXPECT_TRUE(faultRead) << "no diagnostic read with the fault in the capture";

    form.Timer1.stop();
    platform::Guarded([&] { form.ShutdownConnection(); });
}

INSTANTIATE_TEST_SUITE_P(Faults, BlackBoxAfterFaultTest,
                         ::testing::Values(FaultCase{"Bus",
                                                     {"fault", "bus", "0203"},
                                                     "bus fault",
                                                     0x0004,
                                                     "Fehler Bussegment: 2 Teilnehmer: 3",
                                                     true},
                                           FaultCase{"Peripheral",
                                                     {"fault", "peripheral", "0102"},
                                                     "peripheral fault",
                                                     0x0002,
                                                     "Peripheriestörung!",
                                                     false},
                                           FaultCase{"Controller",
                                                     {"fault", "controller", "0A5F"},
                                                     "controller fault",
                                                     0x0008,
                                                     "Fehler Hardware/Anschaltbaugruppe! Error-Code: 0A5F",
                                                     false}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
