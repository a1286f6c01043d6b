// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/EncoderMonitor.h"
#include "ui_EncoderMonitor.h"

#include "encoder/CommandWord.h"
#include "monitor/BlackBoxSaving.h"
#include "monitor/CsvSaveDialog.h"
#include "monitor/TrendChart.h"
#include "platform/Fields.h"
#include "platform/FileDialog.h"
#include "platform/Format.h"

#include <QAction>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QShortcut>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace monitor {

namespace {

constexpr int kValueWidth = 360;
// The spans of the chart that its box offers, s.
constexpr double kSpans[] = {10, 60, 600};
constexpr int kSpanCount = 3;
// The monitor's save dialogs share the folder last used.
constexpr char kFolderKey[] = "monitor";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

QString Ms(ring::WallClock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The same for `base` + ms, formatted without a time zone lookup per row (the offset is the
// base's: a recording that spans a change of daylight saving time keeps its offset).
std::string IsoTime(const QDateTime& base, int64_t ms) {
    const QDateTime t = base.addMSecs(ms);
    const QDate d = t.date();
    const QTime c = t.time();
    const int offset = base.offsetFromUtc() / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", d.year(), d.month(),
                  d.day(), c.hour(), c.minute(), c.second(), c.msec(), offset < 0 ? '-' : '+',
                  std::abs(offset) / 60, std::abs(offset) % 60);
    return text;
}

void SetText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

} // namespace

EncoderMonitor::EncoderMonitor(QWidget* parent, profile::Language language)
    : QWidget(parent, Qt::Window),
      profile_(std::make_unique<profile::Profile>(profile::Profile::Default().inLanguage(language))),
      model_(*profile_), language_(language),
      subscription_([this](const encoder::WrittenWord& w) { written(w); }) {
    clock_.start();
    // The display follows the polls five times a second: faster than the eye reads, and far
    // less work than at the poll's rate. Polls refresh the display; this timer only catches words written
    // while nothing is polled.
    sinceDisplay_.start();
    displayTimer_.setInterval(kIdleDisplayMs);
    connect(&displayTimer_, &QTimer::timeout, this, [this] {
        if (writtenChanged_ && sinceDisplay_.elapsed() >= kIdleDisplayMs)
            refreshDisplay();
    });
}

EncoderMonitor::~EncoderMonitor() = default;

// The form and the chart cost more than the rest of the tool's side windows together: they are
// built when the window is first shown or its contents are first needed. The chart takes the
// trend gathered until then.
void EncoderMonitor::ensureWindow() {
    if (ui)
        return;
    ui = std::make_unique<Ui::EncoderMonitor>();
    // A size given to the window before (a restored geometry) stays; the form's own is the default.
    const std::optional<QSize> givenSize =
        testAttribute(Qt::WA_Resized) ? std::optional<QSize>(size()) : std::nullopt;
    ui->setupUi(this);
    if (givenSize)
        resize(*givenSize);
    chart_ = new TrendChart(ui->chartBox);
    chart_->setTimeOrigin(QDateTime::currentDateTime().addMSecs(-clock_.elapsed()));
    ui->chartLayout->insertWidget(1, chart_, 1);
    // Fixed columns: a changing value does not make the header measure every cell again.
    ui->fieldTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->hexValue->setFont([] {
        QFont f(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setBold(true);
        return f;
    }());
    // The values change with every refresh: labels of a fixed size repaint alone, without
    // running the window's layout.
    for (QLabel* value : {ui->hexValue, ui->modeValue, ui->positionValue, ui->speedValue, ui->faultValue,
                          ui->statusValue, ui->readoutValue}) {
        value->setFixedSize(kValueWidth, value->sizeHint().height());
    }
    for (QLabel* line : {ui->recordLabel, ui->cursorLabel}) {
        line->setFixedSize(2 * kValueWidth, line->sizeHint().height());
    }
    // Names and labels come from profile files and paths from the operator: shown as the text
    // they are, never as markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    setUpAccessibility();
    connect(ui->openProfileButton, &QPushButton::clicked, this, &EncoderMonitor::openProfileClicked);
    connect(ui->defaultProfileButton, &QPushButton::clicked, this, &EncoderMonitor::useDefaultProfile);
    // The whole ring: the window that shows every encoder opens from here too.
    auto* ringButton = new QPushButton(tr("&Ring ..."), this);
    ringButton->setObjectName(QStringLiteral("ringButton"));
    ringButton->setAccessibleName(tr("Ring"));
    ui->profileRow->addWidget(ringButton);
    connect(ringButton, &QPushButton::clicked, this, &EncoderMonitor::ringRequested);
    connect(ui->recordButton, &QPushButton::clicked, this, &EncoderMonitor::recordClicked);
    connect(ui->exportButton, &QPushButton::clicked, this, &EncoderMonitor::exportClicked);
    connect(ui->blackBoxButton, &QPushButton::clicked, this, [this] {
        if (blackBox_)
            blackBox_->save(QStringLiteral("on demand"));
    });
    showBlackBox();
    connect(ui->pauseButton, &QPushButton::toggled, chart_, &TrendChart::setPaused);
    connect(ui->resetZoomButton, &QPushButton::clicked, chart_, &TrendChart::resetZoom);
    connect(chart_, &TrendChart::zoomChanged, ui->resetZoomButton, &QPushButton::setEnabled);
    connect(chart_, &TrendChart::cursorText, ui->cursorLabel, &QLabel::setText);
    connect(ui->spanBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        spanIndex_ = std::clamp(index, 0, kSpanCount - 1);
        chart_->setSpanSeconds(kSpans[spanIndex_]);
    });
    ui->spanBox->setCurrentIndex(spanIndex_);
    ui->profileLabel->setText(tr("Profil: %1").arg(Text(profile_->name)));
    if (!startMessage_.isEmpty())
        showMessage(std::exchange(startMessage_, {}));
    chart_->setSamples(std::exchange(earlySamples_, {}));
}

// What a screen reader needs beyond what the form gives: names of their own for the controls
// whose text is their content, each value tied to its caption (the mode "Fehler" is not the
// caption "Fehler"), and the keys that close the window.
void EncoderMonitor::setUpAccessibility() {
    ui->fieldTable->setAccessibleName(tr("Felder des Eingangsworts"));
    ui->writtenList->setAccessibleName(tr("Geschriebene Befehlswörter"));
    ui->spanBox->setAccessibleName(tr("Zeitraum"));
    ui->spanCaption->setBuddy(ui->spanBox);
    chart_->setAccessibleName(tr("Verlauf von Position und Drehzahl"));
    const std::pair<QLabel*, QLabel*> captioned[] = {
        {ui->hexCaption, ui->hexValue},           {ui->modeCaption, ui->modeValue},
        {ui->positionCaption, ui->positionValue}, {ui->speedCaption, ui->speedValue},
        {ui->faultCaption, ui->faultValue},       {ui->statusCaption, ui->statusValue},
        {ui->readoutCaption, ui->readoutValue},
    };
    for (const auto& [caption, value] : captioned) {
        caption->setBuddy(value);
        value->setAccessibleDescription(caption->text());
    }
    // Ctrl+W and Esc, and the platform's own key for closing a window where it is another one
    // (two shortcuts on one key would cancel each other out).
    QList<QKeySequence> closeKeys{QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(key))
            closeKeys.append(key);
    for (const QKeySequence& key : closeKeys) {
        auto* close = new QShortcut(key, this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
}

Ui::EncoderMonitor* EncoderMonitor::uiMonitor() const {
    // Building the contents changes nothing the caller sees but the widgets it asks for.
    const_cast<EncoderMonitor*>(this)->ensureWindow();
    return ui.get();
}

TrendChart* EncoderMonitor::chart() const {
    const_cast<EncoderMonitor*>(this)->ensureWindow();
    return chart_;
}

void EncoderMonitor::addTrendSample(const TrendSample& sample) {
    if (chart_)
        chart_->addSample(sample);
    else
        KeepTrendSample(earlySamples_, sample);
}

void EncoderMonitor::clearTrend() {
    if (chart_)
        chart_->clear();
    else
        earlySamples_.clear();
}

QKeySequence EncoderMonitor::Shortcut() {
    return QKeySequence(Qt::CTRL | Qt::Key_M);
}

QString EncoderMonitor::MenuText() {
    return tr("Encoder-Monitor ...");
}

void EncoderMonitor::installEntryPoints(QWidget* mainWindow, QWidget* inWordBox, QLineEdit* inWordDisplay) {
    // One action, the entry of both context menus and the shortcut: an action of the widgets
    // themselves, there for as long as they are (assistive tools find it there, not only in a
    // menu while it is open). Being one action, its key has one owner and is never ambiguous,
    // wherever the focus is in the main window.
    auto* open = new QAction(MenuText(), mainWindow);
    open->setShortcut(Shortcut());
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, &EncoderMonitor::showMonitor);
    mainWindow->addAction(open);
    inWordBox->setContextMenuPolicy(Qt::ActionsContextMenu);
    inWordBox->addAction(open);

    // The display keeps its own menu (copy, select all); the monitor is added below it.
    inWordDisplay->addAction(open);
    inWordDisplay->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(inWordDisplay, &QWidget::customContextMenuRequested, this,
            [inWordDisplay, open](const QPoint& at) {
                std::unique_ptr<QMenu> menu(inWordDisplay->createStandardContextMenu());
                menu->addSeparator();
                menu->addAction(open);
                // Entries other windows add to the display follow the monitor's.
                menu->addActions(inWordDisplay->actions());
                menu->exec(inWordDisplay->mapToGlobal(at));
            });
}

void EncoderMonitor::attachBlackBox(BlackBoxSaving* saving) {
    blackBox_ = saving;
    connect(saving, &BlackBoxSaving::message, this, &EncoderMonitor::showBlackBox);
    showBlackBox();
}

void EncoderMonitor::showBlackBox() {
    if (!ui)
        return; // shown when the contents are built
    ui->blackBoxButton->setVisible(blackBox_ != nullptr);
    const QString text = blackBox_ ? blackBox_->lastMessage() : QString();
    ui->blackBoxLabel->setText(text);
    ui->blackBoxLabel->setVisible(!text.isEmpty());
}

void EncoderMonitor::showMonitor() {
    show();
    raise();
    activateWindow();
}

void EncoderMonitor::setVisible(bool visible) {
    // Before the window is mapped: its first paint shows the built contents.
    if (visible)
        ensureWindow();
    QWidget::setVisible(visible);
}

void EncoderMonitor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    writtenChanged_ = true;
    refreshDisplay();
    displayTimer_.start();
}

void EncoderMonitor::hideEvent(QHideEvent* event) {
    geometry_ = geometry();
    displayTimer_.stop();
    QWidget::hideEvent(event);
}

void EncoderMonitor::restoreSettings(const QSettings& settings) {
    // Placed where it was while that place is on a screen (one may be gone since); else only
    // its size comes back.
    const QRect geometry = settings.value(QStringLiteral("monitor/geometry")).toRect();
    if (geometry.isValid()) {
        if (QGuiApplication::screenAt(geometry.center()) != nullptr)
            setGeometry(geometry);
        else
            resize(geometry.size());
        geometry_ = geometry;
    }
    const double span = settings.value(QStringLiteral("monitor/span_s")).toDouble();
    for (int i = 0; i < kSpanCount; ++i) {
        if (span == kSpans[i])
            spanIndex_ = i;
    }
    if (ui)
        ui->spanBox->setCurrentIndex(spanIndex_);
    const QString path = settings.value(QStringLiteral("monitor/profile")).toString();
    if (path.isEmpty())
        return;
    try {
        profile_ = std::make_unique<profile::Profile>(
            profile::Profile::Load(path.toStdString()).inLanguage(language_));
        profilePath_ = path;
        forgetEncoders();
    } catch (const profile::ProfileError& e) {
        startMessage_ = QString::fromUtf8(e.what());
    }
}

void EncoderMonitor::saveSettings(QSettings& settings) const {
    // Only what differs from what is stored (or from the defaults): a run that changed nothing
    // leaves the file as it is. A monitor never shown in this run keeps its size and place.
    const QRect geometry = isVisible() ? this->geometry() : geometry_;
    if (geometry.isValid() && settings.value(QStringLiteral("monitor/geometry")).toRect() != geometry)
        settings.setValue(QStringLiteral("monitor/geometry"), geometry);
    if (settings.value(QStringLiteral("monitor/span_s"), kSpans[0]).toDouble() != kSpans[spanIndex_])
        settings.setValue(QStringLiteral("monitor/span_s"), kSpans[spanIndex_]);
    if (settings.value(QStringLiteral("monitor/profile")).toString() != profilePath_)
        settings.setValue(QStringLiteral("monitor/profile"), profilePath_);
}

void EncoderMonitor::refreshDisplay() {
    ensureWindow();
    displayDirty_ = false;
    sinceDisplay_.restart();
    showDecoded();
    showWritten();
    if (recorder_.active())
        updateRecordingText();
}

void EncoderMonitor::forgetEncoders() {
    model_.setProfile(*profile_);
    last_ = profile::Decoded{};
    clearTrend();
    writtenChanged_ = true;
}

const ring::EncoderState& EncoderMonitor::stateOf(int32_t encoderNumber) const {
    return model_.encoder(encoder::EncoderSlot(encoderNumber) / 4 + 1);
}

void EncoderMonitor::written(const encoder::WrittenWord& w) {
    const int number = w.slot / 4 + 1;
    model_.written(number, w.word, ring::WallClock::now());
    if (number == encoder::EncoderSlot(encoder_) / 4 + 1)
        writtenChanged_ = true;
}

void EncoderMonitor::polled(int32_t encoderNumber, uint32_t inWord) {
    if (encoderNumber != encoder_) {
        encoder_ = encoderNumber;
        clearTrend();
        writtenChanged_ = true;
    }
    const double t = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    const int number = encoder::EncoderSlot(encoderNumber) / 4 + 1;
    const ring::TrendPoint point = model_.poll(number, inWord, static_cast<int64_t>(t * 1000.0));
    last_ = model_.encoder(number).last;
    addTrendSample({t, point.position, point.rpm, point.startsLine});

    if (recorder_.active()) {
        recorder_.row(IsoTime(recordingStart_, recordingClock_.elapsed()), encoderNumber, last_, *profile_,
                      model_.takeWritten());
        if (recorder_.failed()) {
            model_.collectWritten(false);
            showMessage(tr("%1: Schreiben fehlgeschlagen, Aufzeichnung beendet (%2)")
                            .arg(Text(recorder_.path()), Text(recorder_.error())));
            updateRecordingText();
        }
    }
    displayDirty_ = true;
    // Shown right after the poll has ended: the poll is not made longer, and the next one is a
    // full period away.
    if (isVisible() && !refreshQueued_ && sinceDisplay_.elapsed() >= kDisplayMs) {
        refreshQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshQueued_ = false;
                refreshDisplay();
            },
            Qt::QueuedConnection);
    }
}

void EncoderMonitor::showDecoded() {
    const profile::Decoded& d = last_;
    const ring::EncoderState& state = stateOf(encoder_);
    SetText(ui->encoderLabel, tr("Encoder %1").arg(encoder_));
    SetText(ui->hexValue, QString::fromStdString(platform::FormatHex8(d.word)));
    SetText(ui->modeValue, d.mode ? Text(d.mode->label) : tr("unbekannt"));
    if (d.hasPosition) {
        QString text = tr("%1 Schritte").arg(d.position);
        if (d.stepsPerRevolution > 0)
            text += tr("  =  %1 U + %2 Schritte").arg(d.revolutions()).arg(d.stepsInRevolution());
        SetText(ui->positionValue, text);
    } else {
        SetText(ui->positionValue, QStringLiteral("–"));
    }
    if (d.hasSpeed) {
        QString text =
            tr("%1 U/min   (%2 Schritte/s, %3)")
                .arg(d.rpm, 0, 'f', 2)
                .arg(d.stepsPerSecond, 0, 'f', 1)
                .arg(d.speedFromPosition ? tr("aus der Positionsänderung") : tr("Geschwindigkeitsmodus"));
        SetText(ui->speedValue, text);
    } else {
        SetText(ui->speedValue, QStringLiteral("–"));
    }
    SetText(ui->faultValue,
            d.fault == 0 ? tr("0 (kein Fehler)")
                         : QStringLiteral("%1: %2").arg(d.fault).arg(Text(profile_->faultName(d.fault))));
    const std::string bits = profile::StatusBitNames(d, *profile_);
    SetText(ui->statusValue, bits.empty() ? QStringLiteral("–") : Text(bits));
    SetText(ui->readoutValue, state.lastReadout.empty() ? QStringLiteral("–") : Text(state.lastReadout));

    QTableWidget* table = ui->fieldTable;
    if (table->rowCount() != d.fieldCount)
        table->setRowCount(d.fieldCount);
    for (int i = 0; i < d.fieldCount; ++i) {
        const profile::DecodedField& f = d.fields[static_cast<size_t>(i)];
        const QString unit = f.def->unit.empty() ? QString() : QStringLiteral(" ") + Text(f.def->unit);
        const QString scaled = f.def->scaled() ? QString::number(f.scaled, 'f', 3) + QStringLiteral(" ") +
                                                     Text(f.def->scaledUnit)
                                               : QString();
        const QString cells[] = {Text(f.def->name), QString::number(f.raw) + unit, scaled};
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = table->item(i, c);
            if (!item)
                table->setItem(i, c, item = new QTableWidgetItem);
            if (item->text() != cells[c])
                item->setText(cells[c]);
        }
    }
}

void EncoderMonitor::showWritten() {
    if (!writtenChanged_)
        return;
    writtenChanged_ = false;
    const ring::EncoderState& state = stateOf(encoder_);
    ui->writtenList->clear();
    for (auto it = state.written.rbegin(); it != state.written.rend(); ++it)
        ui->writtenList->addItem(
            QStringLiteral("%1   %2   %3")
                .arg(Ms(it->time), QString::fromStdString(platform::FormatHex8(it->word)), Text(it->name)));
}

bool EncoderMonitor::loadProfile(const QString& path) {
    ensureWindow();
    try {
        auto loaded = std::make_unique<profile::Profile>(
            profile::Profile::Load(path.toStdString()).inLanguage(language_));
        profile_ = std::move(loaded);
    } catch (const profile::ProfileError& e) {
        showMessage(QString::fromUtf8(e.what()));
        return false;
    }
    profilePath_ = path;
    forgetEncoders();
    showMessage({});
    ui->profileLabel->setText(tr("Profil: %1").arg(Text(profile_->name)));
    return true;
}

void EncoderMonitor::useDefaultProfile() {
    ensureWindow();
    profile_ = std::make_unique<profile::Profile>(profile::Profile::Default().inLanguage(language_));
    profilePath_.clear();
    forgetEncoders();
    showMessage({});
    ui->profileLabel->setText(tr("Profil: %1").arg(Text(profile_->name)));
}

QString EncoderMonitor::message() const {
    return ui ? ui->messageLabel->text() : QString(); // nothing is shown before the contents exist
}

void EncoderMonitor::showMessage(const QString& text) {
    ui->messageLabel->setText(text);
    ui->messageLabel->setVisible(!text.isEmpty());
}

bool EncoderMonitor::startRecording(const QString& path, ring::CsvFormat format) {
    ensureWindow();
    std::string error;
    if (!recorder_.start(path.toStdString(), error, format)) {
        showMessage(Text(error));
        return false;
    }
    model_.collectWritten(true);
    recordingStart_ = QDateTime::currentDateTime();
    recordingStart_ = recordingStart_.toOffsetFromUtc(recordingStart_.offsetFromUtc());
    recordingClock_.start();
    showMessage({});
    ui->recordButton->setText(tr("&Aufzeichnung beenden"));
    updateRecordingText();
    return true;
}

void EncoderMonitor::stopRecording() {
    ensureWindow();
    recorder_.stop();
    model_.collectWritten(false);
    ui->recordButton->setText(tr("&Aufzeichnung starten ..."));
    updateRecordingText();
}

void EncoderMonitor::updateRecordingText() {
    if (recorder_.active()) {
        SetText(ui->recordLabel, tr("%1: %2 Zeilen").arg(Text(recorder_.path())).arg(recorder_.rows()));
        return;
    }
    ui->recordButton->setText(tr("&Aufzeichnung starten ..."));
    if (recorder_.failed()) {
        // The file ends with the last row written whole: its count is what the file holds.
        SetText(ui->recordLabel,
                tr("%1: %2 Zeilen, Schreiben fehlgeschlagen, bis zur letzten ganzen Zeile erhalten")
                    .arg(Text(recorder_.path()))
                    .arg(recorder_.rows()));
        return;
    }
    SetText(ui->recordLabel,
            recorder_.path().empty()
                ? tr("keine Aufzeichnung")
                : tr("%1: %2 Zeilen, beendet").arg(Text(recorder_.path())).arg(recorder_.rows()));
}

QString EncoderMonitor::exportTitle() const {
    QString title = tr("Encoder %1").arg(encoder_);
    const ring::EncoderState& state = stateOf(encoder_);
    // The serial number as a scan or the encoder's last read-out of it told it.
    static const std::string kSerialReadout = "Seriennummer ";
    if (state.scan.serialNumber)
        title += tr(", Seriennummer %1").arg(*state.scan.serialNumber);
    else if (state.lastReadout.rfind(kSerialReadout, 0) == 0)
        title += tr(", Seriennummer %1").arg(Text(state.lastReadout.substr(kSerialReadout.size())));
    return title + QStringLiteral(", ") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool EncoderMonitor::exportChart(const QString& path) {
    ensureWindow();
    QString error;
    if (chart_->exportPng(path, exportTitle(), &error)) {
        showMessage({});
        return true;
    }
    showMessage(tr("%1: PNG konnte nicht geschrieben werden (%2)").arg(path, error));
    return false;
}

void EncoderMonitor::openProfileClicked() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Profil öffnen"), QString(),
                                                      tr("Encoder-Profile (*.toml);;Alle Dateien (*)"));
    if (!path.isEmpty())
        loadProfile(path);
}

void EncoderMonitor::recordClicked() {
    if (recorder_.active()) {
        stopRecording();
        return;
    }
    const auto chosen = AskCsvFile(
        this,
        {.defaultSuffix = QStringLiteral("csv"),
         .proposedName = QStringLiteral("encoder%1_%2.csv")
                             .arg(encoder_)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))),
         .title = tr("CSV-Aufzeichnung speichern"),
         .folderKey = QString::fromLatin1(kFolderKey)});
    if (chosen)
        startRecording(chosen->path, chosen->format);
}

void EncoderMonitor::exportClicked() {
    const auto path = platform::AskSaveFileName(this, {.defaultSuffix = QStringLiteral("png"),
                                                       .proposedName = tr("verlauf.png"),
                                                       .title = tr("Diagramm als PNG speichern"),
                                                       .filter = tr("PNG (*.png)"),
                                                       .folderKey = QString::fromLatin1(kFolderKey)});
    if (path)
        exportChart(*path);
}

} // namespace monitor
