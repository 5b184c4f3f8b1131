// The debugger's views against the work they cannot avoid: a full 60-row paint of the memory view
// against the same text runs drawn straight with a QPainter; and the code model's cells of 60 rows
// against plain disassembly of the same 60 words, both as a view asks again and after every word
// changed. Runs on Qt's offscreen platform.
#include "qt/debuggermodels.h"
#include "qt/memoryviewwidget.h"

#include "support/cpu_harness.h"

#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_disasm.h"

#include "common/small_string.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int ROWS = 60;
constexpr u32 CODE_ADDRESS = 0x80001000;

QFont ViewFont()
{
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  return font;
}

std::vector<u8> Bytes()
{
  std::vector<u8> bytes(ROWS * 16 * 4);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<u8>(i * 37);
  return bytes;
}

void BM_MemoryViewPaint(benchmark::State& state)
{
  const std::vector<u8> bytes = Bytes();
  MemoryViewWidget view(nullptr, 0, nullptr, 0);
  view.setViewFont(ViewFont());
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setData(0x1F800000, bytes.data(), bytes.size());
  view.show();
  view.resize(80 * view.characterWidth(), (ROWS + 1) * view.lineHeight());
  view.adjustContent();
  if (view.visibleRows() != ROWS)
    state.SkipWithError("the viewport does not hold 60 rows");

  QImage image(view.viewport()->size(), QImage::Format_RGB32);
  for (auto _ : state)
    view.viewport()->render(&image);
}
BENCHMARK(BM_MemoryViewPaint)->Unit(benchmark::kMicrosecond);

// The same runs (address, 16 hex and 16 ASCII cells a row) without the widget.
void BM_PainterTextRuns(benchmark::State& state)
{
  const std::vector<u8> bytes = Bytes();
  const QFont font = ViewFont();
  const QFontMetrics metrics(font);
  const int cw = metrics.horizontalAdvance(QLatin1Char('0'));
  const int lh = metrics.height();
  QImage image(80 * cw, (ROWS + 1) * lh, QImage::Format_RGB32);
  for (auto _ : state)
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.fillRect(image.rect(), Qt::white);
    painter.setPen(Qt::black);
    for (int row = 0; row < ROWS; row++)
    {
      const int baseline = lh * (row + 2);
      painter.drawText(cw, baseline, QString::asprintf("%08X", 0x1F800000u + row * 16));
      for (int i = 0; i < 16; i++)
      {
        const u8 value = bytes[row * 16 + i];
        painter.drawText((10 + 3 * i) * cw, baseline, QString::asprintf("%02X", value));
        const QChar ch = (value >= 0x20 && value <= 0x7E) ? QChar(static_cast<char16_t>(value)) : QLatin1Char('.');
        painter.drawText((59 + i) * cw, baseline, QString(ch));
      }
    }
  }
}
BENCHMARK(BM_PainterTextRuns)->Unit(benchmark::kMicrosecond);

// Writes a varied stream of instruction words from the code address on; `variant` changes every
// word's low bits (same instructions, other operands).
void WriteCode(TestSupport::CPUHarness& machine, u32 variant)
{
  for (u32 i = 0; i < ROWS; i++)
  {
    static constexpr u32 words[] = {0x3C048001, 0x24840040, 0x0C000090, 0x8C890004, 0xAC880014, 0x03E00008,
                                    0x00851021, 0x10400003, 0xC8800010, 0x88AA000B};
    machine.WriteRAMWord((CODE_ADDRESS & 0x1FFFFFFF) + 4 * i, words[i % std::size(words)] ^ (variant << 2));
  }
}

std::unique_ptr<TestSupport::CPUHarness> CodeMachine()
{
  auto machine = std::make_unique<TestSupport::CPUHarness>();
  WriteCode(*machine, 0);
  CPU::g_state.pc = CODE_ADDRESS + 8;
  return machine;
}

// What a view asks to show 60 rows.
void ReadCells(const DebuggerCodeModel& model, int first)
{
  for (int row = first; row < first + ROWS; row++)
  {
    for (int column = 0; column < 5; column++)
      benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::DisplayRole));
  }
}

void BM_CodeModelCells(benchmark::State& state)
{
  const auto machine = CodeMachine();
  DebuggerCodeModel model;
  model.setProgramCounter(CODE_ADDRESS + 8);
  const int first = model.rowForAddress(CODE_ADDRESS);
  for (auto _ : state)
    ReadCells(model, first);
}
BENCHMARK(BM_CodeModelCells)->Unit(benchmark::kMicrosecond);

// The same cells when every word changed since they were last shown (a first view, or code written
// meanwhile): nothing formatted earlier can be used. The 60 stores that change the words are timed
// too (pausing the timer costs more than they do).
void BM_CodeModelCellsAfterEdit(benchmark::State& state)
{
  const auto machine = CodeMachine();
  DebuggerCodeModel model;
  model.setProgramCounter(CODE_ADDRESS + 8);
  const int first = model.rowForAddress(CODE_ADDRESS);
  u32 variant = 0;
  for (auto _ : state)
  {
    variant ^= 1;
    WriteCode(*machine, variant);
    ReadCells(model, first);
  }
}
BENCHMARK(BM_CodeModelCellsAfterEdit)->Unit(benchmark::kMicrosecond);

void BM_PlainDisassembly(benchmark::State& state)
{
  const auto machine = CodeMachine();
  for (auto _ : state)
  {
    for (u32 i = 0; i < ROWS; i++)
    {
      const u32 address = CODE_ADDRESS + 4 * i;
      u32 word = 0;
      CPU::SafeReadInstruction(address, &word);
      SmallString text;
      CPU::DisassembleInstruction(&text, address, word);
      benchmark::DoNotOptimize(text);
    }
  }
}
BENCHMARK(BM_PlainDisassembly)->Unit(benchmark::kMicrosecond);

} // namespace
