// SPDX-License-Identifier: GPL-3.0-or-later
// The ring window against the recording fake driver, beside a main window: the status poll's
// own calls are the same with the window open or closed, the window's one read of all encoders
// while it is shown (and none while hidden), the table worded from the in words, the bus fault's
// place and its row, the repaint of changed rows only, sorting, the double-click into the main
// window's encoder field, the entry points, and the black box's saves named in its message line.
#include "Enc_Test/tests/Form1Fixture.h"

#include "bus/StatusRegister.h"
#include "bus/fake/FakeDriver.h"
#include "encoder/CommandWord.h"
#include "monitor/BlackBoxSaving.h"
#include "monitor/CsvSaveDialog.h"
#include "monitor/EncoderMonitor.h"
#include "monitor/TrendChart.h"
#include "ringview/RingTable.h"
#include "ringview/RingWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "encoder/Readout.h"
#include "platform/FileDialog.h"
#include "platform/PumpedWait.h"
#include "platform/Settings.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ringview::RingTable;
using Standing = RingTable::Standing;

// A word in fault state with fault number `fault` and value bits `value`.
constexpr uint32_t FaultWord(uint32_t fault, uint32_t value = 0) {
    return 0x40000000u | fault << 25 | value;
}

class RingWindowTest : public Form1Fixture {
protected:
    void SetUp() override {
        fake::reset();
        fake::driver().autoConfirm = true;
        Form1Fixture::SetUp();
        form->Timer1.stop(); // the tests step the poll themselves unless they start it
        ring = std::make_unique<ringview::RingWindow>(form->EncoderNumberField(), [this] {
            return ringview::BusStatus{form->StatusRegister, form->DiagnosticParameter};
        });
    }
    void TearDown() override {
        ring.reset();
        Form1Fixture::TearDown();
        fake::reset();
    }

    void Connect() {
        ASSERT_EQ(bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle), 0);
        ui->ButtonStart->setEnabled(false);
    }

    // The function, address and byte length of every call since the last clear.
    static std::vector<std::string> Trace() {
        std::vector<std::string> trace;
        for (const fake::Call& c : fake::driver().calls)
            trace.push_back(c.function +
                            (c.function == "DDI_DTI_ReadData"
                                 ? " @" + std::to_string(c.field1) + " x" + std::to_string(c.field0)
                                 : std::string()));
        return trace;
    }

    std::unique_ptr<ringview::RingWindow> ring;
    QTemporaryDir tempDir;
};

TEST_F(RingWindowTest, ThePollsOwnCallsAreTheSameWithTheWindowOpenOrClosed) {
    Connect();
    ui->Akt_Enc->setText("3");
    fake::driver().status = bus::status::kRun;
    const std::vector<std::string> pollAlone = {"GetIBSDiagnostic", "DDI_DTI_ReadData @8 x4"};

    fake::driver().calls.clear();
    form->Timer1Timer();
    EXPECT_EQ(Trace(), pollAlone) << "window closed";

    ring->show();
    fake::driver().calls.clear();
    form->Timer1Timer();
    EXPECT_EQ(Trace(), pollAlone) << "window open";

    // Running, the window adds its own read of all 64 encoders (256 bytes from address 0) and
    // nothing else; the poll's pairs stay whole between them.
    form->Timer1.start();
    fake::driver().calls.clear();
    QTest::qWait(200);
    const std::vector<std::string> running = Trace();
    int windowReads = 0, polls = 0;
    for (size_t i = 0; i < running.size(); ++i) {
        if (running[i] == "DDI_DTI_ReadData @0 x256") {
            ++windowReads;
        } else {
            ASSERT_EQ(running[i], "GetIBSDiagnostic") << i;
            ASSERT_LT(i + 1, running.size());
            ASSERT_EQ(running[++i], "DDI_DTI_ReadData @8 x4") << i;
            ++polls;
        }
    }
    EXPECT_GE(windowReads, 4);
    EXPECT_GE(polls, 4);

    // Closed, only the poll reads.
    ring->hide();
    fake::driver().calls.clear();
    QTest::qWait(100);
    for (const std::string& call : Trace())
        EXPECT_NE(call, "DDI_DTI_ReadData @0 x256");
    form->Timer1.stop();

    // Without the data channel the window reads nothing either.
    ring->show();
    bus::DtiHandle = 0;
    fake::driver().calls.clear();
    QTest::qWait(60);
    EXPECT_TRUE(Trace().empty());
}

// In step with the poll, each of the window's reads follows a poll's pair in the same wake-up; a
// poll that is not running, or stops, leaves the window reading at its own pace.
TEST_F(RingWindowTest, ReadsKeepStepWithThePollAndGoOnWithoutIt) {
    Connect();
    fake::driver().status = bus::status::kRun;
    ring->alignReadsWith(&form->Timer1);
    auto windowReads = [] {
        int n = 0;
        for (const std::string& call : Trace())
            n += call == "DDI_DTI_ReadData @0 x256";
        return n;
    };

    // When each read was made, in the order of the calls; encoder 1 turns with every read.
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> readAt, changedAt;
    uint32_t position = 1000;
    fake::driver().beforeRead = [&readAt, &position] {
        readAt.push_back(Clock::now());
        fake::driver().setInputWord(encoder::EncoderSlot(1), ++position);
    };
    QObject::connect(ring->table(), &QAbstractItemModel::dataChanged, ring.get(),
                     [&changedAt] { changedAt.push_back(Clock::now()); });
    form->Timer1.start();
    ring->show();
    fake::driver().calls.clear();
    readAt.clear();
    changedAt.clear();
    QTest::qWait(1000);
    fake::driver().beforeRead = nullptr;
    QObject::disconnect(ring->table(), &QAbstractItemModel::dataChanged, ring.get(), nullptr);
    const std::vector<std::string> trace = Trace();
    int reads = 0, inStep = 0, windowRead = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].rfind("DDI_DTI_ReadData", 0) != 0)
            continue;
        if (trace[i] == "DDI_DTI_ReadData @0 x256" && i >= 2 && trace[i - 1] == "DDI_DTI_ReadData @0 x4" &&
            trace[i - 2] == "GetIBSDiagnostic") {
            ++windowRead;
            // The same wake-up as the poll's read, not somewhere in its 20 ms.
            inStep += readAt.at(static_cast<size_t>(reads)) - readAt.at(static_cast<size_t>(reads - 1)) <
                      std::chrono::milliseconds(3);
        }
        ++reads;
    }
    EXPECT_GE(windowRead, 8);
    EXPECT_GE(inStep, windowRead * 3 / 4) << "of " << windowRead;
    // The table refreshes in the wake-up of a read, not at some other point of the 20 ms, where
    // its repaint would delay the next tick of the poll: each refresh (its cells' signals come
    // together) begins within a third of a period after a read.
    std::vector<Clock::time_point> refreshedAt;
    for (size_t i = 0; i < changedAt.size(); ++i)
        if (i == 0 || changedAt[i] - changedAt[i - 1] > std::chrono::milliseconds(2))
            refreshedAt.push_back(changedAt[i]);
    EXPECT_GE(refreshedAt.size(), 3u);
    std::string late;
    for (const Clock::time_point at : refreshedAt) {
        const auto read = std::upper_bound(readAt.begin(), readAt.end(), at);
        const auto after = read == readAt.begin() ? std::chrono::milliseconds(999) : at - *std::prev(read);
        if (after > std::chrono::milliseconds(7))
            late += " " +
                    std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(after).count()) +
                    " us";
    }
    EXPECT_TRUE(late.empty()) << "refreshes after their read:" << late;

    for (bool stopsAfterShow : {false, true}) {
        ring->hide();
        if (stopsAfterShow)
            form->Timer1.start();
        else
            form->Timer1.stop();
        ring->show();
        form->Timer1.stop();
        fake::driver().calls.clear();
        QTest::qWait(200);
        EXPECT_GE(windowReads(), 4) << (stopsAfterShow ? "stopped after show" : "not running");
    }
}

TEST_F(RingWindowTest, RowsSayWhatEachEncoderAnswers) {
    Connect();
    fake::driver().status = bus::status::kRun;
    form->Timer1Timer();
    ring->setEncodersInUse(4);
    fake::driver().setInputWord(encoder::EncoderSlot(1), 100000);
    fake::driver().setInputWord(encoder::EncoderSlot(2), FaultWord(1));
    fake::driver().setInputWord(encoder::EncoderSlot(3), FaultWord(9));
    ring->readAll();
    ring->refresh();
    RingTable* t = ring->table();
    ASSERT_EQ(t->rowCount(), 4);

    struct Row {
        int n;
        const char* mode;
        const char* steps;
        const char* turns;
        const char* faultName;
        const char* state;
        Standing standing;
    };
    for (const Row& r : {Row{1, "Positionsmodus", "100000", "12 U + 1696", "kein Fehler", "ok", Standing::Ok},
                         Row{2, "Fehler", "–", "–", "Parameterfehler", "Störung", Standing::Fault},
                         Row{3, "Fehler", "–", "–", "Gerätefehler 9", "Störung", Standing::Fault},
                         Row{4, "Positionsmodus", "0", "0 U + 0", "kein Fehler", "ok", Standing::Ok}}) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(t->text(r.n, RingTable::Number), QString::number(r.n));
        EXPECT_EQ(t->text(r.n, RingTable::Serial), "–") << "no scan yet";
        EXPECT_EQ(t->text(r.n, RingTable::Mode), r.mode);
        EXPECT_EQ(t->text(r.n, RingTable::Steps), r.steps);
        EXPECT_EQ(t->text(r.n, RingTable::Turns), r.turns);
        EXPECT_EQ(t->text(r.n, RingTable::FaultName), r.faultName);
        EXPECT_EQ(t->text(r.n, RingTable::State), r.state);
        EXPECT_EQ(t->standing(r.n), r.standing);
    }
    // Colour as well as the word.
    EXPECT_TRUE(t->data(t->index(1, RingTable::Mode), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(t->data(t->index(0, RingTable::Mode), Qt::BackgroundRole).isValid());

    // A failed read: every row keeps its values and says that it does not answer.
    fake::driver().failOnce["DDI_DTI_ReadData"] = {wire::kErrInvalidHandle};
    ring->readAll();
    ring->refresh();
    EXPECT_EQ(t->text(1, RingTable::Steps), "100000");
    EXPECT_EQ(t->text(1, RingTable::State), "keine Antwort");
    EXPECT_EQ(t->standing(2), Standing::Silent);
    // It recovers with the next read.
    ring->readAll();
    ring->refresh();
    EXPECT_EQ(t->standing(1), Standing::Ok);
}

// The columns of words are wide enough for what may come later: shown while every encoder is in
// order and reads short words, the window later shows a device fault, a long mode and a missing
// encoder whole.
TEST_F(RingWindowTest, WordColumnsFitTheLongestWordsBeforeTheyAppear) {
    Connect();
    fake::driver().status = bus::status::kRun;
    form->Timer1Timer();
    ring->setEncodersInUse(4);
    for (int n = 1; n <= 4; ++n)
        fake::driver().setInputWord(encoder::EncoderSlot(n), 100u * static_cast<uint32_t>(n));
    ring->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ring.get()));
    fake::driver().setInputWord(encoder::EncoderSlot(1), FaultWord(15));
    fake::driver().setInputWord(encoder::EncoderSlot(2), 0x40000000u); // taking over parameters
    ring->readAll();
    ring->refresh();
    QTableView* view = ring->view();
    RingTable* t = ring->table();
    ASSERT_EQ(t->text(1, RingTable::FaultName), "Gerätefehler 15");
    ASSERT_EQ(t->text(2, RingTable::Mode), "Parameterübernahme");
    for (const auto& [n, column] : {std::pair{1, RingTable::FaultName}, std::pair{1, RingTable::StatusBits},
                                    std::pair{2, RingTable::Mode}, std::pair{1, RingTable::State}}) {
        const QString text = t->text(n, column);
        SCOPED_TRACE(text.toStdString());
        EXPECT_GE(view->columnWidth(column), view->fontMetrics().horizontalAdvance(text) + 6);
    }
    EXPECT_GE(view->columnWidth(RingTable::State), view->fontMetrics().horizontalAdvance("keine Antwort"));
    // At the window's default size the fault's name is in view, not behind the right edge.
    const int faultRight =
        view->columnViewportPosition(RingTable::FaultName) + view->columnWidth(RingTable::FaultName);
    EXPECT_LE(faultRight, view->viewport()->width());
}

TEST_F(RingWindowTest, TheBusFaultsPlaceIsWordedAndItsEncoderMarked) {
    Connect();
    fake::driver().status = bus::status::kRun;
    form->Timer1Timer();
    ring->readAll();
    ring->refresh();
    EXPECT_EQ(ring->busText(), "läuft, keine Störung");
    EXPECT_FALSE(ring->faultEncoder());

    struct Case {
        uint16_t status, parameter;
        const char* text;
        std::optional<int> marked;
    };
    const uint16_t fail = bus::status::kBusFail;
    for (const Case& c :
         {Case{fail, 0x0203, "Busstörung! Fehlerort: Bussegment: 2 Teilnehmer: 3 – Encoder 3 ist markiert",
               3},
          Case{fail, 0x0380,
               "Busstörung! Fehlerort: Kein Teilnehmer 4 obwohl vorgesehen! – Encoder 4 ist markiert", 4},
          Case{fail, 0x0500,
               "Busstörung! Fehlerort: Bussegment zwischen Teilnehmer 4 und 5 – Encoder 5 ist markiert", 5},
          Case{fail, 0x0000, "Busstörung! Fehlerort: Fehler Anschaltbaugruppe (Reset notwendig!)",
               std::nullopt}}) {
        SCOPED_TRACE(c.parameter);
        // The poll finds the fault and shuts the connection down; the window keeps its place.
        Connect();
        fake::driver().status = c.status;
        fake::driver().parameter = c.parameter;
        form->Timer1Timer();
        ASSERT_EQ(bus::DtiHandle, 0);
        ring->readAll();
        ring->refresh();
        EXPECT_EQ(ring->busText(), c.text);
        EXPECT_EQ(ring->faultEncoder(), c.marked);
        if (c.marked) {
            EXPECT_EQ(ring->table()->text(*c.marked, RingTable::State), "Busfehler hier");
        }
        EXPECT_EQ(ring->table()->standing(1), Standing::Silent);
    }
}

TEST_F(RingWindowTest, OnlyChangedRowsAreRepaintedAndAnyColumnSorts) {
    Connect();
    for (int n = 1; n <= 64; ++n)
        fake::driver().setInputWord(encoder::EncoderSlot(n), static_cast<uint32_t>(1000 + n));
    ring->readAll();
    ring->refresh();
    QSignalSpy changed(ring->table(), &QAbstractItemModel::dataChanged);
    ring->readAll();
    ring->refresh();
    EXPECT_EQ(changed.count(), 0) << "nothing changed";

    fake::driver().setInputWord(encoder::EncoderSlot(40), 5);
    ring->readAll();
    ring->refresh();
    // Only that row's cells whose text changed: its position and when it changed, not its
    // number or serial number.
    std::set<int> columns;
    for (const QList<QVariant>& signal : changed) {
        const auto from = signal[0].value<QModelIndex>(), to = signal[1].value<QModelIndex>();
        EXPECT_EQ(from.row(), 39);
        EXPECT_EQ(to.row(), 39);
        for (int c = from.column(); c <= to.column(); ++c)
            columns.insert(c);
    }
    EXPECT_TRUE(columns.count(RingTable::Steps) && columns.count(RingTable::Changed));
    EXPECT_FALSE(columns.count(RingTable::Number) || columns.count(RingTable::Serial) ||
                 columns.count(RingTable::State));
    EXPECT_NE(ring->table()->text(40, RingTable::Changed), "–");

    // A fault colours the whole row: all of it is repainted.
    changed.clear();
    fake::driver().setInputWord(encoder::EncoderSlot(40), FaultWord(9));
    ring->readAll();
    ring->refresh();
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed[0][0].value<QModelIndex>().column(), RingTable::Number);
    EXPECT_EQ(changed.last()[1].value<QModelIndex>().column(), RingTable::Changed);

    // Sorted by position as numbers: 5 first, then 1001 (not "1001" < "5" as text).
    ring->view()->sortByColumn(RingTable::Steps, Qt::AscendingOrder);
    QSortFilterProxyModel* sorted = ring->sorted();
    EXPECT_EQ(sorted->index(0, RingTable::Number).data().toString(), "40");
    EXPECT_EQ(sorted->index(1, RingTable::Number).data().toString(), "1");
    ring->view()->sortByColumn(RingTable::Number, Qt::DescendingOrder);
    EXPECT_EQ(sorted->index(0, RingTable::Number).data().toString(), "64");
}

TEST_F(RingWindowTest, ADoubleClickChoosesTheEncoderInTheMainWindow) {
    Connect();
    ring->setEncodersInUse(128);
    ring->show();
    ring->refresh();
    QTableView* view = ring->view();
    const QRect cell = view->visualRect(ring->sorted()->index(6, RingTable::Number));
    ASSERT_TRUE(cell.isValid());
    // A double-click is a click and a second press within the interval.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(ui->Akt_Enc->text(), "7");
    // The poll follows the field: it reads encoder 7's slot.
    fake::driver().calls.clear();
    form->Timer1Timer();
    EXPECT_EQ(fake::driver().callsOf("DDI_DTI_ReadData").at(0).field1, encoder::EncoderSlot(7));

    ring->chooseEncoder(70);
    EXPECT_EQ(ui->Akt_Enc->text(), "7");
    EXPECT_EQ(ring->message(), "Encoder 70 kann das Hauptfenster nicht ansprechen (nur Encoder 1 bis 64).");
}

TEST_F(RingWindowTest, OpensFromTheInWordBoxItsDisplayTheShortcutAndTheMonitor) {
    monitor::EncoderMonitor mon;
    mon.installEntryPoints(form.get(), form->InWordBox(), form->InWordField());
    ring->installEntryPoints(form.get(), form->InWordBox(), form->InWordField());
    ring->installShortcut(&mon);
    QObject::connect(&mon, &monitor::EncoderMonitor::ringRequested, ring.get(),
                     &ringview::RingWindow::showRing);

    QGroupBox* box = form->InWordBox();
    ASSERT_EQ(box->actions().size(), 2);
    EXPECT_EQ(box->actions().at(0)->text(), "Encoder-Monitor ...");
    EXPECT_EQ(box->actions().at(1)->text(), "Ring ...");
    box->actions().at(1)->trigger();
    EXPECT_TRUE(ring->isVisible());
    ring->hide();

    // The display's menu: its own entries, the monitor's, then the ring's.
    QStringList entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            entries << a->text();
        menu->actions().last()->trigger();
    });
    emit form->InWordField()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(ring->isVisible());
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries.at(entries.size() - 2), "Encoder-Monitor ...");
    EXPECT_EQ(entries.last(), "Ring ...");
    ring->hide();

    form->show();
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(ring->isVisible()) << "Ctrl+R opens the ring window";
    EXPECT_FALSE(mon.isVisible()) << "and nothing else";
    ring->hide();

    mon.show();
    auto* button = mon.findChild<QPushButton*>("ringButton");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(ring->isVisible());
}

} // namespace

namespace {

// Encoders on the fake's process image that answer every read-out request at once with the
// value their table holds for it, and stand at `idle` otherwise; one without values is silent.
struct AnsweringRing {
    std::map<int, std::map<uint32_t, uint32_t>> values; // encoder -> request word -> value
    uint32_t idle = 0x00001234;
    int reads = 0;
    std::function<void(int)> onRead; // called with the number of the read

    static uint32_t Request(encoder::Param p) { return encoder::ConstantWord(encoder::Info(p).request); }
    void Install() {
        fake::driver().beforeRead = [this] {
            ++reads;
            if (onRead)
                onRead(reads);
            const auto& out = fake::driver().output;
            for (int n = 1; n <= 64; ++n) {
                const size_t at = encoder::EncoderSlot(n);
                const uint32_t written = static_cast<uint32_t>(out[at]) << 24 |
                                         static_cast<uint32_t>(out[at + 1]) << 16 |
                                         static_cast<uint32_t>(out[at + 2]) << 8 | out[at + 3];
                uint32_t in = idle;
                const auto e = values.find(n);
                if (e != values.end()) {
                    const auto v = e->second.find(written);
                    if (v != e->second.end())
                        in = encoder::kInReadout | v->second;
                }
                fake::driver().setInputWord(static_cast<uint16_t>(at), in);
            }
        };
    }
};

std::map<uint32_t, uint32_t> Answers(uint32_t serial, uint32_t steps, uint32_t revolutions) {
    using encoder::Param;
    return {{AnsweringRing::Request(Param::Serial), serial},
            {AnsweringRing::Request(Param::Steps), steps},
            {AnsweringRing::Request(Param::Revolutions), revolutions},
            {AnsweringRing::Request(Param::Direction), 0}};
}

} // namespace

TEST_F(RingWindowTest, RingEinlesenReadsSerialAndResolutionOnlyWithTheBusRunning) {
    ring->setEncodersInUse(4);
    ring->scanRing();
    EXPECT_EQ(ring->message(), "Ring einlesen nicht möglich: der Bus muss laufen (Start im Hauptfenster).");

    Connect();
    fake::driver().status = bus::status::kRun;
    form->Timer1Timer();
    AnsweringRing answering;
    answering.values[1] = Answers(3011001, 8192, 4096);
    answering.values[2] = Answers(3011002, 4096, 4096);
    answering.values[3] = Answers(3011003, 8192, 1);
    answering.Install(); // encoder 4 is silent
    const QStringList logBefore = LogLines();
    ring->scanRing();
    EXPECT_EQ(ring->message(), "Ring eingelesen: 3 von 4 Encodern antworten.");
    EXPECT_EQ(ring->table()->text(2, RingTable::Serial), "3011002");
    EXPECT_EQ(ring->model().encoder(2).scan.steps, 4096u);
    EXPECT_EQ(ring->model().encoder(3).scan.revolutions, 1u);
    EXPECT_EQ(ring->model().encoder(1).scan.direction, ring::Direction::Right);
    EXPECT_EQ(ring->table()->text(4, RingTable::Serial), "–");
    EXPECT_EQ(LogLines(), logBefore) << "the main window's log keeps only its own lines";

    // Encoder 2 replaced: the next scan says so.
    answering.values[2] = Answers(4100002, 4096, 4096);
    ring->scanRing();
    EXPECT_EQ(ring->message(), "Ring eingelesen: 3 von 4 Encodern antworten. Encoder 2 hat eine neue "
                               "Seriennummer (4100002, vorher 3011002).");
}

TEST_F(RingWindowTest, RingEinlesenIsRefusedWhileASequenceWaitsAndStopsAtABusFault) {
    Connect();
    fake::driver().status = bus::status::kRun;
    form->Timer1Timer();
    ring->setEncodersInUse(2);
    AnsweringRing answering;
    answering.values[1] = Answers(3011001, 8192, 4096);
    answering.values[2] = Answers(3011002, 8192, 4096);
    answering.Install();

    // Clicked inside a preset's wait.
    QTimer::singleShot(0, [this] { ring->scanRing(); });
    platform::PumpedWait(30);
    EXPECT_TRUE(ring->message().startsWith("Ring einlesen nicht möglich: eine Parametrierung"))
        << ring->message().toStdString();
    EXPECT_FALSE(ring->model().encoder(1).scan.serialNumber);

    // The bus fails when the steps are asked for: the poll shuts the connection down, the scan
    // stops there and keeps the serial numbers.
    form->Timer1.start();
    const uint32_t stepsRequest = AnsweringRing::Request(encoder::Param::Steps);
    answering.onRead = [stepsRequest, &answering](int) {
        const auto& out = fake::driver().output;
        const uint32_t written = static_cast<uint32_t>(out[0]) << 24 | static_cast<uint32_t>(out[1]) << 16 |
                                 static_cast<uint32_t>(out[2]) << 8 | out[3];
        if (written == stepsRequest) {
            fake::driver().status = bus::status::kBusFail;
            fake::driver().parameter = 0x0203;
            answering.values.clear(); // a failed bus moves no more data
        }
    };
    ring->scanRing();
    form->Timer1.stop();
    EXPECT_EQ(ring->message(), "Ring einlesen abgebrochen beim Lesen von Schritte pro Umdrehung: Busstörung! "
                               "Fehlerort: Bussegment: 2 Teilnehmer: 3. 2 Encoder bis dahin gelesen.");
    EXPECT_EQ(ring->model().encoder(2).scan.serialNumber, 3011002u);
    EXPECT_FALSE(ring->model().encoder(2).scan.steps);
}

TEST_F(RingWindowTest, TheChartFollowsUpToEightChosenEncoders) {
    Connect();
    EXPECT_TRUE(ring->setChartEncoders("3; 1 3"));
    EXPECT_EQ(ring->chartEncoders(), (std::vector<int>{3, 1}));
    monitor::TrendChart* chart = ring->chart();
    ASSERT_EQ(chart->seriesCount(), 2);
    // Reads closer together than the chart's sample period give the chart one sample; one a
    // period later gives the next.
    for (uint32_t i = 0; i < 3; ++i) {
        fake::driver().setInputWord(encoder::EncoderSlot(3), 500 + i);
        ring->readAll();
    }
    QTest::qWait(ringview::RingWindow::kChartSampleMs + 20);
    fake::driver().setInputWord(encoder::EncoderSlot(3), 600);
    ring->readAll();
    ASSERT_EQ(ring->chart()->samples(0).size(), 2u);
    EXPECT_EQ(chart->samples(0).front().position, 500);
    EXPECT_EQ(chart->samples(0).back().position, 600);
    EXPECT_EQ(chart->samples(1).size(), 2u);
    EXPECT_TRUE(chart->samples().empty()) << "the chart's own line stays unused";
    chart->redraw();
    EXPECT_EQ(chart->drawnPoints(0), 2);
    // A read that fails breaks the line: the next answer is charted at once, as a new line,
    // however soon it comes.
    fake::driver().failOnce["DDI_DTI_ReadData"] = {wire::kErrInvalidHandle};
    ring->readAll();
    fake::driver().setInputWord(encoder::EncoderSlot(3), 700);
    ring->readAll();
    ASSERT_EQ(ring->chart()->samples(0).size(), 3u);
    EXPECT_EQ(chart->samples(0).back().position, 700);
    EXPECT_TRUE(chart->samples(0).back().startsLine);

    struct Bad {
        const char* list;
        const char* message;
    };
    for (const Bad& b : {Bad{"1, x", "Verlauf: „x“ ist keine Encodernummer (1 bis 128)."},
                         Bad{"129", "Verlauf: „129“ ist keine Encodernummer (1 bis 128)."},
                         Bad{"1 2 3 4 5 6 7 8 9", "Verlauf: höchstens 8 Encoder auf einmal."}}) {
        EXPECT_FALSE(ring->setChartEncoders(b.list));
        EXPECT_EQ(ring->message(), b.message);
        EXPECT_EQ(ring->chartEncoders(), (std::vector<int>{3, 1})) << "unchanged";
    }
    EXPECT_TRUE(ring->setChartEncoders("1 2 3 4 5 6 7 128"));
    EXPECT_EQ(chart->seriesCount(), 8);

    const QString png = QDir(tempDir.path()).filePath("ring.png");
    ring->show();
    ASSERT_TRUE(ring->exportChart(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(8).startsWith("\x89PNG"));
}

TEST_F(RingWindowTest, EveryReadIsOneCsvRowWithAColumnGroupPerEncoder) {
    Connect();
    ring->setEncodersInUse(2);
    fake::driver().setInputWord(encoder::EncoderSlot(1), 100);
    fake::driver().setInputWord(encoder::EncoderSlot(2), FaultWord(1));
    const QString path = QDir(tempDir.path()).filePath("ring.csv");
    ASSERT_TRUE(ring->startRecording(path));
    ring->readAll();
    ring->readAll();
    fake::driver().failOnce["DDI_DTI_ReadData"] = {wire::kErrInvalidHandle};
    ring->readAll();
    EXPECT_EQ(ring->recordedRows(), 3u);
    ring->stopRecording();
    ring->readAll();
    EXPECT_EQ(ring->recordedRows(), 3u) << "stopped";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    ASSERT_EQ(lines.size(), 5) << "header, three rows, the end of the last";
    EXPECT_EQ(lines[0],
              QString::fromUtf8("\xEF\xBB\xBF") +
                  "Zeit,E1 Eingangswort,E1 Modus,E1 Position,E1 U/min,E1 Fehlernummer,E1 Statusbits,"
                  "E1 Antwort,E2 Eingangswort,E2 Modus,E2 Position,E2 U/min,E2 Fehlernummer,"
                  "E2 Statusbits,E2 Antwort");
    const QStringList first = lines[1].split(',');
    ASSERT_EQ(first.size(), 15);
    EXPECT_EQ(first.mid(1, 3), (QStringList{"00000064", "Positionsmodus", "100"}));
    EXPECT_EQ(first[7], "ja");
    EXPECT_EQ(first[9], "Fehler");
    EXPECT_EQ(first[12], "1");
    EXPECT_EQ(lines[3].split(',').at(7), "nein") << "the failed read";
    EXPECT_TRUE(lines[4].isEmpty());
}

// The format confirmed in the ring window's dialog is written (';' between the cells) and is
// the one the next dialog selects, the monitor's as well.
TEST_F(RingWindowTest, CsvFormatChosenInTheDialogIsWrittenAndSharedWithTheMonitor) {
    Connect();
    platform::Settings().remove("csv/format");
    ring->setEncodersInUse(2);
    fake::driver().setInputWord(encoder::EncoderSlot(1), 100);
    const QString path = QDir(tempDir.path()).filePath("ring_de.csv");
    QStringList selected;
    platform::InstallSaveDialog(
        [&](const platform::SaveDialogRequest& r) -> std::optional<platform::SaveDialogAnswer> {
            selected << r.selectedFilter;
            if (selected.size() > 1)
                return std::nullopt;
            return platform::SaveDialogAnswer(path, monitor::CsvFilter(ring::CsvFormat::Semicolon));
        });
    auto* record = ring->findChild<QPushButton*>("recordButton");
    ASSERT_NE(record, nullptr);
    record->click();
    ASSERT_TRUE(ring->recording());
    ring->readAll();
    record->click();
    ASSERT_FALSE(ring->recording());

    record->click();
    monitor::EncoderMonitor mon;
    mon.show();
    auto* monitorRecord = mon.findChild<QPushButton*>("recordButton");
    ASSERT_NE(monitorRecord, nullptr);
    monitorRecord->click();
    EXPECT_EQ(selected, (QStringList{monitor::CsvFilter(ring::CsvFormat::Comma),
                                     monitor::CsvFilter(ring::CsvFormat::Semicolon),
                                     monitor::CsvFilter(ring::CsvFormat::Semicolon)}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("\xEF\xBB\xBF") + "Zeit;E1 Eingangswort;E1 Modus;"));
    EXPECT_EQ(lines[1].section(';', 1, 3), "00000064;Positionsmodus;100");
    EXPECT_EQ(lines[1].split(';').size(), 15);
}

// The list's edit ends when the window goes away with the focus in it: the chart being
// destroyed is not rebuilt.
TEST_F(RingWindowTest, ClosingWithAChartListBeingEditedIsClean) {
    Connect();
    ring->show();
    QApplication::setActiveWindow(ring.get());
    auto* list = ring->findChild<QLineEdit*>("chartEncoders");
    ASSERT_NE(list, nullptr);
    list->setFocus();
    QTest::keyClicks(list, "1 2 3");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(ring->chart()->seriesCount(), 3);
    QTest::keyClicks(list, " 4");
    ring->readAll();
    ring.reset();
}

namespace {

// The black box's saves are named in the window's message line, on demand and after a fault,
// also while the window is hidden; the main window's log gets no line of them.
class RingWindowBlackBoxTest : public RingWindowTest {
protected:
    void SetUp() override {
        RingWindowTest::SetUp();
        hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", tempDir.path().toUtf8());
        saving = std::make_unique<monitor::BlackBoxSaving>(QStringLiteral("enc_test test"));
        ring->attachBlackBox(saving.get());
    }
    void TearDown() override {
        saving.reset();
        if (hadState)
            qputenv("XDG_STATE_HOME", oldState);
        else
            qunsetenv("XDG_STATE_HOME");
        RingWindowTest::TearDown();
    }
    // The message line once the next save has ended.
    QString NextSaveMessage(int ms) {
        QSignalSpy said(saving.get(), &monitor::BlackBoxSaving::message);
        EXPECT_TRUE(said.wait(ms));
        return ring->message();
    }

    std::unique_ptr<monitor::BlackBoxSaving> saving;
    bool hadState = false;
    QByteArray oldState;
};

TEST_F(RingWindowBlackBoxTest, ASaveOnDemandAndAfterAFaultIsNamedInTheMessageLine) {
    Connect();
    fake::driver().status = bus::status::kRun;
    form->Timer1Timer();
    const QString folder = tempDir.path() + QStringLiteral("/enc-test/captures/");

    saving->save(QStringLiteral("on demand"));
    const QString onDemand = NextSaveMessage(5000);
    ASSERT_TRUE(onDemand.startsWith(QStringLiteral("Black Box gespeichert: ") + folder))
        << onDemand.toStdString();
    EXPECT_TRUE(onDemand.endsWith(QStringLiteral("-on-demand.pcap"))) << onDemand.toStdString();
    EXPECT_TRUE(QFile::exists(onDemand.section(QStringLiteral(": "), 1)));

    // The poll finds the fault, reports it and shuts down; the save follows a second later.
    fake::driver().status = bus::status::kBusFail;
    fake::driver().parameter = 0x0203;
    form->Timer1Timer();
    ASSERT_EQ(bus::DtiHandle, 0);
    const QStringList log = LogLines();
    const QString afterFault = NextSaveMessage(5000);
    ASSERT_TRUE(afterFault.startsWith(QStringLiteral("Black Box gespeichert: ") + folder))
        << afterFault.toStdString();
    EXPECT_TRUE(afterFault.endsWith(QStringLiteral("-bus-fault.pcap"))) << afterFault.toStdString();
    EXPECT_EQ(LogLines(), log);
    EXPECT_EQ(ring->message(), saving->lastMessage());
}

TEST_F(RingWindowBlackBoxTest, ASaveThatFailsSaysWhyAndThatTheBlackBoxStays) {
    QFile blocker(tempDir.path() + QStringLiteral("/enc-test"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    saving->save(QStringLiteral("on demand"));
    const QString said = NextSaveMessage(5000);
    EXPECT_TRUE(said.startsWith(QStringLiteral("Black Box nicht gespeichert, sie bleibt im Speicher: Capture "
                                               "folder ") +
                                tempDir.path()))
        << said.toStdString();
    EXPECT_TRUE(LogLines().isEmpty());
}

} // namespace
