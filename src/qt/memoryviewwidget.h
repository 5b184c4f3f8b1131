// A read-only hex and text dump of one block of guest memory, drawn by hand: 16 bytes a row, an
// address column, a header line and an optional highlighted range. The bytes are read on every
// paint and never copied or owned.
#pragma once

#include "common/types.h"

#include <QtWidgets/QAbstractScrollArea>

class MemoryViewWidget final : public QAbstractScrollArea
{
  Q_OBJECT

public:
  MemoryViewWidget(QWidget* parent = nullptr, u64 address_offset = 0, const void* data_ptr = nullptr, u64 data_size = 0);
  ~MemoryViewWidget() override;

  // Shows the block from its first row.
  void setData(u64 address_offset, const void* data_ptr, u64 data_size);
  void setViewFont(const QFont& font);
  void setHighlightRange(u64 start, u64 end);
  void clearHighlightRange();

  int visibleRows() const { return m_visible_rows; }
  int characterWidth() const { return m_char_width; }
  int lineHeight() const { return m_line_height; }

public Q_SLOTS:
  void adjustContent();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void measureFont();
  u64 rowCount() const;

  const u8* m_data = nullptr;
  u64 m_data_size = 0;
  u64 m_address_offset = 0;
  u64 m_highlight_start = 0;
  u64 m_highlight_end = 0;
  int m_char_width = 1;
  int m_line_height = 1;
  int m_visible_rows = 1;
};
