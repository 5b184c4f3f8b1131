// The console GPU drawn on the CPU: the front end builds back-end records and charges drawing time;
// GPU_SW_Backend runs the records on VRAM, on the GPU thread or inline.
#pragma once

#include "core/gpu/gpu.h"
#include "core/gpu/gpu_backend.h"
#include "core/gpu/gpu_sw_rasterizer.h"

#include "util/gpu_texture.h"

#include <memory>

class GPU_SW_Backend final : public GPUBackend
{
public:
  GPU_SW_Backend();
  ~GPU_SW_Backend() override;

  void FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color, GPUBackendCommandParameters params) override;
  void UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, GPUBackendCommandParameters params) override;
  void CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height,
                GPUBackendCommandParameters params) override;
  void DrawPolygon(const GPUBackendDrawPolygonCommand* cmd) override;
  void DrawRectangle(const GPUBackendDrawRectangleCommand* cmd) override;
  void DrawLine(const GPUBackendDrawLineCommand* cmd) override;
  void FlushRender() override;
  void SetDrawingArea(const GPUDrawingArea& area, const GPUClampedDrawingArea& clamped_area) override;
  void UpdateCLUT(u16 reg, bool clut_is_8bit) override;

  const GPU_SW_Rasterizer::DrawingArea& GetDrawingArea() const { return m_drawing_area; }

private:
  GPU_SW_Rasterizer::DrawingArea m_drawing_area{};
};

class GPU_SW final : public GPU
{
public:
  GPU_SW();
  ~GPU_SW() override;

  Threading::Thread* GetBackendThread() const override;
  bool IsHardwareRenderer() const override { return false; }
  bool Initialize(Error* error) override;
  void Reset(bool clear_vram) override;
  bool DoState(StateWrapper& sw, GPUTexture** host_texture, bool update_display, Error* error = nullptr) override;
  void RestoreDeviceContext() override {}
  bool UpdateSettings(const Settings& old_settings) override;
  void UpdateResolutionScale() override {}
  void FlushRender() override {}
  void ReadVRAM(u32 x, u32 y, u32 width, u32 height) override;
  void FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color) override;
  void UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, bool set_mask, bool check_mask) override;
  void CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height) override;
  void DispatchRenderCommand() override;
  void UpdateCLUT(u16 palette_reg, bool clut_is_8bit) override;
  void UpdateDisplay() override;
  void DrawRendererStatsWindow() override {}
  void OnDisplayStartChanged() override {}

  GPU_SW_Backend& GetBackend() { return *m_backend; }

  // The display texture, or null when the device cannot give one of that size and format.
  GPUTexture* GetDisplayTexture(u32 width, u32 height, GPUTexture::Format format);
  // Copies a displayed VRAM area into the display texture; false when there is no texture.
  bool CopyOut(u32 src_x, u32 src_y, u32 skip_x, u32 width, u32 height, u32 line_shift, bool is_24bit);
  // The texture shown this frame (null when nothing is shown) and its view size.
  GPUTexture* GetShownTexture() const { return GetDisplayView().texture; }
  u32 GetShownWidth() const { return static_cast<u32>(GetDisplayView().width); }
  u32 GetShownHeight() const { return static_cast<u32>(GetDisplayView().height); }
  GPUTexture::Format Get16BitDisplayFormat() const { return m_16bit_display_format; }
  GPUTexture::Format Get24BitDisplayFormat() const { return m_24bit_display_format; }

private:
  GPUBackendCommandParameters MakeParameters() const;
  void SetupDrawCommand(GPUBackendDrawCommand* cmd) const;
  void DispatchRectangle(GPURenderCommand rc);
  void DispatchLine(GPURenderCommand rc);
  void DispatchPolyline(GPURenderCommand rc);
  void DispatchPolygon(GPURenderCommand rc);

  void ChooseDisplayFormats();
  void SetShownTexture(GPUTexture* texture, u32 width, u32 height);

  std::unique_ptr<u8[]> m_staging_buffer;
  GPUTexture::Format m_16bit_display_format = GPUTexture::Format::RGB565;
  GPUTexture::Format m_24bit_display_format = GPUTexture::Format::RGBA8;
  std::unique_ptr<GPUTexture> m_display_texture;
  std::unique_ptr<GPU_SW_Backend> m_backend;
};

// Creates and initialises the software GPU; null when initialisation fails.
std::unique_ptr<GPU> CreateSoftwareGPU(Error* error);
