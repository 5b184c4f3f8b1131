/*
 * Keeps the rows of a combo box in one vector and reports to the views only what a refill changes.
 * A refill compares the shared rows first, then cuts or extends the end. The single-row edits go
 * through the same vector, and each change of length is enclosed in the begin and end calls that
 * Qt requires.
 */
#include "qt/combolistmodel.h"

#include <algorithm>
#include <iterator>

namespace {

// The rebuilt lists' data is a string, an unsigned number or nothing; those are compared
// directly, anything else as variants.
bool SameData(const QVariant& a, const QVariant& b)
{
  // Must come first: the casts below read the stored value as the type of the first variant.
  if (a.typeId() != b.typeId())
    return false;
  switch (a.typeId())
  {
    // Two variants without a value count as equal, so rows without data cause no change.
    case QMetaType::UnknownType:
      return true;
    case QMetaType::QString:
      return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
    case QMetaType::UInt:
      return *static_cast<const uint*>(a.constData()) == *static_cast<const uint*>(b.constData());
    default:
      return a == b;
  }
}

} // namespace

ComboListModel::ComboListModel(QObject* parent) : QAbstractListModel(parent)
{
}

ComboListModel::~ComboListModel() = default;

void ComboListModel::replaceItems(std::span<const Item> items)
{
  const size_t old_size = m_items.size();
  const size_t new_size = items.size();
  const size_t common = std::min(old_size, new_size);
  // Starting at the row count means "no change found". For A B C D replaced by A X C Y Z, the
  // changed range becomes rows 1 to 3, including the unchanged C, and row 4 is then inserted.
  size_t first_changed = common;
  size_t last_changed = 0;
  for (size_t row = 0; row < common; row++)
  {
    Item& item = m_items[row];
    if (item.text == items[row].text && SameData(item.data, items[row].data))
      continue;
    item = items[row];
    first_changed = std::min(first_changed, row);
    last_changed = row;
  }
  if (first_changed < common)
  {
    Q_EMIT dataChanged(index(static_cast<int>(first_changed)), index(static_cast<int>(last_changed)),
                       {Qt::DisplayRole, Qt::EditRole, Qt::UserRole});
  }

  if (new_size < old_size)
  {
    // Qt takes an inclusive range: going from 5 rows to 3 removes rows 3 to 4.
    beginRemoveRows(QModelIndex(), static_cast<int>(new_size), static_cast<int>(old_size) - 1);
    m_items.resize(new_size);
    endRemoveRows();
  }
  else if (new_size > old_size)
  {
    beginInsertRows(QModelIndex(), static_cast<int>(old_size), static_cast<int>(new_size) - 1);
    m_items.insert(m_items.end(), items.begin() + static_cast<std::ptrdiff_t>(old_size), items.end());
    endInsertRows();
  }
}

int ComboListModel::rowCount(const QModelIndex& parent) const
{
  // A valid parent is a row of this flat list, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant ComboListModel::data(const QModelIndex& index, int role) const
{
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return QVariant();
  const Item& item = m_items[static_cast<size_t>(index.row())];
  switch (role)
  {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return item.text;
    case Qt::UserRole:
      return item.data;
    default:
      return QVariant();
  }
}

bool ComboListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return false;
  // Display and edit text are one field, so setting either changes both; other roles are refused
  // without a signal.
  Item& item = m_items[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::EditRole)
    item.text = value.toString();
  else if (role == Qt::UserRole)
    item.data = value;
  else
    return false;
  Q_EMIT dataChanged(index, index, {role});
  return true;
}

bool ComboListModel::insertRows(int row, int count, const QModelIndex& parent)
{
  // A row equal to the count is allowed and appends.
  if (parent.isValid() || row < 0 || row > rowCount() || count <= 0)
    return false;
  beginInsertRows(QModelIndex(), row, row + count - 1);
  // The new rows are blank; the caller fills them through setData, as a combo box does when it
  // inserts an item.
  m_items.insert(std::next(m_items.begin(), row), static_cast<size_t>(count), Item());
  endInsertRows();
  return true;
}

bool ComboListModel::removeRows(int row, int count, const QModelIndex& parent)
{
  // A range that runs past the end is refused as a whole, not shortened.
  if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
    return false;
  beginRemoveRows(QModelIndex(), row, row + count - 1);
  const auto first = std::next(m_items.begin(), row);
  m_items.erase(first, std::next(first, count));
  endRemoveRows();
  return true;
}
