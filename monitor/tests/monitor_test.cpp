// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor on its own, fed polls and writes by the test: profile switching and its errors,
// the chart's span, pause, zoom and export, and the recording's file as a kill leaves it.
#include "bus/fake/FakeDriver.h"
#include "encoder/CommandWord.h"
#include "monitor/CsvRecorder.h"
#include "monitor/EncoderMonitor.h"
#include "monitor/TrendChart.h"
#include "platform/Format.h"
#include "ui_EncoderMonitor.h"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void WriteText(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

const char kTwoBitProfile[] = R"(name = "Z2"
[[mode]]
name = "position"
[[mode.field]]
name = "Winkel"
bits = "7-0"
role = "position"
)";

TEST(EncoderMonitor, ABadProfileKeepsTheOneInUseAndSaysWhereItIsWrong) {
    fake::reset();
    QTemporaryDir dir;
    monitor::EncoderMonitor mon;
    const QString bad = dir.filePath("bad.toml");
    WriteText(bad,
              "name = \"X\"\n[[mode]]\nname = \"position\"\n[[mode.field]]\nname = \"a\"\nbits = \"40-0\"\n");

    mon.polled(1, 0x00012345);
    EXPECT_FALSE(mon.loadProfile(bad));
    EXPECT_EQ(mon.profile().name, "K3");
    EXPECT_EQ(mon.message(), bad + ":6: mode[0].field[0].bits: bit range \"40-0\" goes beyond bit 31");

    const QString good = dir.filePath("z2.toml");
    WriteText(good, kTwoBitProfile);
    ASSERT_TRUE(mon.loadProfile(good));
    EXPECT_TRUE(mon.message().isEmpty());
    EXPECT_EQ(mon.uiMonitor()->profileLabel->text(), "Profil: Z2");
    mon.polled(1, 0x00012345);
    EXPECT_EQ(mon.lastDecoded().position, 0x45);

    mon.useDefaultProfile();
    mon.polled(1, 0x00012345);
    EXPECT_EQ(mon.lastDecoded().position, 0x12345);
}

// The three ways in, on stand-ins for the main window's in-word box and display.
TEST(EncoderMonitor, OpensFromBothContextMenusAndTheShortcut) {
    QWidget window;
    auto* box = new QGroupBox("In Word", &window);
    auto* display = new QLineEdit(box);
    display->setText("00001234");
    monitor::EncoderMonitor mon;
    mon.installEntryPoints(&window, box, display);
    window.show();

    ASSERT_EQ(box->actions().size(), 1);
    EXPECT_EQ(box->actions().front()->text(), "Encoder-Monitor ...");
    box->actions().front()->trigger();
    EXPECT_TRUE(mon.isVisible());
    mon.hide();

    // The display's menu: its own entries first, the monitor's last.
    QStringList entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            entries << a->text();
        menu->actions().last()->trigger();
    });
    emit display->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(mon.isVisible());
    ASSERT_GE(entries.size(), 3);
    EXPECT_TRUE(entries.join('|').contains("Copy")) << entries.join('|').toStdString();
    EXPECT_EQ(entries.last(), "Encoder-Monitor ...");
    mon.hide();

    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(mon.isVisible()) << "Ctrl+M opens the monitor";
}

TEST(EncoderMonitor, WordsWrittenToTheCurrentEncoderAreListedByName) {
    fake::reset();
    monitor::EncoderMonitor mon;
    mon.show();
    mon.polled(3, 0);
    encoder::SendCommandWord(encoder::EncoderSlot(3), 0x20400001u);
    encoder::SendCommandWord(encoder::EncoderSlot(2), 0x20210000u); // another encoder: not listed
    encoder::SendCommandWord(encoder::EncoderSlot(3), 0x80000000u);
    mon.polled(3, 0x81FFFFC1);
    mon.refreshDisplay();
    QListWidget* list = mon.uiMonitor()->writtenList;
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().endsWith("80000000   Freigabe"));
    EXPECT_TRUE(list->item(1)->text().endsWith("20400001   Geschwindigkeitsmodus"));
    EXPECT_EQ(mon.lastDecoded().kind(), profile::ModeKind::Velocity);
    EXPECT_EQ(mon.uiMonitor()->speedValue->text(), "-0.46 U/min   (-63.0 Schritte/s, Geschwindigkeitsmodus)");

    // Encoder 2 was told to read out its serial number: its own state, once it is polled.
    mon.polled(2, 0x802DF1BA);
    mon.refreshDisplay();
    EXPECT_EQ(mon.uiMonitor()->readoutValue->text(), "Seriennummer 3011002");
    EXPECT_EQ(list->count(), 1);
}

// Until it is first opened the monitor has no form and no chart, but it follows the polls and
// the written words all the same: the first open shows them, and the trend since the last
// change of encoder.
TEST(EncoderMonitor, WhatArrivesBeforeTheFirstOpenIsShownOnceItOpens) {
    fake::reset();
    monitor::EncoderMonitor mon;
    mon.polled(2, 0x00000010); // encoder 2's sample goes with the change to encoder 3
    mon.polled(3, 0x00000020);
    encoder::SendCommandWord(encoder::EncoderSlot(3), 0x20400001u);
    encoder::SendCommandWord(encoder::EncoderSlot(3), 0x80000000u);
    for (int i = 0; i < 5; ++i)
        mon.polled(3, 0x81FFFFC1);
    EXPECT_EQ(mon.findChild<QWidget*>(), nullptr) << "no contents before the monitor is opened";
    mon.resize(1000, 800); // a size given before the first open stays

    mon.showMonitor();
    EXPECT_EQ(mon.size(), QSize(1000, 800));
    ASSERT_NE(mon.findChild<monitor::TrendChart*>(), nullptr);
    const monitor::TrendChart* chart = mon.chart();
    EXPECT_TRUE(chart->isVisible());
    ASSERT_EQ(chart->samples().size(), 6u);
    EXPECT_EQ(chart->samples().front().position, 0x20);
    EXPECT_EQ(chart->drawnPositionPoints(), 1) << "drawn when shown";
    EXPECT_EQ(chart->drawnSpeedPoints(), 5);
    QListWidget* list = mon.uiMonitor()->writtenList;
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().endsWith("80000000   Freigabe"));
    EXPECT_TRUE(list->item(1)->text().endsWith("20400001   Geschwindigkeitsmodus"));
    EXPECT_EQ(mon.uiMonitor()->encoderLabel->text(), "Encoder 3");
    EXPECT_EQ(mon.uiMonitor()->hexValue->text(), "81FFFFC1");
    EXPECT_EQ(mon.uiMonitor()->speedValue->text(), "-0.46 U/min   (-63.0 Schritte/s, Geschwindigkeitsmodus)");

    // Once open it goes on as before: the next poll adds to the same trend.
    mon.polled(3, 0x81FFFFC1);
    EXPECT_EQ(chart->samples().size(), 7u);
}

TEST(TrendChart, SpanPauseZoomAndExport) {
    monitor::TrendChart chart;
    chart.resize(600, 300);
    chart.show();
    // Twelve minutes of polls at 50 per second: only the longest span is kept.
    for (int i = 0; i < 12 * 60 * 50; ++i)
        chart.addSample({i * 0.02, double(i % 5000), 3.0});
    EXPECT_LE(chart.samples().front().t, 720 - 600 + 0.02);
    EXPECT_GE(chart.samples().front().t, 720 - 600 - 0.02);

    chart.setSpanSeconds(10);
    EXPECT_EQ(chart.drawnPositionPoints(), 501);
    chart.setSpanSeconds(600);
    const auto columns = static_cast<qsizetype>(chart.chart()->plotArea().width());
    EXPECT_LE(chart.drawnPositionPoints(), std::max<qsizetype>(columns, 200) + 1)
        << "thinned to the plot's width";
    EXPECT_GE(chart.drawnPositionPoints(), std::max<qsizetype>(columns, 200) * 9 / 10);

    chart.setPaused(true);
    chart.addSample({720.0, 1.0, 0.0});
    chart.redraw();
    EXPECT_TRUE(chart.valueAt(719.99).startsWith("t = 720.00 s   Position 1 Schritte"));
    EXPECT_EQ(chart.valueAt(400.0), "t = 400.00 s   Position 0 Schritte   Drehzahl 3.00 U/min");
    chart.setPaused(false);

    // Dragging a rectangle zooms in and holds the view; the reset follows the live span again.
    chart.setSpanSeconds(10);
    const QRect plot = chart.chart()->plotArea().toRect();
    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, plot.topLeft() + QPoint(10, 10));
    QTest::mouseMove(chart.viewport(), plot.center());
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, plot.center());
    ASSERT_TRUE(chart.zoomed());
    chart.addSample({720.02, 2.0, 0.0});
    chart.redraw();
    const auto* time = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    EXPECT_LT(time->max(), 716.0) << "the zoomed view stays where it was";
    chart.resetZoom();
    EXPECT_FALSE(chart.zoomed());
    EXPECT_DOUBLE_EQ(time->max(), 720.02);

    QTemporaryDir dir;
    const QString png = dir.filePath("chart.png");
    ASSERT_TRUE(chart.exportPng(png));
    const QImage image(png);
    EXPECT_EQ(image.size(), chart.size());
}

// A parametrization in the middle of the trend: the lines break where the model says a new one
// starts and where samples lack a value, and are not joined by a false ramp.
TEST(TrendChart, LinesBreakWhereTheTrendStartsAfresh) {
    monitor::TrendChart chart;
    chart.resize(600, 300);
    chart.show();
    for (int i = 0; i < 50; ++i)
        chart.addSample({i * 0.02, 100000.0 + i * 8, 2.9});
    for (int i = 50; i < 60; ++i) // taking over: no position, no speed
        chart.addSample({i * 0.02, {}, {}, i == 50});
    for (int i = 60; i < 100; ++i)
        chart.addSample({i * 0.02, 7.0, i < 70 ? std::optional<double>() : 0.0, i == 60});
    chart.redraw();
    EXPECT_EQ(chart.drawnPositionLines(), 2);
    EXPECT_EQ(chart.drawnSpeedLines(), 2);
    EXPECT_EQ(chart.drawnPositionPoints(), 90);
    EXPECT_EQ(chart.drawnSpeedPoints(), 80);

    // A break on every other sample: the oldest stretches are joined, the newest stay apart.
    chart.clear();
    for (int i = 0; i < 200; ++i)
        chart.addSample({i * 0.02, double(i), 1.0, i % 2 == 0});
    chart.redraw();
    EXPECT_EQ(chart.drawnPositionLines(), monitor::TrendChart::kMaxStretches);
    EXPECT_EQ(chart.drawnPositionPoints(), 200);
    chart.clear();
    chart.addSample({0, 1.0, 1.0});
    chart.redraw();
    EXPECT_EQ(chart.drawnPositionLines(), 1);
}

// The monitor over a "16 Bit" parametrization of a turning encoder: no speed that the shaft
// never had reaches the chart, and the position line breaks at the new resolution.
TEST(EncoderMonitor, ParametrizationLeavesNoPhantomSpeedInTheTrend) {
    fake::reset();
    monitor::EncoderMonitor mon;
    for (int i = 0; i < 60; ++i) {
        mon.polled(1, 100000u + static_cast<uint32_t>(i) * 8);
        QTest::qWait(20);
    }
    for (uint32_t word : {0x0200000Fu, 0x04000001u, 0x06000003u, 0x0A000000u, 0x80000000u})
        encoder::SendCommandWord(encoder::EncoderSlot(1), word);
    mon.polled(1, 100480); // before the encoder has taken the words over
    for (int i = 0; i < 5; ++i)
        mon.polled(1, 0x40000000u | 100480);
    for (int i = 0; i < 10; ++i)
        mon.polled(1, 7);
    const monitor::TrendChart* chart = mon.chart();
    ASSERT_GE(chart->samples().size(), 76u);
    for (size_t i = 60; i < chart->samples().size(); ++i) {
        const auto& rpm = chart->samples()[i].rpm;
        EXPECT_TRUE(!rpm || std::abs(*rpm) < 1e-9) << "sample " << i << ": " << *rpm << " U/min";
    }
    mon.chart()->redraw();
    EXPECT_EQ(chart->drawnPositionLines(), 3); // before, the one stale poll, after
}

// A recording killed in the middle of its rows: every row it had written is in the file whole,
// and nothing but the last row can be cut short.
TEST(CsvRecorder, KilledRecordingKeepsEveryWrittenRow) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("kill.csv").toStdString();
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        profile::Tracker t(profile::Profile::Default());
        monitor::CsvRecorder rec;
        std::string error;
        if (!rec.start(path, error))
            _exit(2);
        for (uint32_t i = 0;; ++i) {
            rec.row("2026-12-22T10:00:00.000+00:00", 1, t.decode(i & 0x1FFFFFF), t.profile(), "");
            if (i == 1000) // tell the parent that rows are on their way
                (void)!write(pipeFd[1], "x", 1);
        }
    }
    close(pipeFd[1]);
    char c;
    ASSERT_EQ(read(pipeFd[0], &c, 1), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipeFd[0]);

    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    ASSERT_EQ(all.rfind("\xEF\xBB\xBF" + monitor::CsvRecorder::Header() + "\r\n", 0), 0u);
    all.erase(0, 3 + monitor::CsvRecorder::Header().size() + 2);
    size_t rows = 0;
    size_t at = 0;
    while (true) {
        const size_t end = all.find("\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string line = all.substr(at, end - at);
        ASSERT_EQ(line.rfind("2026-12-22T10:00:00.000+00:00,1,", 0), 0u) << line;
        ASSERT_EQ(line.substr(32, 8), platform::FormatHex8(static_cast<uint32_t>(rows))) << line;
        ++rows;
        at = end + 2;
    }
    EXPECT_GT(rows, 1000u);
    EXPECT_LT(all.size() - at, all.size() / rows + 200) << "at most one row cut short";
}

TEST(CsvRecorder, QuotesCellsThatHoldSeparators) {
    EXPECT_EQ(monitor::CsvRecorder::Quote("Position ungültig, nicht im Normalbetrieb"),
              "\"Position ungültig, nicht im Normalbetrieb\"");
    EXPECT_EQ(monitor::CsvRecorder::Quote("a \"b\""), "\"a \"\"b\"\"\"");
    EXPECT_EQ(monitor::CsvRecorder::Quote("Freigabe"), "Freigabe");

    std::string error;
    monitor::CsvRecorder rec;
    EXPECT_FALSE(rec.start("/nonexistent/dir/x.csv", error));
    EXPECT_EQ(error.rfind("CSV recording /nonexistent/dir/x.csv: ", 0), 0u) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

} // namespace

namespace {

TEST(TrendChart, NiceScalesStepByOneTwoOrFive) {
    const struct {
        double low, high, minStep;
        monitor::NiceScale scale;
    } cases[] = {
        {5142, 7390, 1, {5000, 8000, 1000}}, // not 5142 6266 7390
        {1, 1, 1, {0, 2, 1}},                // an idle position: 0 1 2, not 1 1 1 0 0
        {0, 0, 0.1, {-0.1, 0.1, 0.1}},       // a shaft at rest
        {-0.46, 0, 0.1, {-0.6, 0, 0.2}},     // slowly backwards
        {0, 2.9, 0.1, {0, 3, 1}},            // step 0.725 rounds up to 1
        {100000, 100392, 1, {100000, 100400, 100}},
        {-3e6, 3e6, 1, {-4e6, 4e6, 2e6}},
        {NAN, NAN, 1, {0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        const monitor::NiceScale s = monitor::NiceScaleFor(c.low, c.high, c.minStep);
        EXPECT_NEAR(s.min, c.scale.min, 1e-9);
        EXPECT_NEAR(s.max, c.scale.max, 1e-9);
        EXPECT_NEAR(s.step, c.scale.step, 1e-12);
    }
}

// The axes of a live chart: values on 1-2-5 steps with the decimals the step needs, the time as
// the wall clock at whole steps of it.
TEST(TrendChart, AxesShowNiceNumbersAndTheWallClock) {
    monitor::TrendChart chart;
    chart.resize(800, 300);
    chart.show();
    chart.setTimeOrigin(QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0, 300)));
    for (int i = 0; i <= 500; ++i)
        chart.addSample({i * 0.02, 1.0, 0.0}); // idle for 10 s
    chart.redraw();
    const QList<QAbstractAxis*> left = chart.chart()->axes(Qt::Vertical);
    ASSERT_EQ(left.size(), 2);
    for (QAbstractAxis* a : left) {
        auto* axis = qobject_cast<QValueAxis*>(a);
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
        const double step = axis->tickInterval();
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                    std::abs(mantissa - 5) < 1e-9)
            << step;
        EXPECT_NEAR(std::remainder(axis->min(), step), 0, 1e-9);
        // As many decimals as the step needs: labels one step apart differ.
        const QString a0 = QString::asprintf(axis->labelFormat().toLatin1().constData(), axis->min());
        const QString a1 = QString::asprintf(axis->labelFormat().toLatin1().constData(), axis->min() + step);
        EXPECT_NE(a0, a1) << axis->labelFormat().toStdString();
    }

    auto* time = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    ASSERT_NE(time, nullptr);
    QStringList labels; // those in view (the axis keeps some either side, to move on without new ones)
    for (const QString& label : time->categoriesLabels())
        if (time->endValue(label) >= time->min() && time->endValue(label) <= time->max())
            labels << label;
    ASSERT_GE(labels.size(), 3) << labels.join('|').toStdString();
    ASSERT_LE(labels.size(), 12) << labels.join('|').toStdString();
    // 0.3 s after the full second: the first label is the next whole step of the clock.
    const QRegularExpression clock("^10:00:(\\d\\d)$");
    int previous = -1;
    for (const QString& label : labels) {
        const auto match = clock.match(label);
        ASSERT_TRUE(match.hasMatch()) << label.toStdString();
        const int second = match.captured(1).toInt();
        EXPECT_GT(second, previous);
        previous = second;
        EXPECT_NEAR(time->endValue(label), second - 0.3, 1e-6) << label.toStdString();
    }
}

// An axis stands only beside a quantity that is charted: a chart of speeds has no empty
// position scale, neither with its own lines (the speed mode has no position) nor with added
// series, and gets it back when positions are charted again.
TEST(TrendChart, AxesOnlyForTheQuantitiesCharted) {
    using Quantity = monitor::TrendChart::Quantity;
    struct Case {
        const char* what;
        std::optional<Quantity> added; // none: the chart's own two lines
        bool withPosition, withSpeed;
        bool positionAxis, speedAxis;
    };
    for (const Case& c : {Case{"own, both", {}, true, true, true, true},
                          Case{"own, speed only", {}, false, true, false, true},
                          Case{"own, position only", {}, true, false, true, false},
                          Case{"own, nothing yet", {}, false, false, true, true},
                          Case{"added speeds", Quantity::Speed, true, true, false, true},
                          Case{"added positions", Quantity::Position, true, true, true, false}}) {
        SCOPED_TRACE(c.what);
        monitor::TrendChart chart;
        chart.resize(600, 300);
        chart.show();
        if (c.added)
            chart.addSeries(QStringLiteral("Encoder 1"), *c.added);
        for (int i = 0; i < 20; ++i) {
            const monitor::TrendSample sample{
                i * 0.02, c.withPosition ? std::optional<double>(1000.0 + i) : std::nullopt,
                c.withSpeed ? std::optional<double>(3.0) : std::nullopt};
            if (c.added)
                chart.addSample(0, sample);
            else if (c.withPosition || c.withSpeed)
                chart.addSample(sample);
        }
        chart.redraw();
        const auto axes = chart.chart()->axes(Qt::Vertical);
        ASSERT_EQ(axes.size(), 2);
        EXPECT_EQ(axes.at(0)->isVisible(), c.positionAxis);
        EXPECT_EQ(axes.at(1)->isVisible(), c.speedAxis);
        // The axis shown keeps its nice scale around the values.
        if (c.positionAxis && c.withPosition) {
            auto* position = qobject_cast<QValueAxis*>(axes.at(0));
            EXPECT_LE(position->min(), 1000.0);
            EXPECT_GE(position->max(), 1019.0);
        }
    }
    // The speed mode's samples, then positions again: the position axis comes back.
    monitor::TrendChart chart;
    chart.resize(600, 300);
    chart.show();
    chart.addSample({0.0, {}, 2.0});
    chart.redraw();
    EXPECT_FALSE(chart.chart()->axes(Qt::Vertical).at(0)->isVisible());
    chart.addSample({0.02, 5.0, 2.0});
    chart.redraw();
    EXPECT_TRUE(chart.chart()->axes(Qt::Vertical).at(0)->isVisible());
}

} // namespace
