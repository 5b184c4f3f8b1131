// The last member of a solid cheat archive holding 30 MiB of cheat documents, found through the cheat
// lookup, against liblzma decoding the same packed stream to the same end in one call; and parsing a
// 5 MB cheat document.
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <lzma.h>
#include <string>
#include <vector>

namespace {

// Generates cheat documents, packs them into one solid LZMA archive with the 7zz command-line
// tool, and keeps both the archive's folder and its bytes. One benchmark looks the last document
// up by set name, which means decoding all that precedes it in the stream. The baseline finds the
// packed stream and its LZMA properties in the bytes and decodes the same data directly. Both
// report throughput in unpacked bytes, so their figures compare directly. The parse benchmark
// needs no archive and works on one generated document.
constexpr size_t ARCHIVE_UNPACKED = 30 * 1024 * 1024;
constexpr size_t MEMBER_COUNT = 60;

// A cheat document of about `size` bytes: cheats with parameters, actions and outputs.
std::string CheatDocument(size_t size, u32 seed)
{
  std::string text = "<mamecheat version=\"1\">\n";
  // The size is tested before each cheat is added, so the text ends at most one cheat and the
  // closing tag beyond the requested size.
  for (u32 i = 0; text.size() < size; i++)
  {
    const u32 address = 0x80010000u + (seed * 7919u + i * 104729u) % 0x1F0000u;
    text += fmt::format(
      "  <cheat desc=\"Cheat {} of set {}\">\n"
      "    <parameter min=\"1\" max=\"$63\" step=\"1\"/>\n"
      "    <script state=\"run\">\n"
      "      <action condition=\"maincpu.pb@{:08X} != param\">maincpu.pb@{:08X}=param</action>\n"
      "      <output format=\"Value %02X\" line=\"{}\"><argument>maincpu.pb@{:08X}</argument></output>\n"
      "    </script>\n"
      "  </cheat>\n",
      i, seed, address, address, i % 8, address + 1);
  }
  return text + "</mamecheat>\n";
}

struct Archive
{
  TestSupport::TempDir dir;
  std::string bytes;
  size_t unpacked = 0;
};

// Built once, on first use, and kept until the process ends, since nothing deletes it. The
// documents are staged in a directory of their own that goes out of scope after packing.
const Archive& SolidArchive()
{
  static const Archive* archive = [] {
    auto* result = new Archive();
    TestSupport::TempDir staging;
    std::string list;
    for (size_t i = 0; i < MEMBER_COUNT; i++)
    {
      // The wanted member is named last and also sorts after game00.xml to game58.xml, so it ends
      // up at the end of the stream in either order.
      const std::string name = (i + 1 == MEMBER_COUNT) ? "set.xml" : fmt::format("game{:02}.xml", i);
      const std::string text = CheatDocument(ARCHIVE_UNPACKED / MEMBER_COUNT, static_cast<u32>(i));
      FileSystem::WriteStringToFile(staging.File(name).c_str(), text, nullptr);
      result->unpacked += text.size();
      list += " " + name;
    }
    // Solid mode puts the members into one LZMA stream. The header is left uncompressed because
    // the baseline searches it for the coder's properties.
    const std::string command = fmt::format("cd '{}' && 7zz a -bd -bso0 -bsp0 -t7z -m0=LZMA -ms=on -mhc=off '{}'{}",
                                            staging.Path(), result->dir.File("cheat.7z"), list);
    if (std::system(command.c_str()) != 0)
      std::abort();
    result->bytes = FileSystem::ReadFileToString(result->dir.File("cheat.7z").c_str(), nullptr).value();
    return result;
  }();
  return *archive;
}

void CheatArchiveLastMember(benchmark::State& state)
{
  const Archive& archive = SolidArchive();
  for (auto _ : state)
  {
    std::vector<MAMECheats::PackageEntry> list;
    Error error;
    // A result other than 1 is reported as an error, so a failed lookup cannot pass for a fast
    // one.
    if (MAMECheats::CheatArchive::FindCheatFile(archive.dir.Path(), "set", "", &list, nullptr, &error) != 1)
      state.SkipWithError(error.GetDescription().c_str());
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.unpacked));
}
BENCHMARK(CheatArchiveLastMember)->Unit(benchmark::kMillisecond);

// The baseline: the folder's packed stream (right after the signature header, the plain header after
// it) decoded by liblzma in one call, without parsing what comes out.
void LiblzmaWholeFolder(benchmark::State& state)
{
  const Archive& archive = SolidArchive();
  const std::string& bytes = archive.bytes;
  // Bytes 12 to 19 of the signature header hold, low byte first, the distance from its end at byte
  // 32 to the plain header. The packed stream fills that gap, so the distance is also its length.
  u64 pack_size = 0;
  for (int i = 0; i < 8; i++)
    pack_size |= static_cast<u64>(static_cast<u8>(bytes[12 + i])) << (8 * i);
  // Starting at 32 + pack_size keeps chance matches inside the packed data out of the search. The
  // pattern is five bytes long, so coder + 5 is the first of the five property bytes.
  const size_t coder = bytes.find(std::string_view("\x23\x03\x01\x01\x05", 5), 32 + pack_size);
  if (coder == std::string::npos)
    std::abort();
  const u8* properties = reinterpret_cast<const u8*>(bytes.data()) + coder + 5;
  std::vector<u8> out(archive.unpacked);

  for (auto _ : state)
  {
    lzma_filter filters[2] = {};
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, properties, 5) != LZMA_OK)
      std::abort();
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // A raw LZMA1 stream does not state its length, so the unpacked size is supplied here; 30 MiB
    // fits the low word. The flag also accepts a stream that has an end marker.
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<u32>(archive.unpacked);
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    // The options were allocated by lzma_properties_decode and belong to the caller. They are
    // needed only until the decoder is set up, and freeing them before the check covers the
    // failure path too.
    free(filters[0].options);
    if (init != LZMA_OK)
      std::abort();
    stream.next_in = reinterpret_cast<const u8*>(bytes.data()) + 32;
    stream.avail_in = static_cast<size_t>(pack_size);
    stream.next_out = out.data();
    stream.avail_out = out.size();
    // All input and the full output space are given at once, so a single call must reach the end
    // of the stream; any other result is an error.
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
      state.SkipWithError("liblzma did not finish");
    lzma_end(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.unpacked));
}
BENCHMARK(LiblzmaWholeFolder)->Unit(benchmark::kMillisecond);

void CheatDocumentParse(benchmark::State& state)
{
  // The text is generated once, outside the timed loop, while each pass parses into a new list.
  const std::string text = CheatDocument(5 * 1000 * 1000, 1);
  for (auto _ : state)
  {
    std::vector<MAMECheats::PackageEntry> list;
    if (!MAMECheats::ParseXML("bench.xml", text, &list, nullptr))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(CheatDocumentParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
