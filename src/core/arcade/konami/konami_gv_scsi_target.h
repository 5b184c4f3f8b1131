// The GV board's SCSI target: a CD-ROM drive with CD audio on the board's disc image.
#pragma once

#include "core/arcade/konami/ncr53cf96.h"

namespace Konami {

struct GVCDROMTarget
{
  using Media = GVCDROMMedia;

  static void Initialize();
  static void Shutdown();
  static void ResetMedia(Media& media);
  // The GV board runs and a disc image is configured.
  static bool IsMediumPresent();

  static void Execute(u32 pc);

  static bool IsReadRunActive(const Media& media);
  static bool IsWriteRunActive(const Media&) { return false; }
  static void ClearRuns(Media& media);
  static void ReadRun(u8* destination, u32 bytes);
  static void WriteRun(const u8*, u32) {}

  static void DoState(StateWrapper& sw, Media& media);
  static bool IsValid(const Media& media);
};

} // namespace Konami
