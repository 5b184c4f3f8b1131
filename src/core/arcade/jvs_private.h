// The command loop pieces the JVS nodes and the System 12 FCA-1 share.
#pragma once

#include "core/arcade/jvs.h"

#include <array>
#include <span>
#include <string_view>

namespace Arcade::JVS::Internal {

// At least 4 bytes, length byte N with N + 2 bytes in all, and the checksum over all bytes before it.
bool FrameIsValid(std::span<const u8> frame);

// Walks the command bytes between the length byte and the checksum.
class CommandReader
{
public:
  explicit CommandReader(std::span<const u8> frame)
    : m_frame(frame), m_end(frame.size() > 2 ? frame.size() - 1 : 0)
  {
  }

  bool AtEnd() const { return m_pos >= m_end; }
  // False when the byte would be the checksum or lie past it.
  bool Read(u8* value);
  // The next `count` bytes, or false when they run past the checksum.
  bool ReadBytes(size_t count, std::span<const u8>* bytes);
  // Skips a NUL-terminated text; false when no NUL comes before the checksum.
  bool SkipText();

private:
  std::span<const u8> m_frame;
  size_t m_pos = 2;
  size_t m_end;
};

// Builds a reply: status 1, then reports and data; bytes past the 256th are dropped.
class ReplyWriter
{
public:
  ReplyWriter() { m_response.data[0] = 1; }

  void Put(u8 value);
  void Put(std::span<const u8> values);
  // Report 1, the text and its NUL; false (nothing written) when that does not fit.
  bool PutIdentity(std::string_view text);
  void SetReset() { m_response.reset = true; }
  void SetAddressed() { m_response.addressed = true; }
  Response& Finish();
  // No reply bytes, only the flags.
  Response FinishEmpty() const;

private:
  Response m_response;
  u32 m_position = 1;
};

// A reply that is only the status byte "unknown command".
Response UnknownCommandResponse();

// What the identity commands 0x10 to 0x15 answer on a node.
struct IdentityInfo
{
  std::string_view identity;
  u8 command_revision;
  u8 jvs_revision;
  u8 communication_version;
  std::span<const u8> features;
};

enum class CommandResult : u8
{
  NotHandled, // not one of the identity commands
  Done,
  Abandon, // the whole reply is dropped
  Unknown, // the reply becomes the status "unknown command"
  EndSilently, // processing stops; no reply bytes, flags kept
};

CommandResult HandleIdentityCommand(u8 command, const IdentityInfo& info, CommandReader& reader, ReplyWriter& writer);

// Runs the commands of a frame: the identity commands here, all others through `handler`
// (command, reader, writer) -> CommandResult.
template<typename Handler>
Response RunCommandLoop(std::span<const u8> frame, const IdentityInfo& info, Handler&& handler)
{
  CommandReader reader(frame);
  ReplyWriter writer;
  u8 command;
  while (reader.Read(&command))
  {
    CommandResult result = HandleIdentityCommand(command, info, reader, writer);
    if (result == CommandResult::NotHandled)
      result = handler(command, reader, writer);
    switch (result)
    {
      case CommandResult::Abandon:
        return {};
      case CommandResult::Unknown:
        return UnknownCommandResponse();
      case CommandResult::EndSilently:
        return writer.FinishEmpty();
      default:
        break;
    }
  }
  return writer.Finish();
}

// Rising edges of "Coin" on ports 0 and 1 count up the two 14-bit counters.
void UpdateCoinCounters(std::array<u16, 2>& counters, std::array<u8, 2>& previous);
void PutCoinCounters(ReplyWriter& writer, const std::array<u16, 2>& counters, u8 slots);
u16 DecreaseCoins(u16 counter, u16 amount);

// A rising edge of the operator's "Test" flips the latch; returns the latch.
u8 ToggleTestLatch(u8& latch, u8& previous);

// A 0/1 input level saved as a bool.
void DoLevel(StateWrapper& sw, u8* level);

} // namespace Arcade::JVS::Internal
