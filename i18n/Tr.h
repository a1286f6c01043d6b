// SPDX-License-Identifier: GPL-3.0-or-later
// The language of what a person reads from a program without Qt: English, the texts as the
// sources write them, or German from a catalogue compiled into the program (made from a Qt
// Linguist file at build time, so a translator works in Qt Linguist as for the windows).
//
// Tr("...") marks a text and gives it in the chosen language; TrNoop("...") only marks one
// that is stored as it is and put into the language where it is shown. Texts that the program
// composes in English for its records (report.json, the JSON output) are put into the reader's
// language where a person reads them with TrComposed: it finds the marked pattern the text was
// made from ("the bus did not start: %1 failed (%2)") and words its parts in turn. A text
// without a translation stays English.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace i18n {

enum class Language { English, German };

// One translated text; a catalogue is an array of them sorted by source (bytewise).
struct Entry {
    const char* source;
    const char* translation;
};
struct Catalog {
    const Entry* entries = nullptr;
    size_t size = 0;
};

// Chooses the language of every text from here on; `german` is the catalogue that German
// uses. English needs none.
void UseLanguage(Language language, Catalog german = {});
Language CurrentLanguage();

// "en" or "de" of a language, and the language of such a code (false for any other text).
const char* CodeOf(Language language);
bool LanguageFromCode(std::string_view code, Language& language);

// The text in the current language; the text itself when the catalogue has none for it.
std::string Tr(std::string_view source);

// Marks a text for the catalogue without translating it.
constexpr const char* TrNoop(const char* source) {
    return source;
}

// The text with %1..%9 replaced by the arguments, in one pass (a "%" inside an argument stays
// as it is); a number without an argument stays too.
std::string Arg(std::string_view text, const std::vector<std::string>& args);

inline std::string ArgText(const std::string& value) {
    return value;
}
inline std::string ArgText(std::string_view value) {
    return std::string(value);
}
inline std::string ArgText(const char* value) {
    return value;
}
template <typename Number> std::string ArgText(Number value) {
    return std::to_string(value);
}

// The translated text with its placeholders filled: Tr("encoder %1: passed", 3).
template <typename... Args> std::string Tr(std::string_view source, const Args&... args) {
    return Arg(Tr(source), {ArgText(args)...});
}

// A text composed at run time in English, in the current language: the translation where the
// whole text is one, else the first marked pattern (with placeholders) it matches, whose parts
// are worded the same way in turn; else, for a text "PLACE: REASON", the place as it stands and
// the reason worded; else the text as it stands.
std::string TrComposed(std::string_view english);

// The entries of a catalogue that are not sorted or repeat a source: empty for a sound one.
std::vector<std::string> CatalogFaults(Catalog catalog);

} // namespace i18n
