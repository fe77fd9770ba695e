#pragma once
// The text lookup every user-visible label and tool tip goes through. The key names the text;
// the default is the English text, shown when no translation for the user's language is loaded.

#include <QCoreApplication>

#include <string>

namespace zendpost {

// The installed translation's text for the key (its context) and default (its source), else
// the default unchanged.
std::string TaalText(const std::string& strKey, const std::string& strDefault);

// Loads the program's translation for the user's locale (LANG, LC_ALL, LC_MESSAGES) from
// <program folder>/../share/zendpost/translations, and Qt's own for its standard buttons.
// English, or a language without a translation, loads nothing. Returns how many were loaded.
int InstallTranslations(QCoreApplication& app);

} // namespace zendpost
