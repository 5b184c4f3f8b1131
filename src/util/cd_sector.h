// The layout of a raw 2352-byte CD-ROM data sector (ECMA-130): sync, header, EDC and the
// P/Q parity of the Reed-Solomon product code, rebuilt where images store less.
#pragma once

#include "common/types.h"

#include <cstddef>

namespace CDSector {

inline constexpr u32 RAW_SIZE = 2352;
inline constexpr u32 SYNC_SIZE = 12;
inline constexpr u32 HEADER_OFFSET = 12;
inline constexpr u32 MODE_OFFSET = 15;
inline constexpr u32 SUBHEADER_OFFSET = 16;
inline constexpr u32 MODE1_EDC_OFFSET = 0x810;
inline constexpr u32 ECC_P_OFFSET = 0x81C;
inline constexpr u32 ECC_P_SIZE = 172;
inline constexpr u32 ECC_Q_OFFSET = 0x8C8;
inline constexpr u32 ECC_Q_SIZE = 104;
inline constexpr u32 MODE2_FORM1_EDC_OFFSET = 0x818;
inline constexpr u32 MODE2_FORM2_EDC_OFFSET = 0x92C;
inline constexpr u8 SUBMODE_DATA = 0x08;
inline constexpr u8 SUBMODE_FORM2 = 0x20;

// EDC: 32-bit CRC, polynomial x^32+x^31+x^16+x^15+x^4+x^3+x+1, LSB first, initial value 0.
u32 ComputeEDC(const void* data, size_t length, u32 edc = 0);

// 00 FF x10 00 into bytes 0-11.
void WriteSync(u8* sector);

// P then Q parity over bytes 12-2075; header bytes count as zero when the mode byte is 2.
void GenerateECC(u8* sector);

// Completes a sector whose user data is in place: sync, BCD address of `lba`, mode byte, and
// EDC/ECC as the form needs.
//  - Mode 1: user data at 16; EDC, zero bytes and both parities are written.
//  - Mode 2 without forms: 2336 bytes at 16 stay as they are.
//  - Mode 2 with forms: sub-header at 16-23 and data at 24; bit 5 of sub-header byte 2 picks form 2.
void BuildMode1Sector(u8* sector, u32 lba);
void BuildMode2Sector(u8* sector, u32 lba);
void BuildMode2FormSector(u8* sector, u32 lba);
// Mode 2 stored without its last four bytes: only a form 2 sector lacks something (its EDC).
void BuildMode2MixedSector(u8* sector, u32 lba);

} // namespace CDSector
