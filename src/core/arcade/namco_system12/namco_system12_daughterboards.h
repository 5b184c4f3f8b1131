// The System 12 daughterboards as the main board reaches them: the CD-XA board and the HSC link
// ring. HSC creation yields no board until it is built, so the main board runs without it.
#pragma once

#include "core/arcade/namco_system12/namco_system12_cdxa.h"

#include "common/types.h"

#include <memory>
#include <string>
#include <string_view>

class Error;
class TimingEvent;

namespace Arcade::Namco
{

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
