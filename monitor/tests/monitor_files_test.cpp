// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's files: its save dialogs, a FIFO chosen by mistake, a full disk under a recording
// and an export, texts from a profile shown as plain text, and the exported chart's title.
#include "bus/fake/FakeDriver.h"
#include "encoder/CommandWord.h"
#include "monitor/CsvSaveDialog.h"
#include "monitor/EncoderMonitor.h"
#include "monitor/TrendChart.h"
#include "platform/FileDialog.h"
#include "platform/Settings.h"
#include "ui_EncoderMonitor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class MonitorFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { platform::InstallSaveDialog({}); }

    QTemporaryDir dir;
};

// Both of the monitor's save dialogs have a title and a filter of their own, ask before an
// existing file is replaced and share the folder last used; the name chosen is what is written.
TEST_F(MonitorFiles, SaveDialogsHaveTheirOwnTitleAndFilterAndAskBeforeReplacing) {
    monitor::EncoderMonitor mon;
    mon.show();
    mon.polled(1, 0x00012345);
    const struct {
        QPushButton* button;
        const char* title;
        const char* filter;
        const char* name;
    } cases[] = {
        {mon.uiMonitor()->recordButton, "CSV-Aufzeichnung speichern",
         "CSV, Komma und Dezimalpunkt (*.csv);;CSV, Semikolon und Dezimalkomma (*.csv)", "rec.csv"},
        {mon.uiMonitor()->exportButton, "Diagramm als PNG speichern", "PNG (*.png)", "chart.png"},
    };
    QString folderKey;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString path = dir.filePath(c.name);
        WriteText(path, "earlier file");
        platform::SaveDialogRequest seen;
        platform::InstallSaveDialog([&](const platform::SaveDialogRequest& r) {
            seen = r;
            return path;
        });
        c.button->click();
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.filter, c.filter);
        EXPECT_TRUE(seen.confirmOverwrite);
        EXPECT_FALSE(seen.folderKey.isEmpty());
        if (folderKey.isEmpty())
            folderKey = seen.folderKey;
        EXPECT_EQ(seen.folderKey, folderKey) << "one folder last used for both";
        EXPECT_TRUE(mon.message().isEmpty()) << mon.message().toStdString();
        EXPECT_NE(ReadAll(path), "earlier file");
    }
    mon.stopRecording();
    EXPECT_TRUE(ReadAll(dir.filePath("rec.csv")).startsWith("\xEF\xBB\xBFZeit,"));
    EXPECT_FALSE(QImage(dir.filePath("chart.png")).isNull());
    EXPECT_EQ(QDir(platform::LastSaveFolder(folderKey)), QDir(dir.path()));
}

// The recording's format is a file type of its dialog: the one confirmed is written (the speeds
// of a turning encoder with a decimal comma between semicolons) and selected again by the next
// window, as after a restart, until another is confirmed.
TEST_F(MonitorFiles, CsvFormatChosenInTheDialogIsWrittenAndRemembered) {
    platform::Settings().remove("csv/format");
    const QString comma = monitor::CsvFilter(ring::CsvFormat::Comma);
    const QString semicolon = monitor::CsvFilter(ring::CsvFormat::Semicolon);
    const struct {
        QString selected; // on opening
        QString chosen;   // empty: the one selected
        const char* header;
        const char* speeds;
    } steps[] = {
        {comma, semicolon, "Zeit;Encoder;Eingangswort;", ";-63,0;-0,461;"},
        {semicolon, {}, "Zeit;Encoder;Eingangswort;", ";-63,0;-0,461;"},
        {semicolon, comma, "Zeit,Encoder,Eingangswort,", ",-63.0,-0.461,"},
        {comma, {}, "Zeit,Encoder,Eingangswort,", ",-63.0,-0.461,"},
    };
    int run = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(run);
        const QString path = dir.filePath(QString("rec%1.csv").arg(run++));
        monitor::EncoderMonitor mon;
        mon.show();
        mon.polled(3, 0);
        encoder::SendCommandWord(encoder::EncoderSlot(3), 0x20400001u); // velocity mode
        encoder::SendCommandWord(encoder::EncoderSlot(3), 0x80000000u);
        QString selected;
        platform::InstallSaveDialog([&](const platform::SaveDialogRequest& r) {
            selected = r.selectedFilter;
            return platform::SaveDialogAnswer(path, step.chosen);
        });
        mon.uiMonitor()->recordButton->click();
        ASSERT_TRUE(mon.recorder().active()) << mon.message().toStdString();
        mon.polled(3, 0x81FFFFC1);
        mon.stopRecording();
        EXPECT_EQ(selected, step.selected);
        const QList<QByteArray> lines = ReadAll(path).split('\n');
        ASSERT_EQ(lines.size(), 3) << "header, one row, the end";
        EXPECT_TRUE(lines[0].startsWith(QByteArray("\xEF\xBB\xBF") + step.header)) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains(step.speeds)) << lines[1].toStdString();
    }
}

// Opens the FIFO at `path` for reading and writing after a while, so that an open() that blocks
// on it returns; tells whether it had to.
class FifoRescue {
public:
    explicit FifoRescue(const QString& path) : path_(QFile::encodeName(path).toStdString()) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) {
                rescued_ = true;
                const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    ~FifoRescue() { finish(); }
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return rescued_;
    }

private:
    std::string path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> rescued_{false};
};

TEST_F(MonitorFiles, AFifoOrDeviceChosenAsRecordingPictureOrProfileIsRefusedWithoutBlocking) {
    monitor::EncoderMonitor mon;
    mon.polled(1, 0x00012345);
    const struct {
        const char* name;
        std::function<bool(const QString&)> use;
    } cases[] = {
        {"rec.csv", [&](const QString& p) { return mon.startRecording(p); }},
        {"chart.png", [&](const QString& p) { return mon.exportChart(p); }},
        {"profile.toml", [&](const QString& p) { return mon.loadProfile(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
        FifoRescue rescue(path);
        EXPECT_FALSE(c.use(path));
        EXPECT_FALSE(rescue.finish()) << "blocked in open()";
        EXPECT_TRUE(mon.message().contains(path)) << mon.message().toStdString();
        EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile()) << "the FIFO stays as it was";
        EXPECT_FALSE(mon.recorder().active());
        // A device likewise.
        EXPECT_FALSE(c.use("/dev/null"));
        EXPECT_TRUE(mon.message().contains("/dev/null")) << mon.message().toStdString();
    }
    EXPECT_EQ(mon.profile().name, "K3");
}

// Texts from a profile (its name, mode labels, field names) that look like markup are shown as
// the characters they are.
TEST_F(MonitorFiles, TextsFromAProfileAreShownAsPlainText) {
    const QString path = dir.filePath("markup.toml");
    WriteText(path, R"(name = "<span style='font-size:40pt;color:green'>GEPRÜFT OK</span>"
[[mode]]
name = "position"
label = "<b>Fett</b>"
[[mode.field]]
name = "<i>Winkel</i>"
bits = "7-0"
role = "position"
)");
    monitor::EncoderMonitor mon;
    mon.show();
    ASSERT_TRUE(mon.loadProfile(path)) << mon.message().toStdString();
    mon.polled(1, 0x00000012);
    mon.refreshDisplay();
    Ui::EncoderMonitor* ui = mon.uiMonitor();
    EXPECT_EQ(ui->profileLabel->text(), "Profil: <span style='font-size:40pt;color:green'>GEPRÜFT OK</span>");
    EXPECT_EQ(ui->modeValue->text(), "<b>Fett</b>");
    for (QLabel* label : mon.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // Wide as it is, the label does not grow to 40 pt letters.
    EXPECT_LT(ui->profileLabel->sizeHint().height(), 40);
}

// The exported picture names the encoder, its serial number once the encoder has read it out,
// and the date, in a band above the chart.
TEST_F(MonitorFiles, ExportedChartCarriesEncoderSerialNumberAndDate) {
    monitor::EncoderMonitor mon;
    mon.show();
    mon.polled(1, 0x00012345);
    const QString date = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_TRUE(mon.exportTitle().startsWith("Encoder 1, " + date)) << mon.exportTitle().toStdString();
    encoder::SendCommandWord(encoder::EncoderSlot(1), 0x20210000u);
    mon.polled(1, 0x802DF1BA); // the read-out of serial number 3011002
    EXPECT_TRUE(mon.exportTitle().startsWith("Encoder 1, Seriennummer 3011002, " + date))
        << mon.exportTitle().toStdString();

    monitor::TrendChart* chart = mon.chart();
    const QImage plain = QImage::fromData(chart->pngBytes()).convertToFormat(QImage::Format_RGB32);
    const QImage titled =
        QImage::fromData(chart->pngBytes(mon.exportTitle())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(titled.width(), plain.width());
    ASSERT_GT(titled.height(), plain.height()) << "a band for the title above the chart";
    const int band = titled.height() - plain.height();
    EXPECT_EQ(titled.copy(0, band, plain.width(), plain.height()), plain);
    bool dark = false;
    for (int x = 0; x < titled.width() && !dark; ++x)
        for (int y = 0; y < band && !dark; ++y)
            dark = qGray(titled.pixel(x, y)) < 100;
    EXPECT_TRUE(dark) << "the title is drawn";
}

// The small disk is mounted in a mount namespace of this thread's own, with nothing shared
// back: should the test die before its teardown, the mount goes with the process.
void PrivateMountNamespace() {
    static const bool done = [] {
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)done;
}

class MonitorFullDisk : public MonitorFiles {
protected:
    void SetUp() override {
        MonitorFiles::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a 64 KiB tmpfs needs root; run the test as root to see the disk full";
        PrivateMountNamespace();
        mountPoint = dir.filePath("small");
        ASSERT_TRUE(QDir().mkdir(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        MonitorFiles::TearDown();
        if (mounted) {
            EXPECT_EQ(::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH), 0)
                << std::strerror(errno);
        }
    }
    QString onSmall(const QString& name) const { return QDir(mountPoint).filePath(name); }
    void fill() {
        QFile filler(onSmall("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
        }
    }

    QString mountPoint;
    bool mounted = false;
};

// A recording that fills the disk ends with its last whole row, and the monitor says so.
TEST_F(MonitorFullDisk, RecordingEndsWithItsLastWholeRowAndSaysSo) {
    monitor::EncoderMonitor mon;
    mon.show();
    const QString path = onSmall("rec.csv");
    ASSERT_TRUE(mon.startRecording(path)) << mon.message().toStdString();
    int polls = 0;
    while (mon.recorder().active() && polls < 5000)
        mon.polled(1, 0x00012345u + static_cast<uint32_t>(polls++));
    ASSERT_TRUE(mon.recorder().failed()) << "the disk never filled";
    const QByteArray file = ReadAll(path);
    EXPECT_TRUE(file.endsWith("\r\n"));
    EXPECT_EQ(static_cast<uint64_t>(file.count("\r\n")), mon.recorder().rows() + 1)
        << "header and whole rows";
    mon.refreshDisplay();
    EXPECT_TRUE(mon.uiMonitor()->recordLabel->text().contains("Schreiben fehlgeschlagen"))
        << mon.uiMonitor()->recordLabel->text().toStdString();
    EXPECT_TRUE(mon.message().contains(path)) << mon.message().toStdString();
    EXPECT_EQ(mon.uiMonitor()->recordButton->text(), "&Aufzeichnung starten ...");
}

// An export to a full disk leaves no file (not even an empty one) and says why.
TEST_F(MonitorFullDisk, ExportToAFullDiskLeavesNoFileAndSaysWhy) {
    monitor::EncoderMonitor mon;
    mon.show();
    for (int i = 0; i < 100; ++i)
        mon.polled(1, 0x00012345u + static_cast<uint32_t>(i) * 64);
    fill();
    const QString path = onSmall("chart.png");
    EXPECT_FALSE(mon.exportChart(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files), QStringList{"filler"}) << "no half picture beside it";
    EXPECT_TRUE(mon.message().contains(path)) << mon.message().toStdString();
    EXPECT_TRUE(mon.uiMonitor()->messageLabel->isVisibleTo(&mon));
}

} // namespace
