// Draw batching: not built yet; primitives are consumed by the GPU core and nothing is drawn.
#include "core/gpu_hw.h"

void GPU_HW::FlushRender()
{
}

void GPU_HW::DispatchRenderCommand()
{
}

void GPU_HW::UpdateDisplay()
{
  ClearDisplayTexture();
}
