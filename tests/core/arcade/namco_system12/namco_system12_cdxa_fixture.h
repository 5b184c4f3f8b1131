// A System 12 board with the CD-XA board and a CHD disc made by the test: a raw data track of
// Mode 1, Mode 2 Form 1 and Form 2 sectors with known bytes, then an audio track.
#pragma once

#include "namco_system12_fixture.h"

#include "support/chd_writer.h"

#include <array>
#include <cstring>
#include <vector>

class NamcoSystem12CDXAFixture : public NamcoSystem12Fixture
{
protected:
  static constexpr u32 RAW = 2352;
  static constexpr u32 DATA_SECTORS = 40;
  static constexpr u32 AUDIO_SECTORS = 8;
  static constexpr u32 MODE1_SECTOR = 0;
  static constexpr u32 FORM1_SECTOR = 1;
  static constexpr u32 FORM2_SECTOR = 2;

  // SH-2 addresses of the task file registers.
  static constexpr u32 DATA_REGISTER = 0xC00000;
  static u32 TaskFile(u32 index) { return 0xC00000 + (index << 14); }

  // Byte j of raw sector s of the data track, past its sync pattern; the submode byte says Form 2
  // for the Form 2 sector only.
  static u8 RawByte(u32 sector, u32 j)
  {
    if (j == 15)
      return sector == MODE1_SECTOR ? 1 : 2;
    if (sector != MODE1_SECTOR && (j == 18 || j == 22))
      return sector == FORM2_SECTOR ? 0x20 : 0x08;
    return static_cast<u8>(sector * 31 + j * 7 + 3);
  }
  static std::array<u8, RAW> RawSector(u32 sector)
  {
    std::array<u8, RAW> raw = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (u32 j = 12; j < RAW; j++)
      raw[j] = RawByte(sector, j);
    return raw;
  }

  std::string WriteDisc() const
  {
    const std::vector<TestSupport::ChdCDTrack> tracks = {{"MODE2_RAW", "NONE", DATA_SECTORS},
                                                         {"AUDIO", "NONE", AUDIO_SECTORS}};
    const auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32 t, u32 f, u8* out) {
      if (t == 0)
      {
        const std::array<u8, RAW> raw = RawSector(f);
        std::memcpy(out, raw.data(), RAW);
      }
      else
      {
        for (u32 j = 0; j < RAW; j++)
          out[j] = static_cast<u8>(j);
      }
    });
    const std::string path = m_data.File("disc.chd");
    WriteFile(path, TestSupport::WriteChd(TestSupport::ChdOptions(), layout.data, layout.metadata).file);
    return path;
  }

  bool BootCDXA(bool with_disc = true)
  {
    Game game;
    game.set_name = "cdxaset";
    game.machine_config = "cdxa_pcb";
    NamcoSystem12::LoadedContent content = MakeContent(game);
    if (with_disc)
      content.cdrom_path = WriteDisc();
    Error error;
    const bool booted = NamcoSystem12::Initialize(std::move(content), &error);
    EXPECT_TRUE(booted) << error.GetDescription();
    return booted && Board().cdxa;
  }

  static Arcade::Namco::System12CDXA& CDXA() { return *Board().cdxa; }

  // The SH-2 side of the board's bus.
  static u16 SH2Read16(u32 address) { return CDXA().sh7014.external_bus.read16(address); }
  static u8 SH2Read8(u32 address) { return CDXA().sh7014.external_bus.read8(address); }
  static void SH2Write16(u32 address, u16 value) { CDXA().sh7014.external_bus.write16(address, value); }
  static void SH2Write8(u32 address, u8 value) { CDXA().sh7014.external_bus.write8(address, value); }

  static void EnableDrive() { NamcoSystem12::WriteEXP1(2, 0x7D6010, 1); }

  // A PACKET command, then the twelve packet bytes as six data-register words.
  static void SendPacket(const std::array<u8, 12>& packet)
  {
    SH2Write16(TaskFile(7), 0xA0);
    for (u32 i = 0; i < 12; i += 2)
      SH2Write16(DATA_REGISTER, static_cast<u16>(packet[i] | (packet[i + 1] << 8)));
  }

  // The data-in phase as bytes, read word by word until the drive ends it (or `limit` words).
  static std::vector<u8> ReadDataIn(u32 limit = 40000)
  {
    std::vector<u8> bytes;
    for (u32 i = 0; i < limit && CDXA().transfer_state == Arcade::Namco::System12CDXA::TRANSFER_DATA_IN; i++)
    {
      const u16 word = SH2Read16(DATA_REGISTER);
      bytes.push_back(static_cast<u8>(word));
      bytes.push_back(static_cast<u8>(word >> 8));
    }
    return bytes;
  }

  static std::array<u8, 12> ReadCDPacket(u32 lba, u32 sectors, u8 fields, u8 sub = 0)
  {
    return {0xBE,
            0,
            static_cast<u8>(lba >> 24),
            static_cast<u8>(lba >> 16),
            static_cast<u8>(lba >> 8),
            static_cast<u8>(lba),
            static_cast<u8>(sectors >> 16),
            static_cast<u8>(sectors >> 8),
            static_cast<u8>(sectors),
            fields,
            sub,
            0};
  }
};
