// vorlax-cpu-vectors --z80 DIR | --m68k DIR: runs every *.json vector file of DIR against a core,
// prints one line per failing case and finally "N passed, M failed".

#include "cpu_vectors.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace CPUVectors {

// A missing field, a non-number and a negative number all give false and leave `*out` untouched.
// Callers rely on this: they read false as "the case does not list this field" and skip it, so one
// table of fields serves cases that list only some of them.
bool GetNumber(const JsonValue& object, const char* name, unsigned long long* out)
{
  const JsonValue* value = object.Find(name);
  if (!value || value->kind != JsonValue::Kind::Number || value->number < 0)
    return false;
  *out = static_cast<unsigned long long>(value->number);
  return true;
}

std::string Mismatch(const std::string& field, unsigned long long expected, unsigned long long actual)
{
  // snprintf cuts a longer line to fit and still terminates it, so a long field name shortens the
  // message instead of overrunning the buffer.
  char buffer[160];
  std::snprintf(buffer, sizeof(buffer), "%s: expected 0x%llX, got 0x%llX", field.c_str(), expected, actual);
  return buffer;
}

} // namespace CPUVectors

namespace {

using Runner = std::string (*)(const CPUVectors::JsonValue&);

// Returns 2, which main also uses for an unreadable folder, so a caller can tell a run that never
// started from one with failing cases, which returns 1.
int Usage()
{
  std::fprintf(stderr, "usage: vorlax-cpu-vectors --z80 DIR | --m68k DIR\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
    return Usage();
  const std::string_view mode = argv[1];
  Runner runner = nullptr;
  if (mode == "--z80")
    runner = &CPUVectors::RunZ80Case;
  else if (mode == "--m68k")
    runner = &CPUVectors::RunM68KCase;
  else
    return Usage();

  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // With an error code passed in, a folder that cannot be opened gives an empty range instead of
  // an exception. The loop body is then skipped and `ec` is examined after it.
  for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec))
  {
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  }
  if (ec)
  {
    std::fprintf(stderr, "cannot read folder '%s': %s\n", argv[2], ec.message().c_str());
    return 2;
  }
  // Directory iteration has no defined order; sorting makes the output of two runs comparable.
  std::sort(files.begin(), files.end());

  unsigned long passed = 0;
  unsigned long failed = 0;
  for (const auto& path : files)
  {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream contents;
    contents << stream.rdbuf();
    std::string error;
    const auto document = CPUVectors::ParseJson(contents.str(), &error);
    // A file that cannot be opened, parsed or used as a list counts as one failure, and the run
    // goes on with the next file. An empty `error` here means the parse itself did not complain.
    if (!stream || !document || document->kind != CPUVectors::JsonValue::Kind::Array)
    {
      std::printf("%s: unreadable (%s)\n", path.filename().c_str(), error.empty() ? "not an array" : error.c_str());
      failed++;
      continue;
    }
    for (const auto& test_case : document->items)
    {
      const std::string result = runner(test_case);
      // A runner returns an empty string for a pass and a description of the first difference
      // otherwise.
      if (result.empty())
      {
        passed++;
        continue;
      }
      const CPUVectors::JsonValue* name = test_case.Find("name");
      std::printf("%s: %s\n", name ? name->text.c_str() : path.filename().c_str(), result.c_str());
      failed++;
    }
  }
  std::printf("%lu passed, %lu failed\n", passed, failed);
  // A run without a single passing case is not a success: a folder with no .json files prints "0
  // passed, 0 failed" and exits with 1.
  return (failed == 0 && passed > 0) ? 0 : 1;
}
