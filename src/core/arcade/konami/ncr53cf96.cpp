/*
 * Turns register accesses and DMA blocks into SCSI transactions with one target. The CPU fills the
 * FIFO and writes a select command; after a delay, a timing event takes the command block out of
 * the FIFO and hands it to the target, which answers through StartDataIn, StartDataOut or a
 * Complete function. A transfer command then raises the DMA request, and the DMA callbacks move
 * the bytes until FinishTransfer. Everything works on one static record per traits type, and
 * reading the interrupt register acknowledges a step and lets the next queued command run. Until
 * Initialize has run, writes are ignored and reads return all ones.
 */
#include "core/arcade/konami/ncr53cf96.h"
#include "core/arcade/konami/konami_gq_scsi_target.h"
#include "core/arcade/konami/konami_gv_scsi_target.h"

#include "core/board_hooks.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Konami {

namespace {

constexpr u32 IRQ_LINE = 10;
constexpr u32 FIFO_SIZE = 16;
constexpr u32 CPU_CLOCK = 33868800;
constexpr u32 CONTROLLER_CLOCK = 16000000;

// Bits of the status register. The interrupt bit is kept here as well, but a register read takes
// bit 7 from interruptPending instead.
constexpr u8 STATUS_INTERRUPT = 0x80;
constexpr u8 STATUS_GROSS_ERROR = 0x40;
constexpr u8 STATUS_COUNT_ZERO = 0x10;
constexpr u8 STATUS_PHASE_MASK = 0x07;

constexpr u8 INT_SCSI_RESET = 0x80;
constexpr u8 INT_DISCONNECT = 0x20;
constexpr u8 INT_BUS_SERVICE = 0x10;
constexpr u8 INT_FUNCTION_COMPLETE = 0x08;

// Reasons stored in stop_code by DeferCommand. STOP_LAST_REASON is the upper bound a loaded state
// is checked against.
constexpr u8 STOP_CONTROLLER_COMMAND = 2;
constexpr u8 STOP_INCOMPLETE_COMMAND = 3;
constexpr u8 STOP_LAST_REASON = 4;

// Controller clocks at 16 MHz as CPU ticks, rounded up, then scaled by the CPU clock ratio.
u64 ScaledControllerClocks(u32 clocks)
{
  // The product needs 64 bits: the default reset delay of 260 clocks times CPU_CLOCK is already
  // about 8.8 billion. Adding the divisor minus one rounds up, so 260 clocks (550.37 ticks) become
  // 551.
  u64 ticks = (static_cast<u64>(clocks) * CPU_CLOCK + CONTROLLER_CLOCK - 1) / CONTROLLER_CLOCK;
  const u32 numerator = System::GetCPUClockRatioNumerator();
  const u32 denominator = System::GetCPUClockRatioDenominator();
  // An unset or 1:1 ratio skips the second scaling, which also keeps a zero denominator out of the
  // division.
  if (numerator != 0 && denominator != 0 && numerator != denominator)
    ticks = (ticks * numerator + denominator - 1) / denominator;
  return ticks;
}

u32 ControllerClocksToTicks(u32 clocks, u32 minimum)
{
  return std::max(static_cast<u32>(ScaledControllerClocks(clocks)), minimum);
}

// The longest delay: the reset's 130 clocks at the largest clock conversion factor a state can hold.
constexpr u32 MOST_DELAY_CLOCKS = 130 * 255;

// Static members of a template exist once per Traits, so the two boards get separate records and
// events without sharing anything.
template<typename Traits>
struct Instance
{
  static inline NCR53CF96State<Traits> state = {};
  static inline std::unique_ptr<TimingEvent> resetEvent;
  static inline std::unique_ptr<TimingEvent> selectionEvent;
  static inline std::unique_ptr<TimingEvent> disconnectEvent;
};

void Disarm(const std::unique_ptr<TimingEvent>& event)
{
  // The pointer is null until Initialize has created the event, so Reset and Shutdown can call
  // this at any time.
  if (event && event->IsActive())
    event->Deactivate();
}

void Arm(const std::unique_ptr<TimingEvent>& event, u32 ticks)
{
  if (!event)
    return;
  // An event that is already running is stopped first, so arming it again restarts the full delay.
  event->Deactivate();
  // The limit is worked out again at each arming because the scaled value depends on the current
  // CPU clock ratio.
  event->SetMostTicksAhead(std::max<u64>(ScaledControllerClocks(MOST_DELAY_CLOCKS), 1));
  event->SetPeriodAndSchedule(ticks);
}

// Program-start values of the record.
template<typename Traits>
void ClearRecord(NCR53CF96State<Traits>& s)
{
  // This also clears initialised and the media block. A caller that wants the registers to keep
  // answering has to set initialised again, as Initialize and the chip reset command do.
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  s.transferCountMask = 0xFFFF;
  s.clockConversion = 2;
  s.syncPeriod = 5;
  Traits::Target::ResetMedia(s.media);
}

// The flag belongs to the controller record, so it is saved with the state, and a chip reset
// command does not make the message appear again.
template<typename Traits>
void WarnOnce(bool& logged, const char* event)
{
  if (logged)
    return;
  logged = true;
  if (LOGLEVEL::Warning <= Log::GetLogLevel())
    Log::WriteFormattedWithFunction(Traits::CHANNEL, "Warning", LOGLEVEL::Warning, "{}.NCR53CF96 {} canonical_set='{}'",
                                    Traits::BOARD, event, NCR53CF96<Traits>::CanonicalSet());
}

// The body is compiled only for traits with LOGS_LIFECYCLE, which leaves the calls empty for the
// GQ board.
template<typename Traits>
void LogLifecycle(const char* event)
{
  if constexpr (Traits::LOGS_LIFECYCLE)
  {
    if (LOGLEVEL::Dev <= Log::GetLogLevel())
      Log::WriteFormatted(Traits::CHANNEL, LOGLEVEL::Dev, "{}.NCR53CF96 {} canonical_set='{}'", Traits::BOARD, event,
                          NCR53CF96<Traits>::CanonicalSet());
  }
}

void SetLine(bool high)
{
  InterruptController::SetLineState(IRQ_LINE, high);
}

void SetDMARequest(bool request)
{
  DMA::SetRequest(DMA::Channel::PIO, request);
}

// Only the indices are cleared; the old bytes stay in the array and are unreachable while the
// count is zero.
template<typename Traits>
void EmptyFIFO(NCR53CF96State<Traits>& s)
{
  s.fifoRead = 0;
  s.fifoWrite = 0;
  s.fifoCount = 0;
}

template<typename Traits>
void PushFIFO(NCR53CF96State<Traits>& s, u8 value)
{
  // A byte written to a full FIFO is dropped and the sixteen queued bytes stay as they are.
  if (s.fifoCount == FIFO_SIZE)
  {
    WarnOnce<Traits>(s.fifoOverflowLogged, "fifo_overflow");
    return;
  }
  s.fifo[s.fifoWrite] = value;
  s.fifoWrite = (s.fifoWrite + 1) % FIFO_SIZE;
  s.fifoCount++;
}

template<typename Traits>
u32 PopFIFO(NCR53CF96State<Traits>& s, u32 width)
{
  if (s.fifoCount == 0)
  {
    WarnOnce<Traits>(s.fifoUnderflowLogged, "fifo_underflow");
    return 0;
  }
  // A wide read takes as many bytes as are there, first byte lowest. With 0x12 and 0x34 queued, a
  // width of 4 returns 0x3412 and empties the FIFO.
  const u32 count = std::min<u32>(width, s.fifoCount);
  u32 value = 0;
  for (u32 i = 0; i < count; i++)
  {
    value |= static_cast<u32>(s.fifo[s.fifoRead]) << (8 * i);
    s.fifoRead = (s.fifoRead + 1) % FIFO_SIZE;
  }
  s.fifoCount -= static_cast<u8>(count);
  // Emptying the FIFO while the target's status is ready marks that status as consumed.
  if (s.fifoCount == 0 && s.statusReady && !s.statusConsumed)
    s.statusConsumed = true;
  return value;
}

template<typename Traits>
void ClearResponse(NCR53CF96State<Traits>& s)
{
  std::memset(s.response, 0, sizeof(s.response));
  s.responseLength = 0;
  s.responsePosition = 0;
  s.responseRemaining = 0;
}

// The phase constant and the status bits are separate arguments because the two codings differ:
// the COMMAND phase is 4 in the record but shows as 2 in the status register, and DATA_OUT is 2
// but shows as 0.
template<typename Traits>
void SetPhase(NCR53CF96State<Traits>& s, u8 phase, u8 statusBits)
{
  s.phase = phase;
  s.status = static_cast<u8>((s.status & ~STATUS_PHASE_MASK) | statusBits);
}

// Internal steps of the controller, kept out of the public class. They call back into NCR53CF96
// for interrupts and completions, while the class calls Execute's helpers here for the queue.
template<typename Traits>
struct Ops
{
  using C = NCR53CF96<Traits>;
  using I = Instance<Traits>;
  using Target = typename Traits::Target;

  static void Execute(u8 value, u32 pc);

  // The queue moves on; a command that reaches the first slot from the second runs, as on the chip.
  static void AdvanceQueue(u32 pc)
  {
    // Callers check that the count is not zero, since the decrement below would wrap. Going from 2
    // to 1 promotes the second command; going from 1 to 0 just leaves the queue empty.
    auto& s = I::state;
    const bool promoted = (s.commandQueueCount == 2);
    s.commandQueueCount--;
    if (!promoted)
      return;
    s.commandQueue[0] = s.commandQueue[1];
    Execute(s.commandQueue[0], pc);
  }

  static void MaybeAdvanceAfterCommand(u32 pc)
  {
    const auto& s = I::state;
    // A command that raised an interrupt or started DMA keeps its slot, so the one behind it waits
    // until the interrupt register is read. Commands that finish at once give up their slot here.
    if (!s.interruptPending && !s.dmaActive && s.commandQueueCount != 0)
      AdvanceQueue(pc);
  }

  static void WriteCommand(u8 value, u32 pc)
  {
    auto& s = I::state;
    // Matches 0x02 and 0x03 with or without the DMA bit. Both resets bypass the queue and replace
    // whatever it held, so they work even when two commands are waiting.
    if ((value & 0x7E) == 0x02)
    {
      s.commandQueue[0] = value;
      s.commandQueueCount = 1;
      Execute(value, pc);
      return;
    }
    // A third command is refused: it is dropped and only the gross error bit tells the driver.
    if (s.commandQueueCount == 2)
    {
      s.status |= STATUS_GROSS_ERROR;
      return;
    }
    s.commandQueue[s.commandQueueCount++] = value;
    // Only a command that lands in the empty first slot runs now; one in the second slot runs when
    // AdvanceQueue promotes it.
    if (s.commandQueueCount == 1)
      Execute(value, pc);
  }

  // Chooses the action from the data phase the target has opened. Without the DMA bit the command
  // is handled as a command-complete request.
  static void TransferInformation()
  {
    auto& s = I::state;
    if (!s.dmaCommand)
    {
      InitiatorCommandComplete();
      return;
    }
    const bool readRun = Target::IsReadRunActive(s.media);
    if (s.dataInActive || readRun)
    {
      // A reply with nothing left to send must not raise a DMA request. A zero-length reply on the
      // GV board arrives here with data-in active and length 0, and goes straight to the status
      // phase.
      if (readRun || s.responsePosition < s.responseLength)
        StartDMA();
      else
        C::FinishTransfer();
      return;
    }
    if (s.dataOutActive)
    {
      StartDMA();
      return;
    }
    // With no data phase open, the bus is reported as being in the status phase, and the next
    // command can fetch the status.
    SetPhase(s, NCR53CF96Phase::STATUS, 3);
    s.sequenceStep = 0;
    C::RaiseInterrupt(INT_FUNCTION_COMPLETE);
  }

  static void StartDMA()
  {
    I::state.dmaActive = true;
    SetDMARequest(true);
  }

  static void InitiatorCommandComplete()
  {
    auto& s = I::state;
    // The status and message bytes are queued only into an empty FIFO, so leftover bytes are not
    // mixed with them and a repeated command does not queue them twice while they are unread.
    if (s.statusReady && s.fifoCount == 0)
    {
      PushFIFO(s, s.targetStatus);
      PushFIFO(s, s.targetMessage);
    }
    s.phase = NCR53CF96Phase::MESSAGE_IN;
    s.status |= 7;
    s.sequenceStep = 6;
    if (s.statusReady)
      s.statusPending = false;
    C::RaiseInterrupt(INT_FUNCTION_COMPLETE);
  }

  static void MessageAccepted()
  {
    auto& s = I::state;
    s.sequenceStep = 2;
    s.statusReady = false;
    // A connected target leaves the bus after a short delay and DisconnectEvent raises the
    // interrupt. Without a connection there is nothing to wait for, and bus service is raised at
    // once.
    s.disconnectPending = s.connected;
    if (s.connected)
    {
      Arm(I::disconnectEvent, C::DisconnectDelay());
      return;
    }
    SetPhase(s, NCR53CF96Phase::BUS_FREE, 0);
    C::RaiseInterrupt(INT_BUS_SERVICE);
  }

  // Drops the target's status, sense data, reply and any transfer in progress, and lowers the DMA
  // request along with dmaActive so that the two stay in step.
  static void ClearTransferState()
  {
    auto& s = I::state;
    s.targetStatus = 0;
    s.targetMessage = 0;
    s.senseKey = 0;
    s.senseCode = 0;
    s.senseQualifier = 0;
    s.statusPending = false;
    s.statusReady = false;
    s.statusConsumed = false;
    ClearResponse(s);
    s.dataInActive = false;
    s.dataOutActive = false;
    s.dmaActive = false;
    Target::ClearRuns(s.media);
    SetDMARequest(false);
  }

  // Completes a SCSI bus reset. In contrast to the chip reset command, it leaves the configuration
  // registers, clock factor and transfer count as they are and clears only the connection, the
  // command queue, the FIFO and the transfer.
  static void ResetEvent(void*, u32, u32)
  {
    // The event is scheduled with a period, so each callback disarms it first to make it fire
    // once.
    Disarm(I::resetEvent);
    auto& s = I::state;
    if (!s.initialised || !s.resetPending)
      return;
    Disarm(I::selectionEvent);
    Disarm(I::disconnectEvent);
    s.selectionPc = 0;
    s.connected = false;
    s.disconnectPending = false;
    s.resetPending = false;
    s.selectionPending = false;
    s.dmaCommand = false;
    s.command = 0;
    s.commandQueueCount = 0;
    EmptyFIFO(s);
    std::memset(s.cdb, 0, sizeof(s.cdb));
    s.cdbLength = 0;
    s.unitReady = Target::IsMediumPresent();
    ClearTransferState();
    SetPhase(s, NCR53CF96Phase::BUS_FREE, 0);
    LogLifecycle<Traits>("reset_bus_completed");
    // This configuration bit suppresses the reset interrupt: the reset has taken effect, but the
    // driver is not told.
    if (s.config1 & 0x40)
    {
      LogLifecycle<Traits>("reset_interrupt_suppressed");
      return;
    }
    s.status |= STATUS_INTERRUPT;
    // Causes not yet acknowledged survive the bus reset, and the new one is added to them. The
    // line is raised only when there were none, because otherwise it is already high.
    const u8 previous = s.interrupt;
    s.interrupt |= INT_SCSI_RESET;
    s.interruptPending = true;
    if (previous == 0)
      SetLine(true);
    LogLifecycle<Traits>("reset_interrupt_asserted");
  }

  static void SelectionEvent(void*, u32, u32)
  {
    Disarm(I::selectionEvent);
    if (I::state.initialised)
      C::ExecuteTargetCommand();
  }

  static void DisconnectEvent(void*, u32, u32)
  {
    Disarm(I::disconnectEvent);
    auto& s = I::state;
    // The disconnect may have been cancelled since it was armed, for instance by a new selection,
    // so both flags are checked again.
    if (!s.initialised || !s.disconnectPending || !s.connected)
      return;
    s.connected = false;
    s.dataInActive = false;
    Target::ClearRuns(s.media);
    s.dmaActive = false;
    SetDMARequest(false);
    // 0x78 keeps bits 3 to 6, which include gross error and count zero, and drops the old phase
    // bits.
    s.status = static_cast<u8>((s.status & 0x78) | STATUS_INTERRUPT);
    s.interruptPending = true;
    s.phase = NCR53CF96Phase::BUS_FREE;
    C::RaiseInterrupt(INT_DISCONNECT);
  }

  // Command block length of an opcode's group; 0 for the groups the controller cannot take.
  static u32 CDBLength(u8 opcode)
  {
    // The top three bits of the opcode select its group. Opcode 0x28 gives group 1 and therefore
    // 10 bytes. The longest result, 12, is exactly the size of the cdb array.
    switch (opcode >> 5)
    {
      case 0:
        return 6;
      case 1:
      case 2:
        return 10;
      case 5:
        return 12;
      default:
        return 0;
    }
  }

  // Moves the command block from the FIFO into the record and marks the target as connected. On
  // failure it requests a stop, sets gross error and leaves the FIFO and the connection untouched,
  // and the target is not run.
  static bool CaptureCDB(u32 pc)
  {
    auto& s = I::state;
    if (s.fifoCount <= 1)
    {
      C::DeferCommand("selection_without_cdb", STOP_INCOMPLETE_COMMAND, pc);
      s.status |= STATUS_GROSS_ERROR;
      return false;
    }
    // The first queued byte precedes the command block and is skipped, hence the + 1.
    const u8 opcode = s.fifo[(s.fifoRead + 1) % FIFO_SIZE];
    const u32 length = CDBLength(opcode);
    // The count has to exceed the length because of that leading byte: a 10-byte block needs at
    // least 11 bytes queued.
    if (length == 0 || s.fifoCount <= length)
    {
      C::DeferCommand("unsupported_or_incomplete_cdb", STOP_INCOMPLETE_COMMAND, pc);
      s.status |= STATUS_GROSS_ERROR;
      return false;
    }
    std::memset(s.cdb, 0, sizeof(s.cdb));
    for (u32 i = 0; i < length; i++)
      s.cdb[i] = s.fifo[(s.fifoRead + 1 + i) % FIFO_SIZE];
    s.cdbLength = static_cast<u8>(length);
    // Bytes queued behind the command block are discarded too, so the status bytes pushed later
    // find an empty FIFO.
    EmptyFIFO(s);
    s.connected = true;
    // A new selection cancels a disconnect still pending from the previous command, which would
    // otherwise cut off this one.
    s.disconnectPending = false;
    Disarm(I::disconnectEvent);
    s.phase = NCR53CF96Phase::COMMAND;
    s.status = static_cast<u8>((s.status & 0xF8) | 2);
    s.sequenceStep = (opcode == 0x00) ? 6 : 4;
    return true;
  }

  // Rebuilds the timing events from the pending flags after a state load. The record holds no
  // remaining time, so each pending delay starts over in full.
  static void ArmEvents()
  {
    const auto& s = I::state;
    Disarm(I::resetEvent);
    Disarm(I::selectionEvent);
    Disarm(I::disconnectEvent);
    if (s.resetPending)
      Arm(I::resetEvent, C::ResetDelay());
    if (s.selectionPending)
      Arm(I::selectionEvent, C::SelectionDelay());
    if (s.disconnectPending && s.connected)
      Arm(I::disconnectEvent, C::DisconnectDelay());
  }

  static void CreateEvent(std::unique_ptr<TimingEvent>& event, const char* name, TimingEventCallback callback)
  {
    // Shutdown disarms the events but keeps the objects, so a later Initialize finds them here and
    // reuses them.
    if (event)
    {
      Disarm(event);
      return;
    }
    // The period of 1 is only an initial value; Arm sets the real delay before the event runs.
    event = std::make_unique<TimingEvent>(name, 1, 1, callback, &I::state);
  }

  static void DoFields(StateWrapper& sw, NCR53CF96State<Traits>& s);
  static bool IsValid(const NCR53CF96State<Traits>& s);
};

template<typename Traits>
void Ops<Traits>::Execute(u8 value, u32 pc)
{
  auto& s = I::state;
  s.command = value;
  s.dmaCommand = (value & 0x80) != 0;
  if (s.dmaCommand)
  {
    // Each DMA command reloads the counter from the start value, so the driver can repeat a
    // transfer of the same size without writing the count again. The mask limits it to 16 or 24
    // bits.
    s.transferCount = s.transferCountStart & s.transferCountMask;
    s.status &= static_cast<u8>(~STATUS_COUNT_ZERO);
  }
  else
  {
    s.transferCount = 0;
  }

  // The DMA bit is masked off, so 0x10 and 0x90 reach the same case and differ only through
  // dmaCommand.
  switch (value & 0x7F)
  {
    case 0x00:
    case 0x44:
      break;
    case 0x01:
      EmptyFIFO(s);
      break;
    case 0x02:
      // Reset wipes the whole record including initialised and the queue. The flag is set again
      // below, and with an empty queue the advance at the end does nothing.
      C::Reset(true, true);
      s.initialised = true;
      break;
    case 0x03:
      s.resetPending = true;
      Arm(I::resetEvent, C::ResetDelay());
      // Returning here keeps the command in its queue slot until its event has run; the select
      // command below does the same.
      return;
    case 0x10:
      TransferInformation();
      break;
    case 0x11:
      InitiatorCommandComplete();
      break;
    case 0x12:
      MessageAccepted();
      break;
    case 0x42:
      s.selectionPending = true;
      // The program counter is stored because the target runs later from the event, where the
      // address of the writing instruction is no longer at hand.
      s.selectionPc = pc;
      s.sequenceStep = 0;
      Arm(I::selectionEvent, C::SelectionDelay());
      return;
    default:
      C::DeferCommand("unimplemented_controller_command", STOP_CONTROLLER_COMMAND, pc);
      break;
  }
  MaybeAdvanceAfterCommand(pc);
}

// Serves both saving and loading, so the order of these calls is the state format: moving or
// inserting one shifts everything after it. The last_controller_command and last_target_command
// fields of the stop record are not stored; DoState derives them again.
template<typename Traits>
void Ops<Traits>::DoFields(StateWrapper& sw, NCR53CF96State<Traits>& s)
{
  sw.Do(&s.initialised);
  sw.DoBytes(s.fifo, sizeof(s.fifo));
  sw.Do(&s.fifoRead);
  sw.Do(&s.fifoWrite);
  sw.Do(&s.fifoCount);
  sw.Do(&s.transferCountStart);
  sw.Do(&s.transferCount);
  sw.Do(&s.transferCountMask);
  sw.Do(&s.command);
  sw.DoBytes(s.commandQueue, sizeof(s.commandQueue));
  for (u8* field : {&s.commandQueueCount, &s.status, &s.interrupt, &s.sequenceStep, &s.config1, &s.config2, &s.config3,
                    &s.config4, &s.clockConversion, &s.syncPeriod, &s.syncOffset, &s.busId, &s.selectTimeout,
                    &s.register15})
    sw.Do(field);
  sw.Do(&s.testModeLatch);
  sw.Do(&s.dmaCommand);
  sw.Do(&s.interruptPending);
  sw.Do(&s.phase);
  sw.DoBytes(s.cdb, sizeof(s.cdb));
  sw.Do(&s.cdbLength);
  sw.Do(&s.unitReady);
  for (u8* field : {&s.targetStatus, &s.targetMessage, &s.senseKey, &s.senseCode, &s.senseQualifier})
    sw.Do(field);
  sw.Do(&s.statusPending);
  sw.Do(&s.statusReady);
  sw.Do(&s.statusConsumed);
  sw.DoBytes(s.response, sizeof(s.response));
  sw.Do(&s.responseLength);
  sw.Do(&s.responsePosition);
  sw.Do(&s.responseRemaining);
  sw.Do(&s.dataInActive);
  sw.Do(&s.dataOutActive);
  sw.Do(&s.dmaActive);
  Target::DoState(sw, s.media);
  sw.Do(&s.stop.stop_pending);
  sw.Do(&s.stop.stop_reported);
  sw.Do(&s.stop.stop_code);
  for (bool* flag : {&s.firstAccessSeen, &s.fifoOverflowLogged, &s.fifoUnderflowLogged, &s.unimplementedLogged,
                     &s.resetPending, &s.selectionPending})
    sw.Do(flag);
  sw.Do(&s.selectionPc);
  sw.Do(&s.connected);
  sw.Do(&s.disconnectPending);
}

// Checks the loaded values that index arrays or set copy lengths before the record is used.
// Keeping responsePosition at or below responseLength matters because the DMA functions subtract
// one from the other without a sign.
template<typename Traits>
bool Ops<Traits>::IsValid(const NCR53CF96State<Traits>& s)
{
  constexpr u32 SIZE = Traits::RESPONSE_SIZE;
  const bool phaseValid = s.phase <= 4 || s.phase == 6 || s.phase == 7;
  return s.fifoRead < FIFO_SIZE && s.fifoWrite < FIFO_SIZE && s.fifoCount <= FIFO_SIZE && s.commandQueueCount <= 2 &&
         s.cdbLength <= sizeof(s.cdb) && s.responseLength <= SIZE && s.responsePosition <= s.responseLength &&
         s.responseRemaining <= SIZE && phaseValid && s.stop.stop_code <= STOP_LAST_REASON &&
         Target::IsValid(s.media);
}

} // namespace

template<typename Traits>
typename NCR53CF96<Traits>::State& NCR53CF96<Traits>::GetState()
{
  return Instance<Traits>::state;
}

template<typename Traits>
const char* NCR53CF96<Traits>::CanonicalSet()
{
  const char* name = nullptr;
  // The lifecycle trait doubles as the board selector here, since it is true only for GV. Both the
  // board record and its name may be null, and both cases give an empty string.
  if constexpr (Traits::LOGS_LIFECYCLE)
    name = BoardHooks::g_installed.konami_gv ? BoardHooks::g_installed.konami_gv->set_name : nullptr;
  else
    name = BoardHooks::g_installed.konami_gq ? BoardHooks::g_installed.konami_gq->set_name : nullptr;
  return name ? name : "";
}

template<typename Traits>
u32 NCR53CF96<Traits>::ResetDelay()
{
  // The clock conversion register holds three bits, so a factor of 8 is written as 0 and is turned
  // back into 8 here. With the default factor 2 the reset takes 260 controller clocks, or 551 CPU
  // ticks at a 1:1 clock ratio.
  const u32 c = GetState().clockConversion ? GetState().clockConversion : 8;
  return ControllerClocksToTicks(130 * c, 0);
}

template<typename Traits>
u32 NCR53CF96<Traits>::SelectionDelay()
{
  const u32 c = GetState().clockConversion ? GetState().clockConversion : 8;
  // With factor 2 this is 19 * 2 + 6 = 44 clocks, or 94 CPU ticks at a 1:1 ratio.
  return ControllerClocksToTicks(19 * c + 6, 1);
}

template<typename Traits>
u32 NCR53CF96<Traits>::DisconnectDelay()
{
  const u32 c = GetState().clockConversion ? GetState().clockConversion : 8;
  // One conversion period: 2 clocks with the default factor, rounded up to 5 CPU ticks at a 1:1
  // ratio.
  return ControllerClocksToTicks(c, 1);
}

template<typename Traits>
void NCR53CF96<Traits>::Initialize()
{
  using O = Ops<Traits>;
  using I = Instance<Traits>;
  Traits::Target::Initialize();
  O::CreateEvent(I::resetEvent, Traits::RESET_EVENT, &O::ResetEvent);
  O::CreateEvent(I::selectionEvent, Traits::SELECTION_EVENT, &O::SelectionEvent);
  O::CreateEvent(I::disconnectEvent, Traits::DISCONNECT_EVENT, &O::DisconnectEvent);
  // Reset clears initialised with the rest of the record, so the flag can only be set after it.
  Reset(false, false);
  I::state.initialised = true;
  LogLifecycle<Traits>("initialized");
}

template<typename Traits>
void NCR53CF96<Traits>::Shutdown()
{
  using I = Instance<Traits>;
  auto& s = I::state;
  // Read before ClearRecord wipes it, so that shutting down a controller that was not running logs
  // nothing.
  const bool wasInitialised = s.initialised;
  s.interruptPending = false;
  Disarm(I::resetEvent);
  Disarm(I::selectionEvent);
  Disarm(I::disconnectEvent);
  SetDMARequest(false);
  SetLine(false);
  ClearRecord(s);
  Traits::Target::Shutdown();
  if (wasInitialised)
    LogLifecycle<Traits>("shutdown");
}

// Returns the record to its start values, with events stopped and both lines low. The low three
// bits of config1 survive in each case; the flags choose whether the bus settings and the one-shot
// flags do too. The record is left uninitialised, and the caller decides whether to enable it.
template<typename Traits>
void NCR53CF96<Traits>::Reset(bool keepBusSettings, bool keepOneShotFlags)
{
  using I = Instance<Traits>;
  auto& s = I::state;
  Disarm(I::resetEvent);
  Disarm(I::selectionEvent);
  Disarm(I::disconnectEvent);
  SetDMARequest(false);
  SetLine(false);

  // These values have to be copied out before ClearRecord zeroes the record.
  const u8 busId = s.busId;
  const u8 selectTimeout = s.selectTimeout;
  const u8 ownId = s.config1 & 7;
  // The restore below goes by index, so the order here and there must match.
  const bool flags[] = {s.firstAccessSeen,     s.fifoOverflowLogged, s.fifoUnderflowLogged,
                        s.unimplementedLogged, s.stop.stop_pending,  s.stop.stop_reported};

  ClearRecord(s);
  s.config1 = ownId;
  if (keepBusSettings)
  {
    s.busId = busId;
    s.selectTimeout = selectTimeout;
  }
  if (keepOneShotFlags)
  {
    s.firstAccessSeen = flags[0];
    s.fifoOverflowLogged = flags[1];
    s.fifoUnderflowLogged = flags[2];
    s.unimplementedLogged = flags[3];
    s.stop.stop_pending = flags[4];
    s.stop.stop_reported = flags[5];
  }
  s.phase = NCR53CF96Phase::BUS_FREE;
  s.status = 0;
}

template<typename Traits>
u32 NCR53CF96<Traits>::ReadRegister(u32 width, u32 offset)
{
  auto& s = GetState();
  if (!s.initialised)
    return 0xFFFFFFFFu;
  if (!s.firstAccessSeen)
  {
    s.firstAccessSeen = true;
    LogLifecycle<Traits>("first_register_access");
  }

  // Registers sit two bytes apart: offset 0x0A selects register 5.
  switch ((offset >> 1) & 0xF)
  {
    case 0:
      // Reads return the running counter, while writes to the same registers set the start value
      // for the next DMA command.
      return s.transferCount & 0xFF;
    case 1:
      return (s.transferCount >> 8) & 0xFF;
    case 2:
      // The only register for which the access width matters; it sets how many bytes leave the
      // FIFO.
      return PopFIFO(s, width);
    case 3:
      return s.command;
    case 4:
      return (s.interruptPending ? STATUS_INTERRUPT : 0u) | (s.status & 0x7Fu);
    case 5:
    {
      // Reading this register is the acknowledgement. It also clears the sequence step and the
      // gross error bit, so a driver has to read registers 4 and 6 first if it needs them.
      const u8 value = s.interrupt;
      s.interrupt = 0;
      s.sequenceStep = 0;
      s.status &= 0x3F;
      s.interruptPending = false;
      // The line has to drop before the queue advances: the promoted command may raise a new
      // interrupt at once, and lowering the line afterwards would lose it.
      SetLine(false);
      // A read that finds no cause acknowledges nothing and so does not release the running
      // command's slot.
      if (value != 0 && s.commandQueueCount != 0)
        Ops<Traits>::AdvanceQueue(0);
      return value;
    }
    case 6:
      return s.sequenceStep;
    case 7:
      return s.fifoCount & 0x1Fu;
    case 8:
      return s.config1;
    case 11:
      return s.config2;
    case 12:
      return s.config3;
    case 13:
      return s.config4;
    case 14:
      return (s.transferCount >> 16) & 0xFF;
    default:
      // Registers 9, 10 and 15 end up here.
      return 0xFF;
  }
}

template<typename Traits>
void NCR53CF96<Traits>::WriteRegister(u32 width, u32 offset, u32 value, u32 pc)
{
  (void)width;
  auto& s = GetState();
  if (!s.initialised)
    return;
  if (!s.firstAccessSeen)
  {
    s.firstAccessSeen = true;
    LogLifecycle<Traits>("first_register_access");
  }

  const u8 byte = static_cast<u8>(value);
  switch ((offset >> 1) & 0xF)
  {
    case 0:
      // Each count register replaces its own byte and keeps the other two. Writing 0x00 to
      // register 0 and 0x08 to register 1 gives 0x000800, or 2048 bytes. The value takes effect
      // with the next DMA command.
      s.transferCountStart = (s.transferCountStart & 0x00FFFF00u) | byte;
      break;
    case 1:
      s.transferCountStart = (s.transferCountStart & 0xFFFF00FFu) | (static_cast<u32>(byte) << 8);
      break;
    case 2:
      PushFIFO(s, byte);
      break;
    case 3:
      Ops<Traits>::WriteCommand(byte, pc);
      break;
    case 4:
      // Registers 4 to 7 mean something else when written than when read: a write sets bus
      // parameters, a read returns status, interrupt causes, sequence step and FIFO count.
      s.busId = byte & 7;
      break;
    case 5:
      s.selectTimeout = byte;
      break;
    case 6:
      s.syncPeriod = byte & 0x1F;
      break;
    case 7:
      s.syncOffset = byte & 0x0F;
      break;
    case 8:
      s.config1 = byte;
      // The latch is only set here; writing the register again without this bit does not clear it,
      // but a reset of the record does.
      if (byte & 0x08)
        s.testModeLatch = true;
      break;
    case 9:
      // Only three bits are kept, so 8 is stored as 0; the delay functions read 0 as 8.
      s.clockConversion = byte & 7;
      break;
    case 10:
      break;
    case 11:
      s.config2 = byte;
      // This bit widens the transfer counter from 16 to 24 bits. The start value is not trimmed
      // here but when a command loads it.
      s.transferCountMask = (byte & 0x08) ? 0xFFFFFFu : 0xFFFFu;
      break;
    case 12:
      s.config3 = byte;
      break;
    case 13:
      s.config4 = byte;
      break;
    case 14:
      s.transferCountStart = (s.transferCountStart & 0x0000FFFFu) | (static_cast<u32>(byte) << 16);
      break;
    case 15:
      s.register15 = byte;
      break;
  }
}

// Adds causes to the interrupt register. The line rises only with the first one; later causes join
// it and are all returned by the single read that acknowledges them.
template<typename Traits>
void NCR53CF96<Traits>::RaiseInterrupt(u8 bits)
{
  auto& s = GetState();
  const u8 previous = s.interrupt;
  s.status |= STATUS_INTERRUPT;
  s.interrupt |= bits;
  s.interruptPending = true;
  if (previous == 0)
    SetLine(true);
}

template<typename Traits>
void NCR53CF96<Traits>::AdvanceTransferCount(u32 bytes)
{
  auto& s = GetState();
  if (!s.dmaCommand)
    return;
  // A counter of 0 stands for the largest count: with the 16-bit mask it is 65536, so a 2048-byte
  // block leaves 0xF800.
  const u32 t = (s.transferCount != 0) ? s.transferCount : s.transferCountMask + 1;
  // A block larger than the rest of the count stops at zero instead of wrapping, which then sets
  // the count-zero bit below.
  s.transferCount = (t < bytes) ? 0 : ((t - bytes) & s.transferCountMask);
  if (s.transferCount == 0)
    s.status |= STATUS_COUNT_ZERO;
}

// Ends a command without a data phase. The status and message bytes only wait in the record; a
// later command-complete request puts them into the FIFO.
template<typename Traits>
void NCR53CF96<Traits>::CompleteWithGood()
{
  auto& s = GetState();
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.dataInActive = false;
  s.dataOutActive = false;
  Traits::Target::ClearRuns(s.media);
  s.statusReady = true;
  s.statusConsumed = false;
  s.sequenceStep = 6;
  s.status = static_cast<u8>((s.status & 0x78) | STATUS_INTERRUPT);
  s.interruptPending = true;
  s.phase = NCR53CF96Phase::BUS_FREE;
  RaiseInterrupt(INT_FUNCTION_COMPLETE | INT_BUS_SERVICE);
}

template<typename Traits>
void NCR53CF96<Traits>::CompleteWithCheckCondition(u8 senseKey, u8 senseCode)
{
  auto& s = GetState();
  s.senseKey = senseKey;
  s.senseCode = senseCode;
  s.senseQualifier = 0;
  CompleteWithGood();
  // Has to follow CompleteWithGood, which zeroes the target status. The value 2 is the SCSI CHECK
  // CONDITION status, after which the host normally asks for the sense data stored above.
  s.targetStatus = 2;
}

// Opens a data-in phase for a reply the target has already placed in response, which is why the
// buffer is not cleared here. No data moves until the driver issues a DMA transfer command.
template<typename Traits>
void NCR53CF96<Traits>::StartDataIn(u32 length)
{
  auto& s = GetState();
  // The length is limited to the buffer, 512 bytes for GQ and 255 for GV, so that the later copy
  // cannot read past it.
  s.responseLength = static_cast<u16>(std::min(length, Traits::RESPONSE_SIZE));
  s.responsePosition = 0;
  s.responseRemaining = s.responseLength;
  // For a length of 0, GQ leaves data-in inactive and shows the status phase, while GV enters
  // data-in with nothing to send.
  s.dataInActive = (length != 0) || !Traits::ZERO_LENGTH_REPLY_TO_STATUS;
  s.dataOutActive = false;
  Traits::Target::ClearRuns(s.media);
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.statusReady = false;
  const u8 phase =
    (length != 0 || !Traits::ZERO_LENGTH_REPLY_TO_STATUS) ? NCR53CF96Phase::DATA_IN : NCR53CF96Phase::STATUS;
  s.phase = phase;
  s.status = static_cast<u8>((s.status & 0x78) | phase | STATUS_INTERRUPT);
  s.sequenceStep = 4;
  RaiseInterrupt(INT_FUNCTION_COMPLETE | INT_BUS_SERVICE);
}

template<typename Traits>
void NCR53CF96<Traits>::StartDataOut(u32 length)
{
  auto& s = GetState();
  // The buffer receives the host's parameter list, so remains of an earlier reply are wiped first.
  ClearResponse(s);
  s.responseLength = static_cast<u16>(std::min(length, Traits::RESPONSE_SIZE));
  s.responsePosition = 0;
  s.responseRemaining = s.responseLength;
  s.dataInActive = false;
  s.dataOutActive = (length != 0);
  Traits::Target::ClearRuns(s.media);
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.statusReady = false;
  if (length == 0)
  {
    CompleteWithGood();
    return;
  }
  s.sequenceStep = 4;
  // The phase bits stay 0, which is how SCSI codes data-out; the record's own phase constant for
  // it is 2.
  s.status = static_cast<u8>((s.status & 0x78) | STATUS_INTERRUPT);
  s.phase = NCR53CF96Phase::DATA_OUT;
  RaiseInterrupt(INT_FUNCTION_COMPLETE | INT_BUS_SERVICE);
}

// Closes a data phase from either direction and moves the bus to status. It leaves targetStatus
// and targetMessage alone, so the values set when the phase began are the ones the driver fetches
// next.
template<typename Traits>
void NCR53CF96<Traits>::FinishTransfer()
{
  auto& s = GetState();
  s.dmaActive = false;
  SetDMARequest(false);
  s.dataInActive = false;
  s.dataOutActive = false;
  Traits::Target::ClearRuns(s.media);
  ClearResponse(s);
  s.statusReady = true;
  s.sequenceStep = 0;
  // 0x83 is the interrupt bit plus phase 3, status.
  s.status = static_cast<u8>((s.status & 0x78) | 0x83);
  s.interruptPending = true;
  s.phase = NCR53CF96Phase::STATUS;
  RaiseInterrupt(INT_BUS_SERVICE);
}

template<typename Traits>
void NCR53CF96<Traits>::DeferCommand(const char* reason, u8 stopReason, u32 pc)
{
  auto& s = GetState();
  // Only the log line is limited to once; the stop request below is made on each call.
  if (!s.unimplementedLogged)
  {
    s.unimplementedLogged = true;
    if (LOGLEVEL::Error <= Log::GetLogLevel())
      Log::WriteFormattedWithFunction(
        Traits::CHANNEL, "Error", LOGLEVEL::Error,
        "{}.NCR53CF96 deferred_command canonical_set='{}' reason='{}' command=0x{:02X} phase={} pc=0x{:08X}",
        Traits::BOARD, CanonicalSet(), reason, s.command, s.phase, pc);
  }
  s.stop.stop_code = stopReason;
  s.stop.stop_pending = true;
  s.stop.last_controller_command = s.command;
  s.stop.last_target_command = s.cdb[0];
}

template<typename Traits>
void NCR53CF96<Traits>::ExecuteTargetCommand()
{
  auto& s = GetState();
  if (!s.selectionPending)
    return;
  // The request is consumed before the target runs, so one selection leads to one execution.
  s.selectionPending = false;
  const u32 pc = s.selectionPc;
  s.selectionPc = 0;
  if (!Ops<Traits>::CaptureCDB(pc))
    return;
  Traits::Target::Execute(pc);
}

template<typename Traits>
void NCR53CF96<Traits>::LoadReadSector(u32* destination, u32 wordCount)
{
  if (wordCount == 0)
    return;
  const u32 bytes = wordCount * 4;
  // The destination is zeroed first, so a read without active DMA, or the part of a block beyond
  // the reply's end, yields zeros instead of old memory.
  std::memset(destination, 0, bytes);
  auto& s = GetState();
  if (!s.initialised || !s.dmaActive)
    return;
  u8* out = reinterpret_cast<u8*>(destination);
  // While a read run is active, the target supplies the sector data and the response buffer is not
  // used.
  if (Traits::Target::IsReadRunActive(s.media))
  {
    Traits::Target::ReadRun(out, bytes);
    return;
  }
  if (!s.dataInActive || s.responsePosition >= s.responseLength)
    return;
  const u32 n = std::min<u32>(s.responseLength - s.responsePosition, bytes);
  std::memcpy(out, s.response + s.responsePosition, n);
  s.responsePosition = static_cast<u16>(s.responsePosition + n);
  // The counter moves by the whole block and not by the bytes copied. Reading a 36-byte reply as
  // 16 words copies 36 bytes, leaves 28 zeros and counts 64.
  AdvanceTransferCount(bytes);
  // The reply ends with the block that carries its last byte, whatever the counter says.
  if (s.responsePosition == s.responseLength)
    FinishTransfer();
}

template<typename Traits>
void NCR53CF96<Traits>::DMAWrite(const u32* source, u32 wordCount)
{
  auto& s = GetState();
  if (wordCount == 0 || !s.initialised || !s.dmaActive || !s.dataOutActive)
    return;
  const u32 bytes = wordCount * 4;
  const u8* in = reinterpret_cast<const u8*>(source);
  if (Traits::Target::IsWriteRunActive(s.media))
  {
    Traits::Target::WriteRun(in, bytes);
    return;
  }
  // Bytes beyond the expected list are ignored, which keeps the copy inside the response buffer.
  const u32 n = std::min<u32>(s.responseLength - s.responsePosition, bytes);
  std::memcpy(s.response + s.responsePosition, in, n);
  s.responsePosition = static_cast<u16>(s.responsePosition + n);
  AdvanceTransferCount(bytes);
  // Both conditions are needed: the list must be complete and the counter run out. With 24 bytes
  // expected and a count of 32, the transfer stays open after 24 bytes until the last 8 have been
  // taken.
  if (s.responsePosition == s.responseLength && (s.status & STATUS_COUNT_ZERO))
  {
    // The target has to read the list first, because FinishTransfer clears the response buffer.
    Traits::Target::ApplyParameterList();
    FinishTransfer();
  }
}

template<typename Traits>
bool NCR53CF96<Traits>::DoState(StateWrapper& sw)
{
  using O = Ops<Traits>;
  auto& s = GetState();
  if (sw.IsWriting())
  {
    O::DoFields(sw, s);
    return !sw.HasError();
  }

  // Loading goes into a copy, so a damaged or invalid state leaves the running controller as it
  // was. Starting from the current record gives fields that are not in the stream a defined value.
  auto loaded = std::make_unique<State>(s);
  O::DoFields(sw, *loaded);
  if (sw.HasError() || !O::IsValid(*loaded))
    return false;
  // The values are copied into the existing record instead of replacing it, because FillBoardHooks
  // has handed out pointers to its members.
  s = *loaded;
  s.stop.last_controller_command = s.command;
  s.stop.last_target_command = s.cdb[0];
  // The DMA request and the timing events live outside the record and have to be brought in line
  // with the loaded flags.
  SetDMARequest(s.dmaActive);
  O::ArmEvents();
  return true;
}

// The member definitions exist only in this source file, so each traits type needs an
// instantiation here, matching the extern declaration in the header.
template class NCR53CF96<GQScsiTraits>;
template class NCR53CF96<GVScsiTraits>;

} // namespace Konami
