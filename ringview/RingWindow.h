// SPDX-License-Identifier: GPL-3.0-or-later
// The ring window: every encoder of the ring at a glance, live.
//
// While it is shown and the data channel is open, it reads the in words of every encoder in
// use with one process-data read of its own every 20 ms, in step with the main window's status
// poll (which stays as it is), and keeps them in a ring model of its own; the table takes the
// model over at most five times a second. Above the table it says where the controller places
// a bus fault, as the main window's last status poll read it, and marks the encoder at that
// place.
//
// A double-click on a row puts that encoder's number into the main window's encoder field, as
// if it had been typed there. Hidden, the window reads nothing.
#pragma once

#include "monitor/TrendSample.h"
#include "platform/SafeWrite.h"
#include "ring/CsvRow.h"
#include "ring/RingModel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSettings;
class QLineEdit;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QVBoxLayout;

namespace monitor {
class BlackBoxSaving;
class TrendChart;
} // namespace monitor

namespace ringview {

class RingTable;

// The controller's diagnostic registers as the main window's last status poll read them.
struct BusStatus {
    uint16_t status = 0;
    uint16_t parameter = 0;
};

class RingWindow : public QWidget {
    Q_OBJECT

public:
    // encoderNumberField: the main window's encoder field; busStatus: the registers of its
    // last poll. Both outlive the window. The profile's names (modes, faults, status bits) are
    // shown in `language`, as the window's own texts are.
    RingWindow(QLineEdit* encoderNumberField, std::function<BusStatus()> busStatus, QWidget* parent = nullptr,
               profile::Language language = profile::Language::German);
    ~RingWindow() override;

    // Opens the window from the main window: a context menu entry on the in-word box and on the
    // in-word display (after the entries already there), and the shortcut on the window.
    void installEntryPoints(QWidget* mainWindow, QWidget* inWordBox, QLineEdit* inWordDisplay);
    // The shortcut alone, on another window.
    void installShortcut(QWidget* window);
    // Every save of the black box, on demand or after a fault, is named in the message line
    // (the file written, or why none was); `saving` outlives the window.
    void attachBlackBox(monitor::BlackBoxSaving* saving);
    // Reads in step with `poll` (the main window's 20 ms status poll): right after each of its
    // ticks, in the same wake-up of the event loop, so that the window adds no wake-up of its
    // own. Should the poll stop, the window's own timer takes over the pace after
    // kPollLostMs. Without a poll, the own timer reads every kReadMs.
    void alignReadsWith(QTimer* poll);
    static QKeySequence Shortcut();
    static QString MenuText();

    // Encoders 1..count are read and shown (1 to 128).
    void setEncodersInUse(int count);
    int encodersInUse() const;

    const ring::RingModel& model() const { return model_; }
    RingTable* table() const { return table_; }
    QTableView* view() const { return view_; }
    QSortFilterProxyModel* sorted() const { return sorted_; }
    QString busText() const;
    QString message() const;
    // The encoder where the bus fault lies; none when there is no bus fault or no such encoder.
    std::optional<int> faultEncoder() const { return faultAt_; }

    // "Ring einlesen": the serial number, resolution and counting direction of every encoder in
    // use (up to 128), through the read-outs the command line's scan uses, with its settle time
    // and pumped waits. Refused while the bus does not run or while another
    // sequence writes to the encoders; a write of another window meanwhile, the bus stopping or a
    // bus fault ends it, and what was read until then stays. Progress and result show in the
    // window's message line.
    void scanRing();
    bool scanning() const { return scanning_; }

    // The chart: up to kChartedMost encoders ("1, 5, 12"), their position or speed. A bad list
    // changes nothing and says why (false).
    static constexpr int kChartedMost = 8;
    bool setChartEncoders(const QString& list);
    const std::vector<int>& chartEncoders() const { return charted_; }
    // Built when the window is first shown or first asked for it: the tool's start builds no chart.
    // Asked for, it first takes the samples not yet handed to it.
    monitor::TrendChart* chart();
    bool exportChart(const QString& path); // PNG

    // CSV recording of every read: one row per read, a column group per encoder in use (the
    // number in use is fixed while it records). false with the reason shown when it cannot start.
    bool startRecording(const QString& path, ring::CsvFormat format = ring::CsvFormat::Comma);
    void stopRecording();
    bool recording() const { return csv_.has_value(); }
    uint64_t recordedRows() const { return csvRows_; }

    // Its size and place, the chart's encoders, quantity and span, and the encoders in use, as a
    // run left them. Restored before the window is first shown; saved only where they differ
    // from what is stored (or from the defaults), so a run that changes nothing writes nothing.
    // A value out of range reads as the default.
    void restoreSettings(const QSettings& settings);
    void saveSettings(QSettings& settings) const;

    // What a double-click on encoder n's row does.
    void chooseEncoder(int encoderNumber);

    static constexpr int kReadMs = 20;              // period of the read of all encoders
    static constexpr int kPollLostMs = 3 * kReadMs; // no tick of the poll read with for this long
    static constexpr int kDisplayMs = 200;          // the table repaints at most this often
    // The chart gets a sample of each line at most this often (and every one that breaks a
    // line), handed over in batches at most this often (every kChartHandLongMs over the
    // 10-minute span) while the chart can be seen: a chart of eight then redraws at most twice a
    // second from a fifth of the reads.
    static constexpr int kChartSampleMs = 100;
    static constexpr int kChartHandMs = 500;
    static constexpr int kChartHandLongMs = 2000;

public slots:
    void showRing();
    // One read of every encoder in use (the window's timer calls it).
    void readAll();
    // Takes the model and the bus status over into the table and the texts now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshIfDue(); // refresh() on a read, at most every kDisplayMs
    void showBusStatus();
    void setMessage(const QString& text);
    QString stoppedReason() const;
    void rebuildChart();
    void fitWordColumns();
    void ensureChart();
    void recordRow();
    void showRecording();
    void keepChartSample(size_t line, const monitor::TrendSample& sample);
    void handChartSamples(bool evenUnseen);
    void startReading();
    void pollTicked();
    void ownTimerRead();

    QLineEdit* encoderField_;
    std::function<BusStatus()> busStatus_;
    profile::Profile profile_; // the built-in profile, named in the window's language
    ring::RingModel model_;
    RingTable* table_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* busValue_ = nullptr;
    QLabel* messageValue_ = nullptr;
    QSpinBox* countBox_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    monitor::TrendChart* chart_ = nullptr;
    QLineEdit* chartList_ = nullptr;
    QComboBox* quantityBox_ = nullptr;
    QComboBox* spanBox_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QVBoxLayout* chartLayout_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QLabel* recordValue_ = nullptr;
    std::vector<int> charted_;
    std::vector<uint16_t> readWords_; // the last read of all in words
    // Per charted line: the samples not yet handed to the chart, the time of the last one kept,
    // and whether a sample left out broke the line.
    struct ChartLine {
        std::vector<monitor::TrendSample> pending;
        double lastKept = -1e9;
        bool lastHadValue = false;
        bool breakPending = false;
    };
    std::vector<ChartLine> chartLines_;
    QElapsedTimer sinceHanded_;
    std::optional<platform::AppendingFile> csv_;
    uint64_t csvRows_ = 0;
    int csvCount_ = 0;
    ring::CsvFormat csvFormat_ = ring::CsvFormat::Comma;
    QDateTime csvStart_;
    QElapsedTimer csvClock_;
    bool scanning_ = false;
    QTimer readTimer_;
    QPointer<QTimer> pollTimer_; // the poll the reads keep step with, if any
    bool reading_ = false;       // shown: reads in step with the poll or at its own pace
    QElapsedTimer sinceRefresh_; // the table's and the chart's last refresh, on a read's tick
    QElapsedTimer clock_;
    std::optional<int> faultAt_;
    bool silentMarked_ = false;
    bool columnsSized_ = false; // the numbers' columns to the first values read
    QRect geometry_;            // the size and place it had when last hidden (or was restored to)
};

} // namespace ringview
