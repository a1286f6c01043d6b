// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the black box from the windows: on demand (a context-menu entry beside the monitor's,
// a shortcut of the main window, a button in the monitor) and by itself shortly after the
// controller reports a bus, peripheral or controller fault. The file is named on standard
// error and in the monitor's and the ring window's status lines (both follow `message`), never
// in the main window's log.
//
// The save runs in bus/'s one writer thread, which gets a copy of the black box; this object
// looks for its end from the event loop, so the poll goes on meanwhile.
#pragma once

#include "bus/BlackBoxFile.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;

namespace monitor {

class BlackBoxSaving : public QObject {
    Q_OBJECT

public:
    // `program` goes into every file's header ("enc_test 0.1").
    explicit BlackBoxSaving(const QString& program, QObject* parent = nullptr);
    ~BlackBoxSaving() override; // waits for a save still running

    // The menu entry on the in-word box (beside the monitor's) and the shortcut on the main
    // window.
    void installEntryPoints(QWidget* mainWindow, QWidget* inWordBox);
    static QKeySequence Shortcut();
    static QString MenuText();

    // Saves the black box now ("on demand", "bus fault", ...); a request while a save runs is
    // carried out after it.
    void save(const QString& reason);
    bool saving() const { return saver_.running(); }
    // What the last save said ("Black Box gespeichert: PATH"), empty before the first.
    const QString& lastMessage() const { return lastMessage_; }

    // Time from a fault to its save, so that the shutdown that follows it is in the file, ms.
    static constexpr int kAfterFaultMs = 1000;
    // How often the end of a save is looked for, ms.
    static constexpr int kPollMs = 20;

signals:
    void message(const QString& text);

private:
    void begin(const QString& reason);
    void checkDone();

    QString program_;
    bus::BlackBoxSaver saver_;
    QString running_;                // the reason of the save that runs
    std::optional<QString> waiting_; // one more request, carried out after it
    QTimer doneTimer_;
    QString lastMessage_;
};

} // namespace monitor
