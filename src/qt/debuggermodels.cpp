/*
 * Holds the item models behind the debugger's code, register and stack views, plus the dialog that
 * asks for a breakpoint. The code model keeps the bounds of an address window and reads and
 * disassembles a word when a view asks for it, while the register and stack models copy their
 * values in updateValues and then answer from the copy. Moving the window or refreshing values
 * resets a model; a changed breakpoint mark or a program counter that stays in the window repaints
 * single rows instead. For register changes to show, snapshotValues has to run before the machine
 * does, and updateValues after it has stopped.
 */
#include "qt/debuggermodels.h"

#include "qt/qtdialogs.h"

#include "core/cpu/cpu_disasm.h"

#include "common/small_string.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr int CODE_COLUMN_COUNT = 5;
constexpr int STACK_ROW_COUNT = 256;
// The code window reaches this far on each side of the address it was placed around.
constexpr u32 WINDOW_REACH = 0x4000;
// Half of the 256 rows: 0x200 bytes are 128 words, so the stack pointer's own word is row 128,
// with 128 words below it and 127 above.
constexpr u32 STACK_REACH = 0x200;
constexpr u32 STACK_POINTER = 29;
constexpr int MARKER_SIZE = 12;

constexpr u32 PHYSICAL_MASK = 0x1FFFFFFFu;
// Segment 3 covers both 0xC0000000 and 0xE0000000 but is based at the latter.
constexpr std::array<u32, 4> SEGMENT_BASES = {0x00000000u, 0x80000000u, 0xA0000000u, 0xE0000000u};
// Indexed by the top three address bits. 0x80010000 gives 4 and so segment 1, 0xBFC00000 gives 5
// and segment 2; the first four entries put everything below 0x80000000 in segment 0.
constexpr std::array<u32, 8> SEGMENT_OF_TOP_BITS = {0, 0, 0, 0, 1, 2, 3, 3};

const QColor BREAKPOINT_BACKGROUND(171, 97, 107);
const QColor PC_BACKGROUND(100, 100, 0);
const QColor CHANGED_REGISTER(255, 50, 50);

u32 GetSegment(u32 address)
{
  return SEGMENT_OF_TOP_BITS[address >> 29];
}

std::optional<Bus::MemoryRegion> GetRegion(u32 address)
{
  // Dropping the top three bits makes the segments' views of one place equal: 0x80010000 and
  // 0xA0010000 both look up 0x00010000. Code that has to tell them apart compares the segment as
  // well, as isInWindowRegion does.
  return Bus::GetMemoryRegionForAddress(address & PHYSICAL_MASK);
}

// "%08X", with a "0x" prefix when asked, into `text`; by hand, since QString::asprintf costs more
// than disassembling the instruction. Like every setter here it writes into the string's own buffer
// when no copy of it is still held, so a row formatted again allocates nothing.
void SetHexDigits(QString* text, u32 value, bool prefix)
{
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  text->resize(prefix ? 10 : 8);
  QChar* out = text->data();
  if (prefix)
  {
    *out++ = QLatin1Char('0');
    *out++ = QLatin1Char('x');
  }
  // Highest nibble first, so leading zeros are kept: 0x1F80 becomes 00001F80. The length set above
  // is exactly what the prefix and these eight rounds fill.
  for (int shift = 28; shift >= 0; shift -= 4)
    *out++ = QChar(digits[(value >> shift) & 0xF]);
}

QString HexWord(u32 value)
{
  QString text;
  SetHexDigits(&text, value, true);
  return text;
}

QString ToQString(const SmallStringBase& text)
{
  return QString::fromUtf8(text.view().data(), static_cast<qsizetype>(text.view().size()));
}

void SetText(QString* dest, const SmallStringBase& text)
{
  const std::string_view view = text.view();
  // Bytes from 0x80 up belong to multi-byte UTF-8 sequences and need real decoding, which replaces
  // the string. Plain ASCII maps one byte to one QChar and can be written in place.
  if (std::any_of(view.begin(), view.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
  {
    *dest = ToQString(text);
    return;
  }
  dest->resize(static_cast<qsizetype>(view.size()));
  QChar* out = dest->data();
  for (const char ch : view)
    *out++ = QLatin1Char(ch);
}

// Hexadecimal digits only: QString::toUInt would also take a sign, blanks and a "0X" prefix.
std::optional<u32> ParseHexAddress(const QString& digits)
{
  if (digits.isEmpty())
    return std::nullopt;

  u64 value = 0;
  for (const QChar ch : digits)
  {
    const char16_t c = ch.unicode();
    u32 digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    value = (value << 4) | digit;
    // Checked after each digit, so the value never grows past 36 bits and the shift cannot
    // overflow. Leading zeros are accepted at any length, while 123456789 is rejected at its ninth
    // digit.
    if (value > 0xFFFFFFFFu)
      return std::nullopt;
  }
  return static_cast<u32>(value);
}

QPixmap LoadMarker(const QString& path)
{
  return QIcon(path).pixmap(MARKER_SIZE, MARKER_SIZE);
}

} // namespace

// --- Code ------------------------------------------------------------------------------------------

DebuggerCodeModel::DebuggerCodeModel(QObject* parent)
  : QAbstractTableModel(parent), m_pc_pixmap(LoadMarker(QStringLiteral(":/icons/debug-pc.png"))),
    m_breakpoint_pixmap(LoadMarker(QStringLiteral(":/icons/media-record.png")))
{
  // rowText indexes this vector without a bounds check, so the slots have to exist before a view
  // can ask for data. With both window bounds still 0, no address counts as inside, so the call
  // below does not return early on that account.
  m_row_text.resize(ROW_TEXT_SLOTS);
  moveWindowToAddress(0);
}

DebuggerCodeModel::~DebuggerCodeModel() = default;

QModelIndex DebuggerCodeModel::index(int row, int column, const QModelIndex& parent) const
{
  const u32 rows = (m_window_end - m_window_start) / 4;
  if (parent.isValid() || row < 0 || static_cast<u32>(row) >= rows || column < 0 || column >= CODE_COLUMN_COUNT)
    return {};
  return createIndex(row, column);
}

int DebuggerCodeModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : static_cast<int>((m_window_end - m_window_start) / 4);
}

int DebuggerCodeModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : CODE_COLUMN_COUNT;
}

QVariant DebuggerCodeModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid())
    return {};

  // An index carries only row and column. The address comes from the present window start, so the
  // same row means another address once the window has moved.
  const u32 address = addressForRow(index.row());
  const bool is_pc = (address == m_last_pc);
  switch (role)
  {
    case Qt::BackgroundRole:
      // A breakpoint's background wins over the program counter's, whereas the marker in column 0
      // is decided the other way round. A row that is both shows the program counter's marker on
      // the breakpoint's colour, so neither is hidden.
      if (hasBreakpointMark(address))
        return BREAKPOINT_BACKGROUND;
      return is_pc ? QVariant(PC_BACKGROUND) : QVariant();

    case Qt::ForegroundRole:
      return (is_pc || hasBreakpointMark(address)) ? QVariant(QColor(Qt::white)) : QVariant();

    case Qt::DecorationRole:
      if (index.column() != 0)
        return {};
      if (is_pc)
        return m_pc_pixmap;
      return hasBreakpointMark(address) ? QVariant(m_breakpoint_pixmap) : QVariant();

    case Qt::DisplayRole:
      break;

    default:
      return {};
  }

  const int column = index.column();
  if (column == 1)
  {
    RowText& row = rowText(address);
    if (!row.has_address)
    {
      SetHexDigits(&row.address_text, address, true);
      row.has_address = true;
    }
    return row.address_text;
  }
  // The comment is given for the program counter's row alone: it depends on the registers as they
  // are now, and those belong to the instruction about to run.
  if (column == 0 || (column == 4 && !is_pc) || column >= CODE_COLUMN_COUNT)
    return {};

  u32 word;
  // A failed read leaves the row's cached texts alone and shows the placeholder instead.
  if (!CPU::SafeReadInstruction(address, &word))
    return tr("<invalid>");

  SmallString text;
  if (column == 4)
  {
    // Follows the live registers: never kept.
    CPU::DisassembleInstructionComment(&text, address, word);
    return ToQString(text);
  }

  RowText& row = rowText(address);
  // The bytes and instruction columns are formatted together by whichever is asked for first; the
  // other then finds the same word and returns its text. has_word is needed besides the comparison
  // because a fresh slot's word is 0, which can also be a real instruction word.
  if (!row.has_word || row.word != word)
  {
    row.word = word;
    row.has_word = true;
    SetHexDigits(&row.bytes_text, word, false);
    CPU::DisassembleInstruction(&text, address, word);
    SetText(&row.instruction_text, text);
  }
  return (column == 2) ? row.bytes_text : row.instruction_text;
}

DebuggerCodeModel::RowText& DebuggerCodeModel::rowText(u32 address) const
{
  // Addresses 256 words, or 0x400 bytes, apart share a slot, so 0x80010000 and 0x80010400 evict
  // each other. On a change only the flags are cleared; the strings keep their buffers for the
  // next formatting.
  RowText& row = m_row_text[(address / 4) % ROW_TEXT_SLOTS];
  if (row.address != address)
  {
    row.address = address;
    row.has_address = false;
    row.has_word = false;
  }
  return row;
}

QVariant DebuggerCodeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  switch (section)
  {
    case 0:
      return QString();
    case 1:
      return tr("Address");
    case 2:
      return tr("Bytes");
    case 3:
      return tr("Instruction");
    case 4:
      return tr("Comment");
    default:
      return {};
  }
}

bool DebuggerCodeModel::moveWindowToAddress(u32 address)
{
  const std::optional<Bus::MemoryRegion> region = GetRegion(address);
  if (!region.has_value())
    return false;
  // Returning false for an address already inside lets setProgramCounter repaint two rows instead
  // of resetting the model.
  if (address >= m_window_start && address < m_window_end)
    return false;

  const u32 segment = GetSegment(address);
  const u32 base = SEGMENT_BASES[segment];
  const u32 region_start = base | Bus::GetMemoryRegionStart(*region);
  const u32 region_end = base | Bus::GetMemoryRegionEnd(*region);

  beginResetModel();
  // The distance to each end of the region decides between clipping and the full reach. In a
  // region starting at 0x80000000, address 0x80001000 gives a start of 0x80000000, while
  // 0x80010000 gives 0x8000C000 and, with enough region above, an end of 0x80014000.
  m_window_start = (address - region_start < WINDOW_REACH) ? region_start : (address - WINDOW_REACH);
  m_window_end = (region_end - address < WINDOW_REACH) ? region_end : (address + WINDOW_REACH);
  m_current_region = static_cast<u32>(*region);
  m_current_segment = segment;
  endResetModel();
  return true;
}

bool DebuggerCodeModel::isInWindowRegion(u32 address) const
{
  const std::optional<Bus::MemoryRegion> region = GetRegion(address);
  return region.has_value() && static_cast<u32>(*region) == m_current_region &&
         GetSegment(address) == m_current_segment;
}

bool DebuggerCodeModel::notifyAddressChanged(u32 address)
{
  if (!isInWindowRegion(address))
    return false;

  // An address of the window's region outside the window has no row to repaint.
  if (address >= m_window_start && address < m_window_end)
  {
    const int row = rowForAddress(address);
    // All columns are announced, because a mark changes the background and text colour of the
    // whole row.
    emit dataChanged(index(row, 0), index(row, CODE_COLUMN_COUNT - 1));
  }
  return true;
}

bool DebuggerCodeModel::hasBreakpointMark(u32 address) const
{
  return std::find(m_breakpoints.begin(), m_breakpoints.end(), address) != m_breakpoints.end();
}

void DebuggerCodeModel::setBreakpointMark(u32 address, bool on)
{
  const auto it = std::find(m_breakpoints.begin(), m_breakpoints.end(), address);
  // Marking twice or unmarking an absent address changes nothing. This keeps the list free of
  // duplicates, which is why a single erase is enough below.
  if (on == (it != m_breakpoints.end()))
    return;

  if (on)
    m_breakpoints.push_back(address);
  else
    m_breakpoints.erase(it);
  notifyAddressChanged(address);
}

void DebuggerCodeModel::clearBreakpointMarks()
{
  // The list is emptied before any row is announced: a view that repaints in response asks
  // hasBreakpointMark and must find the marks gone. The explicit clear is there because a
  // moved-from vector's contents are unspecified.
  const std::vector<u32> marks = std::move(m_breakpoints);
  m_breakpoints.clear();
  for (const u32 address : marks)
    notifyAddressChanged(address);
}

void DebuggerCodeModel::setProgramCounter(u32 pc)
{
  const u32 old_pc = m_last_pc;
  // Stored before anything is announced, because data compares each row with it. If the window
  // moves, the reset redraws everything; otherwise the old row has to lose its colours and the new
  // one gain them.
  m_last_pc = pc;
  if (moveWindowToAddress(pc))
    return;

  notifyAddressChanged(old_pc);
  notifyAddressChanged(pc);
}

// --- Registers -------------------------------------------------------------------------------------

DebuggerRegistersModel::DebuggerRegistersModel(QObject* parent) : QAbstractListModel(parent)
{
}

DebuggerRegistersModel::~DebuggerRegistersModel() = default;

int DebuggerRegistersModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : static_cast<int>(CPU::NUM_DEBUGGER_REGISTER_LIST_ENTRIES);
}

int DebuggerRegistersModel::columnCount(const QModelIndex& parent) const
{
  // The list base class has a single column; this override is what gives the view its value
  // column.
  return parent.isValid() ? 0 : 2;
}

QVariant DebuggerRegistersModel::data(const QModelIndex& index, int role) const
{
  const int row = index.row();
  if (!index.isValid() || row < 0 || row >= static_cast<int>(CPU::NUM_DEBUGGER_REGISTER_LIST_ENTRIES))
    return {};

  if (index.column() == 0)
    return (role == Qt::DisplayRole) ? QVariant(QString::fromUtf8(CPU::DebuggerRegisterTable[row].name)) : QVariant();
  if (index.column() != 1)
    return {};
  if (!m_has_values)
    return (role == Qt::DisplayRole) ? QVariant(tr("Running")) : QVariant();
  if (role == Qt::DisplayRole)
    return HexWord(m_values[row]);
  // If a step changes a register from 5 to 6 it is marked. If the next step leaves it at 6, the
  // snapshot taken in between holds 6 too and the mark goes away.
  if (role == Qt::ForegroundRole && m_values[row] != m_previous_values[row])
    return CHANGED_REGISTER;
  return {};
}

QVariant DebuggerRegistersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  switch (section)
  {
    case 0:
      return tr("Register");
    case 1:
      return tr("Value");
    default:
      return {};
  }
}

void DebuggerRegistersModel::updateValues()
{
  beginResetModel();
  for (u32 i = 0; i < CPU::NUM_DEBUGGER_REGISTER_LIST_ENTRIES; i++)
    m_values[i] = *CPU::DebuggerRegisterTable[i].value_ptr;
  if (!m_has_values)
    m_previous_values = m_values; // nothing was shown before: nothing changed
  m_has_values = true;
  endResetModel();
}

void DebuggerRegistersModel::snapshotValues()
{
  // Belongs directly before the machine is let run. Taken after the next updateValues instead, it
  // would make both arrays equal and no change would be marked.
  m_previous_values = m_values;
}

// --- Stack -----------------------------------------------------------------------------------------

DebuggerStackModel::DebuggerStackModel(QObject* parent) : QAbstractListModel(parent)
{
}

DebuggerStackModel::~DebuggerStackModel() = default;

int DebuggerStackModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : static_cast<int>(m_words.size());
}

int DebuggerStackModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : 2;
}

QVariant DebuggerStackModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || role != Qt::DisplayRole || index.column() > 1 || index.row() < 0 ||
      index.row() >= static_cast<int>(m_words.size()))
  {
    return {};
  }

  if (index.column() == 0)
    return HexWord(m_first_address + static_cast<u32>(index.row()) * 4);
  const std::optional<u32>& word = m_words[static_cast<size_t>(index.row())];
  return word.has_value() ? HexWord(word.value()) : tr("<invalid>");
}

QVariant DebuggerStackModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  switch (section)
  {
    case 0:
      return tr("Address");
    case 1:
      return tr("Value");
    default:
      return {};
  }
}

void DebuggerStackModel::updateValues()
{
  beginResetModel();
  // A stack pointer of 0x801FFF00 puts row 0 at 0x801FFD00 and row 255 at 0x802000FC.
  m_first_address = CPU::g_state.r[STACK_POINTER] - STACK_REACH;
  m_words.resize(STACK_ROW_COUNT);
  for (int row = 0; row < STACK_ROW_COUNT; row++)
  {
    u32 value;
    const bool read = CPU::SafeReadMemoryWord(m_first_address + static_cast<u32>(row) * 4, &value);
    // The value is used only when the read succeeded. A failed word still gets an entry, so the
    // addresses computed from the row numbers after it stay right.
    m_words[static_cast<size_t>(row)] = read ? std::optional<u32>(value) : std::nullopt;
  }
  endResetModel();
}

// --- Add-breakpoint dialog -------------------------------------------------------------------------

DebuggerAddBreakpointDialog::DebuggerAddBreakpointDialog(QWidget* parent) : QDialog(parent)
{
  resize(400, 149);
  setWindowTitle(tr("Add Breakpoint"));

  QFormLayout* form = new QFormLayout(this);
  form->setObjectName(QStringLiteral("formLayout"));

  QLabel* address_label = new QLabel(tr("Address:"), this);
  address_label->setObjectName(QStringLiteral("label"));
  m_address_edit = new QLineEdit(this);
  m_address_edit->setObjectName(QStringLiteral("address"));
  form->addRow(address_label, m_address_edit);

  QLabel* type_label = new QLabel(tr("Type:"), this);
  type_label->setObjectName(QStringLiteral("label_2"));
  QVBoxLayout* types = new QVBoxLayout();
  types->setObjectName(QStringLiteral("verticalLayout"));
  m_execute = new QRadioButton(tr("Execute"), this);
  m_execute->setObjectName(QStringLiteral("execute"));
  // The three buttons share a parent and so exclude one another. With one checked from the start,
  // okClicked can take neither Read nor Write to mean Execute.
  m_execute->setChecked(true);
  m_read = new QRadioButton(tr("Read"), this);
  m_read->setObjectName(QStringLiteral("read"));
  m_write = new QRadioButton(tr("Write"), this);
  m_write->setObjectName(QStringLiteral("write"));
  types->addWidget(m_execute);
  types->addWidget(m_read);
  types->addWidget(m_write);
  form->addRow(type_label, types);

  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  form->addRow(buttons);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Ok goes to the dialog's own slot and not straight to accept, so input that cannot be parsed
  // leaves the dialog open for correction.
  connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &DebuggerAddBreakpointDialog::okClicked);
}

DebuggerAddBreakpointDialog::~DebuggerAddBreakpointDialog() = default;

void DebuggerAddBreakpointDialog::okClicked()
{
  m_address = 0;
  const QString text = m_address_edit->text();
  if (text.isEmpty())
    return;

  // Only a lowercase 0x is removed. A capital 0X reaches the parser, which stops at the X, and 0x
  // on its own leaves no digits; both end in the error message.
  const std::optional<u32> address = ParseHexAddress(text.startsWith(QStringLiteral("0x")) ? text.mid(2) : text);
  if (!address.has_value())
  {
    QtDialogs::Critical(this, QCoreApplication::translate("DebuggerWindow", "Error"),
                        QCoreApplication::translate("DebuggerWindow",
                                                    "Invalid address. It should be in hex (0x12345678 or 12345678)"));
    return;
  }

  // Address and type are stored before accept, since that ends the caller's exec and the caller
  // then reads both through the getters.
  m_address = *address;
  if (m_read->isChecked())
    m_type = CPU::BreakpointType::Read;
  else if (m_write->isChecked())
    m_type = CPU::BreakpointType::Write;
  else
    m_type = CPU::BreakpointType::Execute;
  accept();
}
