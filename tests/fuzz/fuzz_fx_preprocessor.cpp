// The effect preprocessor over a set of in-memory files: the input is split at 0x01 bytes into the main
// effect and include files named "1", "2", ... (also found below the include directory "lib"). What it
// produces goes on through the front end.
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> files;
  std::string main;
  size_t start = 0;
  for (u32 index = 0; start <= input.size(); index++)
  {
    const size_t end = std::min(input.find('\x01', start), input.size());
    std::string text(input.substr(start, end - start));
    if (index == 0)
      main = std::move(text);
    else
      files["lib/" + std::to_string(index)] = std::move(text);
    start = end + 1;
  }

  FX::Preprocessor pp;
  pp.SetFileExistsHook([&](const std::string& path) { return files.contains(path); });
  pp.SetReadFileHook([&](const std::string& path) -> std::optional<std::string> {
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  // Folder listings come from the same files, for names whose case differs from theirs.
  pp.SetListFolderHook([&](const std::string& folder) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    std::vector<std::string> names;
    for (const auto& [path, text] : files)
    {
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
      {
        std::string name = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
        if (std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(std::move(name));
      }
    }
    return names;
  });
  pp.AddIncludePath("lib");
  pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
  const bool ok = pp.AppendString(main, "main.fx");
  if (!ok && pp.Errors().empty())
    __builtin_trap(); // a failure must say why
  if (pp.Output().size() > FX::Preprocessor::MAX_OUTPUT_SIZE)
    __builtin_trap();
  if (ok)
  {
    FX::Parser parser;
    if (!parser.Parse(pp.Output(), "main.fx") && parser.Errors().find("error") == std::string::npos)
      __builtin_trap();
  }
  return 0;
}
