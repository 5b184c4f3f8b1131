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
