// The System 12 daughterboards as the main board reaches them: the CD-XA board and the HSC link
// ring. Creation yields no board until they are built, so the main board runs without them.
#pragma once

#include "common/types.h"

#include <memory>
#include <string>
#include <string_view>

class Error;
class StateWrapper;
class TimingEvent;

namespace Arcade::Namco
{

class System12CDXA
{
public:
  // The board, or null when none can be fitted.
  static std::unique_ptr<System12CDXA> Initialize();
  static std::unique_ptr<TimingEvent> CreateSH7014Event(System12CDXA& board, s32 period);

  void Reset();
  bool AttachCDROM(const std::string& path, Error* error);
  bool WriteHost(u32 size, u32 offset, u32 value);
  // The SH-2 memory the host window shows: the program area while the program loads, else the
  // work RAM; big-endian 16-bit words.
  bool IsProgramLoadMode() const;
  const u8* GetWindowMemory(u32* size) const;
  bool DoState(StateWrapper& sw);
};

class System12HSC
{
public:
  // The ring's board connected to the cabinet link of that name, or null when none can be fitted.
  static std::unique_ptr<System12HSC> Create(std::string_view link_name);
  static void Destroy(std::unique_ptr<System12HSC> board);

  void Reset();
  void Shutdown();
  bool ReadHost(u32 size, u32 offset, u32* value);
  bool WriteHost(u32 size, u32 offset, u32 value);
};

} // namespace Arcade::Namco
