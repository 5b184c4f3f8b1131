// SPU: its register window at 0x1F801C00-0x1F801FFF, 512 KiB of sound RAM, 24 ADPCM voices,
// reverb, and the mixing of CD and board audio into the output stream.
#pragma once

#include "common/types.h"

#include <memory>
#include <span>

class AudioStream;
class StateWrapper;

namespace SPU {

inline constexpr u32 RAM_SIZE = 0x80000;
inline constexpr u32 RAM_MASK = RAM_SIZE - 1;
inline constexpr u32 NUM_VOICES = 24;
inline constexpr u32 SAMPLE_RATE = 44100;

// Machine life cycle.
void Initialize();
void Reset();
void Shutdown();
bool DoState(StateWrapper& sw);

u16 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u16 value);

// DMA channel 4 through the SPU's transfer FIFO.
void DMARead(u32* words, u32 word_count);
void DMAWrite(const u32* words, u32 word_count);

// Brings the output up to the current CPU time.
void GeneratePendingSamples();

// Recomputes the sample batch after a clock-ratio or control change.
void UpdateEventInterval(bool force);

// Re-times the sample event for the CPU clock ratio the machine clock now holds.
void UpdateCPUClockRatio();

// (Re)creates the output stream from the audio settings; a failure leaves a null stream.
void CreateOutputStream();
AudioStream* GetOutputStream();

// Output volume (percent) and gain (dB) for the current settings and machine state.
void GetOutputVolumeAndGain(u32* volume, s32* gain_db);
// Gives the output stream that volume and gain; nothing without a stream.
void ApplyOutputVolume();

// Sound RAM, for dumps.
std::span<const u8, RAM_SIZE> GetRAM();

// Debug window, drawn into the current ImGui frame.
void DrawDebugStateWindow();

} // namespace SPU
