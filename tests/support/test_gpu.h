// A console GPU without a renderer: the base's CPU-side VRAM operations, and a log of what the
// base hands to the renderer (flushes, display updates, CLUT loads, render commands with their words).
#pragma once

#include "core/gpu/gpu.h"

#include "common/small_string.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace TestSupport {

class TestGPU final : public GPU
{
public:
  struct RenderDispatch
  {
    u32 command;
    std::vector<u32> words; // parameter words (polylines: the gathered buffer)
  };

  Threading::Thread* GetBackendThread() const override { return nullptr; }
  bool IsHardwareRenderer() const override { return false; }

  void FlushRender() override
  {
    if (recording)
      log.push_back("FlushRender");
  }
  void ReadVRAM(u32 x, u32 y, u32 width, u32 height) override
  {
    log.push_back(fmt::format("ReadVRAM {} {} {} {}", x, y, width, height));
  }
  void DispatchRenderCommand() override
  {
    const GPURenderCommand rc = GetRenderCommand();
    if (!recording)
    {
      if (!(rc.Primitive() == 2 && rc.Polyline()))
        for (u32 i = ParameterWords(rc); i > 0; i--)
          FIFOPop();
      return;
    }
    RenderDispatch dispatch{rc.bits, {}};
    if (rc.Primitive() == 2 && rc.Polyline())
    {
      dispatch.words = GetTransferWordBuffer();
    }
    else
    {
      for (u32 i = 0; i < ParameterWords(rc); i++)
        dispatch.words.push_back(FIFOPop());
    }
    log.push_back(fmt::format("Render {:08X}", rc.bits));
    renders.push_back(std::move(dispatch));
  }
  void UpdateCLUT(u16 palette_reg, bool clut_is_8bit) override
  {
    log.push_back(fmt::format("UpdateCLUT {:04X} {}", palette_reg, clut_is_8bit ? 8 : 4));
  }
  void UpdateDisplay() override { log.push_back("UpdateDisplay"); }

  // Parameter words after the command word of a non-polyline primitive.
  static u32 ParameterWords(GPURenderCommand rc)
  {
    switch (rc.Primitive())
    {
      case 1:
      {
        const u32 vertices = rc.Quad() ? 4 : 3;
        return (rc.Shaded() ? 0 : 1) + (rc.Textured() + rc.Shaded() + 1) * vertices - 1;
      }
      case 2:
        return rc.Shaded() ? 3 : 2;
      default:
        return 1 + rc.Textured() + (rc.RectangleSize() == 0 ? 1 : 0);
    }
  }

  size_t CountLog(std::string_view entry) const
  {
    size_t count = 0;
    for (const std::string& line : log)
      count += (line == entry);
    return count;
  }

  // Off, the renderer only consumes its words (for timing the decoder alone).
  bool recording = true;
  std::vector<std::string> log;
  std::vector<RenderDispatch> renders;
};

} // namespace TestSupport
