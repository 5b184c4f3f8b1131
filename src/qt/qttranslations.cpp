/*
 * Chooses the interface language and puts it into effect: Qt's translators, the fullscreen
 * interface's font and glyph ranges, and the core's cached texts. The settings carry the choice,
 * so ApplyLanguage stores the code first and InstallTranslator reads it back, normalises it and
 * falls back to English if nothing is translated. Qt's own texts are installed before the
 * application's, then a font is found or downloaded on the calling thread, and the font change is
 * handed to the emulation thread if there is one. Translators in use are remembered in
 * s_installed_translators so that the next change can remove them.
 */
#include "qt/qttranslations.h"
#include "qt/qthost_services.h"
#include "qt/qtemuthread.h"

#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"
#include "qt/qtglyphranges.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/imgui_manager.h"

#include "util/imgui_font_check.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include "common/log.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTranslator>
#include <QtWidgets/QMessageBox>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <array>

LOG_CHANNEL(QTTranslations);

namespace {

// The codes are part of the translation file names and are compared exactly in most places here,
// so other spellings must go through NormalizeLanguage first.
constexpr std::array<QtHost::Language, 9> SUPPORTED_LANGUAGES = {{
  {"en", "English"},
  {"de", "Deutsch"},
  {"es", "Español"},
  {"fr", "Français"},
  {"ja", "日本語"},
  {"ko", "한국어"},
  {"pt-BR", "Português (Brasil)"},
  {"ru", "Русский"},
  {"zh-CN", "简体中文"},
}};
// The supported codes that have no region, which may stand in for any regional variant. pt-BR and
// zh-CN are left out on purpose of the match: "pt-PT" and "zh-TW" become English. A new code
// without a region belongs in both tables.
constexpr std::array<const char*, 7> PREFIX_LANGUAGES = {"en", "de", "es", "fr", "ja", "ko", "ru"};

// Always first: Basic Latin and Latin-1, the degree sign and the bullet.
constexpr u32 BASE_RANGES[] = {0x0020, 0x00FF, 0x00B0, 0x00B0, 0x2022, 0x2022};
// Used for the languages without a range of their own, for letters beyond Latin-1 such as the
// French "œ" (U+0153).
constexpr u32 LATIN_EXTENDED_A[] = {0x0100, 0x017F};
constexpr u32 CYRILLIC_RANGES[] = {0x0400, 0x052F, 0x2DE0, 0x2DFF, 0xA640, 0xA69F};

// What is installed at present, at most Qt's own translator and the application's. The application
// object is their parent.
std::vector<QTranslator*> s_installed_translators;

// The size test must come first, because std::equal reads as many characters from b as a has. The
// casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The core's plural texts ("%n hours") through Qt's translators.
std::string TranslatePlural(std::string_view context, std::string_view msg, std::string_view disambiguation, int count)
{
  // Views need not end in a zero byte, so each is copied before its pointer goes to Qt. An empty
  // disambiguation is passed as null, meaning none, and count selects the plural form and fills in
  // "%n".
  const std::string disambiguation_text(disambiguation);
  return QCoreApplication::translate(std::string(context).c_str(), std::string(msg).c_str(),
                                     disambiguation.empty() ? nullptr : disambiguation_text.c_str(), count)
    .toStdString();
}

} // namespace

const char* QtHost::GetDefaultLanguageForLocale(const QLocale& locale)
{
  switch (locale.language())
  {
    case QLocale::Chinese:
      // Only Simplified Chinese is supported. A locale with another script and territory, such as
      // Traditional Chinese in Taiwan, gets English.
      return (locale.script() == QLocale::SimplifiedHanScript || locale.territory() == QLocale::China ||
              locale.territory() == QLocale::Singapore) ?
               "zh-CN" :
               "en";
    case QLocale::French:
      return "fr";
    case QLocale::German:
      return "de";
    case QLocale::Japanese:
      return "ja";
    case QLocale::Korean:
      return "ko";
    case QLocale::Portuguese:
      // Portuguese outside Brazil gets English, in line with what NormalizeLanguage makes of
      // "pt-PT".
      return (locale.territory() == QLocale::Brazil) ? "pt-BR" : "en";
    case QLocale::Russian:
      return "ru";
    case QLocale::Spanish:
      return "es";
    default:
      return "en";
  }
}

// The system's language counts only if its translation file is present and has content, so the
// default never names a language that would show untranslated.
const char* QtHost::GetDefaultLanguage()
{
  const char* language = GetDefaultLanguageForLocale(QLocale::system());
  return HasTranslation(GetTranslationFolder(), language) ? language : "en";
}

QString QtHost::GetTranslationFolder()
{
  return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

bool QtHost::HasTranslation(const QString& folder, std::string_view language)
{
  // English is the language of the source texts, so it is available even without a file.
  if (language == "en")
    return true;
  // Loads the file into a temporary translator that is never installed. A file that loads but
  // holds no translations counts as missing.
  QTranslator translator;
  return translator.load(QStringLiteral("%1/vorlax-qt_%2.qm")
                           .arg(folder)
                           .arg(QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size())))) &&
         !translator.isEmpty();
}

// Keeps the order of SUPPORTED_LANGUAGES and always includes English. Each call loads the other
// languages' files again, so the result follows what is in the folder at that moment.
std::vector<QtHost::Language> QtHost::GetAvailableLanguages(const QString& folder)
{
  std::vector<Language> languages;
  for (const Language& language : SUPPORTED_LANGUAGES)
  {
    if (HasTranslation(folder, language.code))
      languages.push_back(language);
  }
  return languages;
}

// Always returns a supported code. "pt_br" becomes "pt-BR" by the whole-code match, "de_AT"
// becomes "de" by its prefix, and an empty or unknown code becomes "en".
std::string QtHost::NormalizeLanguage(std::string_view language)
{
  std::string code(language);
  std::replace(code.begin(), code.end(), '_', '-');
  for (const QtHost::Language& supported : SUPPORTED_LANGUAGES)
  {
    if (EqualsIgnoreCase(code, supported.code))
      return supported.code;
  }
  const size_t dash = code.find('-');
  if (dash != std::string::npos && dash > 0)
  {
    const std::string_view prefix = std::string_view(code).substr(0, dash);
    for (const char* supported : PREFIX_LANGUAGES)
    {
      if (EqualsIgnoreCase(prefix, supported))
        return supported;
    }
  }
  return "en";
}

QString QtHost::GetQtTranslationFile(const QString& folder, std::string_view language)
{
  QString code = QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size()));
  // Qt's files use an underscore, so "pt-BR" looks for qt_pt_BR.qm and then for qt_pt.qm. The
  // replacement works on a copy because the second lookup still needs the dash in code.
  QString path = QStringLiteral("%1/qt_%2.qm").arg(folder).arg(QString(code).replace(QLatin1Char('-'), QLatin1Char('_')));
  if (QFile::exists(path))
    return path;
  const qsizetype dash = code.lastIndexOf(QLatin1Char('-'));
  if (dash > 0)
  {
    path = QStringLiteral("%1/qt_%2.qm").arg(folder).arg(code.left(dash));
    if (QFile::exists(path))
      return path;
  }
  // Empty means that Qt has no file for this language; InstallTranslator then goes on without one
  // and shows no warning.
  return {};
}

// Builds a flat list of first and last code points in pairs. The language must be a normalised
// code: "RU" would get the Latin letters and no Cyrillic.
std::vector<u32> QtHost::GetGlyphRangesForLanguage(std::string_view language)
{
  std::vector<u32> ranges(std::begin(BASE_RANGES), std::end(BASE_RANGES));
  if (language == "ru")
    ranges.insert(ranges.end(), std::begin(CYRILLIC_RANGES), std::end(CYRILLIC_RANGES));
  else if (language == "ja")
    ranges.insert(ranges.end(), GlyphRanges::JA.begin(), GlyphRanges::JA.end());
  else if (language == "ko")
    ranges.insert(ranges.end(), GlyphRanges::KO.begin(), GlyphRanges::KO.end());
  else if (language == "zh-CN")
    ranges.insert(ranges.end(), GlyphRanges::ZH_CN.begin(), GlyphRanges::ZH_CN.end());
  else if (language != "en")
    ranges.insert(ranges.end(), std::begin(LATIN_EXTENDED_A), std::end(LATIN_EXTENDED_A));
  // A pair of zeros ends the list.
  ranges.push_back(0);
  ranges.push_back(0);
  return ranges;
}

std::span<const QtHost::Language> QtHost::GetSupportedLanguages()
{
  return SUPPORTED_LANGUAGES;
}

void QtHost::InstallTranslator(QWidget* dialog_parent)
{
  Host::SetPluralTranslator(&TranslatePlural);
  // The old translators go first, or their texts would still be found wherever the new language
  // has none. They are deleted later, from the event loop.
  for (QTranslator* translator : s_installed_translators)
  {
    QCoreApplication::removeTranslator(translator);
    translator->deleteLater();
  }
  s_installed_translators.clear();

  const std::string stored = Host::GetBaseStringSettingValue("Main", "Language", GetDefaultLanguage());
  const std::string normalized = NormalizeLanguage(stored);
  // Writes the corrected spelling back, so "pt_br" is stored as "pt-BR". A fallback to English for
  // want of a file is decided further down and is not stored, so the user's choice takes effect
  // once its file is there.
  if (normalized != stored)
  {
    {
      const auto lock = Host::GetSettingsLock();
      if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
        sif->SetStringValue("Main", "Language", normalized.c_str());
    }
    QtHost::QueueSettingsSave();
  }

  const QString folder = GetTranslationFolder();
  // A language whose file translates nothing is shown in English throughout, Qt's own dialogs too.
  const bool translated = HasTranslation(folder, normalized);
  if (!translated)
    INFO_LOG("No translation for language '{}' was found; using English.", normalized);
  const std::string language = translated ? normalized : std::string("en");
  const QString qlanguage = QString::fromStdString(language);
  const QString qt_path = GetQtTranslationFile(folder, language);
  if (!qt_path.isEmpty())
  {
    // Installed before the application's translator because Qt searches the latest one first: the
    // application's wording wins, and Qt's file answers for the rest.
    QTranslator* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(qt_path))
    {
      s_installed_translators.push_back(translator);
      QCoreApplication::installTranslator(translator);
    }
    else
    {
      QMessageBox::warning(dialog_parent, QStringLiteral("Translation Error"),
                           QStringLiteral("Failed to find load base translation file for '%1':\n%2")
                             .arg(qlanguage)
                             .arg(qt_path));
      // This failure costs only the texts of Qt itself, so the application's translation is still
      // tried.
      delete translator;
    }
  }

  const QString path = QStringLiteral("%1/vorlax-qt_%2.qm").arg(folder).arg(qlanguage);
  // HasTranslation accepts English without looking for a file, so a missing one is first noticed
  // here.
  if (!QFile::exists(path))
  {
    QMessageBox::warning(dialog_parent, QStringLiteral("Translation Error"),
                         QStringLiteral("Failed to find translation file for language '%1':\n%2").arg(qlanguage).arg(path));
    return;
  }
  QTranslator* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(path))
  {
    QMessageBox::warning(dialog_parent, QStringLiteral("Translation Error"),
                         QStringLiteral("Failed to load translation file for language '%1':\n%2").arg(qlanguage).arg(path));
    delete translator;
    return;
  }
  INFO_LOG("Loaded translation file for language {}", language);
  QCoreApplication::installTranslator(translator);
  s_installed_translators.push_back(translator);

  // The fullscreen interface's font and glyphs change with the core's cached texts, on the
  // thread that owns both.
  const std::function<void()> apply = [font_path = GetFontPathForLanguage(dialog_parent, language),
                                       ranges = GetGlyphRangesForLanguage(language)]() {
    // Both values were worked out before the hand-over and are carried by copy. Finding the font
    // may open dialogs, which has to happen on the calling thread and not where this runs.
    ImGuiManager::SetFontGlyphRanges(font_path, ranges);
    Host::ClearTranslationCache();
  };
  // Without an emulation thread the change is made at once, on this thread.
  if (g_emu_thread)
    g_emu_thread->runOnEmuThread(apply);
  else
    apply();
}

namespace {
// A language that needs a font file of its own. The file is looked up and saved under `file`,
// whatever name the address ends in.
struct LanguageFont
{
  const char* language;
  const char* file;
  const char* url;
};
constexpr std::array<LanguageFont, 3> LANGUAGE_FONTS = {{
  {"ja", "NotoSansJP-Regular.ttf", "https://github.com/notofonts/noto-cjk/raw/main/Sans/Variable/TTF/Subset/NotoSansJP-VF.ttf"},
  {"ko", "NotoSansKR-Regular.ttf", "https://github.com/notofonts/noto-cjk/raw/main/Sans/Variable/TTF/Subset/NotoSansKR-VF.ttf"},
  {"zh-CN", "NotoSansSC-Regular.ttf", "https://github.com/notofonts/noto-cjk/raw/main/Sans/Variable/TTF/Subset/NotoSansSC-VF.ttf"},
}};
constexpr const char* FALLBACK_FONT = "Roboto-Regular.ttf";

std::string FontResourceName(std::string_view file)
{
  return fmt::format("fonts/{}", file);
}
} // namespace

// Returns the path of a usable font, or an empty string if the user declines, the download fails
// or the file is refused; the caller then takes the fallback font. A refusal is not remembered, so
// the next call asks again.
std::string QtHost::FindOrDownloadFont(QWidget* dialog_parent, const char* font_file, const std::string& url)
{
  const std::string name = FontResourceName(font_file);
  std::string path = GetOverridableResourcePath(name);
  if (FileSystem::FileExists(path.c_str()))
    return path;
  // The user's resource folder is searched second and is also where a download ends up, so later
  // calls find it here without asking.
  path = Path::Combine(EmuFolders::UserResources, name);
  if (FileSystem::FileExists(path.c_str()))
    return path;

  const QString text =
    QCoreApplication::translate(
      "QtHost",
      "The font file '%1' is required for the On-Screen Display and Big Picture Mode to show messages in your "
      "language.<br><br>Do you want to download this file now? These files are usually less than 10 megabytes in "
      "size.<br><br><strong>If you do not download this file, on-screen messages will not be readable.</strong>")
      .arg(QString::fromUtf8(font_file));
  if (QtDialogs::Critical(dialog_parent, QCoreApplication::translate("QtHost", "Missing Font File"), text,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return {};
  }

  const QString title = QCoreApplication::translate("QtHost", "Downloading Files");
  // Creates the parent folders too, since the fonts folder may not exist yet.
  FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr);
  // Fetched beside its place and put there only once FreeType has drawn it: a damaged or foreign
  // file would stop the interface's font atlas and the printers' pages.
  const std::string download = path + ".download";
  const bool zip = url.size() >= 4 && QString::fromStdString(url).endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
  const bool downloaded = zip ? DownloadFileFromZip(dialog_parent, title, url, font_file, download.c_str()) :
                                DownloadFileToPath(dialog_parent, title, url, download.c_str());
  if (!downloaded)
    return {};
  Error error;
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(download.c_str(), &error);
  // The order matters: the file must be read before it can be checked, and is renamed only after
  // passing. The first step to fail ends the chain and leaves its reason in error for the message
  // below.
  if (!data || !ImGuiManager::CheckFontData(std::span<const u8>(data->data(), data->size()), 18.0f, nullptr, &error) ||
      !FileSystem::RenamePath(download.c_str(), path.c_str(), &error))
  {
    FileSystem::DeleteFile(download.c_str(), nullptr);
    ERROR_LOG("Downloaded font '{}' refused: {}", font_file, error.GetDescription());
    QtDialogs::Critical(dialog_parent, QCoreApplication::translate("QtHost", "Font File Refused"),
                        QCoreApplication::translate("QtHost", "The downloaded font file '%1' cannot be used:<br>%2"
                                                              "<br><br>The default font is used instead.")
                          .arg(QString::fromUtf8(font_file))
                          .arg(QString::fromStdString(error.GetDescription()).toHtmlEscaped()),
                        QMessageBox::Ok);
    return {};
  }
  return path;
}

std::string QtHost::GetFontPathForLanguage(QWidget* dialog_parent, std::string_view language)
{
  std::string path;
  // The codes in the table are distinct, so at most one font is asked for. For other languages
  // path stays empty and leads to the fallback font.
  for (const LanguageFont& font : LANGUAGE_FONTS)
  {
    if (language == font.language)
      path = FindOrDownloadFont(dialog_parent, font.file, font.url);
  }
  return path.empty() ? GetOverridableResourcePath(FontResourceName(FALLBACK_FONT)) : path;
}

// The code may be in any spelling NormalizeLanguage understands, as InstallTranslator corrects the
// stored value.
void QtHost::ApplyLanguage(const std::string& language)
{
  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      sif->SetStringValue("Main", "Language", language.c_str());
  }
  QtHost::QueueSettingsSave();
  // Must follow the write above, because the language is read from the settings and not passed
  // along. It must also precede the rebuilding of the window, whose new widgets take their texts
  // from the translators installed by then.
  InstallTranslator(g_main_window);
  // Every widget text is built anew in the new language.
  if (g_main_window)
    QMetaObject::invokeMethod(g_main_window, "recreate", Qt::DirectConnection);
}
