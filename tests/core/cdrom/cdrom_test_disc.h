// A disc image made in memory: every data sector carries its LBA in the first user-data bytes.
#pragma once

#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "core/settings.h"

#include <atomic>
#include <initializer_list>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

class TestDisc : public CDImage
{
public:
  enum class Kind
  {
    Data,
    Audio,
  };

  // `licence` is written to the fifth sector of the track when non-empty.
  TestDisc(u32 sectors, Kind kind = Kind::Data, std::string licence = {}) : m_kind(kind), m_licence(std::move(licence))
  {
    m_filename = "test.bin";
    m_lba_count = sectors;
    SetSingleTrackLayout(sectors);
    if (kind == Kind::Audio)
    {
      for (Index& index : m_indices)
      {
        if (index.track_number == 1)
        {
          index.mode = TrackMode::Audio;
          index.control = 0;
        }
      }
      m_tracks[0].mode = TrackMode::Audio;
      m_tracks[0].control = 0;
      m_indices.back().control = 0;
    }
    SeekToTrackMSF(1, Position{0, 0, 0});
  }

  // Reads of this LBA fail.
  std::atomic<u32> failing_lba{0xFFFFFFFFu};
  // Every read takes this long (for the read-ahead thread).
  std::atomic<u32> read_delay_us{0};
  std::atomic<u32> reads{0};

  static u32 TagAt(const u8* raw) { return CDImageFile::ReadLE32(raw + 24); }

  static void MakeDataSector(u8* out, u32 lba)
  {
    std::memset(out, 0, RAW_SECTOR_SIZE);
    std::memset(out + 1, 0xFF, 10);
    const Position p = Position::FromLBA(lba);
    out[12] = BinaryToBCD(p.minute);
    out[13] = BinaryToBCD(p.second);
    out[14] = BinaryToBCD(p.frame);
    out[15] = 2;
    out[18] = out[22] = 0x08;
    for (u32 i = 0; i < DATA_SECTOR_SIZE; i++)
      out[24 + i] = static_cast<u8>(lba * 3 + i);
    for (u32 i = 0; i < 4; i++)
      out[24 + i] = static_cast<u8>(lba >> (8 * i));
  }

protected:
  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override
  {
    reads++;
    if (const u32 delay = read_delay_us.load())
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
    const u32 lba = index.start_lba_on_disc + lba_in_index;
    if (lba == failing_lba.load())
      return false;
    u8* out = static_cast<u8*>(buffer);
    if (m_kind == Kind::Audio)
    {
      for (u32 i = 0; i < RAW_SECTOR_SIZE / 2; i++)
      {
        const s16 v = static_cast<s16>((i & 1) ? -static_cast<s32>(lba & 0x7FF) : static_cast<s32>(i % 1000));
        out[i * 2] = static_cast<u8>(v);
        out[i * 2 + 1] = static_cast<u8>(static_cast<u16>(v) >> 8);
      }
      return true;
    }
    MakeDataSector(out, lba);
    if (!m_licence.empty() && lba == PREGAP_SECTOR_COUNT + 4)
      std::memcpy(out + 24, m_licence.data(), m_licence.size());
    return true;
  }

private:
  Kind m_kind;
  std::string m_licence;
};

namespace CDROMTestDrive {

// Nominal drive timing, synchronous reads, audio on.
inline void UseTestSettings()
{
  g_settings.cdrom_readahead_sectors = 0;
  g_settings.cdrom_read_speedup = 1;
  g_settings.cdrom_seek_speedup = 1;
  g_settings.cdrom_mute_cd_audio = false;
  g_settings.cdrom_mechacon_version = CDROMMechaconVersion::VC1A;
}

// Writes the parameters, then the command, as guest code does.
inline void Command(u8 command, std::initializer_list<u8> params = {})
{
  CDROM::WriteRegister(0, 0);
  for (u8 p : params)
    CDROM::WriteRegister(2, p);
  CDROM::WriteRegister(1, command);
}

} // namespace CDROMTestDrive
