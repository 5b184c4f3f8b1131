/*
 * Draws the dump from a borrowed pointer, so the bytes given to setData must stay valid for as
 * long as the widget can paint them. Font metrics and viewport size feed adjustContent, which
 * works out how many rows fit and sets both scroll ranges; paintEvent turns the scroll values back
 * into a first row and a sideways shift. The vertical bar counts rows, the horizontal one pixels.
 * New data, a new font, a resize and a vertical scroll all pass through adjustContent, which ends
 * in a repaint.
 */
#include "qt/memoryviewwidget.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace {

constexpr u64 BYTES_PER_ROW = 16;
// Left edges and the line width, in characters.
constexpr int ADDRESS_COLUMN = 1;
constexpr int HEX_COLUMN = 10;
constexpr int HEX_LABEL_COLUMN = 11;
constexpr int HEX_CELL_WIDTH = 3;
// Sixteen cells of three characters fill columns 10 to 57; column 58 stays blank before the text.
constexpr int ASCII_COLUMN = 59;
constexpr int ASCII_LABEL_COLUMN = 60;
constexpr int LINE_WIDTH = 77;

QChar PrintableCharacter(u8 value)
{
  return (value >= 0x20 && value <= 0x7E) ? QChar(static_cast<char16_t>(value)) : QLatin1Char('.');
}

} // namespace

MemoryViewWidget::MemoryViewWidget(QWidget* parent, u64 address_offset, const void* data_ptr, u64 data_size)
  : QAbstractScrollArea(parent)
{
  measureFont();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MemoryViewWidget::adjustContent);
  // Sideways scrolling changes no layout, so a repaint is enough; qOverload<> picks the update()
  // without arguments.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  setData(address_offset, data_ptr, data_size);
}

MemoryViewWidget::~MemoryViewWidget() = default;

void MemoryViewWidget::measureFont()
{
  const QFontMetrics metrics(font());
  // Both metrics are kept at 1 or more, as adjustContent divides by the line height.
  m_char_width = std::max(metrics.horizontalAdvance(QLatin1Char('0')), 1);
  m_line_height = std::max(metrics.height(), 1);
}

u64 MemoryViewWidget::rowCount() const
{
  // Rounds up: 20 bytes give (20 + 15) / 16 = 2 rows.
  return (m_data_size + BYTES_PER_ROW - 1) / BYTES_PER_ROW;
}

void MemoryViewWidget::setData(u64 address_offset, const void* data_ptr, u64 data_size)
{
  // The block is stored before the scroll bar moves, because setValue(0) emits valueChanged and so
  // runs adjustContent on these members at once.
  m_address_offset = address_offset;
  m_data = static_cast<const u8*>(data_ptr);
  m_data_size = data_size;
  if (verticalScrollBar()->value() != 0)
    verticalScrollBar()->setValue(0);
  adjustContent();
}

void MemoryViewWidget::setViewFont(const QFont& font)
{
  setFont(font);
  measureFont();
  adjustContent();
}

void MemoryViewWidget::setHighlightRange(u64 start, u64 end)
{
  // The half-open range counts bytes from the block's start, not guest addresses. It is cut to the
  // current size, so the data must be set first: with 0x100 bytes, 0xF8 to 0x108 becomes 0xF8 to
  // 0x100.
  m_highlight_start = std::min(m_data_size, start);
  m_highlight_end = std::min(m_data_size, end);
  viewport()->update();
}

void MemoryViewWidget::clearHighlightRange()
{
  m_highlight_start = 0;
  m_highlight_end = 0;
  viewport()->update();
}

void MemoryViewWidget::adjustContent()
{
  if (!m_data || m_data_size == 0)
  {
    setEnabled(false);
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setRange(0, 0);
    viewport()->update();
    return;
  }

  setEnabled(true);
  const int lines = viewport()->height() / m_line_height;
  // The header takes one line: 200 pixels at 16 a line hold 12 lines, so 11 rows.
  m_visible_rows = (lines < 3) ? 1 : (lines - 1);

  const u64 rows = rowCount();
  const u64 visible = static_cast<u64>(m_visible_rows);
  // 100 rows with 11 visible scroll from 0 to 89. If a shrinking range moves the value,
  // valueChanged enters this method again, which then finds the same range.
  verticalScrollBar()->setRange(0, (rows > visible) ? static_cast<int>(rows - visible) : 0);
  verticalScrollBar()->setPageStep(m_visible_rows);
  verticalScrollBar()->setSingleStep(1);

  const int viewport_width = viewport()->width();
  horizontalScrollBar()->setRange(0, std::max(0, LINE_WIDTH * m_char_width - viewport_width));
  horizontalScrollBar()->setPageStep(viewport_width);
  viewport()->update();
}

void MemoryViewWidget::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  adjustContent();
}

void MemoryViewWidget::paintEvent(QPaintEvent* event)
{
  Q_UNUSED(event);
  QPainter painter(viewport());
  const QPalette& palette = viewport()->palette();
  painter.setFont(font());
  painter.fillRect(viewport()->rect(), palette.brush(QPalette::Base));
  if (!m_data || m_data_size == 0)
    return;

  const int cw = m_char_width;
  const int lh = m_line_height;
  const int x0 = -horizontalScrollBar()->value();
  const QPen text_pen(palette.color(QPalette::Text));
  const QPen highlighted_pen(palette.color(QPalette::HighlightedText));
  const QBrush highlight = palette.brush(QPalette::Highlight);

  painter.setPen(text_pen);
  for (int i = 0; i < static_cast<int>(BYTES_PER_ROW); i++)
    painter.drawText(x0 + (HEX_LABEL_COLUMN + HEX_CELL_WIDTH * i) * cw, lh, QString::asprintf("%02X", i));
  painter.drawText(x0 + ASCII_LABEL_COLUMN * cw, lh, QStringLiteral("ASCII"));
  painter.drawLine(0, lh + 2, LINE_WIDTH * cw, lh + 2);

  const u64 first_row = static_cast<u64>(verticalScrollBar()->value());
  const u64 end_row = std::min(first_row + static_cast<u64>(m_visible_rows), rowCount());
  for (u64 row = first_row; row < end_row; row++)
  {
    const int baseline = lh * static_cast<int>(row - first_row + 2);
    painter.setPen(text_pen);
    painter.drawText(x0 + ADDRESS_COLUMN * cw, baseline,
                     QString::asprintf("%08llX", static_cast<unsigned long long>(m_address_offset + row * BYTES_PER_ROW)));

    // The second test cuts a partly filled last row short: with 20 bytes, row 1 draws 4 cells.
    for (u64 i = 0; i < BYTES_PER_ROW && row * BYTES_PER_ROW + i < m_data_size; i++)
    {
      const u64 offset = row * BYTES_PER_ROW + i;
      const u8 value = m_data[offset];
      const int hex_x = x0 + (HEX_COLUMN + HEX_CELL_WIDTH * static_cast<int>(i)) * cw;
      const int ascii_x = x0 + (ASCII_COLUMN + static_cast<int>(i)) * cw;
      if (offset >= m_highlight_start && offset < m_highlight_end)
      {
        // With 16-pixel lines, baseline 32 gives a box over pixels 18 to 32 and the next one
        // starts at 34, so one pixel separates the rows.
        const int top = baseline - lh + 2;
        const int height = lh - 1;
        painter.fillRect(hex_x, top, HEX_CELL_WIDTH * cw, height, highlight);
        painter.fillRect(ascii_x, top, cw, height, highlight);
        painter.setPen(highlighted_pen);
      }
      else
      {
        painter.setPen(text_pen);
      }
      painter.drawText(hex_x, baseline, QString::asprintf("%02X", value));
      painter.drawText(ascii_x, baseline, QString(PrintableCharacter(value)));
    }
  }
}
