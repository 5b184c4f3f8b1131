/*
 * Copies a checked range of ROM bytes into a region, in one block when the layout is plain and
 * group by group otherwise. Errors name the board and the ROM.
 */
#include "core/arcade/rom_segment_copy.h"

#include "common/error.h"

#include <algorithm>

namespace ArcadeROMLayout
{

bool CopySegment(const SegmentTarget& target, u32 source_offset, u32 length, u32 destination, u32 group_size, u32 skip,
                 bool reverse)
{
  const size_t source_size = target.data.size();
  // Subtracting after the offset test avoids a sum that could wrap in 32 bits.
  if (source_offset > source_size || length > source_size - source_offset)
  {
    Error::SetStringFmt(target.error, "{} ROM '{}' segment exceeds its source data.", target.board, target.rom.name);
    return false;
  }
  if (group_size == 0)
  {
    Error::SetStringFmt(target.error, "{} ROM '{}' has an invalid group size of zero.", target.board, target.rom.name);
    return false;
  }

  if (length == 0)
    return true;

  // When every group fits, a plain layout is one copy and the others need no
  // check per group.
  const u8* source = target.data.data() + source_offset;
  const u64 stride = static_cast<u64>(group_size) + skip;
  const u64 last_group = (static_cast<u64>(length) - 1) / group_size;
  // With destination 0, length 5, group 2 and skip 2, the stride is 4 and the last group is number
  // 2, so the end is 8 + 1 = 9; the skip after the last group is not counted.
  const u64 last_end = destination + last_group * stride + (length - last_group * group_size);
  const bool all_fit = last_end <= target.region.size();
  if (all_fit && skip == 0 && !reverse)
  {
    std::copy_n(source, length, target.region.data() + destination);
    return true;
  }

  u64 offset = destination;
  for (u32 done = 0; done < length;)
  {
    const u32 count = std::min(group_size, length - done);
    // Groups that fit are already written when a later one fails.
    if (!all_fit && (offset > target.region.size() || count > target.region.size() - offset))
    {
      Error::SetStringFmt(target.error, "{} ROM '{}' exceeds the '{}' region.", target.board, target.rom.name,
                          target.rom.region);
      return false;
    }
    u8* out = target.region.data() + offset;
    // A short last group is reversed within its own bytes.
    if (reverse)
      std::reverse_copy(source + done, source + done + count, out);
    else
      std::copy_n(source + done, count, out);
    done += count;
    offset += stride;
  }
  return true;
}

} // namespace ArcadeROMLayout
