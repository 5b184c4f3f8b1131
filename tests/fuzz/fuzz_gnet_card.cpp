// The G-Net PC Card: the input's first byte is the length of a CIS whose manufacturer code is read,
// the rest a script of host I/O and attribute accesses against a card on a small hard-disk CHD. Each
// step is four bytes: an operation (bits 0-1: I/O read, I/O write, attribute read, attribute write;
// bits 2-3: width 1, 2, 4 or 3), a port or address, and a value byte repeated into every lane.
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "support/temp_dir.h"
#include "support/zn_media.h"

#include "common/error.h"
#include "common/log.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr u32 BLOCKS = 64;
// The ports a script reaches: the task file, the control block and the RF5C296's index and data.
constexpr u32 PORTS[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x3E0, 0x3E1, 0x3DF};

SonyZN::GNetCard& Card()
{
  static const std::unique_ptr<TestSupport::TempDir> dir = std::make_unique<TestSupport::TempDir>();
  static SonyZN::GNetCard card;
  if (!card.disk.IsOpen())
  {
    std::vector<u8> disk(BLOCKS * 512);
    for (size_t i = 0; i < disk.size(); i++)
      disk[i] = static_cast<u8>(i * 13);
    const std::string path = dir->File("card.chd");
    TestSupport::WriteBytes(path, TestSupport::MakeHardDiskChd(disk).file);
    card.disk.Open(path.c_str(), nullptr);
  }
  return card;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const size_t cis_length = std::min<size_t>(data[0], size - 1);
  SonyZN::GNetCard& card = Card();
  card.cis.assign(data + 1, data + 1 + cis_length);
  const u16 code = SonyZN::ReadGNetCISManufacturer(card.cis);
  (void)code;
  card.identify = TestSupport::MakeIdentify(BLOCKS);
  if (cis_length & 1)
    card.identify.resize(cis_length);
  SonyZN::ResetGNetCard(card);
  card.rf5c296 = {};
  card.rf5c296[0x06] = 0x40;
  card.disk.ClearOverlay();

  constexpr u32 widths[] = {1, 2, 4, 3};
  for (size_t pos = 1 + cis_length; pos + 4 <= size; pos += 4)
  {
    const u8 op = data[pos];
    const u32 width = widths[(op >> 2) & 3];
    const u32 port = PORTS[data[pos + 1] % std::size(PORTS)] + (op >> 7);
    const u32 address = (static_cast<u32>(data[pos + 1]) << 2) | (data[pos + 2] & 3);
    const u32 value = 0x01010101u * data[pos + 3];
    switch (op & 3)
    {
      case 0:
        SonyZN::ReadCardIO(card, width, port);
        break;
      case 1:
        SonyZN::WriteCardIO(card, width, port, value);
        break;
      case 2:
        SonyZN::ReadCardAttribute(card, width, address);
        break;
      default:
        SonyZN::WriteCardAttribute(card, width, address, value);
        break;
    }
    if (card.ata.bufferIndex > 512 || card.ata.transferState > 3)
      std::abort();
  }
  return 0;
}
