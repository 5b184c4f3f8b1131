#include "core/arcade/cyber_lead_cabinet.h"

#include "common/state_wrapper.h"

namespace CyberLead {

CabinetState* g_displayed_cabinet = nullptr;

CabinetState::CabinetState() : led_board(std::make_unique<LEDBoard>())
{
}

CabinetState::~CabinetState() = default;

CabinetState& CabinetState::operator=(CabinetState&& other)
{
  link = other.link;
  four_button_layout = other.four_button_layout;
  if (this == &other)
    return *this;
  led_board = std::move(other.led_board);
  led_flash_path = std::move(other.led_flash_path);
  other.led_flash_path.clear();
  led_flash_record.path = std::move(other.led_flash_record.path);
  other.led_flash_record.path.clear();
  led_flash_record.contents_hash = other.led_flash_record.contents_hash;
  led_flash_record.recorded = other.led_flash_record.recorded;
  led_flash_record.file_existed = other.led_flash_record.file_existed;
  return *this;
}

// Stand-in until the LED board's processor is built: it only has its idle state to return to.
void ResetLEDCPU(LEDBoard* board)
{
  if (board)
    board->cpu_state = 0;
}

bool DoCabinetIOState(CabinetIO& io, StateWrapper& sw)
{
  sw.Do(&io.frame_active);
  sw.Do(&io.escape_pending);
  sw.DoBytes(io.frame.data(), io.frame.size());
  sw.Do(&io.frame_length);
  sw.DoBytes(io.receive.data(), io.receive.size());
  sw.Do(&io.receive_position);
  sw.Do(&io.receive_length);
  return !sw.HasError() && io.frame_length <= io.frame.size() && io.receive_length <= io.receive.size() &&
         io.receive_position <= io.receive_length;
}

// Stand-ins until the cabinet's I/O board is built: it answers nothing and saves nothing.
void ReadIOBoard(CabinetState&, Arcade::JVS::Response& response, std::span<const u8>)
{
  response = {};
}
bool DoState(CabinetState&, StateWrapper&)
{
  return true;
}

// Stand-ins until the cabinet's I/O board and LED link are built: nothing moves.
void UpdateCabinet(CabinetState&, u64, u32)
{
}
void ResetCabinetJVS(CabinetState&)
{
}
void ClearLEDLink(CabinetState&)
{
}

// Stand-in until the LED board's processor is built: busy whenever it is not between LED commands.
bool IsLEDBoardBusy(const CabinetState& cabinet)
{
  return cabinet.led_board && cabinet.led_board->cpu_state != 0 && cabinet.led_board->cpu_state != 6;
}

// Stand-ins until the LED board is built: no factory firmware is found, so the LED board stays off.
std::vector<u8> LoadFactoryLEDFirmware()
{
  return {};
}
bool InitializeLEDFlash(CabinetState&, const std::vector<u8>&, const std::string&)
{
  return false;
}

// Stand-in until the LED board is built: without LED firmware its flash never changes.
void SaveLEDFlash(CabinetState&)
{
}

} // namespace CyberLead
