// GDB remote protocol: the packet layer, clients on loopback sockets, and a
// session of the real gdb-multiarch against a running guest program.

#include "support/child_process.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/gdb_server.h"
#include "core/cpu/gdb_server_private.h"
#include "core/system.h"

#include "common/sockets.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CPU::BreakpointType;
using TestSupport::CPUHarness;
using namespace std::chrono_literals;

// Frames a payload as '$', the payload, '#' and the checksum: the sum of the payload bytes modulo
// 256, as two lowercase hex digits. For "OK" that is 0x4F + 0x4B = 0x9A, so the packet is
// "$OK#9a". The cast to u8 keeps bytes above 0x7F from being added as negative numbers.
std::string Packet(std::string_view payload)
{
  u32 sum = 0;
  for (char ch : payload)
    sum += static_cast<u8>(ch);
  // Two hex digits and the terminating null; the mask in the next call keeps the value from
  // needing a third digit.
  char checksum[3];
  std::snprintf(checksum, sizeof(checksum), "%02x", sum & 0xFFu);
  std::string packet;
  packet.reserve(payload.size() + 4);
  packet.append(1, '$').append(payload).append(1, '#').append(checksum);
  return packet;
}

// The expected answer to an accepted command: the '+' acknowledgement directly followed by the
// reply packet. An empty payload gives "+$#00", which is also how an unsupported command is
// answered.
std::string Reply(std::string_view payload)
{
  std::string reply(1, '+');
  reply.append(Packet(payload));
  return reply;
}

// Calls the packet layer directly, without sockets. The breakpoints and the system state are
// global, so TearDown puts both back; a breakpoint left behind would show up in the next test's
// list.
class GDBPacketTest : public ::testing::Test
{
protected:
  void SetUp() override { System::SetState(System::State::Paused); }
  void TearDown() override
  {
    CPU::ClearBreakpoints();
    System::SetState(System::State::Shutdown);
  }

  CPUHarness m_harness;
};

TEST_F(GDBPacketTest, FramingAcknowledgementsAndUnsupportedCommands)
{
  TestSupport::LogRecorder log;
  struct Case
  {
    std::string packet;
    std::string reply;
  };
  // Four outcomes: acknowledgements before '$' are skipped; an unsupported command is acknowledged
  // with an empty reply; bad framing or a bad checksum gets '-' alone; and a breakpoint command
  // whose arguments do not parse gets '+' with no packet after it. '?' is 0x3F, so "$?#3e" misses
  // the right checksum by one.
  const Case cases[] = {
    {"$?#3f", "+$S02#b5"},
    {"+$?#3f", "+$S02#b5"},
    {"-+$?#3f", "+$S02#b5"},
    {Packet("qSupported:multiprocess+"), "+$#00"},
    {"$vMustReplyEmpty#3a", "+$#00"},
    {"$s#73", "+$#00"},
    {Packet("c80010000"), "+$#00"},
    {Packet("Z2,80010000,4"), "+$#00"},
    {"$?#3e", "-"},
    {"$?#", "-"},
    {"?#3f", "-"},
    {"+", "-"},
    {Packet("Z0,xyz"), "+"},
    {Packet("z0,"), "+"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GDBServer::ProcessPacket(c.packet), c.reply) << c.packet;

  EXPECT_TRUE(log.Contains("Malformed packet '$?#3e'"));
  EXPECT_TRUE(log.Contains("Failed to process packet '$s#73'"));
  EXPECT_TRUE(log.Contains("Received negative ack"));
}

TEST_F(GDBPacketTest, RegistersTravelLittleEndianInGDBOrder)
{
  CPU::SetPC(0x80010000u);
  CPU::g_state.r[4] = 0x11223344u;
  CPU::g_state.SR = 0x40000000u;
  CPU::g_state.r[static_cast<u8>(CPU::Reg::lo)] = 0xAAu;
  CPU::g_state.r[static_cast<u8>(CPU::Reg::hi)] = 0xBBu;

  const std::string reply = GDBServer::ProcessPacket("$g#67");
  // '+' and '$', then 73 registers of 8 hex digits (584), then '#' and two checksum digits.
  ASSERT_EQ(reply.size(), 1 + 1 + 584 + 3u);
  // Skips "+$", so that register n starts at offset n * 8 of the payload.
  const std::string payload = reply.substr(2, 584);
  EXPECT_EQ(payload.substr(4 * 8, 8), "44332211");
  EXPECT_EQ(payload.substr(32 * 8, 8), "00000040") << "SR";
  EXPECT_EQ(payload.substr(33 * 8, 8), "aa000000") << "lo";
  EXPECT_EQ(payload.substr(34 * 8, 8), "bb000000") << "hi";
  // The bytes 00 00 01 80, lowest first, are 0x80010000.
  EXPECT_EQ(payload.substr(37 * 8, 8), "00000180") << "pc";
  // Registers 38 to 72, 35 of them, read as zero.
  EXPECT_EQ(payload.substr(38 * 8), std::string(35 * 8, '0'));

  // Writing them back: one register changed, pc moved, r0 stays zero.
  std::string written = payload;
  // Asks for a nonzero r0, which the write must ignore while still answering OK.
  written.replace(0, 8, "ffffffff");
  written.replace(5 * 8, 8, "78563412");
  // In memory order 00 01 00 80 is 0x80000100. The npc check below matters as much as the pc one:
  // with the old npc left in place, execution would return to the old path after one instruction.
  written.replace(37 * 8, 8, "00010080");
  EXPECT_EQ(GDBServer::ProcessPacket(Packet("G" + written)), Reply("OK"));
  EXPECT_EQ(CPU::g_state.r[0], 0u);
  EXPECT_EQ(CPU::g_state.r[4], 0x11223344u);
  EXPECT_EQ(CPU::g_state.r[5], 0x12345678u);
  EXPECT_EQ(CPU::g_state.pc, 0x80000100u);
  EXPECT_EQ(CPU::g_state.npc, 0x80000104u) << "execution continues at the new pc";

  TestSupport::LogRecorder log;
  // One digit too few and one too many, so the size has to match exactly.
  for (size_t size : {583u, 585u})
  {
    std::string payload_of_wrong_size(1, 'G');
    // Every digit is valid hex, so only the length can cause the refusal. If part of the payload
    // were applied, r5 would become 0x11111111.
    payload_of_wrong_size.append(size, '1');
    EXPECT_EQ(GDBServer::ProcessPacket(Packet(payload_of_wrong_size)), Reply("E00"));
    EXPECT_EQ(CPU::g_state.r[5], 0x12345678u);
  }
  EXPECT_TRUE(log.Contains("Wrong payload size for 'G' command, expected 584 got 583"));
}

TEST_F(GDBPacketTest, MemoryReadsAndWritesStayInsideOneRegion)
{
  // Stored little-endian, the word lies in memory as 11 22 33 44. Memory replies list bytes by
  // ascending address, so the text reads "11223344".
  m_harness.WriteRAMWord(0x00010000u, 0x44332211u);
  // The last byte of the scratchpad, so a one-byte read there succeeds and a longer one has to be
  // refused.
  CPU::g_state.scratchpad[0x3FF] = 0x5A;
  Bus::g_bios_base[0] = 0x12;
  Bus::g_bios_base[1] = 0x34;

  struct Case
  {
    std::string command;
    std::string reply;
  };
  // The order matters: the read of 80010004 depends on the write just before it, and the BIOS
  // bytes are read before a write is sent to that address. For that BIOS write only the reply is
  // checked. A zero length is valid and returns an empty payload, not an error.
  const Case cases[] = {
    {"m80010000,4", "11223344"},
    {"m00010000,2", "1122"},
    {"mbfc00000,2", "1234"},
    {"m1f8003ff,1", "5a"},
    {"m1f8003fe,4", "E00"},     // crosses the end of the scratchpad
    {"m1f000000,4", "E00"},     // expansion window
    {"m1f801000,4", "E00"},     // I/O registers
    {"m801ffffe,4", "E00"},     // crosses the end of the first RAM window
    {"mffffffff,2", "E00"},     // the end would wrap
    {"m80000000,ffffffff", "E00"},
    {"m80010000,100000000", "E00"}, // length beyond 32 bits
    {"m80010000", "E00"},
    {"mxyz,4", "E00"},
    {"m80010000,0", ""},
    {"M80010004,2:abcd", "OK"},
    {"m80010004,2", "abcd"},
    {"M1f800000,2:abcdef", "E00"}, // more data than the length
    {"M1f800000,2:ab", "E00"},     // less data
    {"M1f8003ff,2:abcd", "E00"},
    {"Mbfc00000,1:ff", "OK"},
    {"M80010004,2", "E00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GDBServer::ProcessPacket(Packet(c.command)), Reply(c.reply)) << c.command;
  // The bytes AB CD read back as the little-endian halfword 0xCDAB. This also shows that the last
  // command, which carries no data, left memory alone. The mask drops the two bytes that were not
  // written.
  EXPECT_EQ(m_harness.ReadRAMWord(0x00010004u) & 0xFFFFu, 0xCDABu);

  // A long read is answered with what fits the send buffer; GDB asks for the rest.
  const std::string reply = GDBServer::ProcessPacket(Packet("m80000000,100000"));
  // One MiB is requested, but 16384 bytes come back as 32768 hex digits, with five characters of
  // framing around them.
  EXPECT_EQ(reply.size(), 1 + 1 + 2 * 16384 + 3u);
}

// Z0 and Z1 both end up as execute breakpoints. Setting one twice and removing one that is not
// there are both answered OK, and a single z0 undoes the doubled Z0, as the empty list at the end
// shows.
TEST_F(GDBPacketTest, BreakpointCommandsAddAndRemoveExecuteBreakpoints)
{
  EXPECT_EQ(GDBServer::ProcessPacket(Packet("Z0,80010000,4")), Reply("OK"));
  EXPECT_EQ(GDBServer::ProcessPacket(Packet("Z1,80010010,4")), Reply("OK"));
  EXPECT_EQ(GDBServer::ProcessPacket(Packet("Z0,80010000,4")), Reply("OK")) << "already set";
  EXPECT_TRUE(CPU::IsBreakpointSet(BreakpointType::Execute, 0x80010000u));
  EXPECT_TRUE(CPU::IsBreakpointSet(BreakpointType::Execute, 0x80010010u));

  EXPECT_EQ(GDBServer::ProcessPacket(Packet("z0,80010000,4")), Reply("OK"));
  EXPECT_EQ(GDBServer::ProcessPacket(Packet("z1,80010010,4")), Reply("OK"));
  EXPECT_EQ(GDBServer::ProcessPacket(Packet("z0,80010010,4")), Reply("OK")) << "not set";
  EXPECT_TRUE(CPU::GetBreakpointList(true).empty());
}

// --- Clients on loopback sockets ---------------------------------------------------

u16 FindFreePort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and bind lets the kernel pick an unused one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Reads back the port the kernel chose; addr still holds 0 until this call.
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  // The port has to be released for the server to bind it. From here on another process can take
  // it, so callers must be ready to retry.
  close(fd);
  return ntohs(addr.sin_port);
}

// Gives the server one turn on the calling thread, waiting at most the given time for socket
// events. The tests have no server thread, so accepting, reading and replying wait for these
// calls.
void PollServer(int milliseconds = 5)
{
  System::GetSocketMultiplexer()->PollEventsWithTimeout(milliseconds);
}

// A blocking TCP client that owns its descriptor. The kernel completes the connection while the
// server is merely listening, so a constructed Client may not have been accepted yet; the tests
// call Receive() to let the server catch up.
class Client
{
public:
  explicit Client(u16 port)
  {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  ~Client() { Close(); }

  // Resetting the descriptor makes a second call harmless. The destructor calls this again after
  // an explicit Close(), and by then the number could belong to another socket.
  void Close()
  {
    if (m_fd >= 0)
      close(m_fd);
    m_fd = -1;
  }

  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a SIGPIPE
  // that would end the test process.
  void Send(std::string_view data) { ASSERT_EQ(send(m_fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size())); }

  // What arrives while the server is polled for a while. Loopback delivers at
  // once, so a minimum number of polls, not the clock, makes the exchange happen
  // even when a loaded machine stalls this thread.
  std::string Receive(std::chrono::milliseconds duration = 50ms)
  {
    constexpr int MIN_POLLS = 10;
    std::string received;
    const auto end = std::chrono::steady_clock::now() + duration;
    // Runs until both limits are met, so a short duration still gets ten polls.
    for (int polls = 0; polls < MIN_POLLS || std::chrono::steady_clock::now() < end; polls++)
    {
      // The server has to run before the read, since the reply does not exist until it has
      // processed what was sent.
      PollServer();
      char buffer[4096];
      // With nothing to read, recv returns -1 at once, and after the server has closed the
      // connection it returns 0. Both add nothing, so an empty result can mean silence or a
      // disconnection.
      const ssize_t n = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0)
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

private:
  int m_fd = -1;
};

// Runs a listening server on a probed port. The system starts out running so that a test can see a
// connection pause it.
class GDBClientTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    System::SetState(System::State::Running);
    // Another process may take the probed port before the server binds it: probe again.
    bool listening = false;
    for (int attempt = 0; attempt < 10 && !listening; attempt++)
    {
      m_port = FindFreePort();
      listening = GDBServer::Initialize(m_port);
    }
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(listening);
  }
  void TearDown() override
  {
    GDBServer::Shutdown();
    CPU::ClearBreakpoints();
    System::SetState(System::State::Shutdown);
  }

  CPUHarness m_harness;
  u16 m_port = 0;
};

TEST_F(GDBClientTest, ConnectPausesInterruptAndContinueDriveTheMachine)
{
  Client first(m_port);
  EXPECT_EQ(first.Receive(), "") << "no unsolicited stop reply";
  EXPECT_TRUE(System::IsPaused());
  EXPECT_TRUE(GDBServer::HasAnyClients());

  Client second(m_port);
  // Lets the server accept the second client before the continue, which must reach both.
  second.Receive();

  // Continue from one client resumes the machine for both; both get the stop reply at the next pause.
  first.Send("$c#63");
  // This '+' comes with the machine resuming, not with the receipt of the packet: the second
  // client gets it without having sent anything, and a continue on a running machine gets no
  // answer at all.
  EXPECT_EQ(first.Receive(), "+");
  EXPECT_EQ(second.Receive(), "+");
  EXPECT_TRUE(System::IsRunning());
  first.Send("$c#63");
  EXPECT_EQ(first.Receive(), "") << "continue on a running machine changes nothing";

  // The interrupt is a bare 0x03 byte with no framing or checksum.
  second.Send("\x03");
  EXPECT_EQ(first.Receive(), "+$S02#b5");
  EXPECT_EQ(second.Receive(), "+$S02#b5");
  EXPECT_TRUE(System::IsPaused());

  // Interrupt inside a partial packet; acknowledgements and packets split across reads.
  System::PauseSystem(false);
  // Drains what the resume sent to each client, so that the checks below see only new data.
  first.Receive();
  second.Receive();
  // The interrupt byte sits where the checksum digits belong and must still be noticed. The check
  // looks only at the end of the reply, leaving open what precedes it.
  first.Send("$g#\x03");
  EXPECT_TRUE(first.Receive().ends_with("+$S02#b5"));
  EXPECT_TRUE(System::IsPaused());
  first.Send("+$?#");
  // Silence, not '-': ProcessPacket would reject "$?#", so the connection has to hold the bytes
  // back until both checksum digits are in.
  EXPECT_EQ(first.Receive(), "");
  first.Send("3f");
  EXPECT_EQ(first.Receive(), "+$S02#b5");
  std::string dribbled;
  for (char ch : std::string_view("+$?#3f"))
  {
    first.Send(std::string_view(&ch, 1));
    // The minimum of ten polls lets the server take in each byte before the next is sent, so the
    // bytes do arrive in separate reads.
    dribbled += first.Receive(5ms);
  }
  EXPECT_EQ(dribbled, "+$S02#b5") << "a packet arriving byte by byte";

  second.Close();
  // Polls so that the server notices the closed socket; the checks after it depend on that.
  first.Receive();
  EXPECT_TRUE(GDBServer::HasAnyClients());
  EXPECT_TRUE(System::IsPaused()) << "a disconnection leaves the machine as it is";
}

TEST_F(GDBClientTest, ShutdownDisconnectsClientsAndStopsListening)
{
  Client client(m_port);
  client.Receive();
  ASSERT_TRUE(GDBServer::HasAnyClients());

  // Created after the client has connected, so it records the shutdown messages and not the
  // connection's.
  TestSupport::LogRecorder log;
  GDBServer::Shutdown();
  EXPECT_FALSE(GDBServer::HasAnyClients());
  EXPECT_TRUE(log.Contains("Disconnecting 1 GDB clients..."));
  EXPECT_TRUE(log.Contains("Stopping GDB server."));

  GDBServer::Shutdown(); // not running: nothing
  ASSERT_TRUE(GDBServer::Initialize(m_port)) << "the port can be taken again";
}

TEST_F(GDBClientTest, ConnectionsBeyondTheLimitAreRefused)
{
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 5; i++)
  {
    clients.push_back(std::make_unique<Client>(m_port));
    // Accepts each client before the next one connects, which fixes who is over the limit: four
    // fit and the fifth does not.
    clients.back()->Receive(20ms);
  }

  clients.back()->Send("$?#3f");
  EXPECT_EQ(clients.back()->Receive(), "") << "the fifth client was closed";
  clients.front()->Send("$?#3f");
  // Refusing the fifth client must not disturb those already connected.
  EXPECT_EQ(clients.front()->Receive(), "+$S02#b5");
}

// --- A real GDB session ------------------------------------------------------------

TEST_F(GDBClientTest, GDBMultiarchReadsStateStopsAtABreakpointAndDisconnects)
{
  ASSERT_TRUE(m_harness.LoadProgram("cpu_debug"));
  System::PauseSystem(true); // held at the entry point until GDB continues

  TestSupport::TempDir dir;
  const std::string commands = dir.File("commands.gdb");
  const std::string output = dir.File("output.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before GDB is started to read it.
  std::ofstream(commands) << "set pagination off\n"
                             "set confirm off\n"
                             "set architecture mips:3000\n"
                             "set endian little\n"
                             "set remotetimeout 10\n"
                             "target remote 127.0.0.1:"
                          << m_port
                          << "\n"
                             "printf \"pc0=%08x\\n\", $pc\n"
                             "printf \"word=%08x\\n\", *(unsigned int*)0x80000500\n"
                             "break *0x80000400\n"
                             "continue\n"
                             "printf \"pc1=%08x s0=%08x\\n\", $pc, $s0\n"
                             "disconnect\n";

  // -nx keeps a user's GDB init files out of the session, and -batch makes GDB exit once the
  // script is done, which the loop below waits for.
  const pid_t pid = TestSupport::SpawnWithOutput({GDB_MULTIARCH, "-nx", "-batch", "-x=" + commands}, output);
  ASSERT_GT(pid, 0) << "gdb-multiarch is missing";

  // The emulation thread: serve the socket, run the guest while the machine runs.
  int status = 0;
  bool exited = false;
  // Bounds the session, so a GDB that hangs fails the test instead of blocking the run.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline)
  {
    // Does not wait while the guest runs, so that it is not slowed down; sleeps up to 5 ms while
    // paused, so that the loop does not spin.
    PollServer(System::IsRunning() ? 0 : 5);
    // The state is read again because the poll may just have handled a continue or a pause.
    if (System::IsRunning())
      m_harness.RunFor(1000);
    // WNOHANG is essential: a blocking wait would stop serving the socket, and GDB would wait for
    // replies that never come.
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
      exited = true;
      break;
    }
  }
  if (!exited)
  {
    kill(pid, SIGKILL);
    // Reaps the killed process, so no zombie is left and its output is complete when read below.
    waitpid(pid, &status, 0);
  }
  // GDB may have exited right after its last poll; one more turn lets the server see the
  // disconnection.
  PollServer();

  const std::string text = FileSystem::ReadFileToString(output.c_str(), nullptr).value_or(std::string());
  ASSERT_TRUE(exited) << "gdb did not finish:\n" << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("pc0=80000000"), std::string::npos) << text;
  EXPECT_NE(text.find("word=12345678"), std::string::npos) << text;
  // s0 shows that the guest really executed code on its way to the breakpoint.
  EXPECT_NE(text.find("pc1=80000400 s0=00000001"), std::string::npos) << text;
  EXPECT_FALSE(GDBServer::HasAnyClients());
  EXPECT_TRUE(System::IsPaused()) << "stopped at the breakpoint and left paused";
  EXPECT_EQ(CPU::g_state.pc, 0x80000400u);
}

} // namespace
