// SPDX-License-Identifier: GPL-3.0-or-later
// What the tool remembers between runs: the settings of the windows and features beyond the
// three fixed windows (which keep no state), in the user's configuration folder
// ($XDG_CONFIG_HOME/enc-test/enc_test.conf, else ~/.config/enc-test/enc_test.conf).
//
// A setting that is missing, unreadable or out of range reads as its default: a damaged file
// never keeps the tool from starting.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace platform {

// The tool's settings, organisation "enc-test", application "enc_test", whatever the running
// program is called (tests included; they point QSettings at a folder of their own).
class Settings : public QSettings {
public:
    Settings();
};

// The folder a dialog (named by its key, e.g. "monitor/csv") last chose a file in; empty when
// none is remembered or the folder is gone.
QString LastFolder(const QString& dialogKey);
// Remembers the folder of filePath for that dialog.
void RememberFolder(const QString& dialogKey, const QString& filePath);

// A choice among fixed values (e.g. "csv/format": "comma" or "semicolon"): the one remembered,
// or the first of `values` when none or another is.
QString RememberedChoice(const QString& key, const QStringList& values);
void RememberChoice(const QString& key, const QString& value);

} // namespace platform
