// Definitions the achievements service sends, as the client's tests and the fake service use them, with
// every memory size, operator, condition flag and format of the condition syntax: the seeds of the
// targets that parse and run definitions directly, with the guest memory reads and seed files they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace AchievementsFuzz {

// A little-endian read of guest memory; nothing outside it (the runtime treats 0 as unreadable).
inline unsigned Peek(const uint8_t* memory, size_t size, unsigned address, unsigned num_bytes)
{
  // The first test keeps size - address from wrapping, and comparing against that difference
  // avoids an overflow in address + num_bytes. A read that runs over the end gives 0, not a
  // partial value: with size 16, 4 bytes at 14 fail because 4 > 2.
  if (address >= size || num_bytes > size - address)
    return 0;
  unsigned value = 0;
  // Stops at four bytes, as a larger shift would not fit a 32-bit unsigned. The bytes 0x34 0x12
  // read as 0x1234.
  for (unsigned i = 0; i < num_bytes && i < 4; i++)
    value |= unsigned{memory[address + i]} << (8 * i);
  return value;
}

// Replaces an existing file. The directory must already exist, since fopen doesn't create it; if
// the open fails, nothing is written. Binary mode keeps the newlines in the rich presence scripts
// as they are on every platform.
inline void WriteSeed(const std::string& path, std::string_view seed)
{
  if (std::FILE* fp = std::fopen(path.c_str(), "wb"))
  {
    std::fwrite(seed.data(), 1, seed.size(), fp);
    std::fclose(fp);
  }
}

// "_" joins conditions, "S" starts an alternative group and ".3." asks for three hits. Some
// entries parse but can't come true, such as a byte compared with 300, and the last two are
// malformed, so a target must accept a failed parse.
constexpr const char* TRIGGERS[] = {
  "0xH0001=1",
  "0xH0002=1.2.",
  "0xH0001=1.10._0xH0002>d0xH0002",
  "0xH0003=1SA:0xH0004=1.3._R:0xH0005=1S0xH0006=2.2.",
  "A:0xH0007_B:0x 0008_0xH0009=5.4._P:0xH000a=1",
  "M:0xH000b=8_Q:0xH000c=1",
  "M:0xH0032=10",
  "0xH0030=1_T:0xH0031=1",
  "0xH0000=1_0xH0000=2",
  "0xH000000=0xH000000.30.",
  "0xH0001<128.40.",
  "0xH0001=300",
  "0xL0010=1_0xU0011=2_0xK0012=3_0xW0013>0x0014",
  "0xM0020=1_0xN0020=0_0xO0020=1_0xP0020=0_0xQ0020=1_0xR0020=0_0xS0020=1_0xT0020=0",
  "0xG0030!=0xI0034_0xJ0038<=h10",
  "fF0040>f1.5_fB0044<f-2.25_fM0048=fH0000_fL004c!=0",
  "I:0xH0050_0xH0000=4_I:0xX0054&255_0xH0002>=v-3",
  "N:0xH0060=1_O:0xH0061=2_C:0xH0062=3_D:0xH0063=4_0=1.5.",
  "Z:0xH0064=1_0xH0065=1.3._G:0xH0066=1",
  "K:0xH0067*2_K:{recall}/3_0xH0068={recall}",
  "b0xH0070=b0xH0071_~0xH0072=p0xH0073",
  "0xH0074*0xH0075>=0xH0076/0xH0077_0xH0078^0xH0079=0xH007a",
  "B:0xX0080_B:0xX0084_A:f2.5_M:0=1",
  "A:0xH0090*0xH0091_B:0xH0092/0xH0093_0xH0094=1",
  "H10=1",
  "0xHzzzz=1",
  "C:x",
};

// Without flags the terms are summed: bytes 3 and 4 at 0x22 and 0x23 make the first entry 3*2+4 =
// 10. "$" separates alternatives, of which the highest counts.
constexpr const char* VALUES[] = {
  "0xH0022*2_0xH0023",
  "0xH0005",
  "0xH0021",
  "M:0xH0010*2_B:0xH0011$M:0xH0012",
  "A:0xX0014_M:fF0018",
  "0xH0001*0.5_0xH0002*-1",
  "I:0xH0020_M:0xX0000",
  "M:0xH0030=1.10._R:0xH0031=1",
  "0xT0000*h80_0xW0001*v-1",
  "B:0xX0004*-1_M:0xX0000",
  "A:0xX0008*0xX000c_M:0xX0010/0xX0014",
};

// STA, CAN and SUB take trigger syntax and VAL takes value syntax. One entry lists the parts in
// another order, so parsing can't rely on their position.
constexpr const char* LEADERBOARDS[] = {
  "STA:0xH0020=1::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0022*2_0xH0023",
  "STA:0xH0020=1_0xH0021>d0xH0021::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0022*2_0xH0023",
  "STA:0xH0002=1::CAN:0xH0003=1::SUB:0xH0004=1::VAL:0xH0005",
  "STA:0=1::CAN:0=1::SUB:0=1::VAL:0",
  "STA:0xH0010=1::CAN:0xH0011=1::SUB:0xH0012=1::VAL:M:0xH0013*3$M:0xH0014",
  "SUB:0xH0001=1::STA:0xH0000=1::VAL:0xX0004::CAN:0xH0002=1",
  "STA:0xH0000=1SR:0xH0001=1::CAN:0=1::SUB:0xH0003=1.2.::VAL:A:0xH0005_M:0xH0006",
};

// Newlines are part of the syntax. Display lines of the form ?condition?text are tried in order
// and the last line is the fallback: in the third script, 0x10 other than 1 and 0x11 equal to 1
// give "In Cave". The script with "Format:Time" is one entry made of adjacent literals; a comma
// between them would split it into fragments.
constexpr const char* RICH_PRESENCE[] = {
  "Lookup:Stage\n0=A\n1=B\n\nDisplay:\n?0xH0010=1?Boss\nAt @Stage(0xH0013) @Score(0xH0014*2_0xH0015)\n",
  "Lookup:Stage\n0=A\n1=B\n\nDisplay:\n?0xH0010=1?Boss\n?0xH0011=2_0xH0012=3?Two\nAt @Stage(0xH0013)\n",
  "Lookup:Stage\n0=Forest\n1=Cave\n\nDisplay:\n?0xH0010=1?Boss fight\nIn @Stage(0xH0011)\n",
  "Display:\nPlaying\n",
  "Format:Time\nFormatType=FRAMES\n\nFormat:Points\nFormatType=VALUE\n\nLookup:Chars\n0x41-0x5A=Letter\n*=Other\n"
  "0,1,2=Low\n\nDisplay:\n// comment\n?0xH0001=1_0xH0002=2?@Points(0xH0003) @Time(0x 0004)\n"
  "@Chars(0xH0005) @ASCIIChar(0xH0006) @UnicodeChar(0x 0008) @Number(0xX000c) @Float2(fF0010)\n",
  "Lookup:L\n0=A\n0,1=B\n\nLookup:M\n0=C\n\nDisplay:\nLevel @L(0xH100004) @M(0xH100004)\n",
  "Display:\n@Seconds(0xH0000) @Minutes(0xH0001) @SecondsAsMinutes(0xH0002) @Centiseconds(0xH0003) \\@Unknown(1)\n",
};

// Bare format names, not whole definitions; FRAMES and VALUE also occur as a FormatType in the
// scripts above.
constexpr const char* FORMATS[] = {
  "SCORE", "POINTS", "TIME", "FRAMES", "MILLISECS", "TIMESECS", "SECS", "MINUTES", "SECS_AS_MINS", "VALUE",
  "UNSIGNED", "TENS", "HUNDREDS", "THOUSANDS", "FIXED1", "FIXED2", "FIXED3", "FLOAT1", "FLOAT6", "OTHER",
};

} // namespace AchievementsFuzz
