/*
 * Interprets command, address and data cycles against an image held in memory. A command selects
 * what ReadData returns and which operation is pending, the address cycles then set column and
 * page, and written data collects in a page buffer. Programming and erasing take two commands,
 * 0x80 then 0x10 or 0x60 then 0xD0, and a different command in between drops or replaces the
 * operation. Both finish within the confirming command, so the status reads ready at once.
 */
#include "core/arcade/namco_system10/namco_system10_nand.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <algorithm>

namespace NamcoSystem10 {
namespace {

enum : u8
{
  MODE_IDLE = 0,
  MODE_READ_DATA = 1,
  MODE_READ_ID = 2,
  MODE_READ_STATUS = 3,
};

enum : u8
{
  PENDING_NONE = 0,
  PENDING_PROGRAM = 1,
  PENDING_ERASE = 2,
};

enum : u8
{
  POINTER_FIRST_HALF = 0x00,
  POINTER_SECOND_HALF = 0x01,
  POINTER_SPARE = 0x50,
};

constexpr u16 LAST_COLUMN = NANDDevice::PAGE_SIZE - 1;
constexpr u16 SPARE_COLUMN = 0x200;
constexpr u8 MAKER_CODE = 0xEC;
constexpr u8 STATUS_READY = 0xC0; // ready, not write-protected, no failure

} // namespace

bool NANDDevice::LoadImage(std::vector<u8> new_image, Error* error)
{
  if (new_image.size() == SMALL_IMAGE_SIZE)
  {
    // 1024 blocks of 32 pages are 32768 pages, so a row needs 15 bits and the mask keeps 7 of the
    // high byte. The larger chip's 65536 pages use all 16.
    block_count = 1024;
    device_code = 0x73;
    row_high_mask = 0x7F;
  }
  else if (new_image.size() == LARGE_IMAGE_SIZE)
  {
    block_count = 2048;
    device_code = 0x75;
    row_high_mask = 0xFF;
  }
  else
  {
    Error::SetStringFmt(error, "Namco System 10 MEM(N) NAND image has invalid size {} (expected {} or {}).",
                        new_image.size(), SMALL_IMAGE_SIZE, LARGE_IMAGE_SIZE);
    return false;
  }
  image = std::move(new_image);
  dirty = false;
  ResetState();
  return true;
}

void NANDDevice::ResetState()
{
  mode = MODE_IDLE;
  read_pointer = POINTER_FIRST_HALF;
  column = 0;
  page = 0;
  id_index = 0;
  id_address_ok = false;
  pending = PENDING_NONE;
  page_buffer.fill(0xFF);
}

bool NANDDevice::IsPageUsable() const
{
  // Guards each access to the image: it fails before an image is loaded and for a page out of
  // range, which a loaded state could hold.
  return block_count != 0 && image.size() == u64{block_count} * BLOCK_SIZE &&
         page < u32{block_count} * PAGES_PER_BLOCK;
}

void NANDDevice::WriteCommand(u8 command)
{
  id_index = 0;
  switch (command)
  {
    case POINTER_FIRST_HALF:
    case POINTER_SECOND_HALF:
    case POINTER_SPARE:
      pending = PENDING_NONE;
      // The pointer also outlives a following 0x80, so 0x50 before 0x80 directs the programming to
      // the spare bytes.
      read_pointer = command;
      mode = MODE_READ_DATA;
      break;

    case 0x80:
      mode = MODE_IDLE;
      pending = PENDING_PROGRAM;
      column = 0;
      page = 0;
      // Columns that receive no data stay 0xFF, which leaves the image's bytes unchanged when the
      // buffer is ANDed in.
      page_buffer.fill(0xFF);
      break;

    case 0x10:
      if (pending == PENDING_PROGRAM && IsPageUsable())
        ConfirmProgram();
      mode = MODE_IDLE;
      pending = PENDING_NONE;
      break;

    case 0x60:
      mode = MODE_IDLE;
      pending = PENDING_ERASE;
      page = 0;
      break;

    case 0xD0:
      if (pending == PENDING_ERASE && IsPageUsable())
        ConfirmErase();
      mode = MODE_IDLE;
      pending = PENDING_NONE;
      break;

    case 0x70:
      pending = PENDING_NONE;
      mode = MODE_READ_STATUS;
      break;

    case 0x90:
      mode = MODE_READ_ID;
      id_address_ok = false;
      pending = PENDING_NONE;
      break;

    case 0xFF:
      ResetState();
      break;

    default:
      mode = MODE_IDLE;
      pending = PENDING_NONE;
      break;
  }
}

// Programming can only clear bits.
void NANDDevice::ConfirmProgram()
{
  u8* bytes = image.data() + size_t{page} * PAGE_SIZE;
  for (u32 i = 0; i < PAGE_SIZE; i++)
  {
    // For example, 0xF0 in the image and 0x3C in the buffer give 0x30. The image becomes dirty
    // only if a byte really changes.
    const u8 value = bytes[i] & page_buffer[i];
    dirty |= (value != bytes[i]);
    bytes[i] = value;
  }
  // The second-half pointer lasts for one operation, while the spare pointer stays until another
  // command changes it.
  if (read_pointer == POINTER_SECOND_HALF)
    read_pointer = POINTER_FIRST_HALF;
}

void NANDDevice::ConfirmErase()
{
  // Rounds down to the block's first page: page 37 erases pages 32-63.
  const auto block = image.begin() + size_t{page & ~(PAGES_PER_BLOCK - 1)} * PAGE_SIZE;
  if (std::all_of(block, block + BLOCK_SIZE, [](u8 value) { return value == 0xFF; }))
    return;
  std::fill(block, block + BLOCK_SIZE, u8{0xFF});
  dirty = true;
}

void NANDDevice::WriteAddress(u8 value)
{
  id_index = 0;
  if (mode == MODE_READ_ID)
  {
    id_address_ok = (value == 0x00);
    return;
  }
  if (pending != PENDING_PROGRAM && mode != MODE_READ_DATA)
    return;
  // An address of 0x13 gives column 0x203 for the spare area, where only the low four bits count,
  // 0x113 for the second half and 0x13 for the first.
  if (read_pointer == POINTER_SPARE)
    column = SPARE_COLUMN + (value & 0x0F);
  else if (read_pointer == POINTER_SECOND_HALF)
    column = 0x100 + value;
  else
    column = value;
}

// The low cycle also clears bit 15, so the row cycles come low byte first.
void NANDDevice::WriteRowLow(u8 value)
{
  // Any pending operation accepts row cycles, since an erase is addressed by row alone.
  if (mode != MODE_READ_DATA && pending == PENDING_NONE)
    return;
  page = (page & 0x7F00) | value;
}

void NANDDevice::WriteRowHigh(u8 value)
{
  if (mode != MODE_READ_DATA && pending == PENDING_NONE)
    return;
  page = (page & 0xFF) | (u32{static_cast<u8>(value & row_high_mask)} << 8);
}

void NANDDevice::WriteData(u8 value)
{
  // Data past column 527 is dropped; it does not wrap to the start of the page.
  if (pending != PENDING_PROGRAM || column > LAST_COLUMN)
    return;
  page_buffer[column] &= value;
  column++;
}

u8 NANDDevice::ReadData()
{
  switch (mode)
  {
    case MODE_READ_STATUS:
      return STATUS_READY;

    case MODE_READ_ID:
    {
      if (!id_address_ok)
        return 0xFF;
      const u32 index = id_index++;
      return (index == 0) ? MAKER_CODE : (index == 1) ? device_code : 0xFF;
    }

    case MODE_READ_DATA:
    {
      if (!IsPageUsable() || column > LAST_COLUMN)
        return 0xFF;
      const u8 value = image[size_t{page} * PAGE_SIZE + column];
      // After column 527 the read runs on into the next page: page 4 continues at page 5, from
      // column 0 or, with the spare pointer, from 0x200. After page 31 the mode goes idle and
      // reads give 0xFF until a new command.
      if (column++ != LAST_COLUMN)
        return value;
      if ((page % PAGES_PER_BLOCK) == PAGES_PER_BLOCK - 1)
      {
        // Sequential reads stop at the end of a block.
        mode = MODE_IDLE;
        return value;
      }
      page++;
      if (read_pointer == POINTER_SPARE)
      {
        column = SPARE_COLUMN;
      }
      else
      {
        column = 0;
        read_pointer = POINTER_FIRST_HALF;
      }
      return value;
    }

    default:
      return 0xFF;
  }
}

bool NANDDevice::DoState(StateWrapper& sw)
{
  sw.Do(&mode);
  sw.Do(&read_pointer);
  sw.Do(&column);
  sw.Do(&page);
  sw.Do(&id_index);
  sw.Do(&id_address_ok);
  sw.Do(&pending);
  for (u8& byte : page_buffer)
    sw.DoByte(&byte);
  if (sw.HasError())
    return false;
  // Only mode and pending are range-checked on loading; page and column are checked where they are
  // used.
  return !sw.IsReading() || (mode <= MODE_READ_STATUS && pending <= PENDING_ERASE);
}

} // namespace NamcoSystem10
