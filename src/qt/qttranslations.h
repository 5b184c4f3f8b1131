// The interface language: choosing it, Qt's and the program's translation files, and the glyphs
// the fullscreen interface needs for it.
#pragma once

#include "common/types.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace QtHost {

struct Language
{
  const char* code;
  const char* native_name; // UTF-8, never translated
};
// The interface languages, in the order the settings list them.
std::span<const Language> GetSupportedLanguages();

// The folder of the program's and Qt's translation files, beside the program.
QString GetTranslationFolder();
// Whether the program's translation file for a language in `folder` loads and translates anything.
// English, the language the program is written in, needs none.
bool HasTranslation(const QString& folder, std::string_view language);
// The supported languages that have a translation in `folder`, in table order: the ones the
// settings offer.
std::vector<Language> GetAvailableLanguages(const QString& folder);

// The supported language for a locale ("en" when there is none).
const char* GetDefaultLanguageForLocale(const QLocale& locale);
// The locale's language when it has a translation, else "en".
const char* GetDefaultLanguage();

// A stored language as a supported code: "pt_BR" -> "pt-BR", "EN" -> "en", "de-AT" -> "de",
// anything unknown -> "en".
std::string NormalizeLanguage(std::string_view language);

// Qt's own translation file in `folder` for a language: qt_<lang>.qm (with '_' for '-'), else
// the file of the part before the last '-'; empty when neither exists.
QString GetQtTranslationFile(const QString& folder, std::string_view language);

// The code-point ranges (inclusive pairs, ending with 0, 0) for a language's fullscreen font.
std::vector<u32> GetGlyphRangesForLanguage(std::string_view language);

// The fullscreen interface's font for a language: the language's own font (asking to download it
// when it is missing), else the fallback font.
std::string GetFontPathForLanguage(QWidget* dialog_parent, std::string_view language);
// A font of the "fonts" resource folder, from the user's or the program's resources; when neither
// has it, asks whether to download it from `url` into the user's resources. Empty when declined
// or failed.
std::string FindOrDownloadFont(QWidget* dialog_parent, const char* font_file, const std::string& url);

// A language chosen in the fullscreen interface: stored, committed, installed, and the main window
// rebuilt. UI thread.
void ApplyLanguage(const std::string& language);

// Replaces the installed translators with those of Main/Language. UI thread.
void InstallTranslator(QWidget* dialog_parent);

} // namespace QtHost
