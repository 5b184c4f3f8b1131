/*
 * Checks that the save routines for the EEPROM, the Sharp flash and the Fujitsu flash drop their
 * dirty mark when the file has really been written and keep it otherwise. A table row per store
 * says how to dirty it, how to save it and how to ask for the mark. A single loop takes each row
 * through a blocked save and then a free one on the same board record.
 */
#include "core/arcade/konami/konami_gv_eeprom.h"
#include "core/arcade/konami/konami_gv_flash.h"

#include "konami_gv_test_util.h"
#include "support/log_recorder.h"

namespace {

class KonamiGVPersistenceTest : public KonamiGVTest::BoardFixture
{
};

} // namespace

// A save that cannot replace its file leaves the old file and the memory dirty, so a later save retries.
TEST_F(KonamiGVPersistenceTest, FailedSavesKeepTheFileAndTheDirtyFlag)
{
  struct Case
  {
    const char* name;
    const char* file;
    void (*dirty)(Konami::GVBoardState& board);
    // Takes no board: the save routines work on the active board, which is the one MakeBoard has
    // just installed and the row has dirtied.
    void (*save)();
    bool (*is_dirty)(const Konami::GVBoardState& board);
    const char* log;
  };
  const Case cases[] = {
    {"eeprom", "eeprom", [](Konami::GVBoardState& b) { b.eeprom.dirty = true; }, [] { Konami::SaveEEPROM(); },
     [](const Konami::GVBoardState& b) { return b.eeprom.dirty; }, "KonamiGV.EEPROM save_failed path='{}'"},
    {"sharp", "flash",
     [](Konami::GVBoardState& b) {
       b.sharpFlash.present = true;
       b.sharpFlash.data.assign(Konami::GV_SHARP_FLASH_SIZE, 0x12);
       b.sharpFlash.dirty = true;
     },
     [] { Konami::SaveSharpFlash(); }, [](const Konami::GVBoardState& b) { return b.sharpFlash.dirty; },
     "KonamiGV.SharpFlash save_failed path='{}'"},
    {"fujitsu", "flash1",
     [](Konami::GVBoardState& b) {
       b.fujitsuFlash.present = true;
       for (u32 chip = 0; chip < 4; chip++)
       {
         b.fujitsuFlash.chips[chip].assign(Konami::GV_FUJITSU_CHIP_SIZE, 0x12);
         b.fujitsuFlash.paths[chip] = b.persistenceDirectory + "/flash" + std::to_string(chip);
       }
       // Just one of the four chips is marked, which is why this row looks at flash1.
       b.fujitsuFlash.chipDirty[1] = true;
     },
     [] { Konami::SaveFujitsuFlash(); }, [](const Konami::GVBoardState& b) { return b.fujitsuFlash.chipDirty[1]; },
     "KonamiGV.FujitsuFlash save_failed path='{}'"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Konami::GVBoardState& board = MakeBoard("simpbowl", "konamigv_standard");
    const std::string path = FilePath(c.file);
    // The initialisers that would set these paths are not run here, so the test sets them itself.
    board.eeprom.path = FilePath("eeprom");
    board.sharpFlash.path = FilePath("flash");
    c.dirty(board);

    // A folder in the file's place cannot be replaced.
    FileSystem::RecursiveDeleteDirectory(board.persistenceDirectory.c_str());
    // The recursive flag also brings back the persistence folder deleted above.
    ASSERT_TRUE(FileSystem::CreateDirectory(path.c_str(), true, nullptr));
    TestSupport::LogRecorder log;
    c.save();
    EXPECT_TRUE(c.is_dirty(board));
    EXPECT_TRUE(FileSystem::DirectoryExists(path.c_str()));
    EXPECT_TRUE(log.Contains(fmt::format(fmt::runtime(c.log), path)));

    // Once the way is clear the retry succeeds.
    FileSystem::RecursiveDeleteDirectory(path.c_str());
    // The mark is not set again, so this save has work to do just because the failed one left it.
    c.save();
    EXPECT_FALSE(c.is_dirty(board));
    EXPECT_TRUE(FileSystem::FileExists(path.c_str()));
  }
}
