/*
 * Completes raw CD sectors around data the caller has already placed: sync pattern, address
 * header, EDC checksum and the P and Q error correction bytes. The Build functions work in place
 * and differ in which of these they add. The order is fixed: header first, then EDC, then ECC,
 * because each later step covers or reads bytes written by the earlier ones. The lookup tables are
 * computed at compile time.
 */
#include "util/cd_sector.h"

#include <array>
#include <cstring>

namespace CDSector {

namespace {

struct Tables
{
  std::array<u32, 256> edc;
  std::array<u8, 256> ecc_f; // multiplication by alpha in GF(2^8), polynomial 0x11D
  std::array<u8, 256> ecc_b; // inverse of (1 + alpha) applied to a sum

  constexpr Tables() : edc(), ecc_f(), ecc_b()
  {
    for (u32 i = 0; i < 256; i++)
    {
      u32 value = i;
      for (int bit = 0; bit < 8; bit++)
        value = (value >> 1) ^ ((value & 1) ? 0xD8018001u : 0u);
      edc[i] = value;

      const u32 doubled = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
      ecc_f[i] = static_cast<u8>(doubled);
      // Each i gives a different i ^ doubled below 256, so every entry is filled once. For
      // example, i = 1 has doubled 2 and sets ecc_b[3] = 1.
      ecc_b[i ^ doubled] = static_cast<u8>(i);
    }
  }
};

constexpr Tables s_tables;

// One parity plane: `major_count` code words over the 16-bit words from byte 12, each word's
// low and high bytes coded separately; every word adds two parity bytes.
void ComputeParity(const u8* src, u32 major_count, u32 minor_count, u32 major_mult, u32 minor_inc, u8* dest)
{
  const u32 size = major_count * minor_count;
  for (u32 major = 0; major < major_count; major++)
  {
    // Picks the starting word and, by the lowest bit, its low or high byte. For Q, major 50 starts
    // at 2150; adding 88 gives 2238, which wraps to 2.
    u32 index = (major >> 1) * major_mult + (major & 1);
    u8 ecc_a = 0;
    u8 ecc_b = 0;
    for (u32 minor = 0; minor < minor_count; minor++)
    {
      const u8 value = src[index];
      index += minor_inc;
      if (index >= size)
        index -= size;
      ecc_a ^= value;
      ecc_b ^= value;
      ecc_a = s_tables.ecc_f[ecc_a];
    }
    ecc_a = s_tables.ecc_b[s_tables.ecc_f[ecc_a] ^ ecc_b];
    dest[major] = ecc_a;
    // With this second byte, the XOR of the whole code word including its parity is zero.
    dest[major + major_count] = ecc_a ^ ecc_b;
  }
}

void WriteHeader(u8* sector, u32 lba, u8 mode)
{
  WriteSync(sector);
  const u32 minute = lba / (75 * 60);
  const u32 second = (lba / 75) % 60;
  const u32 frame = lba % 75;
  const auto bcd = [](u32 v) { return static_cast<u8>(((v / 10) % 10) << 4 | (v % 10)); };
  sector[HEADER_OFFSET + 0] = bcd(minute);
  sector[HEADER_OFFSET + 1] = bcd(second);
  sector[HEADER_OFFSET + 2] = bcd(frame);
  sector[MODE_OFFSET] = mode;
}

void StoreLE32(u8* dest, u32 value)
{
  for (int i = 0; i < 4; i++)
    dest[i] = static_cast<u8>(value >> (8 * i));
}

} // namespace

// Passing an earlier result as edc continues the checksum over further data.
u32 ComputeEDC(const void* data, size_t length, u32 edc)
{
  const u8* bytes = static_cast<const u8*>(data);
  for (size_t i = 0; i < length; i++)
    edc = (edc >> 8) ^ s_tables.edc[(edc ^ bytes[i]) & 0xFF];
  return edc;
}

void WriteSync(u8* sector)
{
  sector[0] = 0;
  std::memset(sector + 1, 0xFF, 10);
  sector[11] = 0;
}

void GenerateECC(u8* sector)
{
  u8 saved_header[4] = {};
  // Mode 2 parity is computed with the header as zeros, so it doesn't depend on the sector's
  // address. The mode byte must therefore be set before the call.
  const bool zero_header = (sector[MODE_OFFSET] == 2);
  if (zero_header)
  {
    std::memcpy(saved_header, sector + HEADER_OFFSET, sizeof(saved_header));
    std::memset(sector + HEADER_OFFSET, 0, sizeof(saved_header));
  }
  ComputeParity(sector + HEADER_OFFSET, 86, 24, 2, 86, sector + ECC_P_OFFSET);
  // Q also covers the 172 P bytes, so P has to come first.
  ComputeParity(sector + HEADER_OFFSET, 52, 43, 86, 88, sector + ECC_Q_OFFSET);
  if (zero_header)
    std::memcpy(sector + HEADER_OFFSET, saved_header, sizeof(saved_header));
}

void BuildMode1Sector(u8* sector, u32 lba)
{
  WriteHeader(sector, lba, 1);
  // The checksum includes sync and header.
  StoreLE32(sector + MODE1_EDC_OFFSET, ComputeEDC(sector, MODE1_EDC_OFFSET));
  std::memset(sector + MODE1_EDC_OFFSET + 4, 0, 8);
  GenerateECC(sector);
}

void BuildMode2Sector(u8* sector, u32 lba)
{
  WriteHeader(sector, lba, 2);
}

void BuildMode2MixedSector(u8* sector, u32 lba)
{
  WriteHeader(sector, lba, 2);
  // The submode byte comes from the caller's data. A Form 1 sector keeps the EDC and ECC bytes it
  // came with.
  if (sector[SUBHEADER_OFFSET + 2] & SUBMODE_FORM2)
  {
    StoreLE32(sector + MODE2_FORM2_EDC_OFFSET,
              ComputeEDC(sector + SUBHEADER_OFFSET, MODE2_FORM2_EDC_OFFSET - SUBHEADER_OFFSET));
  }
}

void BuildMode2FormSector(u8* sector, u32 lba)
{
  if (sector[SUBHEADER_OFFSET + 2] & SUBMODE_FORM2)
  {
    BuildMode2MixedSector(sector, lba);
    return;
  }
  WriteHeader(sector, lba, 2);
  StoreLE32(sector + MODE2_FORM1_EDC_OFFSET,
            ComputeEDC(sector + SUBHEADER_OFFSET, MODE2_FORM1_EDC_OFFSET - SUBHEADER_OFFSET));
  GenerateECC(sector);
}

} // namespace CDSector
