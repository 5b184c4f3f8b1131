// Writers of the container formats the disc image tests and fuzz targets open (ECM, MDS, PBP, an
// ISO 9660 tree), laid out as their encoders lay them out, and a reader that visits every index.
#pragma once

#include "cd_image_fixtures.h"

#include "core/cdrom/cd_image.h"

#include "support/chd_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace CDTest {

// ECM files as the encoder lays them out.
class EcmWriter
{
public:
  EcmWriter() : m_out{'E', 'C', 'M', 0} {}

  void Header(u32 type, u32 count)
  {
    u32 n = count - 1;
    u8 byte = static_cast<u8>(type | ((n & 0x1F) << 2));
    n >>= 5;
    while (n)
    {
      m_out.push_back(byte | 0x80);
      byte = static_cast<u8>(n & 0x7F);
      n >>= 7;
    }
    m_out.push_back(byte);
  }
  void Raw(const u8* data, u32 size)
  {
    Header(0, size);
    m_out.insert(m_out.end(), data, data + size);
  }
  void Mode1(const std::array<u8, 2352>& sector)
  {
    Header(1, 1);
    m_out.insert(m_out.end(), sector.begin() + 12, sector.begin() + 15);
    m_out.insert(m_out.end(), sector.begin() + 16, sector.begin() + 2064);
  }
  void Mode2(const std::array<u8, 2352>& sector, bool form2)
  {
    Raw(sector.data(), 16);
    Header(form2 ? 3 : 2, 1);
    m_out.insert(m_out.end(), sector.begin() + 20, sector.begin() + (form2 ? 2348 : 2072));
  }
  std::vector<u8> Finish()
  {
    Header(0, 0); // N = 0xFFFFFFFF
    m_out.insert(m_out.end(), {0, 0, 0, 0});
    return m_out;
  }

private:
  std::vector<u8> m_out;
};

inline void Put32(std::vector<u8>& out, size_t at, u32 value)
{
  if (out.size() < at + 4)
    out.resize(at + 4, 0);
  for (u32 i = 0; i < 4; i++)
    out[at + i] = static_cast<u8>(value >> (8 * i));
}

// An MDS descriptor: signature, session block, optional non-track entries, track blocks, extra blocks.
struct MdsTrack
{
  u8 mode;
  u8 subchannel;
  u8 point;
  CDImage::Position start;
  u32 pregap;
  u32 length;
  u32 data_offset;
};

inline std::vector<u8> BuildMds(const std::vector<MdsTrack>& tracks, u32 leading_entries, u16 track_count)
{
  std::vector<u8> mds(88 + 24 + 80 * (leading_entries + tracks.size()) + 8 * tracks.size(), 0);
  std::memcpy(mds.data(), "MEDIA DESCRIPTOR", 16);
  Put32(mds, 80, 88);
  mds[88 + 14] = static_cast<u8>(track_count);
  mds[88 + 15] = static_cast<u8>(track_count >> 8);
  Put32(mds, 88 + 20, 112);
  for (u32 i = 0; i < leading_entries; i++)
    mds[112 + 80 * i + 4] = static_cast<u8>(0xA0 + i);
  const size_t extra_base = 112 + 80 * (leading_entries + tracks.size());
  for (u32 t = 0; t < tracks.size(); t++)
  {
    const size_t block = 112 + 80 * (leading_entries + t);
    mds[block + 0] = tracks[t].mode;
    mds[block + 1] = tracks[t].subchannel;
    mds[block + 4] = tracks[t].point;
    mds[block + 9] = CDImage::BinaryToBCD(tracks[t].start.minute);
    mds[block + 10] = CDImage::BinaryToBCD(tracks[t].start.second);
    mds[block + 11] = CDImage::BinaryToBCD(tracks[t].start.frame);
    Put32(mds, block + 12, static_cast<u32>(extra_base + 8 * t));
    Put32(mds, block + 40, tracks[t].data_offset);
    Put32(mds, extra_base + 8 * t, tracks[t].pregap);
    Put32(mds, extra_base + 8 * t + 4, tracks[t].length);
  }
  return mds;
}

// One disc of a PBP: 50 file sectors (disc LBAs 150-199), a data track 1 and an audio track 2
// whose pregap starts at LBA 180 and whose data starts at LBA 190. Block 0 is stored as is, the
// others deflated; `absent_block` is left out of the block table.
inline std::vector<u8> BuildPbpDisc(u32 tag_base, bool encrypted, s32 absent_block = -1)
{
  std::vector<u8> disc(0x4000 + 32256 * 32, 0);
  std::memcpy(disc.data(), "PSISOIMG0000", 12);
  if (encrypted)
    Put32(disc, 0x400, 0x44475000);
  const auto toc = [&disc](u32 entry, u8 control, u8 point, u32 pregap_lba, u32 data_lba) {
    u8* e = &disc[0x800 + entry * 10];
    e[0] = control;
    e[2] = point;
    const CDImage::Position p = CDImage::Position::FromLBA(pregap_lba);
    const CDImage::Position d = CDImage::Position::FromLBA(data_lba);
    e[3] = CDImage::BinaryToBCD(p.minute);
    e[4] = CDImage::BinaryToBCD(p.second);
    e[5] = CDImage::BinaryToBCD(p.frame);
    e[7] = CDImage::BinaryToBCD(d.minute);
    e[8] = CDImage::BinaryToBCD(d.second);
    e[9] = CDImage::BinaryToBCD(d.frame);
  };
  toc(0, 0x41, 0xA0, 0, 1 * 4500); // first track 1 in byte 7
  toc(1, 0x41, 0xA1, 0, 2 * 4500); // last track 2 in byte 7
  toc(2, 0x41, 0xA2, 0, 50);       // lead-out, counted without the first pregap
  toc(3, 0x41, 0x01, 0, 150);
  toc(4, 0x01, 0x02, 180, 190);
  Put32(disc, 0xBFC, static_cast<u32>(disc.size()));

  const std::vector<u8> sectors = TaggedSectors(tag_base, 64, 2352);
  u32 relative = 0;
  for (u32 block = 0; block < 4; block++)
  {
    if (static_cast<s32>(block) == absent_block)
      continue;
    const u8* data = &sectors[block * 37632];
    std::vector<u8> stored = (block == 0) ? std::vector<u8>(data, data + 37632) : TestSupport::RawDeflate(std::span<const u8>(data, 37632));
    Put32(disc, 0x4000 + block * 32, relative);
    disc[0x4000 + block * 32 + 4] = static_cast<u8>(stored.size());
    disc[0x4000 + block * 32 + 5] = static_cast<u8>(stored.size() >> 8);
    disc.insert(disc.end(), stored.begin(), stored.end());
    relative += static_cast<u32>(stored.size());
  }
  return disc;
}

using SfoValue = std::variant<std::string, u32>;

inline std::vector<u8> BuildPbp(const std::vector<std::pair<std::string, SfoValue>>& sfo, const std::vector<std::vector<u8>>& discs,
                         bool multi_disc)
{
  std::vector<u8> keys, values, index;
  for (const auto& [key, value] : sfo)
  {
    std::vector<u8> entry(16, 0);
    entry[0] = static_cast<u8>(keys.size());
    entry[1] = static_cast<u8>(keys.size() >> 8);
    keys.insert(keys.end(), key.begin(), key.end());
    keys.push_back(0);
    Put32(entry, 12, static_cast<u32>(values.size()));
    if (const std::string* text = std::get_if<std::string>(&value))
    {
      entry[2] = 0x04;
      entry[3] = 0x02;
      Put32(entry, 4, static_cast<u32>(text->size() + 1));
      values.insert(values.end(), text->begin(), text->end());
      values.push_back(0);
    }
    else
    {
      entry[2] = 0x04;
      entry[3] = 0x04;
      Put32(entry, 4, 4);
      Put32(values, values.size(), std::get<u32>(value));
    }
    index.insert(index.end(), entry.begin(), entry.end());
  }

  std::vector<u8> file(40, 0);
  file[1] = 'P';
  file[2] = 'B';
  file[3] = 'P';
  Put32(file, 8, 40);
  std::vector<u8> sfo_bytes(20, 0);
  sfo_bytes[1] = 'P';
  Put32(sfo_bytes, 8, static_cast<u32>(20 + index.size()));
  Put32(sfo_bytes, 12, static_cast<u32>(20 + index.size() + keys.size()));
  Put32(sfo_bytes, 16, static_cast<u32>(sfo.size()));
  sfo_bytes.insert(sfo_bytes.end(), index.begin(), index.end());
  sfo_bytes.insert(sfo_bytes.end(), keys.begin(), keys.end());
  sfo_bytes.insert(sfo_bytes.end(), values.begin(), values.end());
  file.insert(file.end(), sfo_bytes.begin(), sfo_bytes.end());
  file.resize(0x1000, 0);
  const u32 data_offset = 0x1000;
  Put32(file, 36, data_offset);

  if (!multi_disc)
  {
    file.insert(file.end(), discs[0].begin(), discs[0].end());
    return file;
  }
  std::vector<u8> area(0x400, 0);
  std::memcpy(area.data(), "PSTITLEIMG000000", 16);
  u32 slot = 0;
  for (const std::vector<u8>& disc : discs)
  {
    if (disc.empty())
    {
      Put32(area, 0x200 + 4 * slot++, 0);
      continue;
    }
    Put32(area, 0x200 + 4 * slot++, static_cast<u32>(area.size()));
    area.insert(area.end(), disc.begin(), disc.end());
  }
  file.insert(file.end(), area.begin(), area.end());
  return file;
}

inline const std::vector<std::pair<std::string, SfoValue>> GOOD_SFO = {
  {"BOOTABLE", 1u}, {"CATEGORY", std::string("ME")}, {"TITLE", std::string("Alpha")}};

// An ISO 9660 tree of 24 sectors: a root directory with a file and a subdirectory that holds
// itself and its parent.
inline std::vector<u8> LoopedIsoTree()
{
  std::vector<u8> iso(24 * 2048, 0);
  u8* pvd = &iso[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  const auto record = [](u8* at, u32 extent, u32 size, u8 flags, const std::string& name) {
    at[0] = static_cast<u8>(34 + name.size());
    for (u32 i = 0; i < 4; i++)
    {
      at[2 + i] = static_cast<u8>(extent >> (8 * i));
      at[10 + i] = static_cast<u8>(size >> (8 * i));
    }
    at[25] = flags;
    at[32] = static_cast<u8>(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return at[0];
  };
  record(pvd + 156, 20, 2048, 2, std::string(1, '\0'));
  u8* root = &iso[20 * 2048];
  u32 offset = record(root, 20, 2048, 2, std::string(1, '\0'));
  offset += record(root + offset, 20, 2048, 2, std::string(1, '\1'));
  offset += record(root + offset, 22, 3000, 0, "FILE.BIN;1");
  record(root + offset, 21, 2048, 2, "DIR");
  u8* sub = &iso[21 * 2048];
  offset = record(sub, 21, 2048, 2, "SELF");
  record(sub + offset, 20, 2048, 2, "ROOT");
  return iso;
}

// 2048-byte sectors as the user data of raw 2352-byte sectors (header and the rest zero).
inline std::vector<u8> RawForm1Sectors(const std::vector<u8>& iso)
{
  std::vector<u8> raw((iso.size() + 2047) / 2048 * 2352, 0);
  for (size_t i = 0; i * 2048 < iso.size(); i++)
    std::memcpy(&raw[i * 2352 + 24], &iso[i * 2048], std::min<size_t>(2048, iso.size() - i * 2048));
  return raw;
}

// Reads up to `samples_per_index` sectors spread over every index; damaged images must not crash doing
// so. With a budget, stops once it has read that many sectors (the count left is written back).
inline void ReadEverySector(CDImage* image, u32 samples_per_index = 64, u32* budget = nullptr)
{
  std::array<u8, 2352> sector;
  CDImage::SubChannelQ q;
  for (u32 i = 0; i < image->GetIndexCount(); i++)
  {
    const CDImage::Index& index = image->GetIndex(i);
    const u32 step = std::max<u32>(1, index.length / samples_per_index);
    for (u32 lba = 0; lba < index.length; lba += step)
    {
      if (budget)
      {
        if (*budget == 0)
          return;
        --*budget;
      }
      if (image->Seek(index.start_lba_on_disc + lba))
        image->ReadRawSector(sector.data(), &q);
    }
  }
}

} // namespace CDTest
