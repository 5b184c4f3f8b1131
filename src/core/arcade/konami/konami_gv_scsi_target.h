// The GV board's SCSI target: a CD-ROM drive with CD audio on the board's disc image.
#pragma once

#include "core/arcade/konami/ncr53cf96.h"

namespace Konami {

struct GVCDROMTarget
{
  using Media = GVCDROMMedia;

  static void Initialize();
  static void Shutdown();
  // The audio control page's defaults and an idle read run.
  static void ResetMedia(Media& media);
  // The GV board runs and a disc image is configured.
  static bool IsMediumPresent();

  // Executes the captured command block; pc is the selection's program counter.
  static void Execute(u32 pc);

  static bool IsReadRunActive(const Media& media) { return media.readActive; }
  static bool IsWriteRunActive(const Media&) { return false; }
  static void ClearRuns(Media& media) { media.readActive = false; }
  static void ReadRun(u8* destination, u32 bytes);
  static void WriteRun(const u8*, u32) {}
  // A MODE SELECT's parameter list has arrived in the controller's buffer.
  static void ApplyParameterList();

  static void DoState(StateWrapper& sw, Media& media);
  static bool IsValid(const Media& media);
};

// One 2048-byte block of the disc's data track; false when it cannot be read. image_lba and
// track report the mapping used (0 when the failure came before it).
bool ReadDataTrackSector(u32 scsi_lba, u8* destination, u32* image_lba, u32* track);

// The READ TOC format 0 reply in buffer; its length, 0 without a disc.
u32 BuildTableOfContents(bool msf, u8 start_track, u8* buffer, u32 capacity);

} // namespace Konami
