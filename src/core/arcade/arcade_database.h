// The arcade database: every supported system, control layout and game ROM set, read once
// from "dedarevo.yaml" and read-only afterwards, with the lookups that find a game for a
// file and the files of a game.
#pragma once

#include "core/arcade_database.h"

#include "common/types.h"

#include <array>
#include <optional>
#include <span>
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

// Enumeration words of the file, compared without regard to case over the whole text.
bool IsValidControllerType(std::string_view text);
ControllerType ParseControllerType(std::string_view text);
bool IsValidJoystickMode(std::string_view text);
JoystickMode ParseJoystickMode(std::string_view text);
bool IsValidWorkingStatus(std::string_view text);
WorkingStatus ParseWorkingStatus(std::string_view text);
bool IsValidOrientation(std::string_view text);
bool IsValidRotation(std::string_view text);
DisplayRotation ParseRotation(std::string_view text);
bool IsValidEndianness(std::string_view text);
// 8 hexadecimal digits, optionally after "0x" or "0X".
bool IsValidCRC32String(std::string_view text);
MediaType ParseMediaType(std::string_view text);

// Loads "dedarevo.yaml" on the first call of the process; later calls return that result.
bool LoadDatabase();

std::span<const GameEntry> GetAllGames();
std::span<const ControlLayout> GetAllControlLayouts();
// SHA-1 of the database text, 40 upper-case digits; empty unless the load succeeded.
const std::string& GetContentHash();

std::string MakeLowercaseKey(std::string_view text);
// Lower-cased file title: "/roms/SFEX.ZIP" and "sfex.7z" both give "sfex".
std::string MakeArchiveKey(std::string_view path);
std::string MakeMediaFileKey(std::string_view folder_name, std::string_view file_name);

const SystemEntry* GetSystem(std::string_view id);
const GameEntry* GetGame(std::string_view id);
const MediaEntry* FindGameMedia(const GameEntry& game, std::string_view role);

// Existing archives that may hold the game's ROMs: the content path, then per game of the
// parent chain its archives beside the content path and those the last scan recorded.
std::vector<std::string> GetArchivePathsForGame(std::string_view content_path, const GameEntry& game, bool skip_index);
std::string GetMediaFileName(const MediaEntry& media);
std::string FindFileInGameDirectories(std::string_view content_path, std::string_view set_name,
                                      std::string_view parent_name, std::string_view file_name);
std::string FindMediaCHDPath(std::string_view content_path, const GameEntry& game, const MediaEntry& media);

// Search indexes that the game-list scan fills.
void RecordArchivePath(std::string_view path);
void RecordMediaFile(std::string_view path);
std::string LookupMediaFile(std::string_view folder_name, std::string_view file_name);
void ClearArchivePathIndex();
void ClearMediaFileIndex();

} // namespace ArcadeDatabase
