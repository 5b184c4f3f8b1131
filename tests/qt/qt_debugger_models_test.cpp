// The debugger's models, breakpoint dialog and memory view over a small machine holding an
// assembled routine.
#include "qt/debuggermodels.h"
#include "qt/memoryviewwidget.h"
#include "qt_test_support.h"

#include "support/cpu_harness.h"
#include "support/test_paths.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_disasm.h"

#include "common/small_string.h"

#include <QtCore/QResource>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The offset serves twice: as the number of bytes to skip in the program image and as the distance
// from the load base in RAM, so file words and guest addresses stay in step.
constexpr u32 ROUTINE_OFFSET = 0x200;
constexpr u32 ROUTINE_ADDRESS = TestSupport::CPUHarness::PROGRAM_BASE + ROUTINE_OFFSET;
// Masked with 0x3FF this gives byte 0x100 of the scratchpad, which is where SetUp puts a second
// copy of the routine.
constexpr u32 SCRATCHPAD_ADDRESS = 0x1F800100;

// The values are the model's column numbers, so the order matters: Marker must stay 0 and Comment
// 4 for the column loops and the repaint checks to cover a whole row.
enum Column
{
  Marker,
  Address,
  Bytes,
  Instruction,
  Comment,
};

// Takes the expected words straight from the program image, independently of the emulated RAM that
// the model reads. The division drops trailing bytes that don't fill a word.
std::vector<u32> ReadRoutineWords()
{
  std::ifstream file(TestSupport::GuestProgramPath("qt_debugger_routine.bin"), std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<u32> words((image.size() - ROUTINE_OFFSET) / 4);
  std::memcpy(words.data(), image.data() + ROUTINE_OFFSET, words.size() * 4);
  return words;
}

// Expected texts come from the core's disassembler rather than from literals. The comment form
// depends on the live registers, so call it while they still hold what the model's cell was read
// with.
QString Disassemble(u32 address, u32 word, bool comment = false)
{
  SmallString text;
  if (comment)
    CPU::DisassembleInstructionComment(&text, address, word);
  else
    CPU::DisassembleInstruction(&text, address, word);
  return QString::fromUtf8(text.c_str());
}

class DebuggerModelsTest : public testing::Test
{
protected:
  // Runs before each test, and a failed ASSERT here keeps the test body from running on a
  // half-prepared machine.
  void SetUp() override
  {
    // The function-local static registers the resource file once per process; later tests reuse
    // the stored result.
    static const bool registered = QResource::registerResource(QStringLiteral(VORLAX_QT_RCC_PATH));
    ASSERT_TRUE(registered);
    ASSERT_TRUE(m_machine.LoadProgram("qt_debugger_routine"));
    m_routine = ReadRoutineWords();
    ASSERT_FALSE(m_routine.empty());
    // With real instruction words in the scratchpad, an "<invalid>" cell there must come from the
    // address and not from missing data. The copy starts at 0x100, which leaves 0x300 bytes for
    // the routine.
    std::memcpy(CPU::g_state.scratchpad + (SCRATCHPAD_ADDRESS & 0x3FF), m_routine.data(), m_routine.size() * 4);
  }

  // Looks a cell up by guest address, so a test needn't know where the window starts. In a window
  // based at 0x80000000, address 0x80000010 is row 4. The address has to lie inside the current
  // window.
  QVariant Cell(const DebuggerCodeModel& model, u32 address, int column, int role = Qt::DisplayRole) const
  {
    return model.data(model.index(model.rowForAddress(address), column), role);
  }

  TestSupport::CPUHarness m_machine;
  // Word i is the instruction at ROUTINE_ADDRESS + 4 * i.
  std::vector<u32> m_routine;
};

// The window reaches 0x4000 bytes to each side of the address and is cut at the region's limits.
// For 0x80100000 that gives 0x800FC000 to 0x80104000; for 0x80000010 the lower side stops at
// 0x80000000 while the upper side still ends at 0x80004010.
TEST_F(DebuggerModelsTest, CodeWindowFollowsTheBusRegionsAndSegments)
{
  struct Case
  {
    u32 address;
    // The expected return value. False covers two situations, an address already in the window and
    // an address in no region, and both leave the window where it was.
    bool moved;
    u32 start;
    // Exclusive: the last row is the word at end - 4.
    u32 end;
  };
  // Each case starts from the window the model places around address 0.
  const Case cases[] = {
    {0x80000010, true, 0x80000000, 0x80004010},         // clipped to the start of RAM
    {0x80100000, true, 0x800FC000, 0x80104000},         // mid-slice: 0x8000 bytes
    {0x801FFFF0, true, 0x801FC000 - 0x10, 0x80200000}, // clipped to the end of the slice
    {SCRATCHPAD_ADDRESS, true, 0x1F800000, 0x1F800400}, // the whole scratchpad in segment 0
    {0xFFC00010, true, 0xFFC00000, 0xFFC04010},         // BIOS in segment 3, based at 0xE0000000
    {0xBFC7FFFC, true, 0xBFC7BFFC, 0xBFC80000},
    {0x00000100, false, 0x00000000, 0x00004000},        // already inside
    {0x1F900000, false, 0x00000000, 0x00004000},        // between EXP1 and the BIOS
    {0xFFFE0130, false, 0x00000000, 0x00004000},        // cache control: no region
  };
  for (const Case& c : cases)
  {
    // A new model for each case, since an earlier move would change which addresses count as
    // already inside.
    DebuggerCodeModel model;
    ASSERT_EQ(model.windowStart(), 0x00000000u);
    ASSERT_EQ(model.windowEnd(), 0x00004000u);
    EXPECT_EQ(model.moveWindowToAddress(c.address), c.moved) << std::hex << c.address;
    EXPECT_EQ(model.windowStart(), c.start) << std::hex << c.address;
    EXPECT_EQ(model.windowEnd(), c.end) << std::hex << c.address;
    // One row per 4-byte word, so the 0x4010 bytes of the first case make 0x1004 rows.
    EXPECT_EQ(model.rowCount(), static_cast<int>((c.end - c.start) / 4)) << std::hex << c.address;
    // The largest window, 0x8000 bytes, sets this bound: 0x8000 / 4 = 0x2000.
    EXPECT_LE(model.rowCount(), 0x2000);
  }
}

TEST_F(DebuggerModelsTest, CodeWindowWithoutRAMHasNoRows)
{
  // This is a global that outlives the test, so the old value has to go back before the next one
  // runs.
  const u32 saved = Bus::g_ram_mirror_end;
  Bus::g_ram_mirror_end = 0;
  DebuggerCodeModel model;
  // The checks up to the restore are EXPECTs on purpose of control flow: a failing ASSERT would
  // return early and leave RAM switched off for the following tests.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.moveWindowToAddress(0x80000000));
  // An empty model can still move to another region, here the BIOS.
  EXPECT_TRUE(model.moveWindowToAddress(0xBFC00000));
  Bus::g_ram_mirror_end = saved;
}

TEST_F(DebuggerModelsTest, ProgramCounterInsideTheWindowRepaintsBothRows)
{
  DebuggerCodeModel model;
  // Done before the spies are attached, so the signals of this first placement aren't counted.
  model.setProgramCounter(ROUTINE_ADDRESS);
  ASSERT_EQ(model.windowStart(), 0x80000000u);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Two rows further on in the same window. The old row has to lose its PC look and the new one
  // gain it, hence two dataChanged signals and no reset.
  model.setProgramCounter(ROUTINE_ADDRESS + 8);
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(changed.count(), 2);
  // Old row first, then new: the loop below fixes the order of the signals as well as their rows.
  const int rows[] = {model.rowForAddress(ROUTINE_ADDRESS), model.rowForAddress(ROUTINE_ADDRESS + 8)};
  for (int i = 0; i < 2; i++)
  {
    // Arguments 0 and 1 of dataChanged are the corners of the changed area; each signal must span
    // exactly one row, from column 0 to 4.
    const QModelIndex top_left = changed[i][0].value<QModelIndex>();
    const QModelIndex bottom_right = changed[i][1].value<QModelIndex>();
    EXPECT_EQ(top_left.row(), rows[i]);
    EXPECT_EQ(bottom_right.row(), rows[i]);
    EXPECT_EQ(top_left.column(), 0);
    EXPECT_EQ(bottom_right.column(), 4);
  }

  // Other region or segment: nothing to repaint.
  changed.clear();
  // Setting bit 29 turns an 0x8... address into its 0xA... counterpart: the same physical word
  // seen through another segment, which this window doesn't show.
  EXPECT_FALSE(model.notifyAddressChanged(ROUTINE_ADDRESS | 0x20000000));
  EXPECT_FALSE(model.notifyAddressChanged(SCRATCHPAD_ADDRESS));
  EXPECT_EQ(changed.count(), 0);

  // A PC far away moves the window with one reset.
  model.setProgramCounter(0x80100000);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.windowStart(), 0x800FC000u);

  // Same region and segment but outside the window: no row, so no signal with invalid indexes.
  changed.clear();
  // The window now covers 0x800FC000 to 0x80104000. The true result says that region and segment
  // match, not that a row was repainted.
  EXPECT_TRUE(model.notifyAddressChanged(0x80000000));
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(DebuggerModelsTest, CellsShowTheAssembledRoutine)
{
  DebuggerCodeModel model;
  model.setProgramCounter(ROUTINE_ADDRESS);
  // Checks each word of the routine, with the first one as the PC row.
  for (u32 i = 0; i < m_routine.size(); i++)
  {
    const u32 address = ROUTINE_ADDRESS + 4 * i;
    EXPECT_EQ(Cell(model, address, Address).toString(), QString::asprintf("0x%08X", address));
    EXPECT_EQ(Cell(model, address, Bytes).toString(), QString::asprintf("%08X", m_routine[i]));
    EXPECT_EQ(Cell(model, address, Instruction).toString(), Disassemble(address, m_routine[i]));
    // The marker column has no display text; its picture is served under the decoration role.
    EXPECT_FALSE(Cell(model, address, Marker).isValid());
    // Row 0 is skipped because it holds the PC, and the PC row may carry a comment.
    if (i > 0)
    {
      EXPECT_FALSE(Cell(model, address, Comment).isValid());
    }
  }

  // The PC row comments on the live registers: lui's target, then addiu's operands.
  CPU::g_state.r[4] = 0x12345678;
  model.setProgramCounter(ROUTINE_ADDRESS + 4);
  const QString comment = Cell(model, ROUTINE_ADDRESS + 4, Comment).toString();
  // Works only because r[4] is unchanged between reading the cell and building the expected text.
  EXPECT_EQ(comment, Disassemble(ROUTINE_ADDRESS + 4, m_routine[1], true));
  // The comparison above would also pass if neither text mentioned a register, so the value itself
  // is looked for too.
  EXPECT_TRUE(comment.contains(QStringLiteral("0x12345678"))) << comment.toStdString();

  // The scratchpad holds the same words but no code can be fetched there.
  model.setProgramCounter(SCRATCHPAD_ADDRESS);
  // The move must succeed first, otherwise the scratchpad address would have no row to read.
  ASSERT_EQ(model.windowStart(), 0x1F800000u);
  for (const int column : {Bytes, Instruction, Comment})
    EXPECT_EQ(Cell(model, SCRATCHPAD_ADDRESS, column).toString(), QStringLiteral("<invalid>"));
  // The address text is still shown, as it needs no memory read.
  EXPECT_EQ(Cell(model, SCRATCHPAD_ADDRESS, Address).toString(), QStringLiteral("0x1F800100"));

  EXPECT_EQ(model.headerData(Instruction, Qt::Horizontal).toString(), QStringLiteral("Instruction"));
  EXPECT_FALSE(model.headerData(Instruction, Qt::Vertical).isValid());
}

// The texts a view has seen are kept per row, but never outlive the word or the address they came from.
TEST_F(DebuggerModelsTest, CellsFollowEditedWordsAndReusedRows)
{
  DebuggerCodeModel model;
  model.setProgramCounter(ROUTINE_ADDRESS);
  const u32 address = ROUTINE_ADDRESS + 4;
  // 256 words further on: the same row slot.
  const u32 other = address + 0x400;
  // Both addresses must be in one window, or reading the second would need a move that resets the
  // model.
  ASSERT_LT(other, model.windowEnd());
  // The mask strips the segment bits, turning for example 0x80001000 into physical 0x00001000, the
  // form WriteRAMWord is given throughout these tests.
  m_machine.WriteRAMWord(other & 0x1FFFFFFF, 0x00851021);
  // This read comes before the edits so that the model has already seen the original word; the
  // first case then proves that its text is replaced.
  ASSERT_EQ(Cell(model, address, Instruction).toString(), Disassemble(address, m_routine[1]));

  struct Case
  {
    u32 address;
    u32 word;
  };
  // A word edited while paused, the other address of the slot, then the first address again.
  const Case cases[] = {{address, 0x24020007}, {other, 0x00851021}, {address, 0x24020007}, {address, 0x3C048001}};
  // The order of the cases matters, as they share one model and each starts from what the last one
  // left. Cases two and three write the word that is already there, so what changes is the address
  // being read, not memory.
  for (const Case& c : cases)
  {
    m_machine.WriteRAMWord(c.address & 0x1FFFFFFF, c.word);
    EXPECT_EQ(Cell(model, c.address, Address).toString(), QString::asprintf("0x%08X", c.address));
    EXPECT_EQ(Cell(model, c.address, Bytes).toString(), QString::asprintf("%08X", c.word));
    EXPECT_EQ(Cell(model, c.address, Instruction).toString(), Disassemble(c.address, c.word)) << std::hex << c.word;
  }

  // The PC row's comment reads the registers each time, with no notification in between.
  model.setProgramCounter(address);
  // Puts back the original word, whose comment names r[4].
  m_machine.WriteRAMWord(address & 0x1FFFFFFF, m_routine[1]);
  // Two values are needed: a comment text kept from the first pass would fail the second.
  for (const u32 value : {0x11111111u, 0x22222222u})
  {
    CPU::g_state.r[4] = value;
    EXPECT_TRUE(Cell(model, address, Comment).toString().contains(QString::asprintf("0x%08X", value)));
  }
}

TEST_F(DebuggerModelsTest, PCAndBreakpointRowsAreMarked)
{
  DebuggerCodeModel model;
  const u32 pc = ROUTINE_ADDRESS;
  const u32 breakpoint = ROUTINE_ADDRESS + 8;
  const u32 plain = ROUTINE_ADDRESS + 12;
  model.setProgramCounter(pc);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setBreakpointMark(breakpoint, true);
  // Setting a mark that is already set must change nothing, so the count below stays at one.
  model.setBreakpointMark(breakpoint, true);
  EXPECT_EQ(changed.count(), 1);

  const QPixmap pc_pixmap = Cell(model, pc, Marker, Qt::DecorationRole).value<QPixmap>();
  const QPixmap breakpoint_pixmap = Cell(model, breakpoint, Marker, Qt::DecorationRole).value<QPixmap>();
  ASSERT_FALSE(pc_pixmap.isNull());
  ASSERT_FALSE(breakpoint_pixmap.isNull());
  EXPECT_EQ(pc_pixmap.size(), QSize(12, 12));
  // Compared as images because QPixmap has no equality operator, while QImage compares pixels.
  EXPECT_NE(pc_pixmap.toImage(), breakpoint_pixmap.toImage());

  // The colours are QVariants so that an invalid one can stand for "no colour of its own", as on
  // the plain row.
  struct Case
  {
    u32 address;
    QVariant background;
    QVariant foreground;
  };
  const Case cases[] = {
    {pc, QColor(100, 100, 0), QColor(Qt::white)},
    {breakpoint, QColor(171, 97, 107), QColor(Qt::white)},
    {plain, QVariant(), QVariant()},
  };
  for (const Case& c : cases)
  {
    // Colours apply to the whole row, so each of the five columns is checked.
    for (int column = Marker; column <= Comment; column++)
    {
      EXPECT_EQ(Cell(model, c.address, column, Qt::BackgroundRole), c.background) << std::hex << c.address;
      EXPECT_EQ(Cell(model, c.address, column, Qt::ForegroundRole), c.foreground) << std::hex << c.address;
    }
  }
  EXPECT_FALSE(Cell(model, plain, Marker, Qt::DecorationRole).isValid());

  // PC on a breakpoint: the PC marker over the breakpoint's background.
  model.setProgramCounter(breakpoint);
  EXPECT_EQ(Cell(model, breakpoint, Marker, Qt::DecorationRole).value<QPixmap>().toImage(), pc_pixmap.toImage());
  EXPECT_EQ(Cell(model, breakpoint, Address, Qt::BackgroundRole), QVariant(QColor(171, 97, 107)));
  // The row the PC has left carries no breakpoint, so its marker must be gone.
  EXPECT_EQ(Cell(model, pc, Marker, Qt::DecorationRole).isValid(), false);

  changed.clear();
  model.setBreakpointMark(plain, true);
  model.clearBreakpointMarks();
  // One signal for the new mark, then one for each of the two marks cleared.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(Cell(model, plain, Address, Qt::BackgroundRole), QVariant());
  // Removing a mark that isn't there emits nothing, which is why the count is still three.
  model.setBreakpointMark(plain, false);
  EXPECT_EQ(changed.count(), 3);
}

TEST_F(DebuggerModelsTest, RegistersMarkWhatChangedSinceTheSnapshot)
{
  // Rows follow the core's register table, and r[8] and r[9] are found at rows 8 and 9.
  DebuggerRegistersModel model;
  ASSERT_EQ(model.rowCount(), 103);
  EXPECT_EQ(model.data(model.index(9, 1)).toString(), QStringLiteral("Running")); // nothing read yet
  for (int row = 0; row < model.rowCount(); row++)
    EXPECT_EQ(model.data(model.index(row, 0)).toString(), QString::fromUtf8(CPU::DebuggerRegisterTable[row].name));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("zero"));
  EXPECT_EQ(model.data(model.index(102, 0)).toString(), QStringLiteral("FLAG"));

  CPU::g_state.r[8] = 0x11111111;
  CPU::g_state.r[9] = 0x22222222;
  // The order is essential: the first update reads the registers, the snapshot keeps those values
  // as the reference, and the second update reads the new ones to compare with it.
  model.updateValues();
  model.snapshotValues();
  CPU::g_state.r[9] = 0xCAFEF00D;
  model.updateValues();

  EXPECT_EQ(model.data(model.index(9, 1)).toString(), QStringLiteral("0xCAFEF00D"));
  EXPECT_EQ(model.data(model.index(9, 1), Qt::ForegroundRole), QVariant(QColor(255, 50, 50)));
  EXPECT_EQ(model.data(model.index(8, 1)).toString(), QStringLiteral("0x11111111"));
  EXPECT_FALSE(model.data(model.index(8, 1), Qt::ForegroundRole).isValid());
  // Only the value cell turns red; the name beside it keeps its default colour.
  EXPECT_FALSE(model.data(model.index(9, 0), Qt::ForegroundRole).isValid());
}

TEST_F(DebuggerModelsTest, StackShowsWordsAroundTheStackPointer)
{
  DebuggerStackModel model;
  EXPECT_EQ(model.rowCount(), 0); // nothing read yet
  // Written at the physical address and read back below through 0x80001000.
  m_machine.WriteRAMWord(0x1000, 0xDEADBEEF);
  CPU::g_state.r[29] = 0x80001000;
  model.updateValues();
  // The 256 words span 0x400 bytes with the stack pointer at row 128. The first row is therefore
  // 0x80001000 - 128 * 4 = 0x80000E00, and the last is 0x80000E00 + 255 * 4 = 0x800011FC.
  ASSERT_EQ(model.rowCount(), 256);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("0x80000E00"));
  EXPECT_EQ(model.data(model.index(128, 0)).toString(), QStringLiteral("0x80001000"));
  EXPECT_EQ(model.data(model.index(128, 1)).toString(), QStringLiteral("0xDEADBEEF"));
  EXPECT_EQ(model.data(model.index(255, 0)).toString(), QStringLiteral("0x800011FC"));

  // Below address 0 the addresses wrap into unreadable space.
  CPU::g_state.r[29] = 0x00000100;
  model.updateValues();
  // 0x100 - 0x200 wraps in 32 bits to 0xFFFFFF00. Row 64 lies 0x100 bytes further on and wraps
  // back to address 0, which is readable again.
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("0xFFFFFF00"));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("<invalid>"));
  EXPECT_EQ(model.data(model.index(64, 0)).toString(), QStringLiteral("0x00000000"));
  EXPECT_NE(model.data(model.index(64, 1)).toString(), QStringLiteral("<invalid>"));
  EXPECT_FALSE(model.data(model.index(64, 1), Qt::ForegroundRole).isValid());
}

// The prefix is optional but must be a lower-case "0x", digits may be in either case, and the
// value must fit 32 bits: "100000000" has nine digits and is refused.
TEST(DebuggerAddBreakpointDialogTest, AcceptsHexAddressesOnly)
{
  struct Case
  {
    const char* text;
    const char* type;
    bool accepted;
    // Separate from accepted because empty text does neither: the dialog isn't accepted, yet no
    // error appears.
    bool message;
    // Refused input must leave the address at 0.
    u32 address;
    CPU::BreakpointType expected_type;
  };
  const Case cases[] = {
    {"0x1234abcd", "execute", true, false, 0x1234ABCD, CPU::BreakpointType::Execute},
    {"1234ABCD", "read", true, false, 0x1234ABCD, CPU::BreakpointType::Read},
    {"0xFFFFFFFF", "write", true, false, 0xFFFFFFFF, CPU::BreakpointType::Write},
    {"0X12", "execute", false, true, 0, CPU::BreakpointType::Execute},
    {"zz", "execute", false, true, 0, CPU::BreakpointType::Execute},
    {" 12", "execute", false, true, 0, CPU::BreakpointType::Execute},
    {"0x", "execute", false, true, 0, CPU::BreakpointType::Execute},
    {"100000000", "execute", false, true, 0, CPU::BreakpointType::Execute},
    {"", "execute", false, false, 0, CPU::BreakpointType::Execute},
  };
  for (const Case& c : cases)
  {
    // A new queue for each case starts with no requests, so the count below belongs to this click
    // alone.
    DialogQueue dialogs;
    DebuggerAddBreakpointDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Breakpoint"));
    // The children are found by object name, so renaming them in the dialog breaks this test.
    dialog.findChild<QLineEdit*>(QStringLiteral("address"))->setText(QString::fromUtf8(c.text));
    dialog.findChild<QRadioButton*>(QString::fromUtf8(c.type))->setChecked(true);
    dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();

    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.text;
    EXPECT_EQ(dialog.getAddress(), c.address) << c.text;
    if (c.accepted)
    {
      EXPECT_EQ(dialog.getType(), c.expected_type) << c.text;
    }
    // An ASSERT, because the block below reads element 0.
    ASSERT_EQ(dialogs.Requests().size(), c.message ? 1u : 0u) << c.text;
    if (c.message)
    {
      EXPECT_EQ(dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
      EXPECT_EQ(dialogs.Requests()[0].title, QStringLiteral("Error"));
      EXPECT_EQ(dialogs.Requests()[0].text,
                QStringLiteral("Invalid address. It should be in hex (0x12345678 or 12345678)"));
    }
  }
}

// --- Memory view -------------------------------------------------------------------------------

class MemoryViewTest : public testing::Test
{
protected:
  // Removes what would make the geometry vary: a fixed-pitch font lets positions be counted in
  // characters, and without a frame or visible scroll bars the viewport is as large as the widget.
  void SetUp() override
  {
    m_view = std::make_unique<MemoryViewWidget>(nullptr, 0, nullptr, 0);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    m_view->setViewFont(font);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->show();
  }

  // Sizes the viewport to this many lines, wide enough for a whole line.
  void SetLines(int lines)
  {
    // The last ASCII cell ends at character 59 + 16 = 75, so 80 leaves room. One of the lines is
    // the header, which leaves lines - 1 for data.
    m_view->resize(80 * m_view->characterWidth(), lines * m_view->lineHeight());
    m_view->adjustContent();
  }

  QImage Render()
  {
    QImage image(m_view->viewport()->size(), QImage::Format_RGB32);
    m_view->viewport()->render(&image);
    return image;
  }

  // The colour in the middle of a cell's highlight rectangle, of data row r.
  QRgb CellColour(const QImage& image, int x_chars, int row)
  {
    const int cw = m_view->characterWidth();
    const int lh = m_view->lineHeight();
    const int baseline = lh * (row + 2);
    return image.pixel(x_chars * cw + 1, baseline - lh + 3);
  }

  // Reads the viewport's own palette, so the checks hold under any colour theme.
  QRgb PaletteColour(QPalette::ColorRole role) const { return m_view->viewport()->palette().color(role).rgb(); }

  std::unique_ptr<MemoryViewWidget> m_view;
};

TEST_F(MemoryViewTest, LaysRowsOutForTheViewport)
{
  std::vector<u8> bytes(1024);
  m_view->setData(0x1F800000, bytes.data(), bytes.size());
  SetLines(20);
  EXPECT_TRUE(m_view->isEnabled());
  EXPECT_EQ(m_view->visibleRows(), 19);
  EXPECT_EQ(m_view->verticalScrollBar()->minimum(), 0);
  // 1024 bytes make 64 rows of 16; with 19 visible the last top row is 64 - 19 = 45.
  EXPECT_EQ(m_view->verticalScrollBar()->maximum(), 45);
  EXPECT_EQ(m_view->verticalScrollBar()->pageStep(), 19);

  SetLines(2);
  EXPECT_EQ(m_view->visibleRows(), 1);
  EXPECT_EQ(m_view->verticalScrollBar()->maximum(), 63);

  // New data starts at the top again.
  m_view->verticalScrollBar()->setValue(10);
  m_view->setData(0, bytes.data(), 17);
  EXPECT_EQ(m_view->verticalScrollBar()->value(), 0);
  // 17 bytes need two rows and one is visible, so there is one step to scroll.
  EXPECT_EQ(m_view->verticalScrollBar()->maximum(), 1);

  m_view->setData(0, nullptr, 0);
  EXPECT_FALSE(m_view->isEnabled());
  EXPECT_EQ(m_view->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(m_view->horizontalScrollBar()->maximum(), 0);
  // Without data the whole viewport is plain background, the header line included.
  const QImage blank = Render();
  for (int y = 0; y < blank.height(); y += 3)
    for (int x = 0; x < blank.width(); x += 3)
      ASSERT_EQ(blank.pixel(x, y), PaletteColour(QPalette::Base));
}

TEST_F(MemoryViewTest, DrawsHexTextAndHighlight)
{
  // 17 bytes: one full row and one byte.
  const u8 bytes[17] = {0x00, 0x1F, 0x7F, 0x80, 0x41, 0xFF, 0x20, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x43};
  m_view->setData(0x1FC00000, bytes, sizeof(bytes));
  SetLines(10);
  // The end lies far beyond the 17 bytes, so just bytes 15 and 16 may light up.
  m_view->setHighlightRange(15, 1000);
  const QImage image = Render();

  const QRgb base = PaletteColour(QPalette::Base);
  const QRgb highlight = PaletteColour(QPalette::Highlight);
  // If both colours were equal, the cases below would prove nothing.
  ASSERT_NE(base, highlight);
  struct Case
  {
    // In characters from the left: byte n of a row has its hex cell at 10 + 3 * n and its ASCII
    // cell at 59 + n, so byte 15 is at 55 and 74.
    int x_chars;
    int row;
    QRgb colour;
  };
  const Case cases[] = {
    {10 + 3 * 15, 0, highlight}, // byte 15, hex and ASCII cells
    {59 + 15, 0, highlight},
    {10 + 3 * 0, 1, highlight}, // byte 16, the last one
    {59 + 0, 1, highlight},
    {10 + 3 * 14, 0, base}, // byte 14: not highlighted
    {59 + 14, 0, base},
    {10 + 3 * 1, 1, base}, // past the end: empty cells
    {59 + 1, 1, base},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellColour(image, c.x_chars, c.row), c.colour) << c.x_chars << "," << c.row;

  // The text drawn matches the same runs drawn by hand.
  const int cw = m_view->characterWidth();
  const int lh = m_view->lineHeight();
  // Same size, format, font and pen as the rendered view, so the two can be compared pixel by
  // pixel.
  QImage expected(image.size(), QImage::Format_RGB32);
  expected.fill(base);
  {
    QPainter painter(&expected);
    painter.setFont(m_view->font());
    painter.setPen(m_view->viewport()->palette().color(QPalette::Text));
    const int baseline = 2 * lh;
    painter.drawText(1 * cw, baseline, QStringLiteral("1FC00000"));
    painter.drawText(1 * cw, baseline + lh, QStringLiteral("1FC00010"));
    // The bytes sit on the edges of the printable range: 0x20 and 0x7E are drawn as themselves,
    // while 0x1F, 0x7F and higher values become dots.
    const char* ascii = "....A. ~";
    for (int i = 0; i < 8; i++)
    {
      painter.drawText((10 + 3 * i) * cw, baseline, QString::asprintf("%02X", bytes[i]));
      painter.drawText((59 + i) * cw, baseline, QString(QLatin1Char(ascii[i])));
    }
  }
  // Starts three pixels below the header line and covers the address column of both rows.
  const QRect address_cell(0, lh + 3, 9 * cw, 2 * lh);
  EXPECT_EQ(image.copy(address_cell), expected.copy(address_cell));
  // Row 0 only: row 1 holds the highlighted last byte.
  const QRect hex_cells(10 * cw, lh + 3, 24 * cw, lh - 1);
  EXPECT_EQ(image.copy(hex_cells), expected.copy(hex_cells));
  const QRect ascii_cells(59 * cw, lh + 3, 8 * cw, lh - 1);
  EXPECT_EQ(image.copy(ascii_cells), expected.copy(ascii_cells));

  // The end of the range is exclusive, so equal bounds highlight nothing.
  m_view->setHighlightRange(4, 4);
  EXPECT_EQ(CellColour(Render(), 10 + 3 * 4, 0), base);
}

} // namespace
