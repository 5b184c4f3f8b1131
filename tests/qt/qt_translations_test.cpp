#include "qt/qtglyphranges.h"
#include "qt/qttranslations.h"
#include "qt_glyph_fixture.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTranslator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(QtTranslations, NormaliseStoredLanguage)
{
  const std::pair<const char*, const char*> cases[] = {
    {"pt_BR", "pt-BR"}, {"EN", "en"}, {"de-AT", "de"}, {"nl", "en"}, {"zh_cn", "zh-CN"},
    {"pt-PT", "en"},    {"-de", "en"}, {"", "en"},     {"ru", "ru"},
  };
  for (const auto& [stored, expected] : cases)
    EXPECT_EQ(QtHost::NormalizeLanguage(stored), expected) << stored;
}

TEST(QtTranslations, DefaultLanguageOfLocale)
{
  struct Case
  {
    QLocale locale;
    const char* expected;
  };
  const Case cases[] = {
    {QLocale(QLocale::Portuguese, QLocale::Portugal), "en"},
    {QLocale(QLocale::Portuguese, QLocale::Brazil), "pt-BR"},
    {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan), "en"},
    {QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China), "zh-CN"},
    {QLocale(QLocale::German, QLocale::Austria), "de"},
    {QLocale(QLocale::Dutch), "en"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(QtHost::GetDefaultLanguageForLocale(c.locale), c.expected) << c.locale.name().toStdString();
}

TEST(QtTranslations, QtFileFallsBackToTheLanguageWithoutTerritory)
{
  TestSupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.Path());
  EXPECT_TRUE(QtHost::GetQtTranslationFile(folder, "zh-CN").isEmpty());
  ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("qt_zh.qm").c_str(), "", nullptr));
  EXPECT_EQ(QtHost::GetQtTranslationFile(folder, "zh-CN"), folder + QStringLiteral("/qt_zh.qm"));
  ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("qt_zh_CN.qm").c_str(), "", nullptr));
  EXPECT_EQ(QtHost::GetQtTranslationFile(folder, "zh-CN"), folder + QStringLiteral("/qt_zh_CN.qm"));
}

TEST(QtTranslations, GlyphRanges)
{
  EXPECT_EQ(QtHost::GetGlyphRangesForLanguage("en"),
            (std::vector<u32>{0x20, 0xFF, 0xB0, 0xB0, 0x2022, 0x2022, 0, 0}));
  EXPECT_EQ(QtHost::GetGlyphRangesForLanguage("de"),
            (std::vector<u32>{0x20, 0xFF, 0xB0, 0xB0, 0x2022, 0x2022, 0x100, 0x17F, 0, 0}));
  EXPECT_EQ(QtHost::GetGlyphRangesForLanguage("ru"), (std::vector<u32>{0x20, 0xFF, 0xB0, 0xB0, 0x2022, 0x2022, 0x400,
                                                                       0x52F, 0x2DE0, 0x2DFF, 0xA640, 0xA69F, 0, 0}));
}

// The ja/ko/zh-CN tables hold the characters of the translated texts beyond the base ranges.
TEST(QtTranslations, GeneratedGlyphRanges)
{
  // Finished, unfinished and plural texts count, entities decoded; vanished and obsolete ones,
  // Latin-1, the bullet and characters beyond U+FFFF do not. Neighbours merge.
  EXPECT_THAT(GlyphFixture::JA, testing::ElementsAre(0x2190, 0x2191, 0x2193, 0x2193, 0x4E00, 0x4E01, 0x500B, 0x500B));

  const std::pair<const char*, std::vector<u32>> languages[] = {
    {"ja", {QtHost::GlyphRanges::JA.begin(), QtHost::GlyphRanges::JA.end()}},
    {"ko", {QtHost::GlyphRanges::KO.begin(), QtHost::GlyphRanges::KO.end()}},
    {"zh-CN", {QtHost::GlyphRanges::ZH_CN.begin(), QtHost::GlyphRanges::ZH_CN.end()}}};
  for (const auto& [language, table] : languages)
  {
    std::vector<u32> expected = {0x20, 0xFF, 0xB0, 0xB0, 0x2022, 0x2022};
    expected.insert(expected.end(), table.begin(), table.end());
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(QtHost::GetGlyphRangesForLanguage(language), expected) << language;
  }
}

// Debian's qt_de.qm is a catalogue that names qtbase_de.qm; the build copies both.
TEST(QtTranslations, CopiedQtCatalogueLoadsWhatItNames)
{
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(VORLAX_QT_TRANSLATIONS_DIR "/qt_de.qm")));
  QCoreApplication::installTranslator(&translator);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
  QCoreApplication::removeTranslator(&translator);
}

TEST(QtTranslations, ProgramCataloguesExistForEveryLanguage)
{
  for (const char* language : {"en", "de", "es", "fr", "ja", "ko", "pt-BR", "ru", "zh-CN"})
  {
    const std::string path = std::string(VORLAX_QT_TRANSLATIONS_DIR "/vorlax-qt_") + language + ".qm";
    QTranslator translator;
    EXPECT_TRUE(translator.load(QString::fromStdString(path))) << path;
  }
}

// English takes its singular played times from its own catalogue; the list's Time Played and the
// pause menu's Session ask for these texts.
TEST(QtTranslations, EnglishCatalogueHasThePluralsOfPlayedTime)
{
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(VORLAX_QT_TRANSLATIONS_DIR "/vorlax-qt_en.qm")));
  QCoreApplication::installTranslator(&translator);
  const std::pair<int, const char*> minutes[] = {{0, "0 minutes"}, {1, "1 minute"}, {2, "2 minutes"}};
  for (const auto& [count, text] : minutes)
    EXPECT_EQ(QCoreApplication::translate("GameList", "%n minutes", nullptr, count), QString::fromUtf8(text));
  EXPECT_EQ(QCoreApplication::translate("GameList", "%n hours", nullptr, 1), QStringLiteral("1 hour"));
  EXPECT_EQ(QCoreApplication::translate("GameList", "%n hours", nullptr, 3), QStringLiteral("3 hours"));
  QCoreApplication::removeTranslator(&translator);
}

// Only languages whose file translates something are offered; English, the program's own, always.
// The test's translations folder (beside it, where the program looks) has translated ja and pt-BR
// files and an untranslated de one.
TEST(QtTranslations, OnlyTranslatedLanguagesAreOffered)
{
  const auto codes = [](const QString& folder) {
    std::vector<std::string> list;
    for (const QtHost::Language& language : QtHost::GetAvailableLanguages(folder))
      list.emplace_back(language.code);
    return list;
  };
  EXPECT_THAT(codes(QtHost::GetTranslationFolder()), testing::ElementsAre("en", "ja", "pt-BR"));

  // A damaged file offers nothing; nor does a missing one.
  TestSupport::TempDir dir;
  ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("vorlax-qt_de.qm").c_str(), "not a catalogue", nullptr));
  EXPECT_THAT(codes(QString::fromStdString(dir.Path())), testing::ElementsAre("en"));
}

} // namespace
