// A running machine rescans its replacement folder when the replacement settings change and when
// the "Reload Texture Replacements" hotkey is released.
#include "core/save_state/save_state_fixture.h"

#include "core/gpu/gpu_texture_replacements.h"
#include "core/hotkeys.h"
#include "core/input_hooks.h"

#include "common/path.h"

#include "util/image.h"

#include <cstring>

namespace {

constexpr const char* SERIAL = "SLUS-00001";

class TextureReplacementReloadTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    m_saved_textures = EmuFolders::Textures;
    EmuFolders::Textures = m_textures.Path();
  }

  void TearDown() override
  {
    TextureReplacements::Shutdown();
    EmuFolders::Textures = m_saved_textures;
    SaveStateMachineTest::TearDown();
  }

  // A replacement for a 1x1 upload of the given pixel; returns the upload's hash.
  TextureReplacements::VRAMWriteHash AddReplacement(u16 pixel)
  {
    const TextureReplacements::VRAMWriteHash hash = TextureReplacements::HashVRAMWrite(1, 1, &pixel);
    const std::string folder = Path::Combine(EmuFolders::Textures, SERIAL);
    EXPECT_TRUE(FileSystem::CreateDirectory(folder.c_str(), true, nullptr));
    const std::string path = Path::Combine(folder, TextureReplacements::GetVRAMWriteTitle(hash) + ".png");
    EXPECT_TRUE(Image(1, 1, std::vector<u32>(1, 0xFF0000FFu)).SaveToFileName(path.c_str())) << path;
    return hash;
  }

  static void ReleaseHotkey(const char* name)
  {
    for (const HotkeyInfo* hk = Hotkeys::GetTable(); hk->name; hk++)
    {
      if (std::strcmp(hk->name, name) == 0)
      {
        hk->handler(1);
        hk->handler(0);
        return;
      }
    }
    FAIL() << name;
  }

  TestSupport::TempDir m_textures;
  std::string m_saved_textures;
};

TEST_F(TextureReplacementReloadTest, SettingChangeAndHotkeyRescanTheRunningGamesFolder)
{
  Boot();
  InputHooks::InstallCoreHooks();
  TextureReplacements::Reload(SERIAL);

  // Replacements are off: the scan found nothing; turning them on rescans.
  const TextureReplacements::VRAMWriteHash first = AddReplacement(0x1234);
  EXPECT_FALSE(TextureReplacements::GetVRAMReplacement(first).has_value());
  m_settings.SetBoolValue("TextureReplacements", "EnableVRAMWriteReplacements", true);
  System::ApplySettings(false);
  EXPECT_TRUE(TextureReplacements::GetVRAMReplacement(first).has_value());

  // A file added later is only seen after the hotkey.
  const TextureReplacements::VRAMWriteHash second = AddReplacement(0x4321);
  EXPECT_FALSE(TextureReplacements::GetVRAMReplacement(second).has_value());
  ReleaseHotkey("ReloadTextureReplacements");
  EXPECT_TRUE(TextureReplacements::GetVRAMReplacement(second).has_value());
  EXPECT_TRUE(TextureReplacements::GetVRAMReplacement(first).has_value());
}

} // namespace
