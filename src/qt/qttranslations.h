// The interface language: choosing it, Qt's and the program's translation files, and the glyphs
// the fullscreen interface needs for it.
#pragma once

#include "common/types.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace QtHost {

// The supported language for a locale ("en" when there is none).
const char* GetDefaultLanguageForLocale(const QLocale& locale);
const char* GetDefaultLanguage();

// A stored language as a supported code: "pt_BR" -> "pt-BR", "EN" -> "en", "de-AT" -> "de",
// anything unknown -> "en".
std::string NormalizeLanguage(std::string_view language);

// Qt's own translation file in `folder` for a language: qt_<lang>.qm (with '_' for '-'), else
// the file of the part before the last '-'; empty when neither exists.
QString GetQtTranslationFile(const QString& folder, std::string_view language);

// The code-point ranges (inclusive pairs, ending with 0, 0) for a language's fullscreen font.
std::vector<u32> GetGlyphRangesForLanguage(std::string_view language);

// Replaces the installed translators with those of Main/Language. UI thread.
void InstallTranslator(QWidget* dialog_parent);

} // namespace QtHost
