// The general pages of the fullscreen settings window: game list and content directories, user
// folders, system link, interface, audio and advanced. Each is a list of setting rows drawn with the
// settings lock held; the dialogs' callbacks run at the frame end and take the lock themselves.
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/settings.h"

#include "util/audio_stream.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"

#include "common/path.h"
#include "common/settings_interface.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <string_view>
#include <string>
#include <utility>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

// The translation cache's texts end in a NUL and live for the run.
const char* Tr(std::string_view text)
{
  return Translate(text).data();
}

// A switch row of a page's table; rows without an icon show the translated title alone.
struct ToggleRow
{
  // A null icon makes DrawToggleRow show the title alone, as the tables of the advanced page do.
  const char* icon;
  // Kept untranslated, so that the tables can be constexpr; the summary is looked up each time the
  // row is drawn, and so is the title of a row without an icon.
  const char* title;
  const char* summary;
  const char* section;
  const char* key;
  // Passed on as the row's default. Code that reads the same key elsewhere has to use the same
  // default, or it disagrees with the row while the key is absent.
  bool default_value;
};

// Gives back the result of DrawToggleSetting, so a caller can react in the frame in which the
// switch changes. The theme row of the interface page relies on this.
bool DrawToggleRow(SettingsInterface* si, const ToggleRow& row)
{
  // The two calls differ in the title. The string made by IconText is a temporary that lives to
  // the end of the full call expression, so its c_str() may be passed on but not kept.
  if (!row.icon)
    return DrawToggleSetting(si, Tr(row.title), Tr(row.summary), row.section, row.key, row.default_value);
  return DrawToggleSetting(si, IconText(row.icon, row.title).c_str(), Tr(row.summary), row.section, row.key,
                           row.default_value);
}

// Takes a span, so a constexpr array of any length can be passed as it is. The rows' results are
// dropped: a switch that needs a reaction to its change has to be drawn by its own DrawToggleRow
// call.
void DrawToggleRows(SettingsInterface* si, std::span<const ToggleRow> rows)
{
  // Table order is screen order.
  for (const ToggleRow& row : rows)
    DrawToggleRow(si, row);
}

// --- Game list and folders --------------------------------------------------------------------------

constexpr const char* GAME_LIST_SECTION = "GameList";
// Directories scanned without their subdirectories. Adding and switching both take a path out of
// one list when they put it into the other, so that it is not scanned in two ways.
constexpr const char* PATHS_KEY = "Paths";
// Directories scanned together with their subdirectories; new ones go here.
constexpr const char* RECURSIVE_PATHS_KEY = "RecursivePaths";

// After a change of the content directories: the change mark and the list the page draws.
void ContentDirectoriesChanged(SettingsInterface* bsi)
{
  // The callers hold the settings lock and have already edited both string lists, since the next
  // call reads them back from the interface.
  SetSettingsChanged(bsi);
  // Without this the page would go on drawing the old rows, as it iterates the copy in s_state and
  // does not read the settings itself.
  GetGameListDirectories(*bsi);
}

// Callback of the selector that DrawGameListSettingsPage opens. It runs after the page has
// released the settings lock, so it takes the lock and looks up the interface again instead of
// using the page's pointer.
void AddContentDirectory(const std::string& path)
{
  // The selector closed without a choice.
  if (path.empty())
    return;
  {
    // The inner block ends the lock before the selector is closed.
    const auto lock = Host::GetSettingsLock();
    // The argument false asks for the global interface: the content directories are not a per-game
    // setting.
    SettingsInterface* bsi = GetEditingSettingsInterface(false);
    if (bsi)
    {
      // A new directory is always scanned with its subdirectories.
      bsi->AddToStringList(GAME_LIST_SECTION, RECURSIVE_PATHS_KEY, path.c_str());
      // A directory that was listed without subdirectories moves over instead of standing in both
      // lists. With "/roms" in Paths, adding "/roms" again leaves it in RecursivePaths alone.
      bsi->RemoveFromStringList(GAME_LIST_SECTION, PATHS_KEY, path.c_str());
      // Comes after both list edits, because it reads the lists back for the page.
      ContentDirectoriesChanged(bsi);
      // The argument false is that of the "Scan For New Games" row; true would be the full rescan.
      Host::RefreshGameListAsync(false);
    }
  }
  // Reached with a chosen path even when there was no interface to store it in; the empty path has
  // returned above.
  ImGuiFullscreen::CloseFileSelector();
}

// Opens the menu of one directory row. The path and the flag are copied into the callback, because
// the row they come from lies in s_state.game_list_folders, which is rebuilt when the directories
// change.
void OpenContentDirectoryMenu(const std::string& path, bool recursive)
{
  // The callback tells the entries apart by position: 0 opens, 1 switches the scanning, 2 removes,
  // 3 closes. An entry added or moved here needs the same change there.
  ImGuiFullscreen::ChoiceDialogOptions options = {
    {IconText(ICON_FA_FOLDER_OPEN, "Open in File Browser"), false},
    {recursive ? IconText(ICON_FA_FOLDER_MINUS, "Disable Subdirectory Scanning") :
                 IconText(ICON_FA_FOLDER_PLUS, "Enable Subdirectory Scanning"),
     false},
    {IconText(ICON_FA_TIMES, "Remove From List"), false},
    {IconText(ICON_FA_WINDOW_CLOSE, "Close Menu"), false},
  };
  ImGuiFullscreen::OpenChoiceDialog(
    path, false, std::move(options), [path, recursive](int index, const std::string&, bool) {
      // A negative index means that the dialog was cancelled, so there is no entry to act on.
      if (index < 0)
        return;
      if (index == 0)
      {
        // Turns the plain path into a file URL, which the opening call expects.
        ExitFullscreenAndOpenURL(Path::CreateFileURL(path));
      }
      else if (index == 1)
      {
        {
          // This block exists to drop the lock before the refresh below is requested.
          const auto lock = Host::GetSettingsLock();
          SettingsInterface* bsi = GetEditingSettingsInterface(false);
          if (!bsi)
            return;
          // The flag tells which list held the path when the menu was opened. With recursive true
          // the path goes from RecursivePaths to Paths, with false the other way round.
          const char* from = recursive ? RECURSIVE_PATHS_KEY : PATHS_KEY;
          const char* to = recursive ? PATHS_KEY : RECURSIVE_PATHS_KEY;
          // Removing and adding belong together under one lock: between them the path is in
          // neither list, and a reader would see the directory as gone.
          bsi->RemoveFromStringList(GAME_LIST_SECTION, from, path.c_str());
          bsi->AddToStringList(GAME_LIST_SECTION, to, path.c_str());
          ContentDirectoriesChanged(bsi);
        }
        // Needed because the set of files found depends on whether subdirectories are scanned.
        Host::RefreshGameListAsync(false);
      }
      else if (index == 2)
      {
        const auto lock = Host::GetSettingsLock();
        SettingsInterface* bsi = GetEditingSettingsInterface(false);
        if (!bsi)
          return;
        // Removes from both lists, so it does not matter which of them holds the path, nor whether
        // the captured flag still fits.
        bsi->RemoveFromStringList(GAME_LIST_SECTION, PATHS_KEY, path.c_str());
        bsi->RemoveFromStringList(GAME_LIST_SECTION, RECURSIVE_PATHS_KEY, path.c_str());
        ContentDirectoriesChanged(bsi);
        Host::RefreshGameListAsync(false);
      }
      // "Close Menu", index 3, matches none of the branches and comes straight here. The returns
      // for a missing interface leave the dialog as it is.
      ImGuiFullscreen::CloseChoiceDialog();
    });
}

// --- Interface ---------------------------------------------------------------------------------------

// The language the interface shows: the stored one (the global setting, also on a game's page) when its
// translation is offered, English for any other, the front end's default while none is stored.
const Host::LanguageInfo& GetShownLanguage(std::span<const Host::LanguageInfo> languages)
{
  // Reads the base layer directly and not the edited interface, so a game's page shows the same
  // language as the global one. The reference returned points into `languages` or to the static
  // entry below, so it is good for as long as the caller's span is.
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  std::string code = base ? base->GetStringValue("Main", "Language", "") : std::string();
  // Covers both an absent key and a missing base layer, as each leaves the code empty.
  if (code.empty())
    code = Host::GetDefaultLanguage();
  for (const Host::LanguageInfo& language : languages)
  {
    // Exact: "EN" is not a code.
    if (code == language.code)
      return language;
  }
  // Static, because a reference to it may be returned. It is the last resort for a list in which
  // not even English is offered.
  static constexpr Host::LanguageInfo ENGLISH = {"en", "English"};
  // A second pass, reached when the code matched nothing. The list's own English entry is
  // preferred to the static one: with a stored "xx" and the languages "de" and "en" offered, the
  // "en" entry of the list is shown.
  for (const Host::LanguageInfo& language : languages)
  {
    if (std::string_view(language.code) == ENGLISH.code)
      return language;
  }
  return ENGLISH;
}

// Only the languages whose translation loads, as the desktop program offers them.
void DrawLanguageSetting()
{
  // Kept in a string because it serves twice, as the row's label and as the dialog's title.
  const std::string title = IconText(ICON_FA_LANGUAGE, "UI Language");
  const std::span<const Host::LanguageInfo> languages = Host::GetAvailableLanguages();
  // Looked up anew in each frame, so the row follows a change of language without any state of its
  // own.
  const Host::LanguageInfo& shown = GetShownLanguage(languages);
  if (!ImGuiFullscreen::MenuButtonWithValue(title.c_str(), Tr("Chooses the language used for UI elements."),
                                            shown.native_name))
  {
    return;
  }

  ImGuiFullscreen::ChoiceDialogOptions options;
  options.reserve(languages.size());
  for (const Host::LanguageInfo& language : languages)
  {
    // Gives texts such as "English [en]". The check mark compares codes and not addresses, since
    // the shown entry may be the static one; if its code is not in the list, no entry is marked.
    options.emplace_back(fmt::format("{} [{}]", language.native_name, language.code),
                         std::string_view(language.code) == shown.code);
  }
  // The callback's copy of the span is still a view of the host's list, so that list has to stay
  // in place until the dialog is closed.
  ImGuiFullscreen::OpenChoiceDialog(title, false, std::move(options), [languages](int index, const std::string&, bool) {
    // The cast turns a cancelled dialog's -1 into 4294967295, so this single comparison turns away
    // both a cancel and an index past the end.
    if (static_cast<unsigned>(index) >= languages.size())
      return;
    // The language is always the global one: the host stores it in the base layer on its own thread.
    Host::RunOnEmuThread([code = std::string(languages[static_cast<size_t>(index)].code)]() {
      Host::ChangeLanguage(code);
    });
    ImGuiFullscreen::CloseChoiceDialog();
  });
}

// --- Audio -------------------------------------------------------------------------------------------

// The per-game value when `si` is the edited game's file and holds the key, else the base layer's.
bool GetEffectiveBoolSetting(SettingsInterface* si, const char* section, const char* key, bool default_value)
{
  // Left without a value on purpose: each use below follows a GetBoolValue call that returned true
  // and so has filled it.
  bool value;
  // On the global page the first test fails and the base layer is read below. On a game's page a
  // stored false is a value like any other and wins over a global true.
  if (IsEditingGameSettings(si) && si->GetBoolValue(section, key, &value))
    return value;
  // A missing base layer counts as an absent key and gives the default.
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  return (base && base->GetBoolValue(section, key, &value)) ? value : default_value;
}

} // namespace

// Draws the game list page, which edits the global settings alone. The buttons open dialogs or
// send requests to the host; the directory lists are changed later, in the dialogs' callbacks.
void DrawGameListSettingsPage()
{
  SettingsInterface* bsi = GetEditingSettingsInterface(false);
  ImGuiFullscreen::BeginMenuButtons();

  ImGuiFullscreen::MenuHeading(Tr("Content Directories"));
  // Used as the button's label and again as the selector's title.
  const std::string add_title = IconText(ICON_FA_FOLDER_PLUS, "Add Content Directory");
  if (ImGuiFullscreen::MenuButton(add_title.c_str(),
                                  Tr("Adds a directory containing arcade games or supporting media.")))
  {
    ImGuiFullscreen::OpenFileSelector(add_title, true, &AddContentDirectory, {}, {});
  }
  // Iterates the copy in s_state, which ContentDirectoriesChanged refills. A click in this loop
  // does no more than open a menu, so the list is not rebuilt while it is being walked.
  for (const auto& [path, recursive] : s_state.game_list_folders)
  {
    const std::string title = fmt::format("{} {}", ICON_FA_FOLDER, path);
    if (ImGuiFullscreen::MenuButton(title.c_str(),
                                    Tr(recursive ? "Scanning Subdirectories" : "Not Scanning Subdirectories")))
    {
      OpenContentDirectoryMenu(path, recursive);
    }
  }

  // The number stored is the index into this array: 0 is "Game Grid", 1 is "Game List". Reordering
  // the entries would change what existing settings files mean; the same holds for the sort
  // options below.
  static constexpr const char* VIEW_OPTIONS[] = {"Game Grid", "Game List"};
  static constexpr const char* SORT_OPTIONS[] = {"Title",         "Set Name",     "Manufacturer",
                                                 "Release Year",  "Genre",        "Arcade System",
                                                 "Controllers",   "Time Played",  "Last Played"};
  ImGuiFullscreen::MenuHeading(Tr("List Settings"));
  DrawIntListSetting(bsi, IconText(ICON_FA_BORDER_ALL, "Default View").c_str(),
                     Tr("Selects the view that the game list will open to."), "Main", "DefaultFullscreenUIGameView", 0,
                     VIEW_OPTIONS, std::size(VIEW_OPTIONS));
  DrawIntListSetting(bsi, IconText(ICON_FA_SORT, "Sort By").c_str(),
                     Tr("Determines that field that the game list will be sorted by."), "Main", "FullscreenUIGameSort",
                     0, SORT_OPTIONS, std::size(SORT_OPTIONS));
  // Separate from the sort field, so one switch turns round whichever field is picked above.
  DrawToggleSetting(bsi, IconText(ICON_FA_SORT_ALPHA_DOWN, "Sort Reversed").c_str(),
                    Tr("Reverses the game list sort order from the default (usually ascending to descending)."), "Main",
                    "FullscreenUIGameSortReverse", false);

  ImGuiFullscreen::MenuHeading(Tr("Artwork Settings"));
  // The same section and key as the covers row of the folders page, so either row changes the one
  // setting.
  DrawFolderSetting(bsi, IconText(ICON_FA_FOLDER, "Covers Directory").c_str(), "Folders", "Covers", EmuFolders::Covers);
  if (ImGuiFullscreen::MenuButton(
        IconText(ICON_FA_DOWNLOAD, "Download Artwork").c_str(),
        Tr("Downloads curated Vorlax artwork and lets you choose Clear Logo, 2D Box, or 3D Box.")))
  {
    Host::OnCoverDownloaderOpenRequested();
  }

  ImGuiFullscreen::MenuHeading(Tr("Operations"));
  if (ImGuiFullscreen::MenuButton(IconText(ICON_FA_SEARCH, "Scan For New Games").c_str(),
                                  Tr("Identifies any new files added to the game directories.")))
  {
    // Not forced: the summary speaks of newly added files, while the row below passes true to have
    // all games read again.
    Host::RefreshGameListAsync(false);
  }
  if (ImGuiFullscreen::MenuButton(IconText(ICON_FA_SEARCH_PLUS, "Rescan All Games").c_str(),
                                  Tr("Forces a full rescan of all games previously identified.")))
  {
    Host::RefreshGameListAsync(true);
  }

  ImGuiFullscreen::EndMenuButtons();
}

// Draws one folder row for each table entry, over the global interface. The table joins the key in
// the "Folders" section with the folder that the program uses at the moment.
void DrawFoldersSettingsPage()
{
  struct FolderRow
  {
    const char* title;
    const char* key;
    // A reference and not a copy, so the row shows the folder's present value.
    const std::string& folder; // the one in force
  };
  // Not static constexpr like the switch tables, because it refers to variables that exist at run
  // time. It is rebuilt in each frame, which copies no path.
  const FolderRow rows[] = {
    {"Cache Directory", "Cache", EmuFolders::Cache},
    {"Covers Directory", "Covers", EmuFolders::Covers},
    {"Bezels Directory", "Bezels", EmuFolders::Bezels},
    {"Crosshairs Directory", "Crosshairs", EmuFolders::Crosshairs},
    {"Save States Directory", "SaveStates", EmuFolders::SaveStates},
    {"Screenshots Directory", "Screenshots", EmuFolders::Screenshots},
    {"Videos Directory", "Videos", EmuFolders::Videos},
  };

  // Folders are shared by all games, hence the global interface even when a game's settings are
  // open.
  SettingsInterface* bsi = GetEditingSettingsInterface(false);
  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::MenuHeading(Tr("Folders"));
  for (const FolderRow& row : rows)
    DrawFolderSetting(bsi, IconText(ICON_FA_FOLDER, row.title).c_str(), "Folders", row.key, row.folder);
  ImGuiFullscreen::EndMenuButtons();
}

// Draws the system link page. The rows below the switch stay visible but can be used only while
// the edited interface itself has the link enabled.
void DrawSystemLinkSettingsPage()
{
  static constexpr const char* SECTION = "SystemLink";
  static constexpr const char* DEFAULT_ADDRESS = "127.0.0.1";

  // The argument true lets the page work on the open game's file.
  SettingsInterface* si = GetEditingSettingsInterface(true);
  // The interface's own value: a link enabled only globally leaves a game's rows disabled.
  bool enabled = false;
  // An absent key leaves `enabled` false, as does a stored false, so both disable the rows that
  // take link_active.
  const bool link_active = si->GetBoolValue(SECTION, "Enabled", &enabled) && enabled;
  std::string address;
  if (!si->GetStringValue(SECTION, "ServerAddress", &address))
    address = DEFAULT_ADDRESS;

  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::MenuHeading(Tr("Network"));
  DrawToggleSetting(si, IconText(ICON_FA_NETWORK_WIRED, "Enable System Link").c_str(),
                    Tr("Enables the network transport used by supported linked arcade hardware. Leave this disabled "
                       "for normal single-cabinet operation."),
                    SECTION, "Enabled", false);
  // The numbers are the default 1 and the range 1 to 4, which matches the IDs that the summary
  // names.
  DrawIntRangeSetting(si, IconText(ICON_FA_HASHTAG, "Cabinet ID").c_str(),
                      Tr("Cabinet/node ID used by linked arcade hardware with an external ID switch. Taito G-Net "
                         "Communication PCB supports IDs 1 through 4; use a unique ID for every linked instance."),
                      SECTION, "CabinetID", 1, 1, 4, "%d", link_active);

  const std::string address_title = IconText(ICON_FA_DESKTOP, "Host IPv4 Address");
  if (ImGuiFullscreen::MenuButtonWithValue(
        address_title.c_str(),
        Tr("IPv4 address of the host machine for the system-link session. Use 127.0.0.1 when multiple Vorlax "
           "instances are running on the same PC."),
        address.c_str(), link_active))
  {
    // The dialog starts with the address now shown, so applying it unchanged stores that text,
    // even when it was just the default.
    ImGuiFullscreen::OpenInputDialog(
      address_title, TranslateString("Enter the IPv4 address of the host machine."), std::string(),
      IconText(ICON_FA_CHECK, "Apply"),
      [](std::string text) {
        // An empty text leaves the stored address as it was, so the address cannot be blanked from
        // here.
        if (text.empty())
          return;
        // Stored as typed: the link checks what it connects to.
        const auto lock = Host::GetSettingsLock();
        // Looked up again when the text is applied. The page's `si` belongs to an earlier frame,
        // and its lock has been released since.
        SettingsInterface* target = GetEditingSettingsInterface(true);
        if (!target)
          return;
        target->SetStringValue(SECTION, "ServerAddress", text.c_str());
        SetSettingsChanged(target);
      },
      address);
  }

  // The range starts at 1, which leaves out port 0, and ends at 65535, the highest TCP port.
  DrawIntRangeSetting(si, IconText(ICON_FA_PLUG, "Port").c_str(),
                      Tr("TCP port shared by all Vorlax instances participating in the same system-link group. All "
                         "cabinets must use the same port."),
                      SECTION, "Port", 19702, 1, 65535, "%d", link_active);
  ImGuiFullscreen::EndMenuButtons();
}

// Draws the interface page from constexpr tables. Switches that need a condition or a reaction
// stand outside the arrays, which is why the behavior rows are split in two around
// START_FULLSCREEN.
void DrawInterfaceSettingsPage()
{
  static constexpr ToggleRow BEHAVIOR_FIRST[] = {
    {ICON_FA_PAUSE, "Pause On Start", "Pauses the emulator when a game is started.", "Main", "StartPaused", false},
    {ICON_FA_VIDEO, "Pause On Focus Loss",
     "Pauses the emulator when you minimize the window or switch to another application, and unpauses when you "
     "switch back.",
     "Main", "PauseOnFocusLoss", false},
    {ICON_FA_GAMEPAD, "Pause On Controller Disconnection",
     "Pauses the emulator when a controller with bindings is disconnected.", "Main", "PauseOnControllerDisconnection",
     false},
    {ICON_FA_POWER_OFF, "Confirm Power Off",
     "Determines whether a prompt will be displayed to confirm shutting down the emulator/game when the hotkey is "
     "pressed.",
     "Main", "ConfirmPowerOff", true},
  };
  // Stands alone because it concerns the start of the program and not of a game; the page leaves
  // it out when a game's settings are edited.
  static constexpr ToggleRow START_FULLSCREEN = {
    ICON_FA_WINDOW_MAXIMIZE, "Start Fullscreen",
    "Automatically switches to fullscreen mode when the program is started.", "Main", "StartFullscreen", false};
  static constexpr ToggleRow BEHAVIOR_SECOND[] = {
    {ICON_FA_MOUSE, "Double-Click Toggles Fullscreen",
     "Switches between full screen and windowed when the window is double-clicked.", "Main",
     "DoubleClickTogglesFullscreen", true},
    {ICON_FA_MOUSE_POINTER, "Hide Cursor In Fullscreen",
     "Hides the mouse pointer/cursor when the emulator is in fullscreen mode.", "Main", "HideCursorInFullscreen",
     true},
    {ICON_FA_WAND_MAGIC, "Inhibit Screensaver",
     "Prevents the screen saver from activating and the host from sleeping while emulation is running.", "Main",
     "InhibitScreensaver", true},
  };
  // Stands alone because the page needs this row's result to change the theme at once. Its section
  // and key are also used for reading the value back.
  static constexpr ToggleRow LIGHT_THEME = {ICON_FA_PAINT_BRUSH, "Use Light Theme",
                                            "Uses a light coloured theme instead of the default dark theme.", "Main",
                                            "UseLightFullscreenUITheme", false};
  static constexpr ToggleRow DISCORD = {ICON_FA_CHARGING_STATION, "Enable Discord Presence",
                                        "Shows the game you are currently playing as part of your profile in Discord.",
                                        "Main", "EnableDiscordPresence", false};
  // Rows that all write to the "Display" section, in the order in which they are shown below the
  // scale.
  static constexpr ToggleRow OSD[] = {
    {ICON_FA_LIST, "Show OSD Messages", "Shows on-screen-display messages when events occur.", "Display",
     "ShowOSDMessages", true},
    {ICON_FA_CLOCK, "Show Speed",
     "Shows the current emulation speed of the system in the top-right corner of the display as a percentage.",
     "Display", "ShowSpeed", false},
    {ICON_FA_RULER, "Show FPS",
     "Shows the number of frames (or v-syncs) displayed per second by the system in the top-right corner of the "
     "display.",
     "Display", "ShowFPS", false},
    {ICON_FA_BARS, "Show GPU Statistics",
     "Shows information about the emulated GPU in the top-right corner of the display.", "Display",
     "ShowGPUStatistics", false},
    {ICON_FA_STOPWATCH, "Show Latency Statistics",
     "Shows information about input and audio latency in the top-right corner of the display.", "Display",
     "ShowLatencyStatistics", false},
    {ICON_FA_BATTERY_HALF, "Show CPU Usage",
     "Shows the host's CPU usage based on threads in the top-right corner of the display.", "Display", "ShowCPU",
     false},
    {ICON_FA_SPINNER, "Show GPU Usage", "Shows the host's GPU usage in the top-right corner of the display.",
     "Display", "ShowGPU", false},
    {ICON_FA_RULER_HORIZONTAL, "Show Frame Times",
     "Shows a visual history of frame times in the upper-left corner of the display.", "Display", "ShowFrameTimes",
     false},
    {ICON_FA_RULER_VERTICAL, "Show Resolution",
     "Shows the current rendering resolution of the system in the top-right corner of the display.", "Display",
     "ShowResolution", false},
  };

  SettingsInterface* si = GetEditingSettingsInterface(true);
  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::MenuHeading(Tr("Behavior"));
  DrawToggleRows(si, BEHAVIOR_FIRST);
  // On a game's page the second table follows the first directly, with no gap or disabled row in
  // between.
  if (!IsEditingGameSettings(si))
    DrawToggleRow(si, START_FULLSCREEN);
  DrawToggleRows(si, BEHAVIOR_SECOND);
  // Applied in the frame of the change, from the edited layer: a game's switch put back to the global
  // setting gives the dark theme until the theme changes again.
  if (DrawToggleRow(si, LIGHT_THEME))
    ImGuiFullscreen::SetTheme(si->GetBoolValue(LIGHT_THEME.section, LIGHT_THEME.key, false));
  // Shown on a game's page too, though the language it changes is the global one.
  DrawLanguageSetting();

  ImGuiFullscreen::MenuHeading(Tr("Integration"));
  DrawToggleRow(si, DISCORD);

  ImGuiFullscreen::MenuHeading(Tr("On-Screen Display"));
  // A percentage with the default 100 and the range 25 to 500, so from a quarter to five times the
  // normal size. The doubled percent sign in the format prints one.
  DrawIntRangeSetting(si, IconText(ICON_FA_SEARCH, "OSD Scale").c_str(),
                      Tr("Determines how large the on-screen messages and monitor are."), "Display", "OSDScale", 100,
                      25, 500, "%d%%");
  DrawToggleRows(si, OSD);
  ImGuiFullscreen::EndMenuButtons();
}

// Draws the audio page. The rows at the end depend on the stretch mode, which is read after its
// own row has been drawn but changes through a dialog, so a new mode shows its rows from a later
// frame on.
void DrawAudioSettingsPage()
{
  static constexpr const char* SECTION = "Audio";
  SettingsInterface* si = GetEditingSettingsInterface(true);
  ImGuiFullscreen::BeginMenuButtons();

  ImGuiFullscreen::MenuHeading(Tr("Audio Control"));
  // The range goes on to 200, so the default of 100 is the middle of the slider and not its end.
  DrawIntSliderSetting(si, Tr("Output Volume"), Tr("Controls the volume of the audio played on the host."), SECTION,
                       "OutputVolume", 100, 0, 200, "%d%%");
  DrawIntSliderSetting(si, Tr("Fast Forward Volume"),
                       Tr("Controls the volume of the audio played on the host when fast forwarding."), SECTION,
                       "FastForwardVolume", 100, 0, 200, "%d%%");
  // A trim in decibels around 0, with more room below (-30) than above (+12). The unit is part of
  // a translated format, which has to keep its %d.
  DrawIntSliderSetting(si, Tr("Arcade Gain Adjustment"),
                       Tr("Adjusts arcade playback level relative to Vorlax's cabinet-normalized default. 0 dB is the "
                          "normal level; use negative or positive trim for quieter or louder playback."),
                       SECTION, "ArcadeGainAdjustmentDB", 0, -30, 12, Tr("%d dB"));
  DrawToggleSetting(si, Tr("Mute All Sound"), Tr("Prevents the emulator from producing any audible sound."), SECTION,
                    "OutputMuted", false);

  ImGuiFullscreen::MenuHeading(Tr("Backend Settings"));
  // The enum rows pass three functions: one reads the stored name, one gives the name to store and
  // one the text to show. Files therefore hold names and not numbers, and Count bounds the
  // choices.
  DrawEnumSetting(si, Tr("Audio Backend"),
                  Tr("The audio backend determines how frames produced by the emulator are submitted to the host."),
                  SECTION, "Backend", AudioBackend::Cubeb, &AudioStream::ParseBackendName,
                  &AudioStream::GetBackendName, &AudioStream::GetBackendDisplayName, AudioBackend::Count);
  // Cubeb has no WASAPI here: "WASAPI RAW Output" is not offered (its key stays in the file).
  DrawEnumSetting(si, Tr("Expansion Mode"),
                  Tr("Determines how audio is expanded from stereo to surround for supported games."), SECTION,
                  "ExpansionMode", AudioExpansionMode::Disabled, &AudioStream::ParseExpansionMode,
                  &AudioStream::GetExpansionModeName, &AudioStream::GetExpansionModeDisplayName,
                  AudioExpansionMode::Count);
  DrawEnumSetting(si, Tr("Stretch Mode"), Tr("Determines quality of audio when not running at 100% speed."), SECTION,
                  "StretchMode", AudioStretchMode::LowLatency, &AudioStream::ParseStretchMode,
                  &AudioStream::GetStretchModeName, &AudioStream::GetStretchModeDisplayName, AudioStretchMode::Count);
  DrawIntSliderSetting(si, Tr("Buffer Size"),
                       Tr("Determines the amount of audio buffered before being pulled by the host API."), SECTION,
                       "BufferMS", 50, 10, 500, Tr("%d ms"));
  // Shown in each mode, unlike the output latency rows below.
  DrawIntSliderSetting(si, Tr("Low Latency Target"),
                       Tr("Sets the requested latency target for Low Latency mode. Vorlax automatically raises the "
                          "effective buffer when the audio backend or game requires more headroom."),
                       SECTION, "LowLatencyBufferMS", 10, 5, 100, Tr("%d ms"));

  // Low Latency (or a name of no mode) has its own target above instead of these two.
  const TinyString stretch = GetEffectiveStringSetting(si, SECTION, "StretchMode", "LowLatency");
  // Decided by the effective mode, so a game without a StretchMode of its own follows the global
  // one. A global "TimeStretch" thus shows these rows on the game's page as well.
  if (stretch == "None" || stretch == "Resample" || stretch == "TimeStretch")
  {
    // With minimal latency on there is no figure to choose, so the slider is left out. The
    // effective value is used: the switch being on globally hides the slider for a game that does
    // not set it.
    if (!GetEffectiveBoolSetting(si, SECTION, "OutputLatencyMinimal", false))
    {
      DrawIntSliderSetting(si, Tr("Output Latency"),
                           Tr("Determines how much latency there is between the audio being picked up by the host "
                              "API, and played through speakers."),
                           SECTION, "OutputLatencyMS", 20, 1, 500, Tr("%d ms"));
    }
    // Drawn after the test above has read its key, so turning it on removes the slider from the
    // next frame on. It stays outside that test, or it could not be turned off again.
    DrawToggleSetting(si, Tr("Minimal Output Latency"),
                      Tr("When enabled, the minimum supported output latency will be used for the host API."), SECTION,
                      "OutputLatencyMinimal", false);
  }

  ImGuiFullscreen::EndMenuButtons();
}

// Draws the advanced page, grouped by headings. The tables have no icons, so DrawToggleRow takes
// its branch for the bare translated title.
void DrawAdvancedSettingsPage()
{
  static constexpr ToggleRow LOGGING[] = {
    {nullptr, "Enable Detailed Debug Logging",
     "Enables developer-level diagnostic logging for troubleshooting. This can substantially increase log volume.",
     "Logging", "EnableDebugLogging", false},
    {nullptr, "Log To System Console", "Logs messages to the console window.", "Logging", "LogToConsole", false},
    {nullptr, "Log To Debug Console", "Logs messages to the debug console where supported.", "Logging", "LogToDebug",
     false},
    {nullptr, "Log To File", "Logs messages to the Vorlax log file.", "Logging", "LogToFile", false},
  };
  static constexpr ToggleRow DEBUGGING[] = {
    {nullptr, "Use Debug GPU Device",
     "Enable debugging when supported by the host's renderer API. Only for developer use.", "GPU", "UseDebugDevice",
     false},
    {nullptr, "Increase Timer Resolution", "Enables more precise frame pacing at the cost of battery life.", "Main",
     "IncreaseTimerResolution", true},
  };
  static constexpr ToggleRow DISPLAY[] = {
    {nullptr, "Show Status Indicators", "Shows persistent icons when turbo is active or when paused.", "Display",
     "ShowStatusIndicators", true},
    {nullptr, "Show Enhancement Settings", "Shows enhancement settings in the bottom-right corner of the screen.",
     "Display", "ShowEnhancements", false},
  };
  static constexpr ToggleRow CPU_ROWS[] = {
    {nullptr, "Enable Recompiler Memory Exceptions",
     "Enables alignment and bus exceptions. Not needed for any known games.", "CPU", "RecompilerMemoryExceptions",
     false},
    {nullptr, "Enable Recompiler Block Linking",
     "Performance enhancement - jumps directly between blocks instead of returning to the dispatcher.", "CPU",
     "RecompilerBlockLinking", true},
  };

  SettingsInterface* si = GetEditingSettingsInterface(true);

  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::MenuHeading(Tr("Logging Settings"));
  // The level is one setting and the outputs are others: the switches that follow choose where
  // messages go, this row which of them are written.
  DrawEnumSetting(si, Tr("Log Level"),
                  Tr("Sets normal log verbosity. Developer, Debug, and Trace output require Detailed Debug Logging."),
                  "Logging", "LogLevel", LOGLEVEL::Info, &Settings::ParseLogLevelName, &Settings::GetLogLevelName,
                  &Settings::GetLogLevelDisplayName, LOGLEVEL::Count);
  DrawToggleRows(si, LOGGING);

  ImGuiFullscreen::MenuHeading(Tr("Debugging Settings"));
  DrawToggleRows(si, DEBUGGING);

  ImGuiFullscreen::MenuHeading(Tr("Display Settings"));
  DrawToggleRows(si, DISPLAY);
  // Stands under the display heading but is stored in the "GPU" section, so look there for the
  // key.
  DrawEnumSetting(si, Tr("Wireframe Rendering"),
                  Tr("Overlays or replaces normal triangle drawing with a wireframe/line view."), "GPU",
                  "WireframeMode", GPUWireframeMode::Disabled, &Settings::ParseGPUWireframeMode,
                  &Settings::GetGPUWireframeModeName, &Settings::GetGPUWireframeModeDisplayName,
                  GPUWireframeMode::Count);

  ImGuiFullscreen::MenuHeading(Tr("CPU Emulation"));
  DrawToggleRows(si, CPU_ROWS);
  // The default passed here is MMap, which the row shows while the key is absent.
  DrawEnumSetting(si, Tr("Recompiler Fast Memory Access"),
                  Tr("Avoids calls to C++ code, significantly speeding up the recompiler."), "CPU", "FastmemMode",
                  CPUFastmemMode::MMap, &Settings::ParseCPUFastmemMode, &Settings::GetCPUFastmemModeName,
                  &Settings::GetCPUFastmemModeDisplayName, CPUFastmemMode::Count);
  ImGuiFullscreen::EndMenuButtons();
}

} // namespace FullscreenUI
