// The ZN makers' sound and link daughterboards as the board runtime drives them. Each keeps its
// own state; Reset and Shutdown do nothing while the board is not active. The makers' set-ups
// start them with their ROM images; Initialize stops a running board first.
#pragma once

#include "common/types.h"

#include <span>
#include <vector>

class ADSP2181;
class Error;
class StateWrapper;

#define SONY_ZN_DAUGHTERBOARD(name)                                                                                  \
  namespace name {                                                                                                   \
  bool IsActive();                                                                                                   \
  void Reset();                                                                                                      \
  void Shutdown();                                                                                                   \
  bool DoState(StateWrapper& sw);                                                                                    \
  }

namespace SonyZN {
SONY_ZN_DAUGHTERBOARD(QSound)
SONY_ZN_DAUGHTERBOARD(TaitoFX1ASound)
SONY_ZN_DAUGHTERBOARD(TecmoCBAJSound)
SONY_ZN_DAUGHTERBOARD(TecmoGR2Link)
SONY_ZN_DAUGHTERBOARD(TaitoGNetComm)
SONY_ZN_DAUGHTERBOARD(AcclaimRAX)
} // namespace SonyZN
SONY_ZN_DAUGHTERBOARD(AtlusZN1Sound)
SONY_ZN_DAUGHTERBOARD(EightingRaizingSound)
SONY_ZN_DAUGHTERBOARD(TaitoFX1BZoom)

#undef SONY_ZN_DAUGHTERBOARD

// Sound output: each RenderAudio writes one stereo frame (silence while its board is stopped)
// and nothing when either pointer is null.
namespace SonyZN {
// The SPU's per-frame hook: routes to the installed board's sound.
void MixSoundBoardAudio(s32* left, s32* right);

namespace QSound {
bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error);
// The host's command byte: raises NMI unless one is still waiting for the Z80's latch read.
void WriteCommand(u8 command);
// Runs the Z80 up to the host's time.
void CatchUp();
// Runs the Z80 up to a target in its own cycles.
void Run(u64 target);
void RenderAudio(s32* left, s32* right);
// The Z80's memory and port hooks.
u8 ReadMemory(u16 address);
void WriteMemory(u16 address, u8 value);
u8 ReadPort(u8 port);
} // namespace QSound
namespace TaitoFX1ASound {
bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error);
// The host side of the TC0140SYT: the index port and the nibble port (low four bits count).
void WriteMasterPort(u8 value);
void WriteMasterComm(u8 value);
u8 ReadMasterComm();
// Brings the Z80 and the YM2610B up to `target` Z80 cycles.
void Run(u64 target);
void RenderAudio(s32* left, s32* right);
// The Z80's memory hooks and its side of the mailbox (0xE201).
u8 ReadMemory(u16 address);
void WriteMemory(u16 address, u8 value);
u8 ReadTC0140SYTSlave();
void WriteTC0140SYTSlave(u8 value);
} // namespace TaitoFX1ASound
// The Gallop Racer 2 link board: started by the Tecmo set-up on its "coh1002ml" sets, reached through
// EXP3 and run once a frame by the frame hook, which also drives its transport.
namespace TecmoGR2Link {
bool Initialize(std::span<const u8> program, Error* error);
void UpdateTransport();
// Runs the Z80 up to the host's time.
void Run();
u8 ReadMainData();
// Bit 1: a byte waits for the host; bit 0: the host may write.
u8 ReadMainStatus();
void MainDataWrite(u8 value);
// 1 or 2 raise the Z80's interrupt (data byte 0xE7) unless one waits for port 0x92.
void WriteMainIRQ(u8 value);
// The Z80's memory and port hooks.
u8 MemoryRead(u16 address);
void MemoryWrite(u16 address, u8 value);
u8 PortIn(u16 port);
void PortOut(u16 port, u8 value);
} // namespace TecmoGR2Link
// The G-Net communication board: attached by the G-Net set-up on its "coh3002t_comm" sets, polled by
// the frame hook and seen in EXP1 while attached and the system link is enabled.
namespace TaitoGNetComm {
void Attach(bool has_comm_pcb);
bool IsAttached();
void UpdateTransport();
void DeliverReceivedFrame(u8 index);
u32 ReadDPRAM(u32 width, u32 offset);
bool WriteDPRAM(u32 width, u32 offset, u32 value);
} // namespace TaitoGNetComm
namespace AcclaimRAX {
struct Frame
{
  s16 left;
  s16 right;
};
bool Initialize(std::span<const u8> rom, Error* error);
// The host's command word: raises the DSP's IRQ2 and lets it run 84 cycles.
void WriteHost(u16 value);
// Runs the DSP up to a target in its own cycles.
void Run(u64 target);
void RenderAudio(s32* left, s32* right);
// The DSP's data-memory (14-bit addresses), I/O and SPORT transmit hooks.
u16 ReadDataMemory(u16 address, u16 value);
void WriteDataMemory(u16 address, u16 value);
u16 ReadPort(u16 port, u16 value);
void WritePort(u16 port, u16 value);
void TransmitWritten(u32 port);
// What debuggers and tests look at: the DSP (null while stopped), its time in cycles, the
// autobuffer's output rate (0 while off) and the queued frames, oldest first.
ADSP2181* GetCore();
u64 GetDSPTime();
u32 GetOutputRate();
std::vector<Frame> GetQueuedFrames();
} // namespace AcclaimRAX

namespace TecmoCBAJSound {
bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error);
void Run();
void MainDataWrite(u8 value);
u8 ReadMainData();
// The host's status byte: 2 while the board has a byte for the host (after catching up).
u8 ReadMainStatus();
void RenderAudio(s32* left, s32* right);
// The Z80's memory and port hooks.
u8 ReadMemory(u16 address);
void WriteMemory(u16 address, u8 value);
u8 PortIn(u16 port);
void PortOut(u16 port, u8 value);
} // namespace TecmoCBAJSound
} // namespace SonyZN

namespace AtlusZN1Sound {
bool Initialize(std::vector<u8> program, std::vector<u8> samples, Error* error);
void WriteHost(u16 command);
void Run(u64 target);
void RenderAudio(s32* left, s32* right);
// The 68000's memory callbacks (24-bit addresses, big-endian).
u32 Read8(u32 address);
u32 Read16(u32 address);
u32 Read32(u32 address);
void Write8(u32 address, u32 value);
void Write16(u32 address, u32 value);
void Write32(u32 address, u32 value);
} // namespace AtlusZN1Sound

namespace EightingRaizingSound {
bool Initialize(std::vector<u8> program, std::vector<u8> samples, Error* error);
// Runs the 68000 up to the host's time.
void CatchUp();
void Run(u64 target);
// The host's two writes: the command byte, and the level-2 request held until acknowledged.
void WriteCommand(u8 value);
void RequestInterrupt();
void RenderAudio(s32* left, s32* right);
u32 Read8(u32 address);
u32 Read16(u32 address);
u32 Read32(u32 address);
void Write8(u32 address, u32 value);
void Write16(u32 address, u32 value);
void Write32(u32 address, u32 value);
} // namespace EightingRaizingSound

namespace TaitoFX1BZoom {
// The shared RAM is the installed board's ZOOM host RAM, which the board reads and writes.
bool Initialize(std::span<const u8> program, std::span<const u8> samples, std::span<u8> shared_ram);
// The board reset runs the catch-up first; the G-Net release from reset does not.
void Reset(bool catch_up);
// Runs the board up to the host's time.
void Run();
// The host's register select, data latch (gains) and control (MN10200 interrupt pin 0).
void WriteHostIndex(u8 value);
void WriteHostLatch(u16 value);
void WriteHostControl();
// The shared RAM as the host sees it.
u8 ReadHost(u32 offset);
void WriteHost(u32 offset, u8 value);
void RenderAudio(s32* left, s32* right);
// After a load, once the clock is in: false (logged) when the loaded host base lies beyond it.
bool CheckLoadedState();
} // namespace TaitoFX1BZoom
