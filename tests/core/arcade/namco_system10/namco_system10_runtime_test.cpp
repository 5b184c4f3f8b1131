/*
 * Checks how the System 10 runtime boots, resets, refuses bad content and shuts down, and how it
 * handles ATAPI interrupts and light gun reads. Tests build content in memory, hand it over by
 * move and then read or alter the live RuntimeState directly. One runtime can be active at a time,
 * so a test that boots repeatedly calls SavePersistence in between. The last test needs no runtime
 * and covers moving a cabinet state on its own.
 */
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_boards.h"
#include "core/interrupt_controller.h"

#include "common/error.h"

#include "namco_system10_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using Arcade::Namco::System10MEMMContent;
using Arcade::Namco::System10MEMNContent;
using NamcoSystem10::NANDDevice;

namespace {

constexpr u32 EXTERNAL_IRQ_BIT = 1u << 10;

// Two chips by default, the fewest a boot accepts, filled with 0x10 and 0x11 so that they can be
// told apart.
System10MEMNContent MakeMemN(std::string_view profile = "ns10_taiko2", size_t chips = 2)
{
  System10MEMNContent content;
  content.set_name = "memnset";
  content.profile = NamcoSystem10::FindMemNProfile(profile);
  for (size_t i = 0; i < chips; i++)
    content.nand_images.emplace_back(NANDDevice::SMALL_IMAGE_SIZE, static_cast<u8>(0x10 + i));
  return content;
}

System10MEMMContent MakeMemM()
{
  System10MEMMContent content;
  content.set_name = "mrdrilr2";
  content.profile_id = 1;
  // The sizes are part of what a boot validates: 8 MiB of flash and 32 MiB of mask data. One byte
  // less of mask data is refused, as is a profile_id of 0.
  content.program_flash.assign(0x800000, 0x11);
  content.mask_data.assign(0x2000000, 0x22);
  return content;
}

class NamcoSystem10RuntimeTest : public NamcoSystem10Fixture
{
protected:
  void TearDown() override
  {
    NamcoSystem10Fixture::TearDown();
    // The input state is global and outlives the runtime, so the gun goes back to the centre;
    // otherwise the last position set by the analog test would leak into later tests.
    ArcadeInput::g_input_state.ports[0].gun_x = 0.5f;
    ArcadeInput::g_input_state.ports[0].gun_y = 0.5f;
  }

  static void ExpectNoRuntime()
  {
    EXPECT_EQ(NamcoSystem10::GetRuntime(), nullptr);
    EXPECT_FALSE(NamcoSystem10::IsActive());
    EXPECT_FALSE(NamcoSystem10::GetStateSizeFacts().running);
  }
};

TEST_F(NamcoSystem10RuntimeTest, MemNBootsOnceAndShutsDown)
{
  System10MEMNContent content = MakeMemN();
  // Taken before the move: a moved vector keeps its buffer, so finding the same address in the
  // runtime proves that the image was not copied.
  const u8* chip0 = content.nand_images[0].data();
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(std::move(content), nullptr));
  ASSERT_TRUE(NamcoSystem10::IsActive());
  NamcoSystem10::RuntimeState* runtime = NamcoSystem10::GetRuntime();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(runtime->cartridge_kind, NamcoSystem10::CartridgeKind::MemN);
  ASSERT_EQ(runtime->nand_devices.size(), 2u);
  EXPECT_EQ(runtime->nand_devices[0].GetImage().data(), chip0);
  EXPECT_EQ(runtime->nand_names, (std::vector<std::string>{"nand0", "nand1"}));
  EXPECT_EQ(runtime->cartridge_ram.size(), NamcoSystem10::CARTRIDGE_RAM_SIZE);

  Error error;
  // Uses another name and profile than the running set, so a refused boot that overwrote anything
  // would show in the checks below.
  System10MEMNContent second = MakeMemN("ns10_ippo");
  second.set_name = "other";
  EXPECT_FALSE(NamcoSystem10::InitializeMemN(std::move(second), &error));
  EXPECT_EQ(error.GetDescription(), "Namco System 10 runtime is already active.");
  EXPECT_FALSE(NamcoSystem10::InitializeMemM(MakeMemM(), &error));
  EXPECT_EQ(NamcoSystem10::GetRuntime(), runtime);
  EXPECT_EQ(runtime->set_name, "memnset");
  EXPECT_EQ(runtime->nand_devices[0].GetImage().data(), chip0);

  NamcoSystem10::SavePersistence();
  ExpectNoRuntime();
  // The board boots again after a shutdown.
  EXPECT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
}

TEST_F(NamcoSystem10RuntimeTest, FailedBootsLeaveNothingBehind)
{
  // Each case builds its content inside the function, because a boot consumes it by move. The
  // message is compared by its start, so further detail may follow.
  struct Case
  {
    std::function<bool(Error*)> boot;
    std::string expected_prefix;
  };
  const TestSupport::TempDir dir;
  // Only a path: no file is created there. The case that uses it captures the string by reference,
  // so it has to outlive the list.
  const std::string bad_chd = dir.File("bad.chd");
  const std::vector<Case> cases = {
    {[](Error* e) { return NamcoSystem10::InitializeMemN(MakeMemN("ns10_taiko2", 1), e); },
     "Namco System 10 MEM(N) content must contain at least two NAND devices."},
    {[](Error* e) {
       System10MEMNContent content = MakeMemN();
       content.set_name.clear();
       return NamcoSystem10::InitializeMemN(std::move(content), e);
     },
     "Namco System 10 MEM(N) content has no set identity."},
    {[](Error* e) {
       System10MEMNContent content = MakeMemN();
       // 0x1000 is the 4096 in the message. The second chip is the one shrunk, so a check of the
       // first alone would not catch it.
       content.nand_images[1].resize(0x1000);
       return NamcoSystem10::InitializeMemN(std::move(content), e);
     },
     "Namco System 10 MEM(N) NAND image has invalid size 4096 (expected 17301504 or 34603008)."},
    {[&](Error* e) {
       System10MEMNContent content = MakeMemN();
       content.cdrom_path = bad_chd;
       return NamcoSystem10::InitializeMemN(std::move(content), e);
     },
     ""},
    {[](Error* e) {
       System10MEMMContent content = MakeMemM();
       content.set_name.clear();
       return NamcoSystem10::InitializeMemM(std::move(content), e);
     },
     "Namco System 10 MEM(M) content has no set identity."},
    {[](Error* e) {
       System10MEMMContent content = MakeMemM();
       content.profile_id = 0;
       return NamcoSystem10::InitializeMemM(std::move(content), e);
     },
     "Namco System 10 MEM(M) content has an invalid board profile or ROM layout."},
    {[](Error* e) {
       System10MEMMContent content = MakeMemM();
       content.mask_data.pop_back();
       return NamcoSystem10::InitializeMemM(std::move(content), e);
     },
     "Namco System 10 MEM(M) content has an invalid board profile or ROM layout."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected_prefix);
    Error error;
    EXPECT_FALSE(c.boot(&error));
    EXPECT_FALSE(error.GetDescription().empty());
    EXPECT_TRUE(error.GetDescription().starts_with(c.expected_prefix)) << error.GetDescription();
    // A runtime left over from one case would make the next fail as already active and hide its
    // real error.
    ExpectNoRuntime();
    // Nothing was written for the image that could not be opened.
    EXPECT_FALSE(std::filesystem::exists(bad_chd));
  }
}

TEST_F(NamcoSystem10RuntimeTest, OnlyMemP3ProfilesGetTheMP3Board)
{
  struct Case
  {
    std::string_view profile;
    bool mp3;
  };
  for (const Case& c : {Case{"ns10_g13jnr", true}, Case{"ns10_ippo", false}, Case{"ns10_taiko2", false}})
  {
    SCOPED_TRACE(c.profile);
    ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(c.profile), nullptr));
    // The board exists exactly for the profiles that need it, and the size facts must agree with
    // the pointer. No case sets a CD-ROM path, so the ATAPI fact stays false.
    EXPECT_EQ(NamcoSystem10::GetRuntime()->mem_p3 != nullptr, c.mp3);
    const NamcoSystem10::StateSizeFacts facts = NamcoSystem10::GetStateSizeFacts();
    EXPECT_TRUE(facts.running);
    EXPECT_EQ(facts.has_mp3_board, c.mp3);
    EXPECT_FALSE(facts.has_atapi_cdrom);
    // Ends this profile's runtime; without it the second pass of the loop could not boot.
    NamcoSystem10::SavePersistence();
  }
}

TEST_F(NamcoSystem10RuntimeTest, ResetKeepsImagesAndClearsCartridgeRAM)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  NamcoSystem10::RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  NANDDevice& nand = runtime.nand_devices[1];
  // Program a zero byte, then leave a program pending.
  for (const u8 command : {0x80, 0x00, 0x10, 0x80})
  {
    if (command == 0x00)
      nand.WriteData(0x00);
    else
      nand.WriteCommand(command);
  }
  ASSERT_TRUE(nand.IsDirty());
  // These values all differ from what a reset leaves, so the checks below cannot pass by chance.
  runtime.cartridge_ram[5] = 0x77;
  runtime.irq_status = 0x0C;
  runtime.watchdog_frames = 9;
  runtime.atapi_dma_request = true;
  runtime.cabinet.jvs_address = 5;
  runtime.cabinet.link_state = CyberLead::LinkState::Block;
  runtime.cabinet.poll_count = 9;
  // Read before the reset because this counter is not cleared; the reset raises it by one.
  const u32 commands = runtime.cabinet.command_count;

  NamcoSystem10::Reset();
  EXPECT_EQ(runtime.cartridge_ram[5], 0);
  EXPECT_EQ(runtime.irq_status, 0);
  EXPECT_EQ(runtime.watchdog_frames, 0u);
  EXPECT_FALSE(runtime.atapi_dma_request);
  EXPECT_EQ(nand.pending, 0);
  // A reset is not a reload: the programmed byte and its dirty flag stay, so the change can still
  // be saved. Byte 1 keeps the chip's fill of 0x11.
  EXPECT_TRUE(nand.IsDirty());
  EXPECT_EQ(nand.GetImage()[0], 0x00);
  EXPECT_EQ(nand.GetImage()[1], 0x11);
  // The cabinet's JVS reset and the full reset of its link.
  EXPECT_EQ(runtime.cabinet.jvs_address, 0xFF);
  EXPECT_EQ(runtime.cabinet.link_state, CyberLead::LinkState::Idle);
  EXPECT_EQ(runtime.cabinet.poll_count, 0);
  EXPECT_EQ(runtime.cabinet.repeat_count, 16);
  EXPECT_EQ(runtime.cabinet.command_count, commands + 1);
  EXPECT_EQ(runtime.set_name, "memnset");
}

TEST_F(NamcoSystem10RuntimeTest, MemMImagesMoveIntoTheRuntimeAndSurviveReset)
{
  System10MEMMContent content = MakeMemM();
  const u8* flash = content.program_flash.data();
  const u8* data = content.mask_data.data();
  ASSERT_TRUE(NamcoSystem10::InitializeMemM(std::move(content), nullptr));
  NamcoSystem10::RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  EXPECT_EQ(runtime.program_flash.data(), flash);
  EXPECT_EQ(runtime.mask_data.data(), data);
  // MEM(M) boots get no cartridge RAM, unlike MEM(N) boots.
  EXPECT_TRUE(runtime.cartridge_ram.empty());
  runtime.memm_bank = 3;
  runtime.flash.mode = 3;
  runtime.flash.status = 0xB0;
  runtime.flash_dirty = true;
  NamcoSystem10::Reset();
  EXPECT_EQ(runtime.memm_bank, 0u);
  EXPECT_EQ(runtime.flash.mode, 0u);
  EXPECT_EQ(runtime.flash.status, NamcoSystem10::FLASH_STATUS_READY);
  // Bank and flash command state go back to their start values, but the dirty flag must stay, or a
  // reset would lose programmed data at the next save.
  EXPECT_TRUE(runtime.flash_dirty);
  EXPECT_EQ(runtime.program_flash.data(), flash);
}

TEST_F(NamcoSystem10RuntimeTest, ATAPIRisingEdgesPulseInterruptTen)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  NamcoSystem10::RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  // A 0 bit written to the status register acknowledges that interrupt and a 1 leaves it alone, so
  // writing 0xFFFFFBFF clears bit 10 only.
  const auto acknowledge = [] { InterruptController::WriteRegister(0, ~EXTERNAL_IRQ_BIT); };

  NamcoSystem10::OnATAPIInterruptLine(1);
  EXPECT_EQ(runtime.irq_status & NamcoSystem10::IRQ_STATUS_ATAPI, NamcoSystem10::IRQ_STATUS_ATAPI);
  EXPECT_TRUE(InterruptController::GetStatus() & EXTERNAL_IRQ_BIT);
  // The interrupt is latched while the line is already low again: the edge is sent as a pulse, so
  // the next edge can be seen as a new one.
  EXPECT_FALSE(InterruptController::GetLineState() & EXTERNAL_IRQ_BIT);
  acknowledge();

  // The line is already high, so this is no edge and must not raise the interrupt again. Dropping
  // it clears the ATAPI status bit, and only the next rise interrupts once more.
  NamcoSystem10::OnATAPIInterruptLine(1);
  EXPECT_FALSE(InterruptController::GetStatus() & EXTERNAL_IRQ_BIT);
  NamcoSystem10::OnATAPIInterruptLine(0);
  EXPECT_EQ(runtime.irq_status & NamcoSystem10::IRQ_STATUS_ATAPI, 0);
  EXPECT_FALSE(InterruptController::GetStatus() & EXTERNAL_IRQ_BIT);
  NamcoSystem10::OnATAPIInterruptLine(1);
  EXPECT_TRUE(InterruptController::GetStatus() & EXTERNAL_IRQ_BIT);

  // The DMA request simply follows the level it is given, without edges.
  NamcoSystem10::OnATAPIDMARequest(1);
  EXPECT_TRUE(runtime.atapi_dma_request);
  NamcoSystem10::OnATAPIDMARequest(0);
  EXPECT_FALSE(runtime.atapi_dma_request);
}

TEST_F(NamcoSystem10RuntimeTest, MemP3AnalogReadsTheLightGun)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_g13jnr"), nullptr));
  const NamcoSystem10::IOProfile& gun_profile = *NamcoSystem10::FindIOProfile("g13jnr");
  const NamcoSystem10::IOProfile& other_profile = *NamcoSystem10::FindIOProfile("namcos10");
  NamcoSystem10::RuntimeState& runtime = *NamcoSystem10::GetRuntime();

  struct Case
  {
    const NamcoSystem10::IOProfile* profile;
    float x, y;
    u16 channel0, channel1, channel2;
  };
  // Channel 0 follows y upside down and channel 1 follows x, each clamped to 0..1 and scaled to
  // 1023. For x 0.25 and y 0.5 that is 0.5 * 1023 = 511.5, rounded to 512, and 0.25 * 1023 =
  // 255.75, rounded to 256. The last two cases use a position where a gun would read 1023 on
  // channel 0, so their 0 shows that the profile decides.
  const Case cases[] = {
    {&gun_profile, 0.0f, 0.0f, 1023, 0, 0},
    {&gun_profile, 1.0f, 1.0f, 0, 1023, 0},
    {&gun_profile, 1.5f, -0.5f, 1023, 1023, 0},
    {&gun_profile, 0.25f, 0.5f, 512, 256, 0},
    {&other_profile, 0.0f, 0.0f, 0, 0, 0},
    {nullptr, 0.0f, 0.0f, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    // The profile is swapped on the running board, so it has to be looked up at each read. A null
    // profile reads as 0.
    runtime.input_profile = c.profile;
    ArcadeInput::g_input_state.ports[0].gun_x = c.x;
    ArcadeInput::g_input_state.ports[0].gun_y = c.y;
    EXPECT_EQ(NamcoSystem10::ReadMemP3Analog(0), c.channel0) << c.x << "," << c.y;
    EXPECT_EQ(NamcoSystem10::ReadMemP3Analog(1), c.channel1) << c.x << "," << c.y;
    EXPECT_EQ(NamcoSystem10::ReadMemP3Analog(2), c.channel2);
  }
}

TEST(CyberLeadCabinetTest, MoveTakesTheLEDBoard)
{
  CyberLead::CabinetState source;
  source.led_flash_path = "/data/cl1-leda.ic5";
  source.led_flash_record.path = "/data/cl1-leda.ic5";
  source.led_flash_record.recorded = true;
  source.command_count = 7;
  source.led_board->flash[0] = 0x42;
  // The raw address is noted before the move, to show that the same board changes owner instead of
  // being rebuilt.
  const CyberLead::LEDBoard* board = source.led_board.get();

  CyberLead::CabinetState target;
  target = std::move(source);
  EXPECT_EQ(target.led_board.get(), board);
  // A moved-from state has no LED board, so it must not be used as a cabinet until it is given
  // one.
  EXPECT_EQ(source.led_board, nullptr);
  EXPECT_EQ(target.led_flash_path, "/data/cl1-leda.ic5");
  EXPECT_TRUE(source.led_flash_path.empty());
  EXPECT_TRUE(target.led_flash_record.recorded);
  EXPECT_EQ(target.command_count, 7u);

  // Assigning through a reference makes this a self-move. An assignment that emptied its source
  // without checking for that would lose the paths and the board here.
  CyberLead::CabinetState& self = target;
  target = std::move(self);
  EXPECT_EQ(target.led_flash_path, "/data/cl1-leda.ic5");
  EXPECT_EQ(target.led_flash_record.path, "/data/cl1-leda.ic5");
  EXPECT_EQ(target.led_board.get(), board);
}

} // namespace
