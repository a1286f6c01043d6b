// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder monitor: a non-modal side window that shows the current encoder's in word
// decoded with an encoder profile, the command words written to it, a live trend of its
// position and speed, and records the polls to CSV.
//
// It reads nothing from the board itself: the main window's status poll hands it every word
// it read (with the encoder number it took from its current-encoder field), and the encoder
// layer tells it every command word written. What it knows of each encoder is kept by the ring
// model (ring/RingModel.h); this window words and draws it.
//
// Its contents (the form and the chart) are built when it is first shown or first asked for
// them: the window is hidden at start, and the start of the tool does not wait for a chart
// nobody sees. Until then it follows the polls and the written words all the same and keeps
// the trend's samples for the chart.
#pragma once

#include "encoder/WriteListener.h"
#include "monitor/CsvRecorder.h"
#include "monitor/TrendSample.h"
#include "profile/Decoder.h"
#include "ring/RingModel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>

class QLineEdit;
class QSettings;
namespace Ui {
class EncoderMonitor;
}

namespace monitor {

class BlackBoxSaving;
class TrendChart;

class EncoderMonitor : public QWidget {
    Q_OBJECT

public:
    // The profile's names are shown in the language (the tool's choice).
    explicit EncoderMonitor(QWidget* parent = nullptr,
                            profile::Language language = profile::Language::German);
    ~EncoderMonitor() override;

    // Opens the monitor from the main window: a context menu entry on the in-word box and on
    // the in-word display (beside the display's own entries), and a shortcut on the window; all
    // three are one action of the three widgets.
    void installEntryPoints(QWidget* mainWindow, QWidget* inWordBox, QLineEdit* inWordDisplay);
    static QKeySequence Shortcut();
    static QString MenuText();
    // The black box's button and the status line that names its last file, in this window.
    void attachBlackBox(BlackBoxSaving* saving);

    // Both build the window's contents if they are not built yet.
    Ui::EncoderMonitor* uiMonitor() const;
    TrendChart* chart() const;

    // The profile in use; a bad file leaves it as it was and shows why (false).
    const profile::Profile& profile() const { return *profile_; }
    bool loadProfile(const QString& path);
    void useDefaultProfile();
    QString message() const; // the last error shown, empty when none

    bool startRecording(const QString& path, ring::CsvFormat format = ring::CsvFormat::Comma);
    void stopRecording();
    const CsvRecorder& recorder() const { return recorder_; }

    // Writes the chart as PNG with a title naming the encoder, its serial number (when a scan
    // told it) and the date; a failure is shown and gives false.
    bool exportChart(const QString& path);
    QString exportTitle() const;

    // What the last poll showed.
    const profile::Decoded& lastDecoded() const { return last_; }
    int32_t currentEncoder() const { return encoder_; }

    static constexpr int kWrittenShown = ring::kWrittenKept;
    static constexpr int kDisplayMs = 200;
    static constexpr int kIdleDisplayMs = 1000;

    // Shows the last poll at once (otherwise the polls do, five times a second).
    void refreshDisplay();

    // What the monitor keeps between runs: its size and place, the chart's span and the profile
    // last loaded from a file. Restored before it is first shown (a remembered profile that no
    // longer loads leaves the built-in one, and the window says why), saved when the program ends.
    void restoreSettings(const QSettings& settings);
    void saveSettings(QSettings& settings) const;

signals:
    // The technician asks for the window of the whole ring.
    void ringRequested();

public slots:
    // A word the status poll read from encoder `encoderNumber`.
    void polled(int32_t encoderNumber, uint32_t inWord);
    void showMonitor();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ensureWindow();
    void setUpAccessibility();
    void addTrendSample(const TrendSample& sample);
    void clearTrend();
    void written(const encoder::WrittenWord& w);
    void forgetEncoders();
    // The model's state of the encoder the windows address with this number (1..64: the
    // windows' numbers wrap onto their 64 slots).
    const ring::EncoderState& stateOf(int32_t encoderNumber) const;
    void showDecoded();
    void showWritten();
    void updateRecordingText();
    void openProfileClicked();
    void recordClicked();
    void exportClicked();
    void showMessage(const QString& text);

    void showBlackBox();

    std::unique_ptr<Ui::EncoderMonitor> ui;
    BlackBoxSaving* blackBox_ = nullptr;
    TrendChart* chart_ = nullptr;
    std::deque<TrendSample> earlySamples_; // the trend until the chart is built
    std::unique_ptr<profile::Profile> profile_;
    ring::RingModel model_;
    profile::Language language_;
    encoder::WriteSubscription subscription_;
    CsvRecorder recorder_;
    QElapsedTimer clock_;
    QDateTime recordingStart_; // wall time at the start, with its offset from UTC
    QElapsedTimer recordingClock_;
    profile::Decoded last_;
    QString profilePath_;  // the file the profile in use came from; empty for the built-in one
    QString startMessage_; // why the remembered profile did not load, shown with the contents
    int spanIndex_ = 0;    // the chart's span, as the index of its box
    QRect geometry_;       // the size and place it had when last hidden (or was restored to)
    int32_t encoder_ = 1;
    int32_t shownWrittenOf_ = -1;
    bool writtenChanged_ = true;
    bool displayDirty_ = false;
    bool refreshQueued_ = false;
    QTimer displayTimer_;
    QElapsedTimer sinceDisplay_;
};

} // namespace monitor
