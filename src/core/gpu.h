// Console GPU: what the bus and the root counters reach of it.
#pragma once

#include "core/core_types.h"

#include "common/types.h"

#include <string>

namespace GPU {

// The GPU's two I/O words at 0x1F801810: offset 0 GP0/GPUREAD, offset 4 GP1/GPUSTAT.
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

// Brings the display timing up to date for the root counters: runs the "GPU CRTC Tick" event
// early, always when forced, otherwise only when the current scanline has ended.
void SynchronizeCRTC(bool force);

// DMA channel 2. Writes feed GP0 (each word tagged with its RAM address) while the DMA
// direction selects the GPU as sink; reads return GPUREAD words while it selects the GPU as source.
void DMAWrite(const u32* words, u32 word_count, u32 first_address, s32 address_step);
void DMARead(u32* words, u32 word_count);

// --- Display side, as the run loop drives it ---------------------------------------------------
// Finishes the frame's queued drawing before the frame is presented or paced.
void FlushRender();
// Rebinds the device state the GPU relies on after someone else drew.
void RestoreDeviceContext();
// Draws the current display to the host device; false when nothing could be shown.
bool PresentDisplay();
bool IsHardwareRenderer();
// The displayed area in pixels and the aspect ratio it is shown with; zeros while nothing is shown.
u32 GetDisplayWidth();
u32 GetDisplayHeight();
float GetDisplayAspectRatio();
// Writes the display to an image file, its format chosen by the extension; reports its own failures.
bool RenderScreenshotToFile(std::string path, DisplayScreenshotMode mode, u8 quality, bool compress_on_thread,
                            bool show_osd_message);

} // namespace GPU
