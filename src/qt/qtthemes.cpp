/*
 * Turns the theme key held in the settings into the application's widget style, palette, style
 * sheet and icon set. The key picks a row of THEMES, and that row says which style to create,
 * which column of PALETTE_ROWS to build a palette from and which sheet to install. The look found
 * before the first change is kept in s_state, because themes without a style or palette of their
 * own go back to it. It must therefore be recorded before anything is installed, and the icon set
 * is chosen last because it is judged from the palette then in force.
 */
#include "qt/qthost.h"

#include "core/host.h"

#include <QtCore/QFile>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <array>
#include <optional>
#include <string_view>

namespace {

// A palette entry: a colour, optionally made lighter (150) or darker (200); or nothing at all.
struct ThemeColour
{
  enum class Adjust : u8
  {
    // As the first value this is also what a zero-filled entry holds, so such an entry counts as
    // plain black and not as unset.
    None,
    Lighter150,
    Darker200,
    // MakePalette skips the entry, and r, g and b carry no meaning.
    NotSet,
  };

  u8 r, g, b;
  Adjust adjust;
};

constexpr ThemeColour RGB(u8 r, u8 g, u8 b)
{
  return {r, g, b, ThemeColour::Adjust::None};
}
constexpr ThemeColour Lighter(u8 r, u8 g, u8 b)
{
  return {r, g, b, ThemeColour::Adjust::Lighter150};
}
constexpr ThemeColour Darker(u8 r, u8 g, u8 b)
{
  return {r, g, b, ThemeColour::Adjust::Darker200};
}
constexpr ThemeColour WHITE = RGB(255, 255, 255);
constexpr ThemeColour BLACK = RGB(0, 0, 0);
constexpr ThemeColour WHITE_DARKER = Darker(255, 255, 255);
constexpr ThemeColour NOT_SET = {0, 0, 0, ThemeColour::Adjust::NotSet};

// The themes with a palette of their own, in the column order of the rows below.
enum PaletteColumn : u8
{
  DarkFusion,
  DarkFusionBlue,
  CobaltSky,
  GreyMatter,
  DarkRuby,
  PurpleRain,
  // Sizes the colour array of every row, so it stays last. A new theme needs a colour at its own
  // index in each row: a row left short still compiles and gives that theme black there.
  PaletteCount,
};

// One role of one colour group, for all themes. QPalette::All writes the active, inactive and
// disabled groups at once and rows are applied from top to bottom, so a row for a single group
// must follow the All row of its role or be overwritten. For DarkFusionBlue, Button becomes 53 in
// every group and then about 64 in Active alone.
struct PaletteRow
{
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  std::array<ThemeColour, PaletteCount> colours;
};

// clang-format off
constexpr PaletteRow PALETTE_ROWS[] = {
  {QPalette::All, QPalette::Window,
   {RGB(53, 53, 53), RGB(53, 53, 53), RGB(29, 41, 81), RGB(46, 52, 64), RGB(18, 18, 18), RGB(73, 41, 121)}},
  {QPalette::All, QPalette::WindowText, {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE}},
  {QPalette::All, QPalette::Base,
   {RGB(25, 25, 25), RGB(25, 25, 25), Lighter(29, 41, 81), RGB(59, 66, 82), Lighter(18, 18, 18), RGB(53, 29, 87)}},
  {QPalette::All, QPalette::AlternateBase,
   {RGB(53, 53, 53), RGB(53, 53, 53), RGB(17, 30, 108), RGB(46, 52, 64), Lighter(18, 18, 18), RGB(73, 41, 121)}},
  {QPalette::All, QPalette::ToolTipBase,
   {RGB(53, 53, 53), RGB(0, 88, 208), RGB(17, 30, 108), RGB(46, 52, 64), RGB(18, 18, 18), RGB(73, 41, 121)}},
  {QPalette::All, QPalette::ToolTipText, {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE}},
  {QPalette::All, QPalette::Text, {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE}},
  {QPalette::All, QPalette::Button,
   {RGB(53, 53, 53), RGB(53, 53, 53), RGB(25, 32, 130), RGB(59, 66, 82), RGB(18, 18, 18), RGB(53, 29, 87)}},
  {QPalette::All, QPalette::ButtonText, {WHITE, WHITE, WHITE, WHITE, WHITE, WHITE}},
  {QPalette::All, QPalette::Link,
   {RGB(198, 238, 255), RGB(198, 238, 255), RGB(0, 202, 255), RGB(198, 238, 255), WHITE, RGB(250, 207, 0)}},
  {QPalette::All, QPalette::Highlight,
   {RGB(75, 75, 75), RGB(0, 88, 208), RGB(36, 93, 218), Darker(59, 66, 82), RGB(172, 21, 31), RGB(250, 207, 0)}},
  {QPalette::All, QPalette::HighlightedText, {WHITE, WHITE, WHITE, WHITE, WHITE, BLACK}},
  {QPalette::All, QPalette::PlaceholderText,
   {WHITE_DARKER, WHITE_DARKER, NOT_SET, WHITE_DARKER, NOT_SET, WHITE_DARKER}},
  {QPalette::Active, QPalette::Button,
   {RGB(53, 53, 53), Darker(128, 128, 128), RGB(25, 32, 130), RGB(59, 66, 82), RGB(18, 18, 18), RGB(53, 29, 87)}},
  {QPalette::Disabled, QPalette::ButtonText,
   {RGB(128, 128, 128), RGB(128, 128, 128), RGB(150, 150, 150), Lighter(111, 111, 111), RGB(128, 128, 128),
    Lighter(73, 41, 121)}},
  {QPalette::Disabled, QPalette::WindowText,
   {RGB(128, 128, 128), RGB(128, 128, 128), RGB(150, 150, 150), Lighter(111, 111, 111), RGB(128, 128, 128),
    Lighter(73, 41, 121)}},
  {QPalette::Disabled, QPalette::Text,
   {RGB(128, 128, 128), RGB(128, 128, 128), RGB(150, 150, 150), Lighter(111, 111, 111), RGB(128, 128, 128),
    Lighter(73, 41, 121)}},
  {QPalette::Disabled, QPalette::Light,
   {RGB(53, 53, 53), RGB(53, 53, 53), RGB(150, 150, 150), RGB(46, 52, 64), Lighter(18, 18, 18), RGB(73, 41, 121)}},
};
// clang-format on

enum class ThemeStyle : u8
{
  // Names no style to create: InstallStyle puts the recorded one back.
  StartUp,
  Fusion,
  WindowsVista,
};

enum class ThemeSheet : u8
{
  None,
  PurpleRainToolTip,
  QDarkStyleResource,
};

struct Theme
{
  const char* key;
  const char* name; // as the settings pages list it
  ThemeStyle style;
  std::optional<PaletteColumn> palette; // none: the start-up palette
  ThemeSheet sheet;
};

// The first row is "Native", which also stands for every key not listed.
constexpr Theme THEMES[] = {
  {"", "Native", ThemeStyle::StartUp, std::nullopt, ThemeSheet::None},
  {"windowsvista", "Classic Windows", ThemeStyle::WindowsVista, std::nullopt, ThemeSheet::None},
  {"fusion", "Fusion", ThemeStyle::Fusion, std::nullopt, ThemeSheet::None},
  {"darkfusion", "Dark Fusion (Gray)", ThemeStyle::Fusion, DarkFusion, ThemeSheet::None},
  {"darkfusionblue", "Dark Fusion (Blue)", ThemeStyle::Fusion, DarkFusionBlue, ThemeSheet::None},
  {"cobaltsky", "Cobalt Sky", ThemeStyle::Fusion, CobaltSky, ThemeSheet::None},
  {"greymatter", "Grey Matter", ThemeStyle::Fusion, GreyMatter, ThemeSheet::None},
  {"darkruby", "Dark Ruby", ThemeStyle::Fusion, DarkRuby, ThemeSheet::None},
  {"purplerain", "Purple Rain", ThemeStyle::Fusion, PurpleRain, ThemeSheet::PurpleRainToolTip},
  {"qdarkstyle", "QDarkStyle", ThemeStyle::StartUp, std::nullopt, ThemeSheet::QDarkStyleResource},
};

// One column of the table with a null entry after it, as the settings pages bind it.
template<const char* Theme::*Column>
constexpr std::array<const char*, std::size(THEMES) + 1> MakeThemeColumn()
{
  // One slot more than there are themes, all null at first, so the last stays null and marks the
  // end for a reader that gets only a pointer.
  std::array<const char*, std::size(THEMES) + 1> column{};
  for (size_t i = 0; i < std::size(THEMES); i++)
    column[i] = THEMES[i].*Column;
  return column;
}
// Both columns follow the order of THEMES, so the same index gives a theme's key in one and its
// name in the other.
constexpr auto THEME_KEYS = MakeThemeColumn<&Theme::key>();
constexpr auto THEME_NAMES = MakeThemeColumn<&Theme::name>();

constexpr const char* DEFAULT_THEME = "purplerain";
constexpr const char* PURPLE_RAIN_STYLE_SHEET =
  "QToolTip { color: #ffffff; background-color: #505a70; border: 1px solid white; }";
constexpr const char* QDARKSTYLE_RESOURCE = ":qdarkstyle/style.qss";

struct State
{
  // The look the application had before the first theme was applied.
  std::optional<QString> unthemed_style_name;
  // Written together with the style name, and meaningful only once that has a value.
  QPalette unthemed_palette;
};

State s_state;

// Keys are compared exactly, case included. An unknown key is no error, and the reference returned
// points into the static table in either case.
const Theme& FindTheme(std::string_view key)
{
  for (const Theme& theme : THEMES)
  {
    if (key == theme.key)
      return theme;
  }
  return THEMES[0];
}

// The factors are percentages applied to the colour's brightness: Lighter(18, 18, 18) gives about
// 27 per channel, and WHITE_DARKER about 127.
QColor MakeColour(const ThemeColour& colour)
{
  const QColor base(colour.r, colour.g, colour.b);
  switch (colour.adjust)
  {
    case ThemeColour::Adjust::Lighter150:
      return base.lighter(150);
    case ThemeColour::Adjust::Darker200:
      return base.darker(200);
    default:
      return base;
  }
}

QPalette MakePalette(PaletteColumn column)
{
  QPalette palette;
  for (const PaletteRow& row : PALETTE_ROWS)
  {
    const ThemeColour& colour = row.colours[column];
    // CobaltSky and DarkRuby have no placeholder colour, so for them that role stays as the
    // default-constructed palette has it.
    if (colour.adjust != ThemeColour::Adjust::NotSet)
      palette.setColor(row.group, row.role, MakeColour(colour));
  }
  return palette;
}

// RecordStartUpLook must have run before this, since the last line reads the recorded name without
// checking that there is one.
void InstallStyle(ThemeStyle style)
{
  const char* name = (style == ThemeStyle::Fusion) ? "Fusion" : (style == ThemeStyle::WindowsVista) ? "windowsvista" : nullptr;
  if (name)
  {
    // Styles of other platforms do not exist here; those themes keep the start-up style.
    if (QStyle* created = QStyleFactory::create(QString::fromLatin1(name)); created)
    {
      // The application takes ownership of the style, so it is not deleted here.
      QApplication::setStyle(created);
      return;
    }
  }
  QApplication::setStyle(*s_state.unthemed_style_name);
}

void RecordStartUpLook()
{
  // The stored name doubles as the "already recorded" flag. Recording again later would take a
  // theme's look for the start-up one, and Native would then return to that theme.
  if (s_state.unthemed_style_name.has_value())
    return;
  s_state.unthemed_style_name = QApplication::style()->objectName();
  s_state.unthemed_palette = QGuiApplication::palette();
}

// Gives an empty string if the resource cannot be opened, which ends up as no style sheet at all.
QString ReadQDarkStyleSheet()
{
  QFile file(QString::fromLatin1(QDARKSTYLE_RESOURCE));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  return QString::fromUtf8(file.readAll());
}

} // namespace

const char* const* QtHost::GetThemeKeys()
{
  return THEME_KEYS.data();
}

const char* const* QtHost::GetThemeDisplayNames()
{
  return THEME_NAMES.data();
}

void QtHost::UpdateApplicationTheme()
{
  // ApplyThemeStyle records as well, so it can also be called on its own; after this call its own
  // attempt returns at once.
  RecordStartUpLook();
  ApplyThemeStyle();
  ApplyIconThemeForPalette();
}

void QtHost::ApplyThemeStyle()
{
  RecordStartUpLook();
  const std::string key = Host::GetBaseStringSettingValue("UI", "Theme", DEFAULT_THEME);
  const Theme& theme = FindTheme(key);

  InstallStyle(theme.style);
  // Set after the style, so that this palette stands even if installing the style brought in
  // another.
  QApplication::setPalette(theme.palette.has_value() ? MakePalette(*theme.palette) : s_state.unthemed_palette);

  switch (theme.sheet)
  {
    case ThemeSheet::PurpleRainToolTip:
      qApp->setStyleSheet(QString::fromLatin1(PURPLE_RAIN_STYLE_SHEET));
      break;
    case ThemeSheet::QDarkStyleResource:
      qApp->setStyleSheet(QString());
      qApp->setStyleSheet(ReadQDarkStyleSheet());
      break;
    default:
      // Needed when leaving a theme with a sheet: from Purple Rain to Fusion, the tooltip colours
      // would otherwise remain.
      qApp->setStyleSheet(QString());
      break;
  }
}

void QtHost::ApplyIconThemeForPalette()
{
  const QPalette palette = QGuiApplication::palette();
  // Compares brightness from 0 to 255. Purple Rain's window (73, 41, 121) has the value 121
  // against 255 for its white text, so it counts as dark and gets the white icons.
  const bool dark = palette.color(QPalette::Window).value() < palette.color(QPalette::WindowText).value();
  QIcon::setThemeName(dark ? QStringLiteral("white") : QStringLiteral("black"));
}
