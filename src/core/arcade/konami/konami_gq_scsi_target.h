// The GQ board's SCSI target: a Seagate ST225N hard disk of 512-byte blocks on the board's CHD,
// whose writes land in the disk's in-memory overlay.
#pragma once

#include "core/arcade/konami/ncr53cf96.h"

namespace Konami {

struct GQHardDiskTarget
{
  using Media = GQHardDiskMedia;

  // Zeroes the READ log counter (controller initialisation and board reset).
  static void Initialize();
  static void Shutdown() {}
  static void ResetMedia(Media&) {}
  // The GQ board runs and its hard disk is open.
  static bool IsMediumPresent();

  // Executes the captured command block; pc is the selection's program counter.
  static void Execute(u32 pc);

  static bool IsReadRunActive(const Media& media) { return media.readActive; }
  static bool IsWriteRunActive(const Media& media) { return media.writeActive; }
  static void ClearRuns(Media& media)
  {
    media.readActive = false;
    media.writeActive = false;
  }
  // One DMA block of the read run into destination (already zero-filled), then of the write run.
  static void ReadRun(u8* destination, u32 bytes);
  static void WriteRun(const u8* source, u32 bytes);
  // Parameter lists are discarded.
  static void ApplyParameterList() {}

  static void DoState(StateWrapper& sw, Media& media);
  static bool IsValid(const Media& media);
};

} // namespace Konami
