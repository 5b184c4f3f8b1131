// The ATAPI CD-ROM drive that some Namco System 10 games read their disc from: an ATA task file,
// the packet commands over a CD image, PIO and DMA data-in, one interrupt line and one DMA-request
// line to its owner.
#pragma once

#include "common/types.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class CDImage;
class StateWrapper;
class TimingEvent;

class ATAPICDROM
{
public:
  // The owner's lines; a null function does nothing.
  struct Callbacks
  {
    void* user_data = nullptr;
    void (*interrupt_request)(void* user_data, u8 level) = nullptr;
    void (*dma_request)(void* user_data, u8 level) = nullptr;
  };

  enum class TransferState : u8
  {
    Idle = 0,
    ReceivingPacket = 1,
    DataIn = 2,  // drive to host
    DataOut = 3, // host to drive
  };

  static constexpr u32 PACKET_SIZE = 12;
  static constexpr u32 REGISTER_COUNT = 8;

  // The drive owns the image; without one every medium command fails NOT READY.
  explicit ATAPICDROM(std::unique_ptr<CDImage> image);
  ~ATAPICDROM();

  ATAPICDROM(const ATAPICDROM&) = delete;
  ATAPICDROM& operator=(const ATAPICDROM&) = delete;

  void SetCallbacks(const Callbacks& callbacks);

  // The host's register block, 16-bit registers by index: 0 data, 1 error/features, 2 sector
  // count (interrupt reason), 3 sector number, 4-5 byte count, 6 drive select, 7 status/command.
  u16 ReadRegister(u32 index);
  void WriteRegister(u32 index, u16 value);

  u16 ReadData();
  void ExecutePacket(u16 value);
  void ExecuteATACommand(u8 command);
  // A DMA block of 32-bit words, two data-port halves each (low half first); a half reads 0xFFFF
  // unless a DMA data-in transfer is running.
  void ReadDMAWords(u32* words, u32 word_count);

  // Board reset.
  void Reset();
  bool DoState(StateWrapper& sw);

  // The drive's disc; null without one.
  CDImage* GetImage() const { return m_image.get(); }
  TransferState GetTransferState() const { return m_transfer_state; }
  bool IsInterruptPending() const { return m_interrupt_pending; }
  bool IsDMARequestRaised() const { return m_dma_request_raised; }
  u32 GetInterruptPeriod() const { return m_interrupt_period; }

  // Sense key, additional sense code and qualifier.
  struct Sense
  {
    u8 key;
    u8 asc;
    u8 ascq;
  };

private:
  static void OnInterruptEvent(void* parameter, u32 ticks, u32 ticks_late);

  void WriteSignature();
  void ClearTransfer();
  void RaiseInterrupt();
  void SetInterruptLine(u8 level);
  void SetDMARequest(bool raised);
  void SetByteCount(u32 count);

  void CompleteCommand();
  void FailCommand(const Sense& sense);
  void BeginDataIn(std::vector<u8> buffer, std::optional<u32> allocation_length);
  void BeginDataOut(u32 byte_count);
  void FinishDataBlock();
  void DispatchPacket();

  void RequestSense();
  void Inquiry();
  void ModeSense(bool long_header);
  void ReadCapacity();
  void ReadSectors(u32 lba, u32 count);
  void ReadCD();
  void ReadTOC();
  void ReadSubChannel();
  void IdentifyPacketDevice();
  void AbortATACommand();

  bool IsRangeReadable(u32 lba, u32 count) const;
  template<typename SectorFunction>
  bool ReadRawSectors(u32 lba, u32 count, SectorFunction&& sector_function);
  u8 TrackControl(u32 track) const;
  u64 MaxTransferBufferSize() const;

  // Identity.
  std::string_view m_vendor;
  std::string_view m_product;
  std::string_view m_revision;

  Callbacks m_callbacks;
  std::unique_ptr<CDImage> m_image;
  std::unique_ptr<TimingEvent> m_interrupt_event;
  u32 m_interrupt_period = 1;

  TransferState m_transfer_state = TransferState::Idle;

  // Task file.
  u8 m_error = 0;
  u8 m_features = 0;
  u8 m_sector_count = 0; // read back as the interrupt reason
  u8 m_sector_number = 0;
  u8 m_byte_count_low = 0;
  u8 m_byte_count_high = 0;
  u8 m_drive_select = 0;
  u8 m_status = 0;
  u8 m_device_control = 0;

  bool m_interrupt_pending = false;
  bool m_dma_mode = false;
  bool m_dma_request_raised = false;

  std::array<u8, PACKET_SIZE> m_packet = {};
  u32 m_packet_bytes = 0;

  std::vector<u8> m_transfer_buffer;
  u64 m_transfer_position = 0;
  u64 m_transfer_limit = 0; // end of the bytes the host may take before the next interrupt

  u32 m_drq_block_size = 0;

  bool m_unit_attention = true;
  Sense m_sense = {};
};
