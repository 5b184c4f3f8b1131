// JVS request frames through the device chain and the System 12 FCA-1. The input is a run of
// frames, each led by its size; length bytes and checksums are mended so that most frames reach
// the command loops. No reply may pass 256 bytes.
#include "core/arcade/jvs.h"
#include "core/arcade/namco_system12/namco_system12_fca1.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void CheckLength(const Arcade::JVS::Response& response)
{
  if (response.length > Arcade::JVS::RESPONSE_SIZE)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Arcade::JVS::NamcoEMIO102 io;
  Arcade::JVS::NamcoEMPri101 printer;
  printer.SetPrintCallback([](std::span<const u8> bytes) {
    if (bytes.empty())
      std::abort();
  });
  Arcade::JVS::DeviceChain chain;
  chain.AddNode(&io);
  chain.AddNode(&printer);
  NamcoSystem12::FCA1::State fca1;

  size_t pos = 0;
  while (pos < size)
  {
    const size_t wanted = data[pos++];
    const size_t frame_size = std::min(wanted, size - pos);
    std::vector<u8> frame(data + pos, data + pos + frame_size);
    pos += frame_size;
    // An odd size byte leaves the frame as it came.
    if ((frame_size & 1) == 0 && frame.size() >= 3)
    {
      frame[1] = static_cast<u8>(frame.size() - 2);
      u8 sum = 0;
      for (size_t i = 0; i + 1 < frame.size(); i++)
        sum += frame[i];
      frame.back() = sum;
    }
    CheckLength(chain.ProcessFrame(frame));
    CheckLength(NamcoSystem12::FCA1::ProcessPacket(fca1, frame));
  }
  return 0;
}
