// Save-state files: header checks, section bounds and both decompressors. Every input either reads
// or fails with an error; sizes come from the header, so allocations must stay bounded.
#include "core/save_state.h"

#include "common/error.h"

#include <cstdint>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::tmpfile(), &std::fclose);
  if (!fp || (size > 0 && std::fwrite(data, size, 1, fp.get()) != 1))
    return 0;
  std::rewind(fp.get());

  SaveStateBuffer buffer;
  Error error;
  if (!System::ReadSaveStateFileHeader(&buffer, fp.get(), &error, true, true, true) &&
      error.GetDescription().empty())
  {
    std::abort(); // a refusal always says why
  }
  return 0;
}
