// SPDX-License-Identifier: GPL-3.0-or-later
// enc_commission's language: English unless German is chosen, with --language or by the choice
// remembered from an earlier run, whatever the machine's locale. What people read follows it;
// what files and peers read (JSON, report.json, the plant link's payloads, exit codes) does not.
#pragma once

#include "i18n/Tr.h"

#include <optional>
#include <string>

namespace commission {

// The German texts, compiled in from translations/enc_commission_de.ts.
i18n::Catalog GermanCatalog();

// Makes the language the one of every text from here on.
void ChooseLanguage(i18n::Language language);

// Where the choice is remembered: enc_commission.conf in $XDG_CONFIG_HOME/enc-test/, else in
// ~/.config/enc-test/; empty when neither variable names a folder.
std::string LanguageSettingPath();
// The remembered choice; nothing when there is none or the file cannot be read or is damaged
// (then English, as on a first run).
std::optional<i18n::Language> RememberedLanguage();
// Remembers the choice for later runs (the folder is made when missing); throws
// platform::IoError when the file cannot be written.
void RememberLanguage(i18n::Language language);

} // namespace commission
