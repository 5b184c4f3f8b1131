// Effects come from a file system that ignores case: "Reshade.fxh" names ReShade.fxh, "layer.png" Layer.png.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace FX {

// The names of the files and folders directly inside a folder; empty when it cannot be listed.
using ListFolderHook = std::function<std::vector<std::string>(const std::string& folder)>;

std::vector<std::string> ListFolder(const std::string& folder);

// Finds `name` (a relative path, '/' or '\' between its components) below `folder`: each component is
// taken as written when the folder holds that entry, otherwise the one entry whose name matches it
// ignoring ASCII case. Nothing when no entry or several entries match a component.
std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::string& name,
                                            const ListFolderHook& list);

} // namespace FX
