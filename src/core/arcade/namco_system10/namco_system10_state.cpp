// The System 10 board's save-state section ("S10Board"): the cartridge, the base-board registers,
// the cabinet models and the sections of the fitted daughterboards, written and read by one function.
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade/namco_system10/namco_system10_subcpu.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <string_view>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

// RegistersInRange accepts values up to and including these limits; the first two match the last
// states listed for FlashState::mode and I2CState::receiver_state.
constexpr u8 MAX_FLASH_MODE = 10;
constexpr u8 MAX_I2C_STATE = 3;
constexpr u8 MAX_ID_BIT_INDEX = 7;

// These bits are written to the state as one byte, so moving one changes what existing states
// mean.
enum PresenceBit : u8
{
  PRESENT_EXIO = 1u << 0,
  PRESENT_ATAPI = 1u << 1,
  PRESENT_MEM_P3 = 1u << 2,
  PRESENT_MGEXIO = 1u << 3,
  PRESENT_PDRIVE = 1u << 4,
  PRESENT_CYBER_LEAD = 1u << 5,
};

// A runtime with only the EXIO and P-DRIVE boards fitted gives 0x01 | 0x10 = 0x11.
u8 PresenceMask(const RuntimeState& runtime)
{
  return static_cast<u8>((runtime.exio ? PRESENT_EXIO : 0) | (runtime.atapi ? PRESENT_ATAPI : 0) |
                         (runtime.mem_p3 ? PRESENT_MEM_P3 : 0) | (runtime.mgexio ? PRESENT_MGEXIO : 0) |
                         (runtime.pdrive ? PRESENT_PDRIVE : 0) | (runtime.cyber_lead_present ? PRESENT_CYBER_LEAD : 0));
}

// Carries the command state and bank registers of the program flash. The image and flash_dirty do
// not pass through here.
void DoFlashState(StateWrapper& sw, RuntimeState& runtime)
{
  FlashState& flash = runtime.flash;
  sw.Do(&runtime.memm_bank);
  sw.Do(&runtime.memm_direct);
  sw.Do(&flash.mode);
  sw.Do(&flash.status);
  // Passing the flag through a bool limits it to 0 or 1 whatever byte it held: a lock of 5 is
  // stored as true and becomes 1, both in the stream and in the live field.
  const auto do_flag = [&sw](u8& flag) {
    bool set = flag != 0;
    sw.Do(&set);
    flag = set ? 1 : 0;
  };
  do_flag(flash.master_lock);
  for (u8& lock : flash.block_locks)
    do_flag(lock);
  sw.Do(&flash.configuration);
  for (u32* field : {&flash.command_address, &flash.buffer_block, &flash.buffer_start, &flash.buffer_count,
                     &flash.buffer_index})
    sw.Do(field);
  for (u16& word : flash.buffer_data)
    sw.Do(&word);
}

void DoRegisterState(StateWrapper& sw, RuntimeState& runtime)
{
  I2CState& i2c = runtime.i2c;
  for (u8* line : {&i2c.master_scl, &i2c.master_sda, &i2c.device_scl, &i2c.device_sda, &i2c.previous_scl,
                   &i2c.previous_sda, &i2c.receiver_state, &i2c.bits})
    sw.Do(line);
  sw.Do(&i2c.bit_index);
  sw.Do(&runtime.test_previous);
  sw.Do(&runtime.test_latched);
  sw.Do(&runtime.watchdog_frames);
  sw.Do(&runtime.atapi_dma_request);
  sw.Do(&runtime.pdrive_outputs);
  sw.Do(&runtime.punch_detector.previous);
  sw.DoBytes(runtime.trackball.buffer.data(), runtime.trackball.buffer.size());
  sw.Do(&runtime.trackball.length);
  sw.Do(&runtime.cyber_lead_ready);
  // The signed index travels as an unsigned byte. A loaded 0xFF turns into -1 here, and
  // RegistersInRange casts it back to 255, so its single upper limit also rejects negative values.
  u8 id_bit_index = static_cast<u8>(runtime.id_bit_index);
  sw.Do(&id_bit_index);
  runtime.id_bit_index = static_cast<s8>(id_bit_index);
  sw.Do(&runtime.id_byte_counter);
  sw.Do(&runtime.irq_status);
}

// The loaded registers are in range: a command state of the flash and the I2C receiver, and buffer
// positions, that the devices can continue from.
bool RegistersInRange(const RuntimeState& runtime)
{
  const FlashState& flash = runtime.flash;
  const I2CState& i2c = runtime.i2c;
  // While idle or receiving (0 and 1) the index must name a bit from 7 to 0; in the two
  // acknowledge states it must be exactly -1. A receiver_state above 3 can pass this line with -1
  // and is caught by its own limit below.
  const bool i2c_index_ok = i2c.receiver_state <= 1 ? (i2c.bit_index >= 0 && i2c.bit_index <= 7) : i2c.bit_index == -1;
  // buffer_count and buffer_index may equal BUFFER_WORDS: 16 is a full buffer, or the position
  // just after word 15.
  return flash.mode <= MAX_FLASH_MODE && flash.buffer_count <= FlashState::BUFFER_WORDS &&
         flash.buffer_index <= FlashState::BUFFER_WORDS && i2c.receiver_state <= MAX_I2C_STATE && i2c_index_ok &&
         static_cast<u8>(runtime.id_bit_index) <= MAX_ID_BIT_INDEX && runtime.trackball.length <= TrackballLink::PACKET_SIZE;
}

// Runs the sections in table order, which is also their order in the stream. An absent board adds
// no bytes, so DoState must match the presence mask first; otherwise reading and writing would
// walk different rows.
bool DoBoardSections(StateWrapper& sw, RuntimeState& runtime)
{
  struct Section
  {
    bool present;
    std::string_view name;
    bool (*save)(StateWrapper& sw, RuntimeState& runtime);
  };
  // The lambdas capture nothing, which lets them convert to plain function pointers. They
  // dereference their board without a check and rely on the present flag in the same row.
  const Section sections[] = {
    {runtime.exio != nullptr, "EXIO", [](StateWrapper& s, RuntimeState& r) { return r.exio->DoState(s); }},
    {runtime.atapi != nullptr, "CD-ROM", [](StateWrapper& s, RuntimeState& r) { return r.atapi->DoState(s); }},
    {runtime.mem_p3 != nullptr, "MEM(P3)", [](StateWrapper& s, RuntimeState& r) { return r.mem_p3->DoState(s); }},
    {runtime.mgexio != nullptr, "MGEXIO", [](StateWrapper& s, RuntimeState& r) { return r.mgexio->DoState(s); }},
    {runtime.pdrive != nullptr, "P-DRIVE", [](StateWrapper& s, RuntimeState& r) { return r.pdrive->DoState(s); }},
    {runtime.cyber_lead_present, "Cyber Lead",
     [](StateWrapper& s, RuntimeState& r) { return CyberLead::DoState(r.cabinet, s); }},
  };
  for (const Section& section : sections)
  {
    if (section.present && !section.save(sw, runtime))
    {
      ERROR_LOG("System 10 {} state failed.", section.name);
      return false;
    }
  }
  return true;
}

} // namespace

bool DoState(StateWrapper& sw)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime || !sw.DoMarker("S10Board"))
    return false;
  // The kind is loaded into a copy, so the running cartridge keeps its own. A MEM(N) state (1)
  // offered to a MEM(M) board (2) stops here, before a register is overwritten.
  u8 kind = static_cast<u8>(runtime->cartridge_kind);
  sw.Do(&kind);
  if (sw.IsReading() && (sw.HasError() || kind != static_cast<u8>(runtime->cartridge_kind)))
    return false;

  sw.Do(&runtime->memn_control);
  sw.Do(&runtime->memn_chip_select);
  sw.DoBytes(runtime->cartridge_ram.data(), runtime->cartridge_ram.size());
  // The number of devices is not in the stream; the loop relies on the running cartridge having as
  // many as the saved one.
  for (NANDDevice& nand : runtime->nand_devices)
  {
    if (!nand.DoState(sw))
      return false;
  }
  DoFlashState(sw, *runtime);
  DoRegisterState(sw, *runtime);
  if (sw.IsReading() && (sw.HasError() || !RegistersInRange(*runtime)))
    return false;

  if (!runtime->punch_target.DoState(sw) || !runtime->punch_detector.DoState(sw) ||
      !runtime->punching_bag.DoState(sw) || !runtime->mgexio_cabinet.DoState(sw) ||
      !CyberLead::DoCabinetIOState(runtime->cyber_lead_io, sw) || !DoSubCPUEventFlag(sw, GetBaseboardIOEvent()) ||
      !DoSubCPUEventFlag(sw, GetCabinetIOEvent()))
  {
    return false;
  }

  // The mask is loaded into a copy and compared with the fitted boards. When writing, the
  // comparison holds by itself and only a stream error can fail this step.
  u8 presence = PresenceMask(*runtime);
  sw.Do(&presence);
  if (sw.HasError() || presence != PresenceMask(*runtime))
    return false;
  if (!DoBoardSections(sw, *runtime))
    return false;
  // The fetch path is pointed at the images again only after every section has loaded.
  if (sw.IsReading())
    AttachCartridgeView(runtime);
  return !sw.HasError();
}

} // namespace NamcoSystem10
