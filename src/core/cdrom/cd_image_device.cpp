/*
 * Reads a physical disc through Linux ioctls and presents it as a CDImage. Opening follows a fixed
 * order: open the drive, read its table of contents, turn that into tracks and indices, then probe
 * with real reads for a transfer mode that works. After that, sector and Q requests share a
 * one-sector buffer filled in the chosen mode. The image logic reaches the drive only through
 * CdDeviceIo. Sub-channel Q comes from the drive only if the probe found it valid; otherwise it is
 * generated from the layout.
 */
#include "core/cdrom/cd_image_device.h"

#include "common/error.h"
#include "common/log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

LOG_CHANNEL(CDImageDevice);

CdDeviceIo::~CdDeviceIo() = default;

namespace {

constexpr u8 SCSI_READ_CD = 0xBE;
constexpr u32 SUBCODE_SIZE = 96;
// The largest transfer, 2352 + 96 = 2448 bytes, which is why m_buffer has this size and fits every
// mode. With Q alone it is 2352 + 12 = 2364.
constexpr u32 FULL_SIZE = CDImage::RAW_SECTOR_SIZE + SUBCODE_SIZE;
constexpr u32 SUBQ_SIZE = CDImage::RAW_SECTOR_SIZE + 12;

// Byte count of a complete one-sector transfer in the given mode. Raw and None both fall to the
// default, a bare sector without subcode.
u32 ReadModeLength(CDImageDevice::ReadMode mode)
{
  switch (mode)
  {
    case CDImageDevice::ReadMode::Full:
      return FULL_SIZE;
    case CDImageDevice::ReadMode::SubQOnly:
      return SUBQ_SIZE;
    default:
      return CDImage::RAW_SECTOR_SIZE;
  }
}

// Owns the file descriptor and closes it on destruction. The other calls need a successful Open
// first.
class LinuxCdDeviceIo final : public CdDeviceIo
{
public:
  ~LinuxCdDeviceIo() override
  {
    if (m_fd >= 0)
      close(m_fd);
  }

  bool Open(const char* path, bool read_write, Error* error) override
  {
    // O_NONBLOCK lets the open succeed on a drive without a readable disc, so that case surfaces
    // later, when the table of contents is read.
    m_fd = open(path, (read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK);
    if (m_fd < 0)
    {
      Error::SetErrno(error, fmt::format("open({}, {}) failed: ", path, read_write ? "O_RDWR" : "O_RDONLY"), errno);
      return false;
    }
    return true;
  }

  bool SelectSpeed(u32 speed, Error* error) override
  {
    if (ioctl(m_fd, CDROM_SELECT_SPEED, static_cast<unsigned long>(speed)) != 0)
    {
      Error::SetErrno(error, "ioctl(CDROM_SELECT_SPEED) failed: ", errno);
      return false;
    }
    return true;
  }

  bool ReadTOC(std::vector<TocEntry>* entries, Error* error) override
  {
    cdrom_tochdr hdr = {};
    if (ioctl(m_fd, CDROMREADTOCHDR, &hdr) != 0)
    {
      Error::SetErrno(error, "ioctl(CDROMREADTOCHDR) failed: ", errno);
      return false;
    }
    entries->clear();
    // Runs one step past the last track to fetch the lead-out, whose address ends that track. A
    // disc with tracks 1 to 3 makes four queries: 1, 2, 3 and CDROM_LEADOUT.
    for (u32 track = hdr.cdth_trk0; track <= static_cast<u32>(hdr.cdth_trk1) + 1; track++)
    {
      cdrom_tocentry e = {};
      e.cdte_track = static_cast<u8>((track > hdr.cdth_trk1) ? CDROM_LEADOUT : track);
      e.cdte_format = CDROM_LBA;
      if (ioctl(m_fd, CDROMREADTOCENTRY, &e) != 0)
      {
        Error::SetErrno(error, "ioctl(CDROMREADTOCENTRY) failed: ", errno);
        return false;
      }
      // Packs the control bits high and the ADR bits low, so control 4 with ADR 1 becomes 0x41.
      // BuildLayout shifts right by four to get the control bits back.
      entries->push_back(TocEntry{e.cdte_track, static_cast<u8>((e.cdte_ctrl << 4) | (e.cdte_adr & 0x0F)),
                                  static_cast<u32>(e.cdte_addr.lba)});
    }
    return true;
  }

  // Sends a command that reads from the device and returns how many bytes arrived, which can be
  // fewer than asked; callers must compare. cdb must point to at least 12 bytes, as that many are
  // always copied.
  std::optional<u32> ScsiCommand(const u8* cdb, u8* buffer, u32 length, Error* error) override
  {
    std::array<u8, 12> command;
    std::memcpy(command.data(), cdb, command.size());
    std::array<u8, 20> sense{};
    sg_io_hdr_t hdr = {};
    hdr.interface_id = 'S';
    hdr.cmd_len = static_cast<unsigned char>(command.size());
    hdr.cmdp = command.data();
    hdr.mx_sb_len = static_cast<unsigned char>(sense.size());
    hdr.sbp = sense.data();
    hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    hdr.dxfer_len = length;
    hdr.dxferp = buffer;
    // In milliseconds, so a command may take ten seconds.
    hdr.timeout = 10000;
    if (ioctl(m_fd, SG_IO, &hdr) != 0)
    {
      Error::SetErrno(error, "ioctl(SG_IO) failed: ", errno);
      return std::nullopt;
    }
    if (hdr.status != 0)
    {
      Error::SetStringFmt(error, "SCSI command 0x{:02X} failed: {}", cdb[0], hdr.status);
      return std::nullopt;
    }
    // resid is the part of the request that was not transferred: 2448 asked for with a resid of 96
    // gives 2352.
    return static_cast<u32>(static_cast<s32>(length) - hdr.resid);
  }

  bool ReadRaw(u32 lba, u8* buffer, Error* error) override
  {
    // The request is the MSF of the sector; the same buffer receives the data.
    const u32 address = lba + CDImage::PREGAP_SECTOR_COUNT;
    // The ioctl takes an absolute disc time, which counts the pregap that drive LBAs leave out.
    // LBA 4500 becomes 4650, or 01:02:00 at 75 frames a second: 4650 / 75 is 62 seconds, of which
    // the % 60 keeps 2. The buffer must have room for a whole raw sector.
    cdrom_msf msf = {};
    msf.cdmsf_min0 = static_cast<u8>(address / CDImage::FRAMES_PER_MINUTE);
    msf.cdmsf_sec0 = static_cast<u8>((address / CDImage::FRAMES_PER_SECOND) % 60);
    msf.cdmsf_frame0 = static_cast<u8>(address % CDImage::FRAMES_PER_SECOND);
    std::memcpy(buffer, &msf, sizeof(msf));
    if (ioctl(m_fd, CDROMREADRAW, buffer) != 0)
    {
      Error::SetErrno(error, fmt::format("ioctl(CDROMREADRAW) for LBA {} failed: ", lba), errno);
      return false;
    }
    return true;
  }

private:
  int m_fd = -1;
};

// Two numberings meet here: the drive's LBAs, kept in Index::file_offset, and the image's disc
// LBAs, which also count the pregap. Reads go out with the first, while Q is checked against the
// second.
class DeviceImage final : public CDImage
{
public:
  explicit DeviceImage(std::unique_ptr<CdDeviceIo> io) : m_io(std::move(io)) {}

  bool Open(const char* path, bool ignore_host_subcode, Error* error)
  {
    m_filename = path;
    bool read_write = true;
    // The SCSI modes are tried only on a read/write handle. This first failure goes unreported
    // because a read-only handle still allows the plain raw read.
    if (!m_io->Open(path, true, nullptr))
    {
      read_write = false;
      if (!m_io->Open(path, false, error))
      {
        ERROR_LOG("Failed to open '{}'", path);
        return false;
      }
      WARNING_LOG("Could not open '{}' as read/write, can't use SCSI", path);
    }

    Error speed_error;
    // The speed is only a preference, so a drive that refuses it is still used.
    if (!m_io->SelectSpeed(8, &speed_error))
      WARNING_LOG("{}", speed_error.GetDescription());

    std::vector<CdDeviceIo::TocEntry> toc;
    if (!m_io->ReadTOC(&toc, error))
    {
      ERROR_LOG("Reading the table of contents of '{}' failed", path);
      return false;
    }
    if (!BuildLayout(toc))
      return false;
    // Has to come before DetermineReadMode, which takes m_tracks[0] without a check.
    if (m_tracks.empty())
    {
      ERROR_LOG("File '{}' contains no tracks", path);
      Error::SetStringFmt(error, "File '{}' contains no tracks", path);
      return false;
    }

    if (!DetermineReadMode(read_write, ignore_host_subcode))
    {
      Error::SetStringView(error, "Could not determine read mode");
      return false;
    }
    return SeekToTrackMSF(1, Position{0, 0, 0});
  }

  CDImageDevice::ReadMode GetReadMode() const { return m_read_mode; }
  bool UsesDriveSubQ() const { return m_drive_subq_ok; }

  bool HasSubchannelData() const override { return m_drive_subq_ok; }

  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override
  {
    // The pregap index has sector size 0: it has no drive address to read from, so the request
    // fails here.
    if (index.file_sector_size == 0)
      return false;
    const u32 lba = static_cast<u32>(index.file_offset) + lba_in_index;
    // Sector data and Q for one LBA can come from the same transfer, so asking for both in a row
    // costs a single drive read.
    if (lba != m_buffered_lba && !ReadSectorToBuffer(lba))
      return false;
    std::memcpy(buffer, m_buffer.data(), RAW_SECTOR_SIZE);
    return true;
  }

  // Drive Q is used only for indices with a drive address and only after the probe accepted it.
  // The pregap and the modes without subcode get Q computed from the layout instead.
  bool ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index) override
  {
    if (index.file_sector_size != 0 && m_drive_subq_ok)
    {
      const u32 lba = static_cast<u32>(index.file_offset) + lba_in_index;
      if (lba != m_buffered_lba && !ReadSectorToBuffer(lba))
        return false;
      ExtractQ(m_read_mode, subq);
      return true;
    }
    GenerateSubChannelQ(subq, index, lba_in_index);
    return true;
  }

private:
  // Turns the entries into contiguous tracks and indices. An entry gives only a start address, so
  // each track is pushed with length 0 and completed when the next entry arrives; the lead-out
  // completes the last one.
  bool BuildLayout(const std::vector<CdDeviceIo::TocEntry>& toc)
  {
    u32 disc_lba = 0;
    u32 previous_address = 0;
    bool first = true;
    for (const CdDeviceIo::TocEntry& e : toc)
    {
      DEBUG_LOG("  [{}]: Num={:02X}, Address={}", m_tracks.size(), e.track, e.lba);
      if (!m_tracks.empty())
      {
        if (m_tracks.back().track_number > e.track)
        {
          ERROR_LOG("Invalid TOC, track {} less than {}", e.track, m_tracks.back().track_number);
          return false;
        }
        // With starts at 0 and 10000 and the lead-out at 15000, the tracks get 10000 and 5000
        // sectors, and disc_lba goes from 150 to 10150 to 15150.
        const u32 length = e.lba - previous_address;
        m_tracks.back().length += length;
        m_indices.back().length += length;
        disc_lba += length;
      }
      if (e.track == LEAD_OUT_TRACK_NUMBER)
      {
        AddLeadOutIndex();
        break;
      }

      // The control bits only tell data from audio, so a data track takes a raw mode whatever its
      // sectors contain.
      const TrackMode mode = ((e.control >> 4) & 0x04) ? TrackMode::Mode2Raw : TrackMode::Audio;
      if (first)
      {
        // Only the first track gets a separate pregap. Its sector size stays 0, which makes reads
        // fail and Q be generated, and its start on the disc stays 0.
        Index pregap = {};
        pregap.track_number = e.track;
        pregap.start_lba_in_track = -static_cast<s32>(PREGAP_SECTOR_COUNT);
        pregap.length = PREGAP_SECTOR_COUNT;
        pregap.mode = mode;
        pregap.submode = SubchannelMode::None;
        pregap.control = e.control;
        pregap.is_pregap = true;
        m_indices.push_back(pregap);
        disc_lba += PREGAP_SECTOR_COUNT;
        first = false;
      }
      if (e.track >= 1 && e.track <= 99)
      {
        m_tracks.push_back(Track{e.track, disc_lba, static_cast<u32>(m_indices.size()), 0, mode, SubchannelMode::None,
                                 e.control});
        Index index = {};
        // A sector address on the drive, not a byte offset. For a first track at drive LBA 0 this
        // is 0, while start_lba_on_disc is already 150.
        index.file_offset = e.lba;
        index.file_sector_size = RAW_SECTOR_SIZE;
        index.start_lba_on_disc = disc_lba;
        index.track_number = e.track;
        index.index_number = 1;
        index.mode = mode;
        index.submode = SubchannelMode::None;
        index.control = e.control;
        m_indices.push_back(index);
      }
      previous_address = e.lba;
    }
    m_lba_count = disc_lba;
    DEBUG_LOG("{} tracks, {} indices, {} lbas", m_tracks.size(), m_indices.size(), m_lba_count);
    return true;
  }

  // Takes the Q bytes out of m_buffer, so the last transfer must have been made in the same mode.
  // The Raw and None modes leave no subcode there to extract.
  void ExtractQ(CDImageDevice::ReadMode mode, SubChannelQ* subq) const
  {
    if (mode == CDImageDevice::ReadMode::SubQOnly)
    {
      std::memcpy(subq->data.data(), &m_buffer[RAW_SECTOR_SIZE], subq->data.size());
      return;
    }
    std::array<u8, SUBCODE_SIZE> split;
    // In raw subcode each byte carries one bit of each of the eight channels. Once split, every
    // channel has 12 bytes in a row with P first, so Q sits at 12 to 23.
    DeinterleaveSubcode(&m_buffer[RAW_SECTOR_SIZE], split.data());
    std::memcpy(subq->data.data(), &split[12], subq->data.size());
  }

  // Reads one sector into m_buffer. A short transfer is logged but still returned as a size, so
  // the caller has to decide whether it is enough.
  std::optional<u32> DoSCSIRead(u32 lba, CDImageDevice::ReadMode mode)
  {
    const u8 subchannel = (mode == CDImageDevice::ReadMode::Full) ? 1 :
                          ((mode == CDImageDevice::ReadMode::SubQOnly) ? 2 : 0);
    // The address goes in big-endian: LBA 0x00012345 fills bytes 2 to 5 with 00 01 23 45. The 1 in
    // byte 8 asks for a single sector.
    const std::array<u8, 12> cdb = {SCSI_READ_CD, 0, static_cast<u8>(lba >> 24), static_cast<u8>(lba >> 16),
                                    static_cast<u8>(lba >> 8), static_cast<u8>(lba), 0, 0, 1, 0xF8, subchannel, 0};
    const u32 length = ReadModeLength(mode);
    Error error;
    const std::optional<u32> size = m_io->ScsiCommand(cdb.data(), m_buffer.data(), length, &error);
    if (!size.has_value())
    {
      ERROR_LOG("{}", error.GetDescription());
      return std::nullopt;
    }
    if (*size != length)
      WARNING_LOG("Only read {} of {} bytes", *size, length);
    return size;
  }

  // Decides whether the drive's subcode can be believed, on three counts: the transfer is
  // complete, the Q checksum holds, and Q names the sector that was asked for. Meant for the two
  // subcode modes, as any mode but SubQOnly is held to the full size.
  bool VerifySCSIReadData(u32 size, CDImageDevice::ReadMode mode, u32 expected_lba) const
  {
    const u32 expected_size = (mode == CDImageDevice::ReadMode::SubQOnly) ? SUBQ_SIZE : FULL_SIZE;
    if (size != expected_size)
    {
      ERROR_LOG("SCSI returned {} bytes, expected {}", size, expected_size);
      return false;
    }
    SubChannelQ q;
    ExtractQ(mode, &q);
    if (!q.IsCRCValid())
    {
      WARNING_LOG("Drive returned invalid SubQ CRC for LBA {}", expected_lba);
      return false;
    }
    const Position p = Position::FromLBA(expected_lba);
    // Bytes 7 to 9 of Q hold the absolute time in BCD. For disc LBA 150 they must be 00 02 00; a
    // valid checksum alone would also pass Q that belongs to a neighbouring sector.
    if (q.data[7] != BinaryToBCD(p.minute) || q.data[8] != BinaryToBCD(p.second) ||
        q.data[9] != BinaryToBCD(p.frame))
    {
      WARNING_LOG("Drive returned invalid MSF (got {:02x}:{:02x}:{:02x}, expected {:02d}:{:02d}:{:02d})", q.data[7],
                  q.data[8], q.data[9], p.minute, p.second, p.frame);
      return false;
    }
    return true;
  }

  // Probes the first track's first sector, from the richest mode to the plainest, and keeps the
  // first one that works: full subcode, Q only, SCSI without subcode, then the raw-read ioctl. A
  // read-only handle goes straight to the last.
  bool DetermineReadMode(bool read_write, bool ignore_host_subcode)
  {
    const Index& first = m_indices[m_tracks[0].first_index];
    const u32 drive_lba = static_cast<u32>(first.file_offset);
    const u32 disc_lba = first.start_lba_on_disc;

    if (read_write)
    {
      for (const CDImageDevice::ReadMode mode : {CDImageDevice::ReadMode::Full, CDImageDevice::ReadMode::SubQOnly})
      {
        // Skips both subcode modes, so the probe moves on to SCSI reads without subcode and Q is
        // generated.
        if (ignore_host_subcode)
          continue;
        const std::optional<u32> size = DoSCSIRead(drive_lba, mode);
        if (size.has_value() && VerifySCSIReadData(*size, mode, disc_lba))
        {
          m_read_mode = mode;
          m_drive_subq_ok = true;
          VERBOSE_LOG("Using SCSI reads with {}", (mode == CDImageDevice::ReadMode::Full) ? "subcode" : "subq only");
          return true;
        }
        if (mode == CDImageDevice::ReadMode::Full)
          WARNING_LOG("Full subcode failed, trying SCSI read with only subq...");
      }

      WARNING_LOG("Subq read failed, trying SCSI read without subchannel...");
      // There is no Q to check in this mode, so the size is the only test.
      const std::optional<u32> size = DoSCSIRead(drive_lba, CDImageDevice::ReadMode::Raw);
      if (size.has_value() && *size == RAW_SECTOR_SIZE)
      {
        m_read_mode = CDImageDevice::ReadMode::Raw;
        m_drive_subq_ok = false;
        WARNING_LOG("Using SCSI raw reads, subchannel data will not come from the drive");
        return true;
      }
      if (size.has_value())
        ERROR_LOG("SCSI returned {} bytes, expected {}", *size, RAW_SECTOR_SIZE);
    }

    WARNING_LOG("SCSI reads failed, trying raw read...");
    Error error;
    if (m_io->ReadRaw(drive_lba, m_buffer.data(), &error))
    {
      // The raw-read call carries no sub-channel: Q is generated.
      m_read_mode = CDImageDevice::ReadMode::None;
      m_drive_subq_ok = false;
      // The probe has already fetched this sector, so a first request for it needs no second read.
      m_buffered_lba = drive_lba;
      WARNING_LOG("Using raw reads, subchannel data will not come from the drive");
      return true;
    }
    ERROR_LOG("{}", error.GetDescription());
    ERROR_LOG("No read modes were successful, cannot use device.");
    ERROR_LOG("Could not determine read mode");
    return false;
  }

  // Fetches one sector in the mode the probe settled on; here None stands for the raw-read ioctl.
  // A short SCSI transfer counts as a failure, unlike in DoSCSIRead.
  bool ReadSectorToBuffer(u32 lba)
  {
    if (m_read_mode == CDImageDevice::ReadMode::None)
    {
      Error error;
      if (!m_io->ReadRaw(lba, m_buffer.data(), &error))
      {
        ERROR_LOG("{}", error.GetDescription());
        return false;
      }
    }
    else
    {
      const u32 expected = ReadModeLength(m_read_mode);
      const std::optional<u32> size = DoSCSIRead(lba, m_read_mode);
      if (!size.has_value())
        return false;
      if (*size != expected)
      {
        ERROR_LOG("Read of LBA {} failed: only got {} of {} bytes", lba, *size, expected);
        return false;
      }
    }
    m_buffered_lba = lba;
    return true;
  }

  std::unique_ptr<CdDeviceIo> m_io;
  // Starts at a value no real sector has, so the first request can't be mistaken for a hit.
  u32 m_buffered_lba = 0xFFFFFFFFu;
  CDImageDevice::ReadMode m_read_mode = CDImageDevice::ReadMode::None;
  bool m_drive_subq_ok = false;
  std::array<u8, FULL_SIZE> m_buffer{};
};

} // namespace

std::unique_ptr<CdDeviceIo> CdDeviceIo::CreateHost()
{
  return std::make_unique<LinuxCdDeviceIo>();
}

// Takes ownership of io. If opening fails, the half-built image is destroyed along with it and
// null is returned.
std::unique_ptr<CDImage> CDImageDevice::Open(const char* path, std::unique_ptr<CdDeviceIo> io,
                                             bool ignore_host_subcode, Error* error)
{
  auto image = std::make_unique<DeviceImage>(std::move(io));
  if (!image->Open(path, ignore_host_subcode, error))
    return {};
  return image;
}

// The cast is unchecked: the image must be one that CDImageDevice::Open returned, and the same
// holds for UsesDriveSubQ.
CDImageDevice::ReadMode CDImageDevice::GetReadMode(const CDImage* image)
{
  return static_cast<const DeviceImage*>(image)->GetReadMode();
}

bool CDImageDevice::UsesDriveSubQ(const CDImage* image)
{
  return static_cast<const DeviceImage*>(image)->UsesDriveSubQ();
}
