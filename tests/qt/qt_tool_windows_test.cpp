// The memory scanner and the cheat manager on a running machine: a guest (qt_scanner_guest.s) run
// by the program's emulation thread keeps a counter, decrements a "lives" halfword on request and
// copies a byte it never writes. Every guest access of the test runs on the emulation thread.
#include "qt/cheatmanagerwindow.h"
#include "qt/mainwindow.h"
#include "qt/memoryscannerwindow.h"
#include "qt/qtemuthread.h"
#include "qt_fill_machine.h"
#include "qt_test_support.h"

#include "core/achievements/achievements.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/cheat_test_game.h"
#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Where the guest program keeps its variables; these must agree with the guest's own source. They
// are written without the segment bits, the form in which the scanner reports its results, so a
// result can be compared with LIVES directly.
constexpr u32 COUNTER = 0x10000;
constexpr u32 LIVES = 0x10010;
constexpr u32 REQUEST = 0x10020;
constexpr u32 UNWRITTEN_BYTE = 0x10030;
constexpr u32 SEEN_BYTE = 0x10034;
// The MIPS segment that maps straight onto physical memory. The CPU accessors get the address with
// these bits set: LIVES, 0x10010, is read at 0x80010010.
constexpr u32 KSEG0 = 0x80000000;

// Reads a halfword when `size` is 2 and a word for any other size. The lambda may capture locals
// by reference because the call blocks until it has run; a read that stores nothing leaves the
// result at 0.
u32 ReadGuest(u32 address, u32 size)
{
  u32 value = 0;
  g_emu_thread->runOnEmuThreadAndWait([&]() {
    if (size == 2)
    {
      u16 half = 0;
      CPU::SafeReadMemoryHalfWord(KSEG0 | address, &half);
      value = half;
    }
    else
    {
      CPU::SafeReadMemoryWord(KSEG0 | address, &value);
    }
  });
  return value;
}

void WriteGuestWord(u32 address, u32 value)
{
  g_emu_thread->runOnEmuThreadAndWait([&]() { CPU::SafeWriteMemoryWord(KSEG0 | address, value); });
}

// Asks the guest to decrement its lives and waits until it has.
bool DecrementLives()
{
  // The request word is a handshake: the test sets it to 1 and the guest puts it back to 0. The
  // result is false when that has not happened within WaitFor's 30 seconds.
  WriteGuestWord(REQUEST, 1);
  return WaitFor([]() { return ReadGuest(REQUEST, 4) == 0; });
}

// The machine, the emulation thread and the main window, for every test of the executable.
class MachineEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    s_bios = new TestSupport::TempDir();
    s_cheats = new TestSupport::TempDir();
    s_settings = new MemorySettingsInterface();
    Error error;
    ASSERT_TRUE(StartFillMachineProcess(*s_bios, *s_settings, &error, "qt_scanner_guest.bin"))
      << error.GetDescription();
    // The thread is started before the render window provider, the notification handler and the
    // main window are set up, since the first two work through g_emu_thread. The handler in turn
    // has to be in place before the boot, or systemStarted would never be emitted for the wait
    // below.
    EmuThread::start(false);
    TestSupport::SetRenderWindowProvider(
      [](bool recreate_window) { return g_emu_thread->acquireRenderWindow(recreate_window); });
    TestSupport::SetCanCreateRenderWindow(true);
    TestSupport::SetHostNotificationHandler(&ForwardHostNotificationToEmuThread);
    s_window = new MainWindow();
    // Counted on this thread (a QSignalSpy would count on the emulation thread, racing the reads here).
    QObject watcher;
    bool started = false;
    std::optional<QString> boot_error;
    // The watcher lives on this thread, so the lambdas run here while WaitFor processes events.
    // Both connections end with the watcher when the function returns, so no later signal can
    // touch the locals they refer to.
    QObject::connect(g_emu_thread, &EmuThread::systemStarted, &watcher, [&started]() { started = true; });
    QObject::connect(g_emu_thread, &EmuThread::errorReported, &watcher,
                     [&boot_error](const QString&, const QString& message) { boot_error = message; });
    g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
    // Waiting for either outcome lets a failed boot show its own message at once instead of
    // running into the time limit.
    ASSERT_TRUE(WaitFor([&]() { return started || boot_error.has_value(); }));
    ASSERT_FALSE(boot_error.has_value()) << boot_error->toStdString();
    // The machine counts as started before the guest program has necessarily run its first
    // instructions. The halfword 0x4d2b (19755) in LIVES shows that it has set up its variables,
    // and the first scan searches for this same value.
    ASSERT_TRUE(WaitFor([]() { return ReadGuest(LIVES, 2) == 0x4d2b; }));
  }

  void TearDown() override
  {
    // GoogleTest also calls this after a SetUp that failed half-way, hence the null checks. The
    // thread is stopped before the window is deleted, so it cannot use the window while that goes
    // away.
    if (g_emu_thread)
      EmuThread::stop();
    // A direct call, so the render window has been released by the time the main window is
    // deleted.
    if (s_window)
      QMetaObject::invokeMethod(s_window, "releaseRenderWindow", Qt::DirectConnection);
    delete s_window;
    // The tests run outside app.exec(), so deferred deletions are carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    StopFillMachineProcess();
    // The path refers to the s_cheats directory, which is about to be removed.
    EmuFolders::Cheats.clear();
    delete s_settings;
    delete s_cheats;
    delete s_bios;
  }

  // Static, so that the fixtures and free helpers can reach them without the environment object.
  // The environment owns all four: SetUp creates them and TearDown deletes them.
  static inline TestSupport::TempDir* s_bios = nullptr;
  static inline TestSupport::TempDir* s_cheats = nullptr;
  static inline MemorySettingsInterface* s_settings = nullptr;
  static inline MainWindow* s_window = nullptr;
};
// Registered during static initialisation, but its SetUp runs inside RUN_ALL_TESTS, when main()
// has already created the QApplication. GoogleTest takes ownership of the object, so nothing here
// deletes it.
[[maybe_unused]] ::testing::Environment* const s_environment =
  ::testing::AddGlobalTestEnvironment(new MachineEnvironment());

class ToolWindowsTest : public ::testing::Test
{
protected:

  template<typename T>
  static T* Child(QWidget* window, const char* name)
  {
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Keeps the scan's own order; the comparisons with whole lists rely on that being ascending.
  static std::vector<u32> ResultAddresses(const MemoryScannerWindow& window)
  {
    std::vector<u32> addresses;
    for (const MemoryScan::Result& result : window.scan().GetResults())
      addresses.push_back(result.address);
    return addresses;
  }
};

// One long sequence, because each step starts from the lives the last one left: 0x4d2b, then
// 0x4d2a after the first decrement, 50 typed into the table, 49, 48, and 47 until the frozen watch
// puts 48 back.
TEST_F(ToolWindowsTest, ScannerSearchesNarrowsEditsAndFreezesOnTheRunningGuest)
{
  MemoryScannerWindow window;
  EXPECT_TRUE(window.isRefreshing());
  auto* value = Child<QLineEdit>(&window, "scanValue");
  auto* op = Child<QComboBox>(&window, "scanOperator");
  auto* table = Child<QTableWidget>(&window, "scanTable");
  EXPECT_EQ(op->currentIndex(), 10) << "the list shows the operator the search runs with";

  value->setText(QStringLiteral("0x4d2b"));
  Child<QPushButton>(&window, "scanNewSearch")->click();
  std::vector<u32> found = ResultAddresses(window);
  // Other halfwords in RAM may happen to hold the same value, so the first search only has to
  // include LIVES. The second search must leave it alone.
  ASSERT_NE(std::find(found.begin(), found.end(), LIVES), found.end());

  ASSERT_TRUE(DecrementLives());
  // The value at the last search minus the current one has to equal the number given: 0x4d2b -
  // 0x4d2a = 1.
  op->setCurrentIndex(7); // "Decreased By Value"
  value->setText(QStringLiteral("1"));
  Child<QPushButton>(&window, "scanSearchAgain")->click();
  ASSERT_EQ(ResultAddresses(window), std::vector<u32>{LIVES});
  EXPECT_EQ(table->rowCount(), 1);

  // A decimal number in the Value cell reaches guest memory; the guest decrements what was written.
  table->item(0, 1)->setText(QStringLiteral("50"));
  // Read without processing events in between, so the edit must have issued its write by the time
  // setText returns.
  EXPECT_EQ(ReadGuest(LIVES, 2), 50u);
  ASSERT_TRUE(DecrementLives());
  EXPECT_EQ(ReadGuest(LIVES, 2), 49u);
  // Only decimal is read in the results table.
  table->item(0, 1)->setText(QStringLiteral("0x20"));
  EXPECT_EQ(ReadGuest(LIVES, 2), 49u);

  // The refresh paints the changed cell red and rewrites it.
  ASSERT_TRUE(DecrementLives());
  // The lives went from 49 to 48, which the table shows as 0x0030. The cell changes only when a
  // refresh runs, hence the wait.
  ASSERT_TRUE(WaitFor([&]() { return table->item(0, 1)->text() == QStringLiteral("0x0030"); }));
  EXPECT_EQ(table->item(0, 1)->foreground().color(), QColor(Qt::red));
  EXPECT_NE(table->item(0, 2)->foreground().color(), QColor(Qt::red)) << "only the Value cell";

  // A frozen watch is written back on the next tick after the guest's own write.
  table->selectRow(0);
  Child<QPushButton>(&window, "scanAddWatch")->click();
  auto* watch = Child<QTableWidget>(&window, "watchTable");
  ASSERT_EQ(watch->rowCount(), 1);
  EXPECT_EQ(watch->item(0, 0)->text(), QStringLiteral("0x00010010"));
  EXPECT_EQ(watch->item(0, 2)->text(), QStringLiteral("Halfword"));
  EXPECT_EQ(watch->item(0, 3)->text(), QStringLiteral("0x0030 (48)"));
  // Ticking the box freezes the entry at the value it shows, 48. The guest then lowers the lives
  // to 47, and the wait ends when the watch has written 48 again.
  watch->item(0, 4)->setCheckState(Qt::Checked);
  ASSERT_TRUE(window.watch().GetEntry(0).freeze);
  ASSERT_TRUE(DecrementLives());
  EXPECT_TRUE(WaitFor([]() { return ReadGuest(LIVES, 2) == 48; }));

  // "0x20" typed into an unsigned watch is hexadecimal; the guest copies the byte it never writes.
  DialogQueue dialogs;
  // Adding an address by hand opens two dialogs, first the address and then the size, so the
  // answers are queued in that order. The address is given as bare hexadecimal digits, 80010030.
  dialogs.PushText(QString::number(KSEG0 | UNWRITTEN_BYTE, 16));
  dialogs.PushText(QStringLiteral("Byte"));
  Child<QPushButton>(&window, "scanAddManualAddress")->click();
  ASSERT_EQ(watch->rowCount(), 2);
  watch->item(1, 3)->setText(QStringLiteral("0x20"));
  // SEEN_BYTE is the guest's copy of the watched byte, so 32 here proves that the guest itself saw
  // the edit.
  EXPECT_TRUE(WaitFor([]() { return ReadGuest(SEEN_BYTE, 4) == 32; }));
}

TEST_F(ToolWindowsTest, ManualWatchAddressesAreAlignedBySizeAndNotRepeated)
{
  MemoryScannerWindow window;
  auto* watch = Child<QTableWidget>(&window, "watchTable");
  // `address` and `type` are the two dialog answers. `description` is the address expected in the
  // new row, and null means that no row may be added.
  struct Case
  {
    const char* address;
    const char* type;
    const char* description;
    bool is_signed;
  };
  // The address is rounded down to a multiple of the size: 0x8000100F becomes 0x8000100c as a word
  // and 0x8000100e as a halfword, and stays as it is for a byte. 0x8000100D as a word also rounds
  // to 0x8000100c, which is already listed.
  const Case cases[] = {
    {"8000100F", "Word", "0x8000100c", false},
    {"8000100F", "Halfword", "0x8000100e", false},
    {"80001001", "Signed Byte", "0x80001001", true},
    {"8000100D", "Word", nullptr, false}, // the same word as the first: nothing added
  };
  DialogQueue dialogs;
  int rows = 0;
  for (const Case& c : cases)
  {
    dialogs.PushText(QString::fromLatin1(c.address));
    dialogs.PushText(QString::fromLatin1(c.type));
    Child<QPushButton>(&window, "scanAddManualAddress")->click();
    if (!c.description)
    {
      EXPECT_EQ(watch->rowCount(), rows) << c.address;
      continue;
    }
    ASSERT_EQ(watch->rowCount(), ++rows) << c.address;
    EXPECT_EQ(watch->item(rows - 1, 0)->text(), QString::fromLatin1(c.description));
    EXPECT_EQ(watch->item(rows - 1, 2)->text(), QString::fromLatin1(c.type));
    EXPECT_EQ(window.watch().GetEntry(static_cast<u32>(rows - 1)).is_signed, c.is_signed);
  }
  // The last case added no row, yet it was still asked for its size: the request recorded last is
  // the size prompt.
  EXPECT_EQ(dialogs.Requests().back().kind, QtDialogs::Kind::ItemInput);
  EXPECT_EQ(dialogs.Requests().back().text, QStringLiteral("Select data size:"));
}

TEST_F(ToolWindowsTest, ScannerParsesValuesAndAddressesAndCapsTheTable)
{
  MemoryScannerWindow window;
  auto* value = Child<QLineEdit>(&window, "scanValue");
  auto* base = Child<QComboBox>(&window, "scanValueBase");
  auto* sign = Child<QComboBox>(&window, "scanValueSigned");
  auto* start = Child<QLineEdit>(&window, "scanStartAddress");
  auto* end = Child<QLineEdit>(&window, "scanEndAddress");
  auto* size = Child<QComboBox>(&window, "scanSize");
  auto* op = Child<QComboBox>(&window, "scanOperator");
  auto* count = Child<QLabel>(&window, "scanResultCount");
  auto* table = Child<QTableWidget>(&window, "scanTable");

  EXPECT_EQ(start->text(), QStringLiteral("0x00000000"));
  EXPECT_EQ(end->text(), QStringLiteral("0x00200000"));
  base->setCurrentIndex(0); // "Decimal"
  value->setText(QStringLiteral("0x10"));
  // The prefix is skipped and the digits are read in the chosen base, which gives 10 and not 16.
  EXPECT_EQ(window.scan().GetValue(), 10u);
  sign->setCurrentIndex(0); // "Signed"
  value->setText(QStringLiteral("-1"));
  // The refused text leaves the earlier value in place.
  EXPECT_EQ(window.scan().GetValue(), 10u) << "refused: the signedness plays no part";
  base->setCurrentIndex(1);
  value->setText(QStringLiteral("ffffffff"));
  EXPECT_EQ(window.scan().GetValue(), 0xffffffffu);
  start->setText(QStringLiteral("zz"));
  // Text that is no number leaves the address at its earlier value, here 0.
  EXPECT_EQ(window.scan().GetStartAddress(), 0u);

  // Any byte of 8 KiB of RAM: more than the table shows.
  start->setText(QStringLiteral("0x00020000"));
  // Addresses are hexadecimal with or without the prefix. The end is exclusive: 0x22000 - 0x20000
  // = 0x2000, or 8192 byte results.
  end->setText(QStringLiteral("22000"));
  size->setCurrentIndex(0);
  sign->setCurrentIndex(1);
  // Operator 0 accepts any value, so the number of results depends on the range alone.
  op->setCurrentIndex(0);
  Child<QPushButton>(&window, "scanNewSearch")->click();
  ASSERT_EQ(window.scan().GetResultCount(), 0x2000u);
  EXPECT_EQ(table->rowCount(), MemoryScannerWindow::MAX_DISPLAYED_SCAN_RESULTS);
  EXPECT_EQ(count->text(), QStringLiteral("8192 (only showing first 5000)"));

  // Search Again filters every result, not only the shown ones.
  WriteGuestWord(0x21FF0, 0x01010101);
  op->setCurrentIndex(5); // "Not Equal to Previous Result (Changed Value)"
  EXPECT_EQ(window.scan().GetResultCount(), 0x2000u) << "an operator change keeps the results";
  Child<QPushButton>(&window, "scanSearchAgain")->click();
  ASSERT_EQ(window.scan().GetResultCount(), 4u);
  EXPECT_EQ(window.scan().GetResult(0).address, 0x21FF0u);
  EXPECT_EQ(count->text(), QStringLiteral("4"));

  size->setCurrentIndex(2);
  EXPECT_EQ(window.scan().GetResultCount(), 0u) << "a size change clears the results";
  EXPECT_EQ(table->rowCount(), 0);
  EXPECT_FALSE(Child<QPushButton>(&window, "scanSearchAgain")->isEnabled());

  // The presets fill both fields; "RAM" ends at the board's RAM size.
  auto* preset = Child<QComboBox>(&window, "scanPresetRange");
  preset->setCurrentIndex(2);
  // This preset covers 512 KiB: 0x1FC00000 + 0x80000 = 0x1fc80000.
  EXPECT_EQ(window.scan().GetStartAddress(), 0x1FC00000u);
  EXPECT_EQ(end->text(), QStringLiteral("0x1fc80000"));
  preset->setCurrentIndex(0);
  EXPECT_EQ(window.scan().GetEndAddress(), Bus::g_ram_size);
}

// The operators as defined for the scanner: "value" the current value, "last" the value at the last
// search, "given" the comparison value; ordering is signed for a signed scan.
bool Accepts(u32 op, u32 value, u32 last, u32 given, bool is_signed)
{
  // Callers pass signed values sign-extended to 32 bits, so one comparison serves bytes, halfwords
  // and words.
  const auto less = [is_signed](u32 a, u32 b) {
    return is_signed ? static_cast<s32>(a) < static_cast<s32>(b) : a < b;
  };
  // The case numbers are the positions in the operator list, the same ones the tests pass to
  // setCurrentIndex. "At most" and "at least" are written as the negated opposite order, so `less`
  // is the only place that knows about signedness.
  switch (op)
  {
    case 0: return true;
    case 1: return less(value, last);
    case 2: return !less(last, value);
    case 3: return less(last, value);
    case 4: return !less(value, last);
    case 5: return value != last;
    case 6: return value == last;
    case 7: return last - value == given;
    case 8: return value - last == given;
    // The distance is taken from the larger to the smaller value in the scan's own order. For
    // signed halfwords going from 0x8001 (-32767) to 0x8000 (-32768), `last - value` is 1.
    case 9: return (less(value, last) ? last - value : value - last) == given;
    case 10: return value == given;
    case 11: return value != given;
    case 12: return less(value, given);
    case 13: return !less(given, value);
    case 14: return less(given, value);
    case 15: return !less(value, given);
    default: return false;
  }
}

// Every operator on bytes, halfwords and words, signed and unsigned, against the definitions above, in
// a region the guest never touches with values either side of each sign bit: "New Search" filters the
// first values, "Search Again" the second values against the first.
TEST_F(ToolWindowsTest, EveryOperatorOnEverySizeAndSignedness)
{
  constexpr u32 REGION = 0x30000;
  constexpr u32 GIVEN = 1;
  using Words = std::array<u32, 4>;
  // The values cross sign bits on purpose. The upper halfword of the first word goes from 0x7FFF
  // to 0x8000: unsigned that is an increase by 1, but signed it is a drop from 32767 to -32768, so
  // the two scans must disagree on it.
  constexpr Words FIRST = {0x7FFF0180u, 0x00FF8001u, 0xFFFFFFFEu, 0x01020304u};
  constexpr Words SECOND = {0x80000181u, 0x00FE8000u, 0xFFFFFFFFu, 0x01020304u};
  const auto write = [](const Words& words) {
    // All four words are written in one task on the emulation thread, so nothing else that runs
    // there can see a mixture of old and new words.
    g_emu_thread->runOnEmuThreadAndWait([&words]() {
      for (u32 i = 0; i < words.size(); i++)
        CPU::SafeWriteMemoryWord(KSEG0 | (REGION + i * 4), words[i]);
    });
  };
  const auto read = [](const Words& words, u32 offset, u32 bytes, bool is_signed) {
    // Picks the bytes out in little-endian order: offset 6 as a halfword is the upper half of word
    // 1, 0x00FF in FIRST. Words have a mask of their own because shifting a 32-bit 1 by 32 is
    // undefined.
    const u32 raw = (words[offset / 4] >> ((offset % 4) * 8)) & (bytes == 4 ? 0xFFFFFFFFu : ((1u << (bytes * 8)) - 1));
    const u32 sign = 1u << (bytes * 8 - 1);
    // Extends the sign by setting all bits above it: the byte 0x80 has sign 0x80 and becomes
    // 0xFFFFFF80. A word already fills all 32 bits.
    return (is_signed && bytes < 4 && (raw & sign)) ? (raw | ~((sign << 1) - 1)) : raw;
  };

  MemoryScannerWindow window;
  auto* value = Child<QLineEdit>(&window, "scanValue");
  auto* sign = Child<QComboBox>(&window, "scanValueSigned");
  auto* size = Child<QComboBox>(&window, "scanSize");
  auto* op = Child<QComboBox>(&window, "scanOperator");
  Child<QLineEdit>(&window, "scanStartAddress")->setText(QString::number(REGION, 16));
  // The end is exclusive, so the scan covers exactly the 16 bytes of the four words.
  Child<QLineEdit>(&window, "scanEndAddress")->setText(QString::number(REGION + 16, 16));
  // The digit 1 reads the same in decimal and hexadecimal and for either signedness, so the field
  // need not change inside the loops.
  value->setText(QString::number(GIVEN));
  for (int size_index = 0; size_index < 3; size_index++)
  {
    // The size list runs byte, halfword, word, so indexes 0, 1 and 2 stand for 1, 2 and 4 bytes.
    const u32 bytes = 1u << size_index;
    for (const bool is_signed : {true, false})
    {
      size->setCurrentIndex(size_index);
      sign->setCurrentIndex(is_signed ? 0 : 1);
      for (u32 code = 0; code < MemoryScan::OPERATOR_COUNT; code++)
      {
        SCOPED_TRACE(testing::Message() << bytes << " bytes, " << (is_signed ? "signed" : "unsigned")
                                        << ", operator " << code);
        std::vector<u32> first_expected, again_expected;
        for (u32 offset = 0; offset < 16; offset += bytes)
        {
          const u32 first = read(FIRST, offset, bytes, is_signed);
          const u32 second = read(SECOND, offset, bytes, is_signed);
          // A new search has no earlier value to compare with, so the first value serves as both
          // current and last. "Less than last" then accepts nothing and "equal to last" accepts
          // everything.
          if (Accepts(code, first, first, GIVEN, is_signed))
            first_expected.push_back(REGION + offset);
          if (Accepts(code, second, first, GIVEN, is_signed))
            again_expected.push_back(REGION + offset);
        }

        write(FIRST);
        op->setCurrentIndex(static_cast<int>(code));
        Child<QPushButton>(&window, "scanNewSearch")->click();
        EXPECT_EQ(ResultAddresses(window), first_expected) << "New Search";

        // Starts over with the operator that accepts any value, so that every address enters the
        // second search with its FIRST value as the last one. The search just made has already
        // dropped the addresses its operator refused.
        op->setCurrentIndex(0);
        Child<QPushButton>(&window, "scanNewSearch")->click();
        write(SECOND);
        // Changing the operator keeps the results, so Search Again still has all of them to
        // filter.
        op->setCurrentIndex(static_cast<int>(code));
        Child<QPushButton>(&window, "scanSearchAgain")->click();
        EXPECT_EQ(ResultAddresses(window), again_expected) << "Search Again";
      }
    }
  }
}

TEST(ToolWindowsFormat, HexAndDecimalFollowSizeAndSign)
{
  // The second argument is the number of hexadecimal digits, not bytes. The hexadecimal part is
  // cut to that width, giving 0xfe, while the decimal part comes from the full 32-bit value,
  // giving -2.
  EXPECT_EQ(MemoryScannerWindow::formatHexAndDecValue(0xfffffffeu, 2, true), QStringLiteral("0xfe (-2)"));
  EXPECT_EQ(MemoryScannerWindow::formatHexAndDecValue(4660, 4, false), QStringLiteral("0x1234 (4660)"));
  EXPECT_EQ(MemoryScannerWindow::formatHexAndDecValue(0x80000000u, 8, true), QStringLiteral("0x80000000 (-2147483648)"));
}

// One cheat of each kind the window shows, and one that does not compile.
constexpr const char* CHEATS = R"(<mamecheat version="1">
  <cheat desc="Notes"><comment>Read me</comment></cheat>
  <cheat desc="Bomb"><script state="on"><action>maincpu.pb@800100f2 = maincpu.pb@800100f2 + 1</action></script></cheat>
  <cheat desc="Level">
    <parameter min="0x01" max="0x0C" step="0x0A"/>
    <script state="run"><action>temp0 = 0</action></script>
    <script state="change"><action>maincpu.pb@800100f1 = param</action></script>
  </cheat>
  <cheat desc="Infinite lives">
    <script state="run"><action>maincpu.pb@800100f0 = 9</action></script>
    <script state="off"><action>maincpu.pb@800100f0 = 3</action></script>
  </cheat>
  <cheat desc="Stage">
    <parameter><item value="1">One</item><item value="2">Two</item></parameter>
    <script state="run"><action>temp0 = 0</action></script>
    <script state="change"><action>maincpu.pb@800100f4 = param</action></script>
  </cheat>
  <cheat desc="Credits">
    <parameter><item value="$10">Ten</item><item value="$20">Twenty</item></parameter>
    <script state="change"><action>maincpu.pb@800100f3 = param</action></script>
  </cheat>
  <cheat desc="Broken"><script state="run"><action>maincpu.pb@0 = )</action></script></cheat>
</mamecheat>
)";
// Row numbers in the cheat list, so the order must follow that of the entries in CHEATS. The cheat
// that does not compile keeps its row and counts towards CHEAT_COUNT.
enum Cheat : int
{
  NOTES,
  BOMB,
  LEVEL,
  LIVES_CHEAT,
  STAGE,
  CREDITS,
  BROKEN,
  CHEAT_COUNT,
};

class CheatManagerTest : public ToolWindowsTest
{
protected:
  void SetUp() override
  {
    TestSupport::CheatTestGame::InstallLookups();
    EmuFolders::Cheats = MachineEnvironment::s_cheats->Path();
    // The file has to exist before StartGame(), because the lookup happens when the game changes.
    // It is written for every test, as one of them deletes it.
    ASSERT_TRUE(FileSystem::WriteStringToFile(MachineEnvironment::s_cheats->File("cheatbase.xml").c_str(),
                                              CHEATS, nullptr));
    StartGame();
  }

  // The game starts again, so its cheats are looked up again.
  static void StartGame()
  {
    // Static, so the entry is still there after this function returns, and the lambda can use it
    // without capturing it.
    static const ArcadeDatabase::GameEntry game = TestSupport::CheatTestGame::MakeEntry();
    g_emu_thread->runOnEmuThreadAndWait([]() {
      // Passing through another path makes the next call a change of game even when cheattest.zip
      // is already the running one.
      System::UpdateRunningGame("/roms/other.zip", nullptr, false, nullptr);
      System::UpdateRunningGame("/roms/cheattest.zip", nullptr, false, &game);
    });
  }

  static CheatManagerWindow* Open()
  {
    // Invoked by name and directly, so the window exists as soon as the call returns.
    QMetaObject::invokeMethod(MachineEnvironment::s_window, "openCheatManager", Qt::DirectConnection);
    auto* window = qobject_cast<CheatManagerWindow*>(MachineEnvironment::s_window->cheatManagerWindow());
    EXPECT_NE(window, nullptr);
    return window;
  }

  static void Close(CheatManagerWindow* window)
  {
    window->close();
    // Closing only schedules the deletion. Carrying it out here lets the check below see that the
    // main window has let go of its pointer, and gives the next Open() a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MachineEnvironment::s_window->cheatManagerWindow(), nullptr);
  }

  static u8 ReadGuestByte(u32 address)
  {
    u8 value = 0;
    g_emu_thread->runOnEmuThreadAndWait([&]() { CPU::SafeReadMemoryByte(KSEG0 | address, &value); });
    return value;
  }
};

TEST_F(CheatManagerTest, ListsStepsAndFiresTheCheats)
{
  CheatManagerWindow* window = Open();
  auto* list = Child<QTreeWidget>(window, "cheatList");
  auto* previous = Child<QPushButton>(window, "cheatListPrevious");
  auto* next = Child<QPushButton>(window, "cheatListNext");
  auto* activate = Child<QPushButton>(window, "cheatListActivate");
  // The list is filled by a reply from the emulation thread and stays disabled until then, so
  // being enabled is the sign that the reply has arrived. The same wait follows every action
  // below.
  ASSERT_TRUE(WaitFor([&]() { return list->isEnabled(); }));
  ASSERT_EQ(list->topLevelItemCount(), CHEAT_COUNT);

  // The texts expected for one cheat: the list's second and third columns, then the captions of
  // the three buttons while it is selected.
  struct Row
  {
    int index;
    const char* label;
    const char* state;
    const char* previous;
    const char* next;
    const char* activate;
  };
  // The kind follows from a cheat's scripts and parameter. A run script with an off script gives
  // "On / Off", one with a value range "Value" and one with listed items "Choice". Items with only
  // a change script give a "One Shot Value", which starts at its first item and is applied instead
  // of activated.
  const Row rows[] = {
    {NOTES, "", "", "Previous", "Next", "Activate"},
    {BOMB, "One Shot", "Activate", "Previous", "Next", "Activate"},
    {LEVEL, "Value", "Off", "Previous", "Next", "Activate"},
    {LIVES_CHEAT, "On / Off", "Off", "Off", "On", "Activate"},
    {STAGE, "Choice", "Off", "Previous", "Next", "Activate"},
    {CREDITS, "One Shot Value", "Ten", "Previous", "Next", "Apply"},
  };
  for (const Row& row : rows)
  {
    QTreeWidgetItem* item = list->topLevelItem(row.index);
    EXPECT_EQ(item->text(1), QString::fromUtf8(row.label)) << row.index;
    EXPECT_EQ(item->text(2), QString::fromUtf8(row.state)) << row.index;
    // The captions follow the selection, so the row has to be current before they are compared.
    list->setCurrentItem(item);
    EXPECT_EQ(previous->text(), QString::fromUtf8(row.previous)) << row.index;
    EXPECT_EQ(next->text(), QString::fromUtf8(row.next)) << row.index;
    EXPECT_EQ(activate->text(), QString::fromUtf8(row.activate)) << row.index;
  }
  EXPECT_TRUE(list->topLevelItem(NOTES)->isFirstColumnSpanned());
  list->setCurrentItem(list->topLevelItem(NOTES));
  EXPECT_EQ(Child<QLabel>(window, "cheatComment")->text(), QStringLiteral("Read me"));

  // The cheat that does not compile is greyed out and cannot be picked.
  QTreeWidgetItem* broken = list->topLevelItem(BROKEN);
  EXPECT_FALSE(broken->flags() & Qt::ItemIsEnabled);
  EXPECT_FALSE(broken->flags() & Qt::ItemIsSelectable);
  EXPECT_FALSE(broken->data(0, CheatManagerWindow::UnsupportedReasonRole).toString().isEmpty());
  EXPECT_EQ(broken->text(2), QStringLiteral("Unsupported"));

  // "Next" on the third cheat switches it on at its first value, which its change script writes;
  // the refreshed list keeps it selected.
  list->setCurrentItem(list->topLevelItem(LEVEL));
  ASSERT_TRUE(next->isEnabled());
  next->click();
  ASSERT_TRUE(WaitFor([&]() { return list->isEnabled(); }));
  EXPECT_EQ(list->currentItem(), list->topLevelItem(LEVEL));
  // The first value is the parameter's minimum, 0x01, shown without the leading zero.
  EXPECT_EQ(list->currentItem()->text(2), QStringLiteral("0x1"));
  EXPECT_EQ(ReadGuestByte(TestSupport::CHEAT_GAME_LEVEL), 1);
  EXPECT_TRUE(previous->isEnabled());

  // Double-clicking the one-shot (which selects it) fires it.
  const u8 bombs = ReadGuestByte(TestSupport::CHEAT_GAME_BOMBS);
  list->setCurrentItem(list->topLevelItem(BOMB));
  // Emitted by hand, since it depends on the platform's style whether a single or a double click
  // activates an item.
  emit list->itemActivated(list->topLevelItem(BOMB), 0);
  ASSERT_TRUE(WaitFor([&]() { return list->isEnabled(); }));
  EXPECT_EQ(ReadGuestByte(TestSupport::CHEAT_GAME_BOMBS), static_cast<u8>(bombs + 1));
  EXPECT_EQ(list->topLevelItem(BOMB)->text(2), QStringLiteral("Activated"));
  EXPECT_EQ(list->currentItem(), list->topLevelItem(BOMB));
  Close(window);
}

// A set without cheat files: the list says where they go and which names are read.
TEST_F(CheatManagerTest, ASetWithoutCheatsSaysWhereCheatFilesGo)
{
  // SetUp has already started the game with the file in place, so it must start again after the
  // deletion for the cheats to be gone.
  ASSERT_TRUE(FileSystem::DeleteFile(MachineEnvironment::s_cheats->File("cheatbase.xml").c_str(), nullptr));
  StartGame();
  CheatManagerWindow* window = Open();
  QLabel* comment = Child<QLabel>(window, "cheatComment");
  // Waits for the comment, because the list stays disabled when no cheats are found.
  ASSERT_TRUE(WaitFor([&]() { return !comment->text().isEmpty(); }));
  EXPECT_FALSE(Child<QTreeWidget>(window, "cheatList")->isEnabled());
  EXPECT_EQ(comment->text(), QStringLiteral("No cheats were found for this arcade set.\n\nTo add cheats, put "
                                            "cheattest.xml in the cheats folder, %1, or add it to cheat.7z in that "
                                            "folder. The parent set's cheatbase.xml is read when the set has none of "
                                            "its own.")
                               .arg(QString::fromStdString(MachineEnvironment::s_cheats->Path())));
  Close(window);
}

TEST_F(CheatManagerTest, HardcoreModeShowsAnEmptyListAndLateRepliesAreDropped)
{
  CheatManagerWindow* window = Open();
  auto* list = Child<QTreeWidget>(window, "cheatList");
  ASSERT_TRUE(WaitFor([&]() { return list->isEnabled(); }));

  // The flag is the emulation thread's.
  g_emu_thread->runOnEmuThreadAndWait([]() { Achievements::SetHardcoreMode(true, false); });
  // The window shows the new mode once it asks for its list again, so the test requests one.
  window->updateCheatList();
  ASSERT_TRUE(WaitFor([&]() { return list->topLevelItemCount() == 0; }));
  EXPECT_FALSE(list->isEnabled());
  EXPECT_EQ(Child<QLabel>(window, "cheatComment")->text(),
            QStringLiteral("No cheats are available for this arcade set."));
  for (const char* name : {"cheatListPrevious", "cheatListNext", "cheatListActivate"})
    EXPECT_FALSE(Child<QPushButton>(window, name)->isEnabled()) << name;
  // The mode belongs to the shared machine and would otherwise carry over into the tests that
  // follow.
  g_emu_thread->runOnEmuThreadAndWait([]() { Achievements::SetHardcoreMode(false, false); });

  // The list asked for by a window that closes before it arrives reaches no window.
  window->updateCheatList();
  Close(window);
  std::atomic_bool flushed{false};
  // Queued behind the list request. Once the flag is set the request has been dealt with, so the
  // processEvents call below delivers any reply while the window is already gone.
  g_emu_thread->runOnEmuThread([&flushed]() { flushed.store(true); });
  ASSERT_TRUE(WaitFor([&]() { return flushed.load(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(MachineEnvironment::s_window->cheatManagerWindow(), nullptr);
}

// The main window follows the settings the emulation thread applies, also while it keeps applying them:
// what it reads was copied there with each change.
TEST_F(ToolWindowsTest, TheBezelFollowsSettingsAppliedOnTheEmulationThread)
{
  MainWindow* const window = MachineEnvironment::s_window;
  const auto apply_repeatedly = [](bool last_enabled) {
    g_emu_thread->runOnEmuThreadAndWait([last_enabled]() {
      MachineEnvironment::s_settings->SetStringValue("Display", "BezelPath", "bezel.png");
      for (int i = 0; i < 64; i++)
      {
        // Alternates the setting so that the last round, i = 63, is odd and leaves it at
        // `last_enabled`. For true the sequence is false, true, ... true; for false it is the
        // reverse.
        MachineEnvironment::s_settings->SetBoolValue("Display", "BezelEnabled", (i % 2 == 1) == last_enabled);
        System::ApplySettings(false);
      }
    });
  };
  // Every change was posted before the wait returned.
  apply_repeatedly(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isBezelActive());
  apply_repeatedly(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isBezelActive());

  g_emu_thread->runOnEmuThreadAndWait([]() {
    // The settings object is shared by all tests, so the keys are taken out again and the change
    // is applied.
    MachineEnvironment::s_settings->DeleteValue("Display", "BezelPath");
    MachineEnvironment::s_settings->DeleteValue("Display", "BezelEnabled");
    System::ApplySettings(false);
  });
}

// Last: the machine goes away. The RAM address gives way to a sentence that a set must run, which a
// window opened without a set shows from the start.
using ToolWindowsShutdownTest = ToolWindowsTest;
// The alias gives this test a suite of its own. GoogleTest by default runs suites in the order
// they first appear, so as part of ToolWindowsTest it would shut the machine down before the cheat
// manager tests.
TEST_F(ToolWindowsShutdownTest, ShutdownDisablesTheScannerAndKeepsItsRows)
{
  const QString needs_a_set = QStringLiteral("The memory scanner needs a running arcade set: start one first.");
  MemoryScannerWindow window;
  EXPECT_TRUE(Child<QLabel>(&window, "cheatEngineAddress")->text().startsWith("Address of RAM for HxD Usage: 0x"));
  Child<QLineEdit>(&window, "scanStartAddress")->setText(QStringLiteral("0x00010000"));
  Child<QLineEdit>(&window, "scanEndAddress")->setText(QStringLiteral("0x00010040"));
  Child<QComboBox>(&window, "scanOperator")->setCurrentIndex(0);
  Child<QPushButton>(&window, "scanNewSearch")->click();
  const int rows = Child<QTableWidget>(&window, "scanTable")->rowCount();
  // The range holds 0x40 (64) bytes, and the scanner starts out with halfwords: 64 / 2 = 32
  // results when any value is accepted.
  ASSERT_EQ(rows, 32);

  bool destroyed = false;
  QObject::connect(g_emu_thread, &EmuThread::systemDestroyed, &window, [&destroyed]() { destroyed = true; });
  g_emu_thread->shutdownSystem(false);
  // Both conditions are needed: the signal reaches this lambda and the scanner window separately,
  // and the window must have stopped refreshing before its widgets are checked.
  ASSERT_TRUE(WaitFor([&]() { return destroyed && !window.isRefreshing(); }));
  for (const char* name : {"scanValue", "scanValueBase", "scanValueSigned", "scanSize", "scanOperator",
                           "scanStartAddress", "scanEndAddress", "scanPresetRange", "scanNewSearch",
                           "scanSearchAgain", "scanResetSearch", "scanAddWatch", "watchTable",
                           "scanAddManualAddress", "scanRemoveWatch"})
  {
    EXPECT_FALSE(Child<QWidget>(&window, name)->isEnabled()) << name;
  }
  // The results table alone stays enabled, so the rows found can still be read after the machine
  // is gone.
  EXPECT_TRUE(Child<QTableWidget>(&window, "scanTable")->isEnabled());
  EXPECT_EQ(Child<QTableWidget>(&window, "scanTable")->rowCount(), rows);
  EXPECT_EQ(Child<QLabel>(&window, "cheatEngineAddress")->text(), needs_a_set);
  MemoryScannerWindow without_a_set;
  EXPECT_EQ(Child<QLabel>(&without_a_set, "cheatEngineAddress")->text(), needs_a_set);
}

} // namespace
