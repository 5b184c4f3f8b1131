// A zip archive read by minizip straight from bytes held in memory.
#pragma once

#include "common/types.h"

#include <minizip/unzip.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// The reader's position in the bytes; the bytes are not owned and must outlive the archive handle.
struct MemoryZipStream
{
  const std::vector<u8>* data;
  ZPOS64_T position;
};

struct ZipCloser
{
  void operator()(unzFile zf) const { unzClose(zf); }
};
using ZipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

// Null when the bytes are not a zip archive.
ZipHandle OpenMemoryZip(MemoryZipStream* stream);

// Takes one member out of a zip archive from its local header while the archive is still arriving, so
// its bytes are ready with the last byte of the archive. Only the first member of that name (ASCII case
// ignored) counts, and only when its local header gives its sizes (no data descriptor, no Zip64, not
// encrypted), it is stored or deflated, and it is at most `max_size` bytes. The local headers are not
// the archive's index: `Find` hands the bytes out only for the entry the central directory names.
class ZipMemberPrefetch
{
public:
  ZipMemberPrefetch(std::string name, u64 max_size);
  ~ZipMemberPrefetch();
  ZipMemberPrefetch(const ZipMemberPrefetch&) = delete;
  ZipMemberPrefetch& operator=(const ZipMemberPrefetch&) = delete;

  // The archive's next bytes, in order from its first.
  void Feed(std::span<const u8> piece);

  // The bytes of the member open in `zf` (located and opened by minizip in `archive`, the bytes fed)
  // when they were taken whole from that very entry, so minizip would read the same; none when
  // minizip has to read them. A stored member is a view into `archive`, nothing copied.
  std::optional<std::span<const u8>> Find(unzFile zf, std::span<const u8> archive) const;

private:
  enum class Stage
  {
    Header,
    Names,
    Skip,
    Take,
    Done,
  };

  // The bytes of the header being gathered: the fixed part, then with its name and extra field.
  size_t HeaderSize() const;
  void BeginEntry();
  void TakeData(std::span<const u8> data);
  void Stop(bool complete);

  std::string m_name;
  u64 m_max_size;
  Stage m_stage = Stage::Header;
  // The archive offset of the next byte fed.
  u64 m_position = 0;
  // The current local header with its name and extra field, as far as it has arrived.
  std::vector<u8> m_header;
  // The bytes of the current stage still to come.
  u64 m_remaining = 0;

  // The member taken.
  u64 m_data_offset = 0;
  u16 m_method = 0;
  u64 m_compressed_size = 0;
  u64 m_size = 0;
  bool m_complete = false;
  bool m_stream_ended = false;
  // The deflated member's bytes.
  std::vector<u8> m_bytes;
  std::unique_ptr<z_stream> m_inflate;
};
