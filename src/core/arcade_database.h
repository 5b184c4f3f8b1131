// What the system core asks of the arcade database when it boots a file. The database itself
// lives above the core (core/arcade) and installs its lookups here when its library is linked
// in; without it no file names an arcade game.
#pragma once

#include "common/types.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ArcadeDatabase {

enum class ControllerType : u8
{
  None = 0,
  Arcade = 1,
  Trackball = 2,
  Lightgun = 3,
  Driving = 4,
  Tokimeki = 5,
  Mahjong = 6,
};

enum class JoystickMode : u8
{
  None = 0,
  FourWay = 1,
  EightWay = 2,
};

enum class WorkingStatus : u8
{
  Unknown = 0,
  Preliminary = 1,
  Working = 2,
  NotWorking = 3,
};

enum class DisplayRotation : u8
{
  Normal = 0,
  Rotate90 = 1,
  Rotate180 = 2,
  Rotate270 = 3,
};

enum class MediaType : u8
{
  None = 0,
  CHDCDROM = 1,
  CHDHardDisk = 2,
  CDROM = 3,
  HardDisk = 4,
  DVDROM = 5,
  GDROM = 6,
  CompactFlash = 7,
  NAND = 8,
  LaserDisc = 9,
};

using PropertyList = std::vector<std::pair<std::string, std::string>>;

struct ROMSegment
{
  std::string operation;
  u32 offset = 0;
  u32 length = 0;
  u32 sourceOffset = 0;
  u32 groupSize = 0;
  u32 skip = 0;
  bool reverse = false;
};

struct ROMEntry
{
  std::string role;
  std::string region;
  std::string name;
  std::string sha1;
  std::string variant;
  u32 crc32 = 0;
  u32 size = 0;
  u32 offset = 0;
  u32 interleave = 1;
  u32 groupSize = 1;
  u32 skip = 0;
  bool hasCrc32 = false;
  bool required = true;
  bool badDump = false;
  bool wordSwap = false;
  std::vector<ROMSegment> segments;
};

struct ROMRegion
{
  std::string id;
  std::string endianness;
  u32 size = 0;
  u32 width = 0;
  std::optional<u8> eraseValue;
};

struct UndumpedROMEntry
{
  std::string role;
  std::string region;
  std::string name;
  u32 size = 0;
  std::optional<bool> required;
};

struct FirmwareEntry
{
  std::string id;
  std::string archive;
  std::vector<ROMRegion> romRegions;
  std::vector<ROMEntry> roms;
  std::vector<UndumpedROMEntry> undumpedRoms;
};

struct SystemEntry
{
  std::string id;
  std::string name;
  std::string manufacturer;
  std::string hardwareFamily;
  std::string machineHandler;
  std::string biosProfile;
  u16 releaseYear = 0;
  u16 cpuClockPercent = 100;
  u8 maxPlayers = 1;
  bool supportsLightgun = false;
  bool supportsTrackball = false;
  bool supportsSpecialControls = false;
  bool supportsNetwork = false;
  std::vector<FirmwareEntry> firmware;
  PropertyList properties;
};

struct ControlBinding
{
  std::string key;
  std::string displayName;
  bool isAxis = false;
};

struct ControlLayout
{
  std::string id;
  std::string displayName;
  ControllerType controllerType = ControllerType::None;
  JoystickMode joystickMode = JoystickMode::None;
  std::vector<ControlBinding> bindings;
};

struct DisplayInfo
{
  bool vertical = false;
  std::optional<DisplayRotation> rotation;
  u16 aspectNumerator = 4;
  u16 aspectDenominator = 3;
  u8 screens = 1;
  u8 monitorCropTop = 0;
  u8 monitorCropBottom = 0;
  s8 monitorOffsetX = 0;
  float refreshHz = 0.0f;
};

struct ControllerPort
{
  ControllerType controllerType = ControllerType::None;
  JoystickMode joystickMode = JoystickMode::None;
  std::string layout;
};

struct MediaEntry
{
  std::string role;
  MediaType type = MediaType::None;
  std::string name;
  std::string sha1;
  bool required = true;
  bool readOnly = true;
  bool companion = true;
};

struct PersistentStorageEntry
{
  std::string id;
  std::string type;
  std::string defaultRomRole;
  u32 size = 0;
  bool shared = false;
};

static constexpr u32 NUM_CONTROLLER_PORTS = 4;

struct GameEntry
{
  std::string id;
  std::string archive;
  std::string title;
  std::string sortTitle;
  std::string nativeTitle;
  std::string system;
  std::string parent;
  std::string manufacturer;
  std::string developer;
  std::string distributor;
  std::string genre;
  std::string region;
  std::string revision;
  std::string boardCode;
  std::string hardwareProfile;
  std::string setFormat;
  u16 year = 0;
  u16 cpuClockPercent = 100;
  u8 minPlayers = 1;
  u8 maxPlayers = 1;
  bool supportsSystemLink = false;
  WorkingStatus status = WorkingStatus::Unknown;
  DisplayInfo display;
  std::array<ControllerPort, NUM_CONTROLLER_PORTS> ports;
  std::vector<ROMEntry> roms;
  std::vector<MediaEntry> media;
  std::vector<PersistentStorageEntry> persistentStorage;
  PropertyList properties;
};

// True for ".zip" and ".7z" paths, ignoring case; the extension is the text after the last '.'.
bool IsArchivePath(std::string_view path);
// Archives by archive name, other files by the SHA-1 in their CHD header; null when unknown.
const GameEntry* GetGameForPath(std::string_view path);
const GameEntry* GetGameForArchivePath(std::string_view path);
const GameEntry* GetGameForCHDPath(std::string_view path);
// The database's game of a set name, ignoring case; null when it does not know the name.
const GameEntry* GetGameForSetName(std::string_view set_name);
// The database's system of an id; null when it does not know the id.
const SystemEntry* GetSystemForId(std::string_view id);
// How many games the database holds; 0 without one.
size_t GetGameCount();

// A game's set name and title.
struct GameName
{
  std::string set_name;
  std::string title;
};
// Loads the database; false without one or when it failed. Otherwise the games in its order.
bool ListGames(std::vector<GameName>* games);
GameName DescribeGame(const GameEntry& game);

// What the database says about one game: its family, how it is shown and clocked.
struct GameDefaults
{
  std::string set_name;
  std::string parent_set_name; // empty when none
  std::optional<u8> rotation; // a DisplayRotation value
  bool vertical = false;
  u8 monitor_crop_top = 0;
  u8 monitor_crop_bottom = 0;
  s8 monitor_offset_x = 0;
  u16 game_cpu_clock_percent = 100;
  std::optional<u16> system_cpu_clock_percent; // when the game's system is known
};
// Nothing for a set name the database does not know.
std::optional<GameDefaults> GetGameDefaults(std::string_view set_name);

// A copy lower-cased byte by byte with the C library's tolower: the key of every case-insensitive
// name lookup (set names, file names, cheat expression symbols).
std::string MakeLowercaseKey(std::string_view text);

struct BootLookups
{
  const GameEntry* (*get_game_for_archive_path)(std::string_view path) = nullptr;
  const GameEntry* (*get_game_for_chd_path)(std::string_view path) = nullptr;
  bool (*list_games)(std::vector<GameName>* games) = nullptr;
  GameName (*describe_game)(const GameEntry& game) = nullptr;
  std::optional<GameDefaults> (*get_game_defaults)(std::string_view set_name) = nullptr;
  const GameEntry* (*get_game)(std::string_view set_name) = nullptr;
  const SystemEntry* (*get_system)(std::string_view id) = nullptr;
  size_t (*get_game_count)() = nullptr;
};
void InstallBootLookups(const BootLookups& lookups);

} // namespace ArcadeDatabase
