/*
 * Emulates a serial EEPROM as a state machine driven by pin levels. WriteLines turns register
 * writes into chip-select changes and rising clock edges; the edges shift in a start bit, an
 * eight-bit command and, for writes, sixteen data bits. Completed commands change the words in the
 * shared state and save them to the file at once, while ReadLines returns the output pin beside
 * the DIP switches. Initialize has to succeed before the lines respond, and Shutdown saves before
 * it clears everything.
 */
#include "core/arcade/konami/konami_gq_eeprom.h"
#include "core/arcade/konami/konami_files.h"
#include "core/arcade/persistence_image.h"

#include "core/settings.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/state_wrapper.h"

#include <array>
#include <string>

LOG_CHANNEL(KonamiGQEEPROM);

namespace KonamiGQEEPROM {
namespace {

constexpr u32 WORD_COUNT = 64;
constexpr u32 DSW_OFFSET = 0x238000;

// A start bit moves IDLE to COMMAND, DecodeCommand goes on to a data phase or back to IDLE, and
// EndCommand returns to IDLE. The values are stored in save states and DoState refuses any above
// RECEIVING_DATA, so that one has to stay the highest.
enum Phase : u8
{
  IDLE = 0,
  COMMAND = 1,
  SHIFTING_OUT = 2,
  RECEIVING_DATA = 3,
};

constexpr std::array<u8, 25> FACTORY_HEAD = {0x2B, 0x29, 0x56, 0x52, 0x94, 0x20, 0x55, 0x41, 0x41,
                                             0x00, 0x14, 0x14, 0x03, 0x00, 0x01, 0x01, 0x03, 0x01,
                                             0x00, 0x00, 0x07, 0x07, 0x01, 0x00, 0x00};
constexpr u8 FACTORY_FILL = 0xAA;

// The serial lines and shift registers, in save-state order.
struct Serial
{
  u8 writeEnabled = 0;
  u8 dataIn = 0;
  // High is the resting level, which EndCommand restores after each command.
  u8 dataOut = 1;
  u8 chipSelect = 0;
  u8 clock = 0;
  u8 soundResetReleased = 0;
  u8 phase = IDLE;
  // The bits after the start bit: two of opcode, then six of address.
  u32 commandShift = 0;
  u32 commandBits = 0;
  u16 dataShift = 0;
  u32 dataBits = 0;
  // Below WORD_COUNT, because it indexes the data array; DecodeCommand masks it to six bits and
  // DoState refuses larger values.
  u8 address = 0;
  bool writeAll = false;
};

struct State
{
  bool initialised = false;
  // Set and cleared together with initialised; GetPresentFlag hands out its address.
  bool active = false;
  std::string canonicalSet;
  std::string directory;
  std::string path;
  Arcade::NVRAMPersistenceState persistence;
  std::array<u8, SIZE> data = {};
  // Set by StoreWord when a word really changes and cleared only after the file has been written,
  // so a failed save is tried again by the next Save.
  bool dirty = false;
  bool firstAccessLogged = false;
  bool dswLogged = false;
  // Counts the times chip select went high since the last reset; it serves the log alone.
  u32 transaction = 0;
  Serial serial;
};

State s_state;

std::array<u8, SIZE> FactoryImage()
{
  std::array<u8, SIZE> image;
  // The fill goes first because the copy then replaces the first 25 bytes; bytes 25 to 127 keep
  // the fill value.
  image.fill(FACTORY_FILL);
  std::copy(FACTORY_HEAD.begin(), FACTORY_HEAD.end(), image.begin());
  return image;
}

// Words lie low byte first: address 5 uses bytes 10 and 11, and the bytes 0x12, 0x34 there read as
// 0x3412. The address must be below 64.
u16 Word(u32 address)
{
  return static_cast<u16>(s_state.data[2 * address] | (s_state.data[2 * address + 1] << 8));
}

void StoreWord(u32 address, u16 value)
{
  // Writing the value already present leaves the dirty flag alone, so it causes no file write.
  if (Word(address) == value)
    return;
  s_state.data[2 * address] = static_cast<u8>(value);
  s_state.data[2 * address + 1] = static_cast<u8>(value >> 8);
  if (!s_state.dirty)
    DEV_LOG("KonamiGQ.EEPROM dirty canonical_set='{}'", s_state.canonicalSet);
  s_state.dirty = true;
}

void StoreEveryWord(u16 value)
{
  for (u32 address = 0; address < WORD_COUNT; address++)
    StoreWord(address, value);
}

bool WriteFile()
{
  // The && keeps the file from being written when its directory could not be created.
  return Konami::CreatePersistenceDirectory(s_state.directory) &&
         Konami::WritePersistenceFile(s_state.path, s_state.data, nullptr);
}

// The end of a command: ready at once, no busy time.
void EndCommand()
{
  // The write enable and the pin levels are left as they are, so an EWEN stays in force over later
  // commands and chip-select changes until EWDS or Reset.
  Serial& s = s_state.serial;
  s.dataOut = 1;
  s.phase = IDLE;
  s.commandShift = 0;
  s.commandBits = 0;
  s.dataShift = 0;
  s.dataBits = 0;
  s.address = 0;
  s.writeAll = false;
}

// Sends the next sixteen clock edges into the data register; FinishDataIn then uses the address
// and the write-all flag kept here. The write enable is not tested yet, so a locked write still
// takes in its sixteen bits.
void BeginDataIn(u8 address, bool write_all)
{
  Serial& s = s_state.serial;
  s.dataShift = 0;
  s.dataBits = 0;
  s.dataOut = 0;
  s.address = address;
  s.writeAll = write_all;
  s.phase = RECEIVING_DATA;
}

// Opcode 0: the address's top two bits choose EWDS, WRAL, ERAL or EWEN.
void DecodeExtendedCommand(u8 address)
{
  Serial& s = s_state.serial;
  // The lower four address bits are ignored: 0x30 to 0x3F all give 3, which is EWEN, and 0x10 to
  // 0x1F give 1, which is WRAL.
  switch (address >> 4)
  {
    case 0:
      s.writeEnabled = 0;
      DEV_LOG("KonamiGQ.EEPROM write_disable transaction={}", s_state.transaction);
      EndCommand();
      return;
    case 1:
      // Write-all has no address of its own; the 0 is a placeholder that the store does not use.
      BeginDataIn(0, true);
      DEV_LOG("KonamiGQ.EEPROM write_all_begin transaction={} enabled={}", s_state.transaction, s.writeEnabled);
      return;
    case 2:
      if (s.writeEnabled)
      {
        StoreEveryWord(0xFFFF);
        Save();
        DEV_LOG("KonamiGQ.EEPROM erase_all transaction={}", s_state.transaction);
      }
      else
      {
        DEV_LOG("KonamiGQ.EEPROM erase_all_ignored_locked transaction={}", s_state.transaction);
      }
      EndCommand();
      return;
    default:
      s.writeEnabled = 1;
      DEV_LOG("KonamiGQ.EEPROM write_enable transaction={}", s_state.transaction);
      EndCommand();
      return;
  }
}

void DecodeCommand()
{
  Serial& s = s_state.serial;
  // For the bits 10 000101 the register holds 0x85, which gives opcode 2 (READ) and address 5.
  const u32 opcode = (s.commandShift >> 6) & 3;
  const u8 address = static_cast<u8>(s.commandShift & 0x3F);
  s.commandShift = 0;
  s.commandBits = 0;
  switch (opcode)
  {
    case 2: // READ: a dummy zero, then D15 first
      // The word is copied now, with no bit counted yet. The output stays at the dummy zero until
      // the next rising edge puts out D15.
      s.dataShift = Word(address);
      s.dataBits = 0;
      s.dataOut = 0;
      s.address = address;
      s.phase = SHIFTING_OUT;
      return;
    case 1: // WRITE
      BeginDataIn(address, false);
      DEV_LOG("KonamiGQ.EEPROM write_begin transaction={} address=0x{:02X} enabled={}", s_state.transaction, address,
              s.writeEnabled);
      return;
    case 3: // ERASE
      if (s.writeEnabled)
      {
        StoreWord(address, 0xFFFF);
        Save();
        DEV_LOG("KonamiGQ.EEPROM erase_word transaction={} address=0x{:02X}", s_state.transaction, address);
      }
      else
      {
        DEV_LOG("KonamiGQ.EEPROM erase_ignored_locked transaction={} address=0x{:02X}", s_state.transaction, address);
      }
      EndCommand();
      return;
    default:
      DecodeExtendedCommand(address);
      return;
  }
}

void FinishDataIn()
{
  Serial& s = s_state.serial;
  const u16 value = s.dataShift;
  // The lock decides only here, after the last data bit. The address and value must be used before
  // EndCommand clears them.
  if (!s.writeEnabled)
  {
    DEV_LOG("KonamiGQ.EEPROM write_ignored_locked transaction={} address=0x{:02X} value=0x{:04X}", s_state.transaction,
            s.address, value);
  }
  else if (s.writeAll)
  {
    StoreEveryWord(value);
    Save();
    DEV_LOG("KonamiGQ.EEPROM write_all transaction={} value=0x{:04X}", s_state.transaction, value);
  }
  else
  {
    StoreWord(s.address, value);
    Save();
    DEV_LOG("KonamiGQ.EEPROM write_word transaction={} address=0x{:02X} value=0x{:04X}", s_state.transaction,
            s.address, value);
  }
  EndCommand();
}

void RisingClockEdge()
{
  Serial& s = s_state.serial;
  switch (s.phase)
  {
    case IDLE:
      // Zeros clocked in before the start bit are skipped, and the start bit itself does not enter
      // the command register.
      if (s.dataIn) // the start bit
      {
        s.phase = COMMAND;
        s.commandShift = 0;
        s.commandBits = 0;
      }
      return;
    case COMMAND:
      s.commandShift = s.commandShift * 2 + s.dataIn;
      if (++s.commandBits == 8)
        DecodeCommand();
      return;
    case SHIFTING_OUT: // no sequential read: the next word needs a new command
      // The count picks the bit from the top down: 0x8001 gives 1 on the first edge, 0 on the next
      // fourteen and 1 on the sixteenth. From the seventeenth on the output is 1, and the phase
      // lasts until chip select changes.
      if (s.dataBits < 16)
        s.dataOut = static_cast<u8>((s.dataShift >> (15 - s.dataBits++)) & 1);
      else
        s.dataOut = 1;
      return;
    default:
      s.dataShift = static_cast<u16>(s.dataShift * 2 + s.dataIn);
      if (++s.dataBits == 16)
        FinishDataIn();
      return;
  }
}

void LogFirstAccess()
{
  if (s_state.firstAccessLogged)
    return;
  s_state.firstAccessLogged = true;
  DEV_LOG("KonamiGQ.EEPROM first_access canonical_set='{}'", s_state.canonicalSet);
}

bool Fail(Error* error, const std::string& message)
{
  Error::SetStringView(error, message);
  return false;
}

// The file's bytes, or the factory image written as the new file.
bool LoadData(const char** source, Error* error)
{
  // Only an absent file leads to the factory image. A file that exists but could not be loaded at
  // the expected size is refused, so its contents are not overwritten.
  const ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(s_state.path, {SIZE});
  if (file.Exists())
  {
    if (!file.Loaded())
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Initialize",
                         "KonamiGQ.EEPROM malformed_persistence canonical_set='{}' path='{}'", s_state.canonicalSet,
                         s_state.path);
      // Both ways out fail; the difference is which message the caller receives.
      if (ArcadePersistence::RefuseNotAFile(file, "Konami GQ EEPROM", s_state.path, error))
        return false;
      return Fail(error, fmt::format("Konami GQ EEPROM '{}' has invalid size; expected {} bytes.", s_state.path, SIZE));
    }
    std::copy(file.data.begin(), file.data.end(), s_state.data.begin());
    *source = "loaded_persistence";
    return true;
  }

  s_state.data = FactoryImage();
  if (!WriteFile())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Initialize",
                       "KonamiGQ.EEPROM persistence_write_failed canonical_set='{}' path='{}'", s_state.canonicalSet,
                       s_state.path);
    return Fail(error, fmt::format("Failed to create Konami GQ EEPROM persistence '{}'.", s_state.path));
  }
  *source = "initialized_default_persistence";
  return true;
}

} // namespace

bool Initialize(std::string_view canonical_set, std::string_view persistence_directory, Error* error)
{
  // Saves the previous game's words while its path is still held. An unknown set refused below
  // therefore leaves the device uninitialised.
  if (s_state.initialised)
    Shutdown();
  if (canonical_set != "cryptklr")
    return Fail(error, fmt::format("No Konami GQ EEPROM default is defined for '{}'.", canonical_set));

  State state;
  state.canonicalSet = canonical_set;
  state.directory = persistence_directory;
  state.path = Path::Combine(persistence_directory, "eeprom");
  // The path has to be in place before LoadData uses it. The fresh state also resets the serial
  // side and keeps initialised false until loading has succeeded.
  s_state = std::move(state);
  const char* source = "";
  if (!LoadData(&source, error))
  {
    s_state = {};
    return false;
  }
  Konami::RecordPersistence(s_state.persistence, s_state.path, s_state.data);
  s_state.initialised = true;
  s_state.active = true;
  VERBOSE_LOG("KonamiGQ.EEPROM {} canonical_set='{}' path='{}' size={}", source, s_state.canonicalSet, s_state.path,
              SIZE);
  return true;
}

void Shutdown()
{
  if (!s_state.initialised)
    return;
  // Must run before the state is cleared, since Save needs the words, the path and the initialised
  // flag.
  Save();
  VERBOSE_LOG("KonamiGQ.EEPROM shutdown canonical_set='{}'", s_state.canonicalSet);
  s_state = {};
}

void Save()
{
  // While saving is suppressed the dirty flag stays set, so the next Save after that still writes
  // the words.
  if (!s_state.initialised || !s_state.dirty || Konami::IsPersistenceSuppressed())
    return;
  if (!WriteFile())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Save", "KonamiGQ.EEPROM save_failed canonical_set='{}' path='{}'",
                       s_state.canonicalSet, s_state.path);
    return;
  }
  Konami::RecordPersistence(s_state.persistence, s_state.path, s_state.data);
  s_state.dirty = false;
  VERBOSE_LOG("KonamiGQ.EEPROM saved canonical_set='{}' path='{}'", s_state.canonicalSet, s_state.path);
}

void Reset()
{
  if (!s_state.initialised || !s_state.active)
    return;
  // Also drops the write enable and puts the sound CPU's reset line back to asserted; the words
  // and their dirty flag are untouched.
  s_state.serial = {};
  s_state.transaction = 0;
  s_state.firstAccessLogged = false;
  s_state.dswLogged = false;
  VERBOSE_LOG("KonamiGQ.EEPROM reset canonical_set='{}'", s_state.canonicalSet);
}

bool IsInitialized()
{
  return s_state.initialised;
}

void WriteLines(u32 value)
{
  if (!s_state.initialised || !s_state.active)
    return;
  LogFirstAccess();
  Serial& s = s_state.serial;
  const u8 reset_released = (value >> 6) & 1;
  if (reset_released != s.soundResetReleased)
  {
    s.soundResetReleased = reset_released;
    DEV_LOG("KonamiGQ.EEPROM sound_cpu_reset canonical_set='{}' state='{}'", s_state.canonicalSet,
            reset_released ? "released" : "asserted");
  }
  // Taken before the edge is handled, so data and clock may arrive in the same write.
  s.dataIn = value & 1;
  const u8 cs = (value >> 1) & 1;
  const u8 clk = (value >> 2) & 1;
  // Either direction of chip select abandons a half-sent command. The clock level is recorded
  // without counting as an edge: after selecting with 0x06 the clock must go low before it can
  // rise.
  if (cs != s.chipSelect)
  {
    s.chipSelect = cs;
    s.clock = clk;
    EndCommand();
    if (cs)
      s_state.transaction++;
    return;
  }
  // Writing 0x03 and then 0x07 while selected clocks in one 1 bit; repeating 0x07 does nothing
  // because the clock was already high.
  if (cs && clk && !s.clock)
    RisingClockEdge();
  s.clock = clk;
}

u8 GetDIPSwitchByte()
{
  const Settings& settings = g_settings;
  // Mirror and woofer are active low, the others active high, and bits 6 and 7 are fixed at 1.
  // With all settings off the byte is 0xCC; with stereo and woofer on it is 0xC5.
  return static_cast<u8>((settings.arcade_crypt_killer_stereo ? 0x01 : 0) |
                         (settings.arcade_crypt_killer_endless_stages ? 0x02 : 0) |
                         (settings.arcade_crypt_killer_mirror ? 0 : 0x04) |
                         (settings.arcade_crypt_killer_woofer ? 0 : 0x08) |
                         (settings.arcade_crypt_killer_three_players ? 0x10 : 0) |
                         (settings.arcade_crypt_killer_common_coin_mechanism ? 0x20 : 0) | 0xC0);
}

u32 ReadLines(u32 size, u32 offset)
{
  if (!s_state.initialised || !s_state.active)
    return 0xFFFFFFFFu;
  LogFirstAccess();
  const u8 dsw = GetDIPSwitchByte();
  if (!s_state.dswLogged)
  {
    s_state.dswLogged = true;
    const Settings& settings = g_settings;
    VERBOSE_LOG("KonamiGQ.EEPROM dsw_snapshot canonical_set='{}' value=0x{:02X} stereo={} endless={} mirror={} "
                "woofer={} three_players={} common_coin={}",
                s_state.canonicalSet, dsw, u32{settings.arcade_crypt_killer_stereo},
                u32{settings.arcade_crypt_killer_endless_stages}, u32{settings.arcade_crypt_killer_mirror},
                u32{settings.arcade_crypt_killer_woofer}, u32{settings.arcade_crypt_killer_three_players},
                u32{settings.arcade_crypt_killer_common_coin_mechanism});
  }
  if (offset < DSW_OFFSET || offset > DSW_OFFSET + 3)
    return 0xFFFFFFFFu;
  // With switches 0xCC and DO high the full value is 0x000100CC; a read two bytes further on
  // shifts it by 16 and sees 1 in bit 0.
  const u32 value = (u32{dsw} | (u32{s_state.serial.dataOut} << 16)) >> (8 * (offset - DSW_OFFSET));
  // Four-byte reads skip the mask because shifting a 32-bit value by 32 is undefined; one byte is
  // masked with 0xFF, two with 0xFFFF.
  return (size >= 4) ? value : (value & ((1u << (8 * size)) - 1));
}

bool DoState(StateWrapper& sw)
{
  if (!s_state.initialised)
    return false;
  // Loading goes into a copy, so a state that is refused leaves the running serial side unchanged.
  Serial s = s_state.serial;
  for (u8* field : {&s.writeEnabled, &s.dataIn, &s.dataOut, &s.chipSelect, &s.clock, &s.soundResetReleased, &s.phase})
    sw.Do(field);
  sw.Do(&s.commandShift);
  sw.Do(&s.commandBits);
  sw.Do(&s.dataShift);
  sw.Do(&s.dataBits);
  sw.Do(&s.address);
  sw.Do(&s.writeAll);
  if (sw.IsWriting())
    return !sw.HasError();
  if (sw.HasError() || s.phase > RECEIVING_DATA || s.commandBits > 32 || s.dataBits > 16 || s.address >= WORD_COUNT)
    return false;
  s_state.serial = s;
  return true;
}

bool GetComponent(Arcade::NVRAMComponent* component)
{
  if (!s_state.initialised)
    return false;
  *component = {"eeprom", s_state.data.data(), SIZE, &s_state.persistence};
  return true;
}

const bool* GetPresentFlag()
{
  return &s_state.active;
}

const u8* GetSoundResetReleased()
{
  return &s_state.serial.soundResetReleased;
}

} // namespace KonamiGQEEPROM
