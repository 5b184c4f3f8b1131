// What the fullscreen screens read of the arcade library: covers of listed sets, the controls
// summary of a set from the port table, and the listed file of a set. Emulation thread.
#pragma once

#include "core/arcade/arcade_input.h"

#include <span>
#include <string>
#include <string_view>

class GPUTexture;

namespace GameList {
struct Entry;
}

namespace FullscreenUI {

// The entry's cover, the toolkit's placeholder while it loads, or the fallback cover. The cover's
// file is looked for once per entry path, until the cover cache is invalidated.
GPUTexture* GetGameListCover(const GameList::Entry* entry);
// Takes the game list's lock: the cover of the listed entry of `path` (ignoring case); null when the
// path is not listed.
GPUTexture* GetCoverForPath(const std::string& path);

// The controls summary text of one port: the controller's name and, for arcade controls, the
// joystick; empty for no controller and unknown types.
std::string GetPortControllerText(const ArcadeInput::PortDefault& port);

// "2 x Arcade Controls / 8-Way, Trackball": equal port texts grouped and counted, in port order; empty
// for a set without a port record or without controllers.
std::string FormatControlsSummary(std::string_view set_name);
std::string FormatControlsSummary(std::span<const ArcadeInput::PortDefault> ports);

// Takes the game list's lock: the first listed entry whose set name equals `serial` ignoring case,
// else the set's G-Net image; empty when neither exists.
std::string GetLibraryPathForSerial(std::string_view serial);

} // namespace FullscreenUI
