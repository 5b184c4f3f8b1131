// The display side of the console GPU until the GPU itself lands: nothing is drawn.
#include "core/gpu.h"

void GPU::FlushRender()
{
}

void GPU::RestoreDeviceContext()
{
}

bool GPU::PresentDisplay()
{
  return false;
}

bool GPU::IsHardwareRenderer()
{
  return false;
}

u32 GPU::GetDisplayWidth()
{
  return 0;
}

u32 GPU::GetDisplayHeight()
{
  return 0;
}

float GPU::GetDisplayAspectRatio()
{
  return 0.0f;
}

bool GPU::RenderScreenshotToFile(std::string, DisplayScreenshotMode, u8, bool, bool)
{
  return false;
}
