// SPDX-License-Identifier: GPL-3.0-or-later
#include "ringview/RingWindow.h"

#include "bus/Channels.h"
#include "bus/FaultPlace.h"
#include "bus/StatusRegister.h"
#include "encoder/CommandWord.h"
#include "encoder/Commands.h"
#include "encoder/Readout.h"
#include "encoder/WriteListener.h"
#include "monitor/BlackBoxSaving.h"
#include "monitor/CsvSaveDialog.h"
#include "monitor/TrendChart.h"
#include "platform/Convert.h"
#include "platform/FileDialog.h"
#include "platform/Format.h"
#include "platform/PumpedWait.h"
#include "platform/SafeWrite.h"
#include "profile/Decoder.h"
#include "ring/CsvRow.h"
#include "ringview/RingTable.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <vector>

namespace ringview {

namespace {

// The windows address encoders 1 to 64; the ring carries more.
constexpr int kWindowsAddress = 64;
// Also the fallback in saveSettings(): while 64 encoders are in use and nothing is stored yet, no
// entry is written.
constexpr int kDefaultInUse = 64;

// The in-word slot of encoder n in the input image: 4 bytes each, in ring order.
constexpr uint16_t SlotOf(int n) {
    // Counted in bytes from encoder 1: encoder 1 gives 0, encoder 2 gives 4, encoder 64 gives 252.
    // The input image is read as 16-bit words, so readAll() halves the result before it indexes
    // with it. n starts at 1.
    return static_cast<uint16_t>((n - 1) * 4);
}

// The place of a fault in the operator's words, as the main window's log words it.
QString PlaceText(const bus::FaultPlace& place) {
    using Kind = bus::FaultPlace::Kind;
    // SegmentDevice leaves the switch for the general wording below it, which names both the
    // segment and the device.
    switch (place.kind) {
    case Kind::ControllerBoard:
        return RingWindow::tr("Fehler Anschaltbaugruppe (Reset notwendig!)");
    case Kind::SegmentBetween:
        // The place names the device behind the faulty stretch of cable, so the one before it is
        // worked out: device 5 reads "zwischen Teilnehmer 4 und 5".
        return RingWindow::tr("Bussegment zwischen Teilnehmer %1 und %2")
            .arg(place.device - 1)
            .arg(place.device);
    case Kind::MissingDevice:
        return RingWindow::tr("Kein Teilnehmer %1 obwohl vorgesehen!").arg(place.device);
    case Kind::SegmentDevice:
        break;
    }
    return RingWindow::tr("Bussegment: %1 Teilnehmer: %2").arg(place.segment).arg(place.device);
}

// What the scan reads, in the order it reads them.
const std::vector<encoder::Param> kScanned = {encoder::Param::Serial, encoder::Param::Steps,
                                              encoder::Param::Revolutions, encoder::Param::Direction};

// Has words for the four parameters in kScanned. A parameter added there without a case here shows
// up as plain "Parameter" in the scan's messages.
QString ParamText(encoder::Param p) {
    switch (p) {
    case encoder::Param::Serial:
        return RingWindow::tr("Seriennummer");
    case encoder::Param::Steps:
        return RingWindow::tr("Schritte pro Umdrehung");
    case encoder::Param::Revolutions:
        return RingWindow::tr("Umdrehungen");
    case encoder::Param::Direction:
        return RingWindow::tr("Zählrichtung");
    default:
        return RingWindow::tr("Parameter");
    }
}

// Ends a scan from inside the read-outs, with the reason in the technician's words.
struct ScanStopped {
    // Already translated and without a full stop: scanRing() puts it in the middle of its closing
    // message.
    QString reason;
};

// A caption and its value, linked for a screen reader.
QLabel* Captioned(QHBoxLayout* row, const QString& caption, const QString& name, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    auto* value = new QLabel(parent);
    value->setObjectName(name);
    value->setAccessibleName(caption);
    // The value can be marked and copied with mouse or keyboard, for instance to pass on a fault
    // text.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must come after setTextInteractionFlags(), which sets a focus policy of its own for
    // selectable text (by click); set earlier, the value would drop out of the tab order.
    value->setFocusPolicy(Qt::TabFocus);
    label->setBuddy(value);
    row->addWidget(label);
    row->addWidget(value, 1);
    return value;
}

// The table's view. Told that a range of cells changed, Qt's view repaints its whole viewport;
// this one repaints only the cells of the range that are in view, so that five refreshes a
// second of the turning encoders' positions redraw those cells and no others.
class RingTableView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    // Splits a changed range into calls of the base class for single cells, because Qt's view
    // updates just the one cell when both corners are the same. The range is first cut to the rows
    // in view: if rows 0 to 63 changed in two columns and rows 10 to 24 are shown, 30 cells are
    // passed on instead of 128.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override {
        // A single cell already takes Qt's narrow path, and invalid corners have no rows to cut,
        // so both go to the base class as they are.
        if (!topLeft.isValid() || !bottomRight.isValid() || topLeft == bottomRight || !model()) {
            QTableView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
        const int lastRow = model()->rowCount(rootIndex()) - 1;
        // rowAt() gives -1 where no row lies. At the top that counts as row 0, at the bottom as
        // the last row, which is the case when the table is shorter than the viewport.
        const int shownFirst = rowAt(0) < 0 ? 0 : rowAt(0);
        const int shownLast = rowAt(viewport()->height() - 1) < 0 ? lastRow : rowAt(viewport()->height() - 1);
        const int first = std::max(topLeft.row(), shownFirst);
        const int last = std::min(bottomRight.row(), shownLast);
        // For a range wholly above or below the view, first is greater than last and nothing is
        // repainted.
        for (int row = first; row <= last; ++row)
            for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
                QTableView::dataChanged(topLeft.siblingAtRow(row).siblingAtColumn(column),
                                        topLeft.siblingAtRow(row).siblingAtColumn(column), roles);
    }
};

} // namespace

// Builds the widgets and their connections, but neither reads the bus nor makes the chart: both
// begin with showEvent(). The table keeps a reference to model_, so the model has to outlive it.
// busStatus may be empty; wherever it is asked, a default BusStatus then stands in.
RingWindow::RingWindow(QLineEdit* encoderNumberField, std::function<BusStatus()> busStatus, QWidget* parent,
                       profile::Language language)
    : QWidget(parent, Qt::Window), encoderField_(encoderNumberField), busStatus_(std::move(busStatus)),
      profile_(profile::Profile::Default().inLanguage(language)), model_(profile_) {
    setObjectName(QStringLiteral("RingWindow"));
    setWindowTitle(tr("Ring"));
    setAccessibleName(tr("Ring"));
    // Wide enough for the columns up to the fault's name on a screen of 1280 pixels.
    resize(1240, 640);

    auto* layout = new QVBoxLayout(this);
    auto* busRow = new QHBoxLayout;
    busValue_ = Captioned(busRow, tr("Bus:"), QStringLiteral("busValue"), this);
    layout->addLayout(busRow);

    auto* countRow = new QHBoxLayout;
    auto* countCaption = new QLabel(tr("Encoder im &Ring:"), this);
    countBox_ = new QSpinBox(this);
    countBox_->setObjectName(QStringLiteral("encoderCount"));
    countBox_->setAccessibleName(tr("Encoder im Ring"));
    // The lower bound of 1 means that encodersInUse() is not zero, so readAll() and the scan have
    // at least one encoder to work on. Values set from code are held to the same range.
    countBox_->setRange(1, ring::kMaxEncoders);
    countCaption->setBuddy(countBox_);
    countRow->addWidget(countCaption);
    countRow->addWidget(countBox_);
    scanButton_ = new QPushButton(tr("Ring &einlesen"), this);
    scanButton_->setObjectName(QStringLiteral("scanButton"));
    scanButton_->setAccessibleName(tr("Ring einlesen"));
    countRow->addWidget(scanButton_);
    countRow->addStretch(1);
    layout->addLayout(countRow);

    auto* messageRow = new QHBoxLayout;
    messageValue_ = Captioned(messageRow, tr("Meldung:"), QStringLiteral("messageValue"), this);
    layout->addLayout(messageRow);

    table_ = new RingTable(model_, this);
    // The view shows the proxy, not the table: row numbers coming from the view are sorted rows
    // and must go through mapToSource() before they mean an encoder.
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(table_);
    // Without the role the proxy would sort by the displayed text, where "10" comes before "9".
    sorted_->setSortRole(RingTable::kSortRole);
    view_ = new RingTableView(this);
    view_->setObjectName(QStringLiteral("ringTable"));
    view_->setAccessibleName(tr("Encoder des Rings"));
    view_->setModel(sorted_);
    view_->setSortingEnabled(true);
    view_->sortByColumn(RingTable::Number, Qt::AscendingOrder);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setWordWrap(false);

    // The chart of chosen encoders and the recording, below the table.
    auto* chartBox = new QGroupBox(tr("Verlauf"), this);
    auto* chartLayout = new QVBoxLayout(chartBox);
    // Kept because the chart is made later: ensureChart() inserts it at index 1, between the
    // controls and the recording row added here.
    chartLayout_ = chartLayout;
    auto* controls = new QHBoxLayout;
    auto* listCaption = new QLabel(tr("Encoder im &Verlauf (bis %1):").arg(kChartedMost), chartBox);
    chartList_ = new QLineEdit(chartBox);
    chartList_->setObjectName(QStringLiteral("chartEncoders"));
    chartList_->setAccessibleName(tr("Encoder im Verlauf"));
    chartList_->setPlaceholderText(tr("z. B. 1, 2, 5"));
    listCaption->setBuddy(chartList_);
    quantityBox_ = new QComboBox(chartBox);
    quantityBox_->setObjectName(QStringLiteral("chartQuantity"));
    quantityBox_->setAccessibleName(tr("Größe im Verlauf"));
    // The order counts: index 1 is taken as speed in keepChartSample() and rebuildChart(), and
    // kQuantities lists the stored names in the same order.
    quantityBox_->addItems({tr("Position [Schritte]"), tr("Drehzahl [U/min]")});
    auto* quantityCaption = new QLabel(tr("&Größe:"), chartBox);
    quantityCaption->setBuddy(quantityBox_);
    spanBox_ = new QComboBox(chartBox);
    spanBox_->setObjectName(QStringLiteral("chartSpan"));
    spanBox_->setAccessibleName(tr("Zeitraum"));
    // The order must match kSpans in ensureChart() and kSpanSeconds in the settings, and refresh()
    // takes index 2 for the long span.
    spanBox_->addItems({tr("10 s"), tr("1 min"), tr("10 min")});
    auto* spanCaption = new QLabel(tr("&Zeitraum:"), chartBox);
    spanCaption->setBuddy(spanBox_);
    // A member as well, since ensureChart() reads its state and connects it once the chart exists.
    // A pause pressed before that is not lost.
    auto* pauseButton = pauseButton_ = new QPushButton(tr("&Pause"), chartBox);
    pauseButton->setObjectName(QStringLiteral("chartPause"));
    pauseButton->setAccessibleName(tr("Verlauf anhalten"));
    pauseButton->setCheckable(true);
    auto* exportButton = new QPushButton(tr("PNG &speichern ..."), chartBox);
    exportButton->setObjectName(QStringLiteral("chartExport"));
    exportButton->setAccessibleName(tr("Verlauf als PNG speichern"));
    controls->addWidget(listCaption);
    controls->addWidget(chartList_, 1);
    controls->addWidget(quantityCaption);
    controls->addWidget(quantityBox_);
    controls->addWidget(spanCaption);
    controls->addWidget(spanBox_);
    controls->addWidget(pauseButton);
    controls->addWidget(exportButton);
    chartLayout->addLayout(controls);
    auto* recordRow = new QHBoxLayout;
    recordButton_ = new QPushButton(tr("&Aufzeichnung starten ..."), chartBox);
    recordButton_->setObjectName(QStringLiteral("recordButton"));
    recordButton_->setAccessibleName(tr("Aufzeichnung aller Encoder"));
    recordRow->addWidget(recordButton_);
    recordValue_ = Captioned(recordRow, tr("CSV:"), QStringLiteral("recordValue"), chartBox);
    chartLayout->addLayout(recordRow);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(view_);
    split->addWidget(chartBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    // Sent on Enter and also when the field loses the focus, so leaving the field is enough to
    // take the list over.
    connect(chartList_, &QLineEdit::editingFinished, this, [this] { setChartEncoders(chartList_->text()); });
    // The quantity is given to a series when it is added, so a change needs new series and the
    // lines start again empty.
    connect(quantityBox_, &QComboBox::currentIndexChanged, this, [this] { rebuildChart(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const auto path = platform::AskSaveFileName(
            this, {.defaultSuffix = QStringLiteral("png"),
                   .proposedName =
                       QStringLiteral("ring_%1.png")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))),
                   .title = tr("Ring-Diagramm als PNG speichern"),
                   .filter = tr("PNG (*.png)"),
                   .folderKey = QStringLiteral("ring")});
        // No path means that the dialog was cancelled; nothing is drawn or written then.
        if (path)
            exportChart(*path);
    });
    connect(recordButton_, &QPushButton::clicked, this, [this] {
        // One button for both directions: showRecording() changes its caption with the state of
        // csv_.
        if (recording()) {
            stopRecording();
            return;
        }
        const auto chosen = monitor::AskCsvFile(
            this, {.defaultSuffix = QStringLiteral("csv"),
                   .proposedName =
                       QStringLiteral("ring_%1.csv")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))),
                   .title = tr("Ring-Aufzeichnung speichern"),
                   .folderKey = QStringLiteral("ring")});
        if (chosen)
            startRecording(chosen->path, chosen->format);
    });
    showRecording();

    // Connected before the first value is set, so that the table follows the box from the start.
    connect(countBox_, &QSpinBox::valueChanged, this, [this](int count) {
        table_->setEncoderCount(count);
        refresh();
    });
    // This already runs the lambda above and with it refresh(), which asks busStatus_ and uses the
    // table, the bus text and the span box; all of them must exist by now. The chart need not:
    // without it the samples' hand-over returns at once.
    countBox_->setValue(kDefaultInUse);
    // The box sends no signal when the value set is the one it already has; this call makes the
    // table's row count independent of that.
    table_->setEncoderCount(kDefaultInUse);
    view_->resizeColumnsToContents();
    fitWordColumns();

    connect(scanButton_, &QPushButton::clicked, this, &RingWindow::scanRing);
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& at) {
        // Sorted by speed, the first row of the view may be any encoder, so the click is mapped
        // back to the table's row before the row is turned into a number.
        chooseEncoder(RingTable::EncoderOfRow(sorted_->mapToSource(at).row()));
    });

    // Qt's default coarse timer may be off by several per cent, which would show in the spacing of
    // the reads.
    readTimer_.setTimerType(Qt::PreciseTimer);
    readTimer_.setInterval(kReadMs);
    connect(&readTimer_, &QTimer::timeout, this, &RingWindow::ownTimerRead);
    // The zero of the time stamps in readAll(). Hiding and showing the window does not restart it,
    // so the samples' times keep rising across a pause.
    clock_.start();
    showBusStatus();
}

RingWindow::~RingWindow() {
    // The list's edit ends when its focus goes with the window: it must not rebuild a chart that
    // is being destroyed.
    chartList_->disconnect(this);
    // Runs while the child widgets still exist, which it needs: it enables the count box and may
    // set a message. They go later, with the base class.
    stopRecording();
}

QKeySequence RingWindow::Shortcut() {
    return QKeySequence(Qt::CTRL | Qt::Key_R);
}

QString RingWindow::MenuText() {
    return tr("Ring ...");
}

// Gives the ring window three ways in: an action at the box, one at the display and a shortcut for
// the whole main window. A box with a custom menu keeps that policy, and Qt then only signals the
// request, so the action appears there if the handler of that signal shows the widget's actions.
void RingWindow::installEntryPoints(QWidget* mainWindow, QWidget* inWordBox, QLineEdit* inWordDisplay) {
    // Makes a new action per widget, owned by that widget. Its shortcut counts only while the
    // widget has the focus.
    auto entry = [this](QObject* parent) {
        auto* open = new QAction(MenuText(), parent);
        open->setShortcut(Shortcut());
        open->setShortcutContext(Qt::WidgetShortcut);
        connect(open, &QAction::triggered, this, &RingWindow::showRing);
        return open;
    };
    // The box shows its actions as its menu; the display shows its own menu and the actions it
    // carries below it.
    inWordBox->setContextMenuPolicy(inWordBox->contextMenuPolicy() == Qt::CustomContextMenu
                                        ? Qt::CustomContextMenu
                                        : Qt::ActionsContextMenu);
    inWordBox->addAction(entry(inWordBox));
    inWordDisplay->addAction(entry(inWordDisplay));
    installShortcut(mainWindow);
}

// The shortcut belongs to the given window and works while that window is active. Each further
// window that should open the ring needs its own call.
void RingWindow::installShortcut(QWidget* window) {
    auto* shortcut = new QShortcut(Shortcut(), window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &RingWindow::showRing);
}

void RingWindow::attachBlackBox(monitor::BlackBoxSaving* saving) {
    connect(saving, &monitor::BlackBoxSaving::message, this, &RingWindow::setMessage);
    // A message sent before the connection was made would otherwise never be seen here.
    if (!saving->lastMessage().isEmpty())
        setMessage(saving->lastMessage());
}

// On a hidden window show() leads to showEvent(), which starts the reads. On one already open, the
// other two calls bring it to the front.
void RingWindow::showRing() {
    show();
    raise();
    activateWindow();
}

// The spin box is where the count is kept. Going through it limits the value to
// 1..ring::kMaxEncoders and lets valueChanged adjust the table.
void RingWindow::setEncodersInUse(int count) {
    countBox_->setValue(count);
}

int RingWindow::encodersInUse() const {
    return countBox_->value();
}

QString RingWindow::busText() const {
    return busValue_->text();
}

QString RingWindow::message() const {
    return messageValue_->text();
}

// There is one message line for charts, recordings, scans and the black box: the latest text
// replaces the one before.
void RingWindow::setMessage(const QString& text) {
    messageValue_->setText(text);
}

// For callers that need the chart complete, such as exportChart(): builds it if it is missing and
// hands over the samples held back while it was out of sight.
monitor::TrendChart* RingWindow::chart() {
    ensureChart();
    handChartSamples(true);
    return chart_;
}

// Makes the chart on first need. Until then charted_, the span and the pause live only in the
// members and controls, so everything set earlier is applied here once.
void RingWindow::ensureChart() {
    if (chart_)
        return;
    chart_ = new monitor::TrendChart(chartLayout_->parentWidget());
    chart_->setObjectName(QStringLiteral("ringChart"));
    chart_->setAccessibleName(tr("Verlauf der gewählten Encoder"));
    chartLayout_->insertWidget(1, chart_, 1);
    auto span = [this](int index) {
        // The combo box gives -1 when nothing is selected; clamped, that becomes the 10 s span.
        static constexpr double kSpans[] = {10, 60, 600};
        chart_->setSpanSeconds(kSpans[std::clamp(index, 0, 2)]);
    };
    // The signals connected below report changes only, so the current choices are applied by hand
    // first.
    span(spanBox_->currentIndex());
    chart_->setPaused(pauseButton_->isChecked());
    connect(spanBox_, &QComboBox::currentIndexChanged, chart_, span);
    connect(pauseButton_, &QPushButton::toggled, chart_, &monitor::TrendChart::setPaused);
    // Must come once chart_ is set: a list chosen earlier, say from the settings, found no chart
    // to build series in.
    rebuildChart();
}

// The order matters: the chart comes first so that the first read's samples are kept, the read
// comes before the refresh so that the table has values to word, and the widths come last because
// they are taken from those values.
void RingWindow::showEvent(QShowEvent* event) {
    ensureChart();
    QWidget::showEvent(event);
    readAll();
    refresh();
    // Done once and only with a data channel open, when there are real values to measure. Widths
    // the user sets afterwards survive hiding and showing the window.
    if (!columnsSized_ && bus::DtiHandle != 0) {
        view_->resizeColumnsToContents();
        fitWordColumns();
        columnsSized_ = true;
    }
    // Counts from the refresh just made, so the first tick does not repeat it.
    sinceRefresh_.start();
    startReading();
}

void RingWindow::fitWordColumns() {
    // The numbers' columns fit the first values read; the words' columns fit the longest word
    // they can show, so that a fault or mode that comes later is read whole. The status bits
    // all at once can be long: beyond a bound the column is cut and can be widened by hand.
    const QFontMetrics metrics = view_->fontMetrics();
    const int padding = 2 * view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 12;
    const int widest = 40 * metrics.averageCharWidth();
    for (RingTable::Column column :
         {RingTable::Mode, RingTable::FaultName, RingTable::StatusBits, RingTable::State}) {
        // Starts from the present width, so a column is widened but not narrowed. With a bound of
        // 280 pixels, a word of 120 and a padding of 18, a column of 90 grows to 138; a text of
        // 500 stops at 280.
        int width = view_->columnWidth(column);
        for (const QString& text : table_->wordings(column))
            width = std::max(width, std::min(widest, metrics.horizontalAdvance(text) + padding));
        view_->setColumnWidth(column, width);
    }
}

// Ties the reads to the ticks of another timer, or with null back to the window's own. The former
// timer is disconnected first, otherwise its ticks would go on causing reads besides the new
// one's. May be called while reading: the next tick moves the own timer to its waiting time.
void RingWindow::alignReadsWith(QTimer* poll) {
    if (pollTimer_)
        disconnect(pollTimer_, nullptr, this, nullptr);
    pollTimer_ = poll;
    if (poll)
        connect(poll, &QTimer::timeout, this, &RingWindow::pollTicked);
}

void RingWindow::pollTicked() {
    // The connection stays while the window is hidden, so the ticks still arrive then and must be
    // ignored.
    if (!reading_)
        return;
    readAll();
    refreshIfDue();
    // The own timer waits as a watchdog: should the poll stop, the reads go on at their pace.
    readTimer_.start(kPollLostMs);
}

void RingWindow::refreshIfDue() {
    // On the tick of a read, so that the table's and the chart's repaints follow a tick of the
    // poll in its wake-up and never fall on the next one: a paint there would delay the poll.
    // Half a read early, so that the refresh keeps to every tenth read despite jitter.
    if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() < kDisplayMs - kReadMs / 2)
        return;
    // Restarted before the work, so that the time the refresh itself takes is not added to the
    // interval.
    sinceRefresh_.start();
    refresh();
}

void RingWindow::startReading() {
    reading_ = true;
    // With a running poll the own timer starts only as the watchdog. Otherwise it sets the pace
    // itself.
    readTimer_.start(pollTimer_ && pollTimer_->isActive() ? kPollLostMs : kReadMs);
}

// Reached either at the window's own pace or because no poll tick came for kPollLostMs. If the
// poll comes back, pollTicked() turns the timer into the watchdog again.
void RingWindow::ownTimerRead() {
    readAll();
    refreshIfDue();
    // Setting the interval restarts a running timer, so it is done only at the change from
    // watchdog to own pace.
    if (readTimer_.interval() != kReadMs)
        readTimer_.setInterval(kReadMs); // the poll has stopped: the window keeps its own pace
}

void RingWindow::hideEvent(QHideEvent* event) {
    // Taken while the window still has its place: saveSettings() uses this copy when the window is
    // no longer visible.
    geometry_ = geometry();
    // Ends the poll-driven reads, as stopping the timer ends the own ones. Recorded rows come from
    // readAll(), so a recording stays open but gets no rows while the window is hidden. Its clock
    // runs on, and the next row's time shows the gap.
    reading_ = false;
    readTimer_.stop();
    QWidget::hideEvent(event);
}

// One read of the bus: fetches the slots of all encoders in use at once, gives each to the model,
// keeps samples for the charted ones and adds a row to a running recording. It repaints neither
// table nor chart; that is left to refresh().
void RingWindow::readAll() {
    const int count = encodersInUse();
    if (bus::DtiHandle == 0) {
        // No data channel: every encoder keeps its last state, marked as not answering.
        if (!silentMarked_)
            for (int n = 1; n <= ring::kMaxEncoders; ++n)
                model_.silent(n);
        // The marking covers all encoders up to the maximum, not just those in use, so a count
        // raised later shows the right state. The flag saves repeating the loop at every read
        // until a channel was open again.
        silentMarked_ = true;
        return;
    }
    silentMarked_ = false;
    std::vector<uint16_t>& words = readWords_; // kept: no allocation per read
    // Two 16-bit words per encoder: 64 encoders make 128 words.
    words.resize(static_cast<size_t>(count) * 2);
    // A non-zero result means that the whole read failed; words then holds nothing usable, and the
    // loop marks every encoder in use as silent instead of decoding it.
    const int32_t result = bus::DtiRead(bus::DtiHandle, 0, static_cast<uint16_t>(words.size()), words.data());
    // One time stamp for the whole read, so that the samples of different encoders lie at the same
    // place on the time axis.
    const int64_t t = clock_.elapsed();
    for (int n = 1; n <= count; ++n) {
        if (result != 0) {
            model_.silent(n);
            continue;
        }
        // From bytes to words: encoder 3 has slot 8 and so words 4 and 5.
        const size_t at = static_cast<size_t>(SlotOf(n)) / 2;
        const ring::TrendPoint point =
            model_.poll(n, encoder::InWordFromSlotWords(words[at], words[at + 1]), t);
        // The place in charted_ is also the line's index in chartLines_ and the series' index in
        // the chart. chart_ is tested because chartLines_ gets its size only in rebuildChart(),
        // which does nothing before the chart exists.
        const auto charted = std::find(charted_.begin(), charted_.end(), n);
        if (charted != charted_.end() && chart_)
            keepChartSample(static_cast<size_t>(charted - charted_.begin()),
                            {static_cast<double>(t) / 1000.0, point.position, point.rpm, point.startsLine});
    }
    // After the loop, so that a row holds the states of one and the same read. A failed read gives
    // a row too, with the encoders as silent; without a data channel there is none.
    recordRow();
}

void RingWindow::keepChartSample(size_t line, const monitor::TrendSample& sample) {
    ChartLine& l = chartLines_.at(line);
    const bool quantitySpeed = quantityBox_->currentIndex() == 1;
    // Only the quantity on show decides: a sample with a position but no speed is a gap in a speed
    // chart and a value in a position chart.
    const bool hasValue = quantitySpeed ? sample.rpm.has_value() : sample.position.has_value();
    // Kept: one sample per kChartSampleMs, and every one where the line breaks or resumes, so
    // that the drawn line breaks where the reads say it does.
    const bool breaks = sample.startsLine || hasValue != l.lastHadValue;
    if (!breaks && !l.breakPending && sample.t - l.lastKept < kChartSampleMs / 1000.0)
        return;
    monitor::TrendSample kept = sample;
    // A break still pending is carried by the next sample kept, and is then used up.
    kept.startsLine = sample.startsLine || l.breakPending;
    l.breakPending = false;
    l.lastKept = sample.t;
    l.lastHadValue = hasValue;
    // Appended before the age check, so pending has a front to look at. Once the oldest sample is
    // beyond the chart's longest span, the older half goes in one stroke, which spares a removal
    // at each further sample.
    l.pending.push_back(kept);
    // Held while the window is minimized: no older than the chart keeps.
    if (l.pending.front().t < sample.t - monitor::kLongestTrendSeconds)
        l.pending.erase(l.pending.begin(),
                        l.pending.begin() + static_cast<std::ptrdiff_t>(l.pending.size() / 2));
}

// Moves the waiting samples into the chart. evenUnseen is for callers that need them there
// regardless of whether anything is drawn. An early return leaves the samples waiting and
// sinceHanded_ untouched.
void RingWindow::handChartSamples(bool evenUnseen) {
    if (!chart_)
        return;
    // A minimized window or a chart the splitter has folded away draws nothing: its samples wait.
    // The view's own region is covered by its viewport: the viewport's is the one drawn on.
    if (!evenUnseen && (isMinimized() || chart_->viewport()->visibleRegion().isEmpty()))
        return;
    for (size_t i = 0; i < chartLines_.size(); ++i) {
        for (const monitor::TrendSample& sample : chartLines_[i].pending)
            chart_->addSample(static_cast<int>(i), sample);
        // Cleared at once, or the next call would add the same samples again.
        chartLines_[i].pending.clear();
    }
    sinceHanded_.restart();
}

namespace {

// These keys and the values stored under them are what earlier runs have saved: renamed, they
// would silently fall back to the defaults.
const QString kGeometryKey = QStringLiteral("ring/geometry");
const QString kInUseKey = QStringLiteral("ring/encoders_in_use");
const QString kChartKey = QStringLiteral("ring/chart_encoders");
const QString kQuantityKey = QStringLiteral("ring/chart_quantity");
const QString kSpanKey = QStringLiteral("ring/chart_span_s");
// The span is stored in seconds, not as an index, so a stored value keeps its meaning if entries
// are added. The order is that of spanBox_.
constexpr int kSpanSeconds[] = {10, 60, 600};
// In the order of quantityBox_; the words are what is stored.
const QString kQuantities[] = {QStringLiteral("position"), QStringLiteral("speed")};

} // namespace

void RingWindow::restoreSettings(const QSettings& settings) {
    // Placed where it was while that place is on a screen (one may be gone since); else only its
    // size comes back.
    const QRect geometry = settings.value(kGeometryKey).toRect();
    if (geometry.isValid()) {
        // The centre decides. A window partly off the screen goes back to its place as long as its
        // middle lies on one.
        if (QGuiApplication::screenAt(geometry.center()) != nullptr)
            setGeometry(geometry);
        else
            resize(geometry.size());
        // Kept as well for a run in which the window is not shown, so that saveSettings() finds
        // the same rectangle and leaves the entry alone.
        geometry_ = geometry;
    }
    bool ok = false;
    const int inUse = settings.value(kInUseKey).toInt(&ok);
    // A missing, unreadable or out-of-range number leaves the count as the constructor set it.
    if (ok && ring::RingModel::Valid(inUse))
        setEncodersInUse(inUse);
    // A missing entry reads as 0, which matches no span, so the box keeps its selection.
    const int span = settings.value(kSpanKey).toInt();
    for (int i = 0; i < 3; ++i)
        if (span == kSpanSeconds[i])
            spanBox_->setCurrentIndex(i);
    const QString quantity = settings.value(kQuantityKey).toString();
    for (int i = 0; i < 2; ++i)
        if (quantity == kQuantities[i])
            quantityBox_->setCurrentIndex(i);
    // A list that no longer parses leaves the chart empty, without a word in the fresh window.
    if (!setChartEncoders(settings.value(kChartKey).toString()))
        setMessage({});
}

void RingWindow::saveSettings(QSettings& settings) const {
    // A window never shown in this run keeps the size and place stored.
    const QRect geometry = isVisible() ? this->geometry() : geometry_;
    if (geometry.isValid() && settings.value(kGeometryKey).toRect() != geometry)
        settings.setValue(kGeometryKey, geometry);
    // Writes a value only if it differs from the stored one, or from the default when none is
    // stored. With nothing stored, 64 encoders write nothing and 32 do; if 32 is stored, going
    // back to 64 is written.
    auto keep = [&settings](const QString& key, const QVariant& value, const QVariant& fallback) {
        // Read back from the file, a number is text: compared as text.
        if (settings.value(key, fallback).toString() != value.toString())
            settings.setValue(key, value);
    };
    keep(kInUseKey, encodersInUse(), kDefaultInUse);
    keep(kSpanKey, kSpanSeconds[std::clamp(spanBox_->currentIndex(), 0, 2)], kSpanSeconds[0]);
    keep(kQuantityKey, kQuantities[std::clamp(quantityBox_->currentIndex(), 0, 1)], kQuantities[0]);
    // Written in the form setChartEncoders() reads back, for example "1, 2, 5".
    QStringList charted;
    for (int n : charted_)
        charted << QString::number(n);
    keep(kChartKey, charted.join(QStringLiteral(", ")), QString());
}

// Checks the whole list before it changes anything: on false the former encoders stay charted and
// the message says why. Commas, semicolons and white space separate the numbers, so "1, 2;5 2"
// gives 1, 2 and 5. An empty list is valid and leaves the chart without lines.
bool RingWindow::setChartEncoders(const QString& list) {
    std::vector<int> chosen;
    for (const QString& item :
         list.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = item.toInt(&ok);
        if (!ok || !ring::RingModel::Valid(n)) {
            setMessage(
                tr("Verlauf: „%1“ ist keine Encodernummer (1 bis %2).").arg(item).arg(ring::kMaxEncoders));
            return false;
        }
        // A repeated number is dropped, since each encoder has one line. The order typed is the
        // order of the lines.
        if (std::find(chosen.begin(), chosen.end(), n) == chosen.end())
            chosen.push_back(n);
    }
    // Counted after the repeats are gone, so naming an encoder twice does not use up a place.
    if (static_cast<int>(chosen.size()) > kChartedMost) {
        setMessage(tr("Verlauf: höchstens %1 Encoder auf einmal.").arg(kChartedMost));
        return false;
    }
    charted_ = std::move(chosen);
    QStringList shown;
    for (int n : charted_)
        shown << QString::number(n);
    // Puts the list as understood into the field. Setting the text from code does not send
    // editingFinished, so this does not lead back here.
    if (chartList_->text() != shown.join(QStringLiteral(", ")))
        chartList_->setText(shown.join(QStringLiteral(", ")));
    rebuildChart();
    return true;
}

// Makes the series anew from charted_ and the chosen quantity. Series i, charted_[i] and
// chartLines_[i] must belong to the same encoder, which is why the three are always brought in
// line together here.
void RingWindow::rebuildChart() {
    if (!chart_)
        return; // built with the chart
    chart_->removeAllSeries();
    const auto quantity = quantityBox_->currentIndex() == 1 ? monitor::TrendChart::Quantity::Speed
                                                            : monitor::TrendChart::Quantity::Position;
    for (int n : charted_)
        chart_->addSeries(tr("Encoder %1").arg(n), quantity);
    // Samples still waiting belonged to the old lines and go with them.
    chartLines_.assign(charted_.size(), ChartLine{});
}

bool RingWindow::exportChart(const QString& path) {
    // chart() first brings in the waiting samples; the redraw then gets them into the picture
    // before it is grabbed.
    chart()->redraw();
    // The picture is made in memory first, so that a failure to encode it does not touch a file
    // already at that path.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!chart_->grab().save(&buffer, "PNG")) {
        setMessage(tr("%1: PNG konnte nicht erzeugt werden").arg(path));
        return false;
    }
    // A failed write arrives as an IoError, whose text becomes the message. Success is reported
    // only after the call has returned.
    try {
        platform::WriteRules rules;
        rules.what = "Chart";
        platform::WriteFileAtomically(path.toStdString(), std::string_view(png.constData(), png.size()),
                                      rules);
    } catch (const platform::IoError& e) {
        setMessage(QString::fromStdString(e.what()));
        return false;
    }
    setMessage(tr("Verlauf gespeichert: %1").arg(path));
    return true;
}

// Ends a running recording and begins a new one. On false no recording is running and the message
// holds the reason.
bool RingWindow::startRecording(const QString& path, ring::CsvFormat format) {
    stopRecording();
    // Fixed for the whole file: header and rows are both made for this count, so their columns
    // match.
    csvCount_ = encodersInUse();
    csvFormat_ = format;
    // The byte order mark lets spreadsheets read the file as UTF-8 (umlauts in names).
    const std::string head = "\xEF\xBB\xBF" + ring::CsvRingHeader(csvCount_, csvFormat_) + "\r\n";
    // Opening the file and writing the header are one step: if either fails, csv_ is emptied
    // again, because csv_ being set is what marks a running recording.
    try {
        platform::WriteRules rules;
        rules.what = "CSV recording";
        csv_.emplace(path.toStdString(), rules);
        csv_->append(head);
    } catch (const platform::IoError& e) {
        csv_.reset();
        setMessage(QString::fromStdString(e.what()));
        showRecording();
        return false;
    }
    csvRows_ = 0;
    // The wall clock is read once; the rows add the elapsed time of csvClock_ to it. Setting the
    // system clock during a recording therefore makes no jump in the times.
    csvStart_ = QDateTime::currentDateTime();
    // With a fixed offset the ISO text states it, and it stays the same over a change to or from
    // summer time. A start at 10:00:00.000+02:00 gives 10:00:01.500+02:00 after 1500 ms.
    csvStart_ = csvStart_.toOffsetFromUtc(csvStart_.offsetFromUtc());
    csvClock_.start();
    // The columns are fixed, so the count is locked until the recording ends. Each way out of a
    // recording has to enable the box again.
    countBox_->setEnabled(false);
    showRecording();
    return true;
}

// Does nothing when no recording runs, so the destructor and startRecording() can call it
// unconditionally.
void RingWindow::stopRecording() {
    if (!csv_)
        return;
    try {
        // Closed explicitly so that an error on closing can be reported. The recording counts as
        // ended either way.
        csv_->close();
    } catch (const platform::IoError& e) {
        setMessage(QString::fromStdString(e.what()));
    }
    csv_.reset();
    countBox_->setEnabled(true);
    showRecording();
}

void RingWindow::recordRow() {
    if (!csv_)
        return;
    // Texts from the profile are neutralised as the monitor's cells are: no spreadsheet formula.
    const std::string row =
        ring::CsvRingRow(csvStart_.addMSecs(csvClock_.elapsed()).toString(Qt::ISODateWithMs).toStdString(),
                         model_, csvCount_, csvFormat_) +
        "\r\n";
    try {
        csv_->append(row);
        // Counted only after the append has succeeded: the number shown is that of rows accepted.
        ++csvRows_;
    } catch (const platform::IoError& e) {
        // The first failed row ends the recording, otherwise each further read would fail and
        // report again. csv_ is dropped here without a call of close(), and the box is unlocked as
        // in stopRecording().
        setMessage(QString::fromStdString(e.what()));
        csv_.reset();
        countBox_->setEnabled(true);
    }
    showRecording();
}

void RingWindow::showRecording() {
    QString text;
    if (csv_)
        text = tr("%1: %2 Zeilen").arg(QString::fromStdString(csv_->path())).arg(csvRows_);
    else
        text = tr("keine Aufzeichnung");
    if (recordValue_->text() != text)
        recordValue_->setText(text);
    recordButton_->setText(csv_ ? tr("Aufzeichnung &beenden") : tr("&Aufzeichnung starten ..."));
}

// Words the bus state and finds the encoder to mark. The tests go from grave to harmless: a bus
// fault hides a peripheral fault, and both are shown even with no data channel open, which
// explains more than "nicht verbunden" would.
void RingWindow::showBusStatus() {
    const BusStatus s = busStatus_ ? busStatus_() : BusStatus{};
    std::optional<int> at;
    QString text;
    if (s.status & bus::status::kBusFail) {
        const bus::FaultPlace place = bus::BusFaultPlace(s.parameter);
        text = tr("Busstörung! Fehlerort: %1").arg(PlaceText(place));
        // A fault of the controller board has no encoder to mark. Otherwise the device must be a
        // number the ring can have; the text names the place in any case.
        if (place.kind != bus::FaultPlace::Kind::ControllerBoard && place.device >= 1 &&
            place.device <= static_cast<unsigned>(ring::kMaxEncoders))
            at = static_cast<int>(place.device);
    } else if (s.status & bus::status::kPeripheralFail) {
        const bus::FaultPlace place = bus::PeripheralFaultPlace(s.parameter);
        text = tr("Peripheriestörung! Fehlerort: Bussegment: %1   Teilnehmer: %2")
                   .arg(place.segment)
                   .arg(place.device);
        if (place.device >= 1 && place.device <= static_cast<unsigned>(ring::kMaxEncoders))
            at = static_cast<int>(place.device);
    } else if (bus::DtiHandle == 0) {
        text = tr("nicht verbunden (Start im Hauptfenster)");
    } else if (s.status & bus::status::kRun) {
        text = tr("läuft, keine Störung");
    } else {
        text = tr("verbunden, Bus läuft nicht");
    }
    if (at)
        text += tr(" – Encoder %1 ist markiert").arg(*at);
    if (busValue_->text() != text)
        busValue_->setText(text);
    faultAt_ = at;
    // Passed on without a fault as well: an empty value takes the earlier mark away.
    table_->setFaultAt(at);
}

void RingWindow::refresh() {
    // Before the table, so that the rows are worded with the current fault place.
    showBusStatus();
    table_->refresh(QDateTime::currentDateTime());
    // The long span moves a drawn point's width in about two seconds: drawn more often, it
    // would show nothing new.
    const int handMs = spanBox_->currentIndex() == 2 ? kChartHandLongMs : kChartHandMs;
    if (!sinceHanded_.isValid() || sinceHanded_.elapsed() >= handMs)
        handChartSamples(false);
}

// Puts the encoder's number into the main window's field. Numbers above 64 are refused with a
// message and leave the field as it is.
void RingWindow::chooseEncoder(int encoderNumber) {
    if (encoderNumber > kWindowsAddress) {
        setMessage(tr("Encoder %1 kann das Hauptfenster nicht ansprechen (nur Encoder 1 bis %2).")
                       .arg(encoderNumber)
                       .arg(kWindowsAddress));
        return;
    }
    // As if typed: the field's length limit and validator apply, and its edit signals follow.
    encoderField_->setFocus(Qt::OtherFocusReason);
    // Everything is selected so that the insertion replaces the old number instead of adding
    // digits to it.
    encoderField_->selectAll();
    encoderField_->insert(QString::number(encoderNumber));
    setMessage(tr("Encoder %1 im Hauptfenster gewählt.").arg(encoderNumber));
}

// Asks the status afresh, with a bus fault ahead of a peripheral one as in showBusStatus(). With
// neither, the caller has found the data channel closed, hence the last text.
QString RingWindow::stoppedReason() const {
    const BusStatus s = busStatus_ ? busStatus_() : BusStatus{};
    if (s.status & bus::status::kBusFail)
        return tr("Busstörung! Fehlerort: %1").arg(PlaceText(bus::BusFaultPlace(s.parameter)));
    if (s.status & bus::status::kPeripheralFail)
        return tr("Peripheriestörung");
    return tr("der Bus wurde gestoppt");
}

// Reads serial number, steps, revolutions and direction from all encoders in use and puts them
// into the model. Events are handled during the waits, so timers, clicks and other windows'
// handlers run in the middle of this function; the checks before, during and after the read-outs
// are there for that reason.
void RingWindow::scanRing() {
    // The disabled button stops clicks only; the flag also stops calls that come from code during
    // the scan's waits.
    if (scanning_)
        return;
    const BusStatus s = busStatus_ ? busStatus_() : BusStatus{};
    if (bus::DtiHandle == 0 || !(s.status & bus::status::kRun)) {
        setMessage(tr("Ring einlesen nicht möglich: der Bus muss laufen (Start im Hauptfenster)."));
        return;
    }
    // Asked before the scan makes waits of its own. A depth above zero means that this call runs
    // inside another operation's wait, whose writes would mix with the scan's.
    if (platform::PumpedWaitDepth() > 0) {
        setMessage(
            tr("Ring einlesen nicht möglich: eine Parametrierung, die Geschwindigkeitsüberwachung oder "
               "ein Nockenprogramm schreibt gerade auf die Encoder. Bitte warten, bis sie beendet ist."));
        return;
    }
    // The read-outs address slots with 16 bits: every encoder in use, beyond the 64 that the
    // other windows' command words reach.
    const int last = encodersInUse();
    std::vector<encoder::Reading> readings(static_cast<size_t>(last));
    // The position tells which encoder a reading belongs to: it is used further down to store the
    // result, independently of the index.
    for (int n = 1; n <= last; ++n)
        readings[static_cast<size_t>(n - 1)].position = n;

    // The scan's own words; any other word written meanwhile comes from another window's
    // handler that ran inside the scan's waits, and the answers can no longer be trusted.
    std::set<uint32_t> own = {encoder::ConstantWord(encoder::cmd::ReadOutStop)};
    for (encoder::Param p : kScanned)
        own.insert(encoder::ConstantWord(encoder::Info(p).request));
    QString foreign;
    // Only notes the first foreign word. The scan is ended later by hooks.check, because an
    // exception thrown here would pass through the handler that is just writing. The slot is
    // turned back into a number: slot 16 is encoder 5.
    encoder::WriteSubscription watch([&](const encoder::WrittenWord& w) {
        if (foreign.isEmpty() && own.count(w.word) == 0)
            foreign = tr("ein anderes Fenster hat an Encoder %1 geschrieben").arg(w.slot / 4 + 1);
    });

    // Set beforehand, so that a stop before the first parameter starts still has a name for the
    // message.
    encoder::Param current = kScanned.front();
    int step = 0;
    encoder::ReadHooks hooks;
    // Lets waiting events run, which keeps the window alive during the scan and the cyclic reads
    // going.
    hooks.pause = [] { platform::PumpedWait(0); };
    // Leaves ReadEncoders() by exception. What was read until then stays in readings and is used
    // below.
    hooks.check = [&](const std::string&) {
        if (!foreign.isEmpty())
            throw ScanStopped{foreign};
        const BusStatus now = busStatus_ ? busStatus_() : BusStatus{};
        if (bus::DtiHandle == 0 || (now.status & (bus::status::kBusFail | bus::status::kPeripheralFail)))
            throw ScanStopped{stoppedReason()};
    };
    // Called as each parameter's turn comes; current is also what the closing message names if the
    // scan is stopped.
    hooks.starting = [&](encoder::Param p) {
        current = p;
        ++step;
        setMessage(tr("Ring einlesen: %1 (%2 von %3) ...").arg(ParamText(p)).arg(step).arg(kScanned.size()));
    };

    scanning_ = true;
    scanButton_->setEnabled(false);
    QString stopped;
    try {
        // The settle time enc_commission scan takes for a ring this long: longer than its cycle.
        encoder::ReadOptions options;
        options.settleMs = encoder::SettleMsFor(last);
        encoder::ReadEncoders(readings, hooks, options, kScanned);
    } catch (const ScanStopped& e) {
        stopped = e.reason;
    }
    // Reached after a full scan and after a stopped one, so that the ring can be scanned again in
    // both cases.
    scanning_ = false;
    scanButton_->setEnabled(true);

    // A stopped scan is evaluated like a full one: the encoders that had answered by then are
    // counted and stored.
    int answered = 0;
    QStringList replaced;
    for (const encoder::Reading& r : readings) {
        // An encoder that did not answer keeps what an earlier scan found.
        if (!r.answered)
            continue;
        ++answered;
        const ring::ScanInfo info =
            ring::ScanFromReadouts(r.get(encoder::Param::Serial), r.get(encoder::Param::Steps),
                                   r.get(encoder::Param::Revolutions), r.get(encoder::Param::Direction));
        const ring::ScanInfo& before = model_.encoder(r.position).scan;
        // Compared before setScan() replaces the earlier scan. Both numbers must be known, so a
        // first scan reports no exchange.
        if (before.serialNumber && info.serialNumber && *before.serialNumber != *info.serialNumber)
            replaced << tr("Encoder %1 hat eine neue Seriennummer (%2, vorher %3)")
                            .arg(r.position)
                            .arg(*info.serialNumber)
                            .arg(*before.serialNumber);
        model_.setScan(r.position, info);
    }
    QString text = stopped.isEmpty()
                       ? tr("Ring eingelesen: %1 von %2 Encodern antworten.").arg(answered).arg(last)
                       : tr("Ring einlesen abgebrochen beim Lesen von %1: %2. %3 Encoder bis dahin gelesen.")
                             .arg(ParamText(current), stopped)
                             .arg(answered);
    if (!replaced.isEmpty())
        text += QLatin1Char(' ') + replaced.join(QStringLiteral("; ")) + QLatin1Char('.');
    setMessage(text);
    // Shows the new values at once instead of at the next due refresh.
    refresh();
}

} // namespace ringview
