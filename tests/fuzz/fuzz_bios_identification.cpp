// BIOS images: size check, identification by hash, and the fast-boot patch on a copy.
#include "core/bios.h"

#include "common/md5_digest.h"

#include <cstdint>
#include <span>
#include <vector>

// Results go unchecked, so an input fails only by crashing; even a size the first check refuses
// goes on to hashing and patching.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::span<const u8> image(data, size);
  BIOS::IsValidBIOSFileSize(size);
  const BIOS::Hash hash = MD5Digest::HashBytes(image);
  const BIOS::ImageInfo* info = BIOS::GetInfoForHash(image, hash);
  BIOS::HashToString(hash);

  std::vector<u8> copy(data, data + size);
  for (const BIOS::FastBootPatch patch : {BIOS::FastBootPatch::Type1, BIOS::FastBootPatch::Type2})
    BIOS::PatchBIOSFastBoot(copy.data(), static_cast<u32>(copy.size()), patch);
  // The copy is not reset, so this patch runs on whatever the two before it left.
  if (info)
    BIOS::PatchBIOSFastBoot(copy.data(), static_cast<u32>(copy.size()), info->fastboot_patch);
  return 0;
}
