// The NCR53CF96 SCSI controller of the Konami GQ and GV boards, initiator side, with the one
// target behind it. Both boards use the same code; a traits record holds what differs. Each
// instance is a file-scope singleton that its board initialises, resets and routes accesses to.
#pragma once

#include "core/board_hooks.h"

#include "common/types.h"

#include <cstring>

class StateWrapper;

namespace Konami {

// The GQ hard disk's media block: the 512-byte sector and the read and write runs.
struct GQHardDiskMedia
{
  u8 sectorBuffer[512];
  u32 readLba;
  u16 readBlocks;
  u32 readBytes;
  u32 readDone;
  u32 sectorPosition;
  bool readActive;
  bool writeActive;
  u32 writeLba;
  u16 writeBlocks;
  u32 writeBytes;
  u32 writeDone;
  u32 writePosition;
  bool sectorLoaded;
};

// The GV CD-ROM drive's media block: the CD audio control page and the read run of 2048-byte blocks.
struct GVCDROMMedia
{
  u8 channelSelect[4];
  u8 volume[4];
  u8 sectorBuffer[2048];
  u32 readLba;
  u16 readBlocks;
  u32 readBytes;
  u32 readDone;
  u32 sectorPosition;
  bool readActive;
  bool sectorLoaded;
};

// Copies one DMA block of a read run out of the media's sector buffer, loading each block with
// load(media) when it is first needed; a block is done when its last byte left.
template<u32 BLOCK_SIZE, typename Media, typename Load>
void CopyReadRun(Media& m, u8* destination, u32 bytes, Load&& load)
{
  u32 offset = 0;
  while (offset < bytes && m.readBlocks > 0)
  {
    if (!m.sectorLoaded)
    {
      load(m);
      m.sectorLoaded = true;
    }
    const u32 n = (bytes - offset < BLOCK_SIZE - m.sectorPosition) ? bytes - offset : BLOCK_SIZE - m.sectorPosition;
    std::memcpy(destination + offset, m.sectorBuffer + m.sectorPosition, n);
    offset += n;
    m.sectorPosition += n;
    m.readDone += n;
    if (m.sectorPosition == BLOCK_SIZE)
    {
      m.readLba++;
      m.readBlocks--;
      m.sectorPosition = 0;
      m.sectorLoaded = false;
    }
  }
}

struct GQHardDiskTarget;
struct GVCDROMTarget;

struct GQScsiTraits
{
  static constexpr const char* CHANNEL = "KonamiGQScsi";
  static constexpr const char* BOARD = "KonamiGQ";
  static constexpr const char* RESET_EVENT = "Konami GQ NCR53CF96 Reset";
  static constexpr const char* SELECTION_EVENT = "Konami GQ NCR53CF96 Selection";
  static constexpr const char* DISCONNECT_EVENT = "Konami GQ NCR53CF96 Disconnect";
  static constexpr u32 RESPONSE_SIZE = 512;
  // A zero-length reply goes straight to the status phase; the GV drive enters data in instead.
  static constexpr bool ZERO_LENGTH_REPLY_TO_STATUS = true;
  static constexpr bool LOGS_LIFECYCLE = false;
  using Media = GQHardDiskMedia;
  using Target = GQHardDiskTarget;
};

struct GVScsiTraits
{
  static constexpr const char* CHANNEL = "KonamiGVScsi";
  static constexpr const char* BOARD = "KonamiGV";
  static constexpr const char* RESET_EVENT = "Konami GV NCR53CF96 Reset";
  static constexpr const char* SELECTION_EVENT = "Konami GV NCR53CF96 Selection";
  static constexpr const char* DISCONNECT_EVENT = "Konami GV NCR53CF96 Disconnect";
  static constexpr u32 RESPONSE_SIZE = 255;
  static constexpr bool ZERO_LENGTH_REPLY_TO_STATUS = false;
  static constexpr bool LOGS_LIFECYCLE = true;
  using Media = GVCDROMMedia;
  using Target = GVCDROMTarget;
};

// The controller record; its field order is the save-state order.
template<typename Traits>
struct NCR53CF96State
{
  bool initialised;
  u8 fifo[16];
  u8 fifoRead;
  u8 fifoWrite;
  u8 fifoCount;
  u32 transferCountStart;
  u32 transferCount;
  u32 transferCountMask;
  u8 command;
  u8 commandQueue[2];
  u8 commandQueueCount;
  u8 status;
  u8 interrupt;
  u8 sequenceStep;
  u8 config1;
  u8 config2;
  u8 config3;
  u8 config4;
  u8 clockConversion;
  u8 syncPeriod;
  u8 syncOffset;
  u8 busId;
  u8 selectTimeout;
  u8 register15;
  bool testModeLatch;
  bool dmaCommand;
  bool interruptPending;
  u8 phase;
  u8 cdb[12];
  u8 cdbLength;
  bool unitReady;
  u8 targetStatus;
  u8 targetMessage;
  u8 senseKey;
  u8 senseCode;
  u8 senseQualifier;
  bool statusPending;
  bool statusReady;
  bool statusConsumed;
  u8 response[Traits::RESPONSE_SIZE];
  u16 responseLength;
  u16 responsePosition;
  u16 responseRemaining;
  bool dataInActive;
  bool dataOutActive;
  bool dmaActive;
  typename Traits::Media media;
  // stopRequested, stopReported and stopReason, as the expansion window takes them.
  BoardHooks::ScsiControlledStop stop;
  bool firstAccessSeen;
  bool fifoOverflowLogged;
  bool fifoUnderflowLogged;
  bool unimplementedLogged;
  bool resetPending;
  bool selectionPending;
  u32 selectionPc;
  bool connected;
  bool disconnectPending;
};

namespace NCR53CF96Phase {
inline constexpr u8 BUS_FREE = 0;
inline constexpr u8 DATA_IN = 1;
inline constexpr u8 DATA_OUT = 2;
inline constexpr u8 STATUS = 3;
inline constexpr u8 COMMAND = 4;
inline constexpr u8 MESSAGE_IN = 7;
} // namespace NCR53CF96Phase

template<typename Traits>
class NCR53CF96
{
public:
  using State = NCR53CF96State<Traits>;

  static void Initialize();
  static void Shutdown();
  static void Reset(bool keepBusSettings, bool keepOneShotFlags);

  static u32 ReadRegister(u32 width, u32 offset);
  static void WriteRegister(u32 width, u32 offset, u32 value, u32 pc);
  static void LoadReadSector(u32* destination, u32 wordCount);
  static void DMAWrite(const u32* source, u32 wordCount);
  static bool DoState(StateWrapper& sw);
  static void ExecuteTargetCommand();

  // Completions the target ends its commands with.
  static void CompleteWithGood();
  static void CompleteWithCheckCondition(u8 senseKey, u8 senseCode);
  static void StartDataIn(u32 length);
  static void StartDataOut(u32 length);
  static void AdvanceTransferCount(u32 bytes);
  static void FinishTransfer();
  static void RaiseInterrupt(u8 bits);
  // Logs the one-shot "deferred_command" error and requests a controlled stop.
  static void DeferCommand(const char* reason, u8 stopReason, u32 pc);

  // The canonical set of the running game as its board holds it; empty without one.
  static const char* CanonicalSet();
  // The controller's members of the board's hook record (BoardHooks::KonamiGQ or KonamiGV).
  template<typename Record>
  static void FillBoardHooks(Record* record)
  {
    record->scsi_stop = &GetState().stop;
    record->scsi_read_register = &ReadRegister;
    record->scsi_write_register = &WriteRegister;
    record->scsi_dma.active = &GetState().initialised;
    record->scsi_dma.dma_read = &LoadReadSector;
    record->scsi_dma.dma_write = &DMAWrite;
  }

  static State& GetState();

  static u32 ResetDelay();
  static u32 SelectionDelay();
  static u32 DisconnectDelay();
};

extern template class NCR53CF96<GQScsiTraits>;
extern template class NCR53CF96<GVScsiTraits>;

} // namespace Konami

using KonamiGQScsi = Konami::NCR53CF96<Konami::GQScsiTraits>;
using KonamiGVScsi = Konami::NCR53CF96<Konami::GVScsiTraits>;
