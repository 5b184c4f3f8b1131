// MAME-format cheat runtime of the running game, as far as the run loop drives it.
#pragma once

namespace MAMECheats {

class Runtime
{
public:
  // Clears the output lines and runs the per-frame scripts of the enabled cheats.
  void FrameUpdate();
};

} // namespace MAMECheats
